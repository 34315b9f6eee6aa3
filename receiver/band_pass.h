// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The band of the DTMF tones as a filter: a second-order Butterworth
// high-pass and low-pass, one after the other, and the energy of samples
// in that band.
#pragma once

#include <cstdint>

namespace receiver {

// A second-order Butterworth high- or low-pass (the usual bilinear form).
struct Biquad {
    double b0, b1, b2, a1, a2;

    static Biquad Make(bool highPass, double hz, double rate);

    // The power gain at `w` radians a sample.
    double powerGain(double w) const;
};

class BandPass {
public:
    BandPass(double lowHz, double highHz, double rate);

    double powerGain(double w) const { return high_.powerGain(w) * low_.powerGain(w); }

    // The energy of x[from, end) in the band, the filters settled from
    // `settle` on.
    template <typename Samples>
    double energy(const Samples &x, std::int64_t settle, std::int64_t from, std::int64_t end) const
    {
        double sum = 0;
        double hx1 = 0, hx2 = 0, hy1 = 0, hy2 = 0, ly1 = 0, ly2 = 0;
        for (std::int64_t n = settle; n < end; ++n) {
            const double v = x[n];
            const double h = high_.b0 * v + high_.b1 * hx1 + high_.b2 * hx2 - high_.a1 * hy1 - high_.a2 * hy2;
            hx2 = hx1;
            hx1 = v;
            const double l = low_.b0 * h + low_.b1 * hy1 + low_.b2 * hy2 - low_.a1 * ly1 - low_.a2 * ly2;
            hy2 = hy1;
            hy1 = h;
            ly2 = ly1;
            ly1 = l;
            if (n >= from)
                sum += l * l;
        }
        return sum;
    }

private:
    Biquad high_, low_;
};

} // namespace receiver
