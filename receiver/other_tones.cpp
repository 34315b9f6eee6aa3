// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/other_tones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace receiver {
namespace {

// Components counted together: a voice's harmonics come several at a
// time, a codec's distortion or a call-progress tone one or two.
constexpr int kComponents = 3;

// The tones a telephone line plays itself, beside which digits are sent:
// dial tones (350 + 440 Hz, 425 Hz, 400 + 450 Hz), ringback (440 + 480 Hz)
// and busy (480 + 620 Hz).  They are not counted as other tones.
constexpr std::array<double, 7> kCallProgressHz{350, 400, 425, 440, 450, 480, 620};

} // namespace

OtherTones FindOtherTones(std::span<const double> residual, double rate, double lowHz, double highHz,
                          double pairLowHz, double pairHighHz, double weakerPeak)
{
    OtherTones result;
    const auto count = static_cast<std::ptrdiff_t>(residual.size());
    if (count < 8 || weakerPeak <= 0)
        return result;
    const double seconds = static_cast<double>(count) / rate;
    // A Hann window's main lobe reaches 2 / seconds either side of a tone;
    // points a quarter of that apart.
    const double lobe = 2 / seconds;
    const double step = lobe / 4;
    highHz = std::min(highHz, 0.45 * rate);

    std::vector<double> windowed(residual.size());
    const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi / static_cast<double>(count));
    std::complex<double> angle = std::polar(1.0, std::numbers::pi / static_cast<double>(count));
    for (std::ptrdiff_t n = 0; n < count; ++n) {
        windowed[static_cast<std::size_t>(n)] = residual[static_cast<std::size_t>(n)] * (0.5 - 0.5 * angle.real());
        angle *= turn;
    }

    struct Point {
        double hz, power;
    };
    std::vector<Point> points;
    for (double hz = lowHz; hz < highHz; hz += step) {
        if (std::abs(hz - pairLowHz) < lobe || std::abs(hz - pairHighHz) < lobe)
            continue;
        if (std::any_of(kCallProgressHz.begin(), kCallProgressHz.end(),
                        [&](double tone) { return std::abs(hz - tone) < lobe; }))
            continue;
        const std::complex<double> rotate = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
        std::complex<double> phasor = 1, sum = 0;
        for (const double v : windowed) {
            sum += v * phasor;
            phasor *= rotate;
        }
        points.push_back({hz, std::norm(sum)});
    }
    if (points.empty())
        return result;

    // The strongest components, each taken with its main lobe so that one
    // component counts once.
    std::vector<Point> left = points;
    double strongest = 0, peak = 0;
    for (int k = 0; k < kComponents; ++k) {
        const auto top = std::max_element(left.begin(), left.end(),
                                          [](const Point &a, const Point &b) { return a.power < b.power; });
        if (top->power <= 0)
            break;
        if (k == 0)
            peak = top->power;
        strongest += top->power;
        const double hz = top->hz;
        for (Point &p : left)
            if (std::abs(p.hz - hz) < lobe)
                p.power = 0;
    }
    // A tone of peak A reads A * count / 4 through the window.
    const double weaker = weakerPeak * static_cast<double>(count) / 4;
    result.strongestDb = 10 * std::log10(std::max(strongest, 1e-300) / (weaker * weaker));
    auto middle = points.begin() + static_cast<std::ptrdiff_t>(points.size() / 2);
    std::nth_element(points.begin(), middle, points.end(),
                     [](const Point &a, const Point &b) { return a.power < b.power; });
    result.peakOverMedianDb = 10 * std::log10(std::max(peak, 1e-300) / std::max(middle->power, 1e-300));
    return result;
}

} // namespace receiver
