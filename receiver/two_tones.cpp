// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/two_tones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace receiver {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// Solves the 4x4 symmetric system g x = b in place; false when singular.
bool Solve4(std::array<std::array<double, 4>, 4> g, std::array<double, 4> &b)
{
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(g[r][col]) > std::abs(g[pivot][col]))
                pivot = r;
        if (std::abs(g[pivot][col]) < 1e-9)
            return false;
        std::swap(g[col], g[pivot]);
        std::swap(b[col], b[pivot]);
        for (int r = col + 1; r < 4; ++r) {
            const double f = g[r][col] / g[col][col];
            for (int k = col; k < 4; ++k)
                g[r][k] -= f * g[col][k];
            b[r] -= f * b[col];
        }
    }
    for (int r = 3; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < 4; ++k)
            s -= g[r][k] * b[k];
        b[r] = s / g[r][r];
    }
    return true;
}

} // namespace

double WrapPhase(double phase)
{
    return std::remainder(phase, 2 * kPi);
}

TwoToneFit FitTwoTones(const SampleView &x, std::int64_t begin, std::int64_t end, double wLow,
                       double wHigh)
{
    TwoToneFit fit;
    fit.centre = 0.5 * static_cast<double>(begin + end - 1);
    if (end - begin < 4)
        return fit;
    std::array<std::array<double, 4>, 4> g{};
    std::array<double, 4> b{};
    Complex pLow = std::polar(1.0, wLow * (static_cast<double>(begin) - fit.centre));
    Complex pHigh = std::polar(1.0, wHigh * (static_cast<double>(begin) - fit.centre));
    const Complex stepLow = std::polar(1.0, wLow), stepHigh = std::polar(1.0, wHigh);
    for (std::int64_t n = begin; n < end; ++n) {
        const double v[4] = {pLow.real(), pLow.imag(), pHigh.real(), pHigh.imag()};
        for (int i = 0; i < 4; ++i) {
            for (int k = i; k < 4; ++k)
                g[i][k] += v[i] * v[k];
            b[i] += v[i] * x[n];
        }
        pLow *= stepLow;
        pHigh *= stepHigh;
    }
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < i; ++k)
            g[i][k] = g[k][i];
    if (!Solve4(g, b))
        return fit;
    fit.low = Complex(b[0], -b[1]);
    fit.high = Complex(b[2], -b[3]);
    fit.ok = true;
    return fit;
}

std::vector<double> ToneModel::span(std::int64_t begin, std::int64_t end) const
{
    std::vector<double> out(static_cast<std::size_t>(std::max<std::int64_t>(0, end - begin)));
    const double t = static_cast<double>(begin) - fit.centre;
    Complex low = fit.low * std::polar(1.0, wLow * t);
    Complex high = fit.high * std::polar(1.0, wHigh * t);
    const Complex stepLow = std::polar(1.0, wLow), stepHigh = std::polar(1.0, wHigh);
    for (double &v : out) {
        v = low.real() + high.real();
        low *= stepLow;
        high *= stepHigh;
    }
    return out;
}

double SearchPeak(const SampleView &view, std::int64_t begin, std::int64_t end, double nominalHz,
                  double span, std::int64_t longestSamples, double rate)
{
    if (end - begin > longestSamples) {
        begin = (begin + end - longestSamples) / 2;
        end = begin + longestSamples;
    }
    const std::int64_t count = end - begin;
    const double seconds = static_cast<double>(count) / rate;
    // A quarter of the window's main lobe between points.
    const double step = 0.5 / seconds;
    const int points = static_cast<int>(std::ceil(span * nominalHz / step));
    std::vector<double> windowed(static_cast<std::size_t>(count));
    const double *x = view.at(begin);
    const Complex turn = std::polar(1.0, 2 * kPi / static_cast<double>(count));
    Complex angle = std::polar(1.0, kPi / static_cast<double>(count));
    for (std::int64_t n = 0; n < count; ++n) {
        windowed[static_cast<std::size_t>(n)] = x[n] * (0.5 - 0.5 * angle.real());
        angle *= turn;
    }
    std::vector<double> magnitude(static_cast<std::size_t>(2 * points + 1));
    for (int p = -points; p <= points; ++p) {
        const double w = 2 * kPi * (nominalHz + p * step) / rate;
        const Complex rotate = std::polar(1.0, -w);
        Complex phasor = 1, sum = 0;
        for (std::int64_t n = 0; n < count; ++n) {
            sum += windowed[static_cast<std::size_t>(n)] * phasor;
            phasor *= rotate;
        }
        magnitude[static_cast<std::size_t>(p + points)] = std::abs(sum);
    }
    const auto best = std::max_element(magnitude.begin(), magnitude.end()) - magnitude.begin();
    if (best == 0 || best == static_cast<std::ptrdiff_t>(magnitude.size()) - 1)
        return 0;
    // A parabola through the logarithms of the three points about the peak.
    const double a = std::log(magnitude[static_cast<std::size_t>(best - 1)] + 1e-300);
    const double b = std::log(magnitude[static_cast<std::size_t>(best)] + 1e-300);
    const double c = std::log(magnitude[static_cast<std::size_t>(best + 1)] + 1e-300);
    const double denominator = a - 2 * b + c;
    const double shift = denominator < 0 ? 0.5 * (a - c) / denominator : 0;
    return nominalHz + (static_cast<double>(best - points) + shift) * step;
}

void RefineFrequencies(const SampleView &x, std::int64_t begin, std::int64_t end, double &wLow,
                       double &wHigh, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        const std::int64_t middle = (begin + end) / 2;
        const TwoToneFit first = FitTwoTones(x, begin, middle, wLow, wHigh);
        const TwoToneFit second = FitTwoTones(x, middle, end, wLow, wHigh);
        if (!first.ok || !second.ok)
            return;
        const double distance = second.centre - first.centre;
        wLow += WrapPhase(std::arg(second.low / first.low) - wLow * distance) / distance;
        wHigh += WrapPhase(std::arg(second.high / first.high) - wHigh * distance) / distance;
    }
}

} // namespace receiver
