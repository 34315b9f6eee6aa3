// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Measuring a pair of tones in samples: where the spectrum peaks near a
// nominal frequency, the frequencies refined by the phase each tone gains
// along the samples, and both tones' amplitudes and phases fitted by least
// squares.  Frequencies are in radians per sample unless named in Hz.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace receiver {

// Samples addressed by their place in the stream.
struct SampleView {
    const std::vector<double> *samples;
    std::int64_t base; // the place of (*samples)[0]
    double operator[](std::int64_t n) const { return (*samples)[static_cast<std::size_t>(n - base)]; }
    const double *at(std::int64_t n) const { return samples->data() + (n - base); }
};

struct TwoToneFit {
    // Each tone as a complex amplitude at the fit's centre c: the tone is
    // Re(z * exp(i w (n - c))).
    std::complex<double> low, high;
    double centre = 0;
    bool ok = false;
};

// Fits A cos + B sin of each tone to x[begin, end); not ok for fewer than
// four samples or tones the samples cannot tell apart.
TwoToneFit FitTwoTones(const SampleView &x, std::int64_t begin, std::int64_t end, double wLow,
                       double wHigh);

// A fitted pair of tones as samples.
struct ToneModel {
    double wLow = 0, wHigh = 0;
    TwoToneFit fit;
    // The model's samples begin..end-1.
    std::vector<double> span(std::int64_t begin, std::int64_t end) const;
};

// The frequency in Hz near `nominalHz` (within `span`, a fraction of it)
// where the Hann-windowed spectrum of x[begin, end) peaks, at most
// `longestSamples` of it taken from the middle; 0 when the peak lies at the
// edge of the span (no tone near nominal).
double SearchPeak(const SampleView &x, std::int64_t begin, std::int64_t end, double nominalHz,
                  double span, std::int64_t longestSamples, double rate);

// Refines both frequencies by the phase each tone gains from the first half
// of x[begin, end) to the second, `rounds` times.
void RefineFrequencies(const SampleView &x, std::int64_t begin, std::int64_t end, double &wLow,
                       double &wHigh, int rounds = 3);

// A phase brought into [-pi, pi].
double WrapPhase(double phase);

} // namespace receiver
