// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/two_tones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace receiver {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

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
    const auto count = static_cast<double>(end - begin);
    if (end - begin < 4)
        return fit;
    // The samples' correlations with each tone's cosine and sine, the
    // phase counted from the fit's centre.
    double cosLow = 0, sinLow = 0, cosHigh = 0, sinHigh = 0;
    Complex pLow = std::polar(1.0, wLow * (static_cast<double>(begin) - fit.centre));
    Complex pHigh = std::polar(1.0, wHigh * (static_cast<double>(begin) - fit.centre));
    const Complex stepLow = std::polar(1.0, wLow), stepHigh = std::polar(1.0, wHigh);
    for (std::int64_t n = begin; n < end; ++n) {
        const double v = x[n];
        cosLow += v * pLow.real();
        sinLow += v * pLow.imag();
        cosHigh += v * pHigh.real();
        sinHigh += v * pHigh.imag();
        pLow *= stepLow;
        pHigh *= stepHigh;
    }
    // About the centre, sums of cos(a t) are the Dirichlet kernel and sums
    // of sin(a t) vanish, so the cosines and the sines make two separate
    // 2x2 systems of normal equations.
    const auto dirichlet = [count](double a) {
        const double half = std::sin(a / 2);
        return std::abs(half) < 1e-12 ? count : std::sin(count * a / 2) / half;
    };
    const double both = dirichlet(wLow + wHigh), apart = dirichlet(wLow - wHigh);
    const double lowTwice = dirichlet(2 * wLow), highTwice = dirichlet(2 * wHigh);
    const auto solve = [](double a, double b, double d, double u, double v, double &p, double &q) {
        // [a b; b d] [p; q] = [u; v]
        const double det = a * d - b * b;
        if (std::abs(det) < 1e-9 * std::abs(a * d))
            return false;
        p = (d * u - b * v) / det;
        q = (a * v - b * u) / det;
        return true;
    };
    double aLow = 0, aHigh = 0, bLow = 0, bHigh = 0;
    if (!solve((count + lowTwice) / 2, (both + apart) / 2, (count + highTwice) / 2, cosLow, cosHigh, aLow, aHigh)
        || !solve((count - lowTwice) / 2, (apart - both) / 2, (count - highTwice) / 2, sinLow, sinHigh, bLow, bHigh))
        return fit;
    fit.low = Complex(aLow, -bLow);
    fit.high = Complex(aHigh, -bHigh);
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
    // The spectrum at each point, four points at a time: their sums are
    // independent, so the processor works on them side by side.
    std::vector<double> magnitude(static_cast<std::size_t>(2 * points + 1));
    constexpr int kLanes = 4;
    for (int first = -points; first <= points; first += kLanes) {
        double sumRe[kLanes] = {}, sumIm[kLanes] = {}, phasorRe[kLanes], phasorIm[kLanes];
        double rotateRe[kLanes], rotateIm[kLanes];
        for (int lane = 0; lane < kLanes; ++lane) {
            const double w = 2 * kPi * (nominalHz + (first + lane) * step) / rate;
            rotateRe[lane] = std::cos(w);
            rotateIm[lane] = -std::sin(w);
            phasorRe[lane] = 1;
            phasorIm[lane] = 0;
        }
        for (std::int64_t n = 0; n < count; ++n) {
            const double v = windowed[static_cast<std::size_t>(n)];
            for (int lane = 0; lane < kLanes; ++lane) {
                sumRe[lane] += v * phasorRe[lane];
                sumIm[lane] += v * phasorIm[lane];
                const double re = phasorRe[lane] * rotateRe[lane] - phasorIm[lane] * rotateIm[lane];
                phasorIm[lane] = phasorRe[lane] * rotateIm[lane] + phasorIm[lane] * rotateRe[lane];
                phasorRe[lane] = re;
            }
        }
        for (int lane = 0; lane < kLanes && first + lane <= points; ++lane)
            magnitude[static_cast<std::size_t>(first + lane + points)] = std::hypot(sumRe[lane], sumIm[lane]);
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
