// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/band_pass.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace receiver {

Biquad Biquad::Make(bool highPass, double hz, double rate)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    const double edge = highPass ? (1 + c) / 2 : (1 - c) / 2;
    return {edge / a0, (highPass ? -2 : 2) * edge / a0, edge / a0, -2 * c / a0, (1 - alpha) / a0};
}

double Biquad::powerGain(double w) const
{
    const std::complex<double> z = std::polar(1.0, -w);
    return std::norm((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
}

BandPass::BandPass(double lowHz, double highHz, double rate)
    : high_(Biquad::Make(true, lowHz, rate)), low_(Biquad::Make(false, highHz, rate))
{
}

} // namespace receiver
