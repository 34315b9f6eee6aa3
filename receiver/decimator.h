// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Decimation by a whole factor for the receiver: a linear-phase low-pass,
// Kaiser-windowed, that keeps 0 to `passbandHz` flat to within 0.001 dB
// and takes what would fold onto that band 90 dB down.  Output k is
// centred on input k * factor, so the decimated stream is delayed by
// nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace receiver {

class Decimator {
public:
    // `factor` 1 passes the samples through untouched.
    Decimator(int rate, int factor, double passbandHz);

    // Appends the outputs whose inputs have all arrived.
    void push(std::span<const double> in, std::vector<double> &out);

    // Appends the outputs centred on inputs not yet covered, the stream
    // taken as silent after its end (and before its start).
    void finish(std::vector<double> &out);

    // The filter's length in input samples (1 when passing through).
    int length() const { return 2 * half_ + 1; }

private:
    // Produces outputs centred below `centreLimit` (default: those whose
    // last input has arrived), inputs up to `available`.
    void produce(std::int64_t available, std::vector<double> &out, std::int64_t centreLimit = -1);

    int factor_;
    int half_ = 0;
    std::vector<double> taps_;
    std::vector<double> history_;
    std::int64_t first_ = 0; // the input index of history_[0]
    std::int64_t inputs_ = 0;
    std::int64_t next_ = 0; // the next output
};

} // namespace receiver
