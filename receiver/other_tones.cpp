// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/other_tones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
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

// An in-place radix-2 FFT (x.size() a power of two), forward: X[k] is the
// sum of x[n] exp(-2 pi i k n / N).
void Fft(std::vector<std::complex<double>> &x)
{
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    // The butterflies on the parts, which the compiler keeps in registers
    // (std::complex's it stores and reloads).
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2 * std::numbers::pi / static_cast<double>(length);
        const double stepRe = std::cos(angle), stepIm = std::sin(angle);
        for (std::size_t start = 0; start < n; start += length) {
            double wRe = 1, wIm = 0;
            for (std::size_t k = 0; k < length / 2; ++k) {
                std::complex<double> &top = x[start + k], &bottom = x[start + k + length / 2];
                const double bRe = bottom.real() * wRe - bottom.imag() * wIm;
                const double bIm = bottom.real() * wIm + bottom.imag() * wRe;
                const double aRe = top.real(), aIm = top.imag();
                top = {aRe + bRe, aIm + bIm};
                bottom = {aRe - bRe, aIm - bIm};
                const double nextRe = wRe * stepRe - wIm * stepIm;
                wIm = wRe * stepIm + wIm * stepRe;
                wRe = nextRe;
            }
        }
    }
}

} // namespace

OtherTones FindOtherTones(std::span<const double> residual, double rate, double lowHz, double highHz,
                          double pairLowHz, double pairHighHz, double lowPeak, double highPeak)
{
    OtherTones result;
    const auto count = static_cast<std::ptrdiff_t>(residual.size());
    const double weakerPeak = std::min(lowPeak, highPeak);
    if (count < 8 || weakerPeak <= 0)
        return result;
    const double seconds = static_cast<double>(count) / rate;
    // A Hann window's main lobe reaches 2 / seconds either side of a tone.
    const double lobe = 2 / seconds;
    highHz = std::min(highHz, 0.45 * rate);

    // The windowed residual's spectrum, zero-padded to at least twice its
    // length: points at most a quarter of the main lobe apart.  The real
    // samples go in pairs into one complex FFT of half the length, whose
    // result is then taken apart into the spectrum of the whole.
    std::size_t size = 2;
    while (size < 2 * residual.size())
        size *= 2;
    const std::size_t half = size / 2;
    std::vector<double> windowed(size, 0.0);
    const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi / static_cast<double>(count));
    std::complex<double> angle = std::polar(1.0, std::numbers::pi / static_cast<double>(count));
    for (std::ptrdiff_t n = 0; n < count; ++n) {
        windowed[static_cast<std::size_t>(n)] = residual[static_cast<std::size_t>(n)] * (0.5 - 0.5 * angle.real());
        angle *= turn;
    }
    std::vector<std::complex<double>> packed(half);
    for (std::size_t m = 0; m < half; ++m)
        packed[m] = {windowed[2 * m], windowed[2 * m + 1]};
    Fft(packed);
    // Bin k of the whole is E + O e^{-2 pi i k / size}, where E and O, the
    // spectra of the even and the odd samples, come from the packed
    // spectrum Z: E = (Z[k] + conj Z[half - k]) / 2, O = (Z[k] - conj Z[half - k]) / 2i.
    const auto first = static_cast<std::size_t>(std::ceil(lowHz * static_cast<double>(size) / rate));
    const double turnAngle = -2 * std::numbers::pi / static_cast<double>(size);
    const std::complex<double> twiddleStep = std::polar(1.0, turnAngle);
    std::complex<double> twiddle = std::polar(1.0, turnAngle * static_cast<double>(first));
    const auto bin = [&](std::size_t k) {
        const std::complex<double> z = packed[k % half], mirror = std::conj(packed[(half - k % half) % half]);
        const std::complex<double> even = (z + mirror) * 0.5;
        const std::complex<double> odd = (z - mirror) * std::complex<double>(0, -0.5);
        const std::complex<double> whole = even + odd * twiddle;
        twiddle *= twiddleStep;
        return whole;
    };
    struct Point {
        double hz, power;
    };
    std::vector<Point> points, all;
    const double step = rate / static_cast<double>(size);
    // Every bin from the first is taken apart in turn (the twiddle steps
    // along), then kept unless it lies by one of the pair's tones or a
    // call-progress tone.
    for (std::size_t k = first; k < half && static_cast<double>(k) * step < highHz; ++k) {
        const double hz = static_cast<double>(k) * step;
        const double power = std::norm(bin(k));
        all.push_back({hz, power});
        if (std::abs(hz - pairLowHz) < lobe || std::abs(hz - pairHighHz) < lobe)
            continue;
        if (std::any_of(kCallProgressHz.begin(), kCallProgressHz.end(),
                        [&](double tone) { return std::abs(hz - tone) < lobe; }))
            continue;
        points.push_back({hz, power});
    }
    // An octave from a tone: where an instrument's note or a voice's
    // harmonic series has its neighbour, and a sender nothing.
    for (const auto &[toneHz, peak] : {std::pair{pairLowHz, lowPeak}, std::pair{pairHighHz, highPeak}})
        for (const double octave : {toneHz / 2, toneHz * 2}) {
            if (std::any_of(kCallProgressHz.begin(), kCallProgressHz.end(),
                            [&](double tone) { return std::abs(octave - tone) < lobe; }))
                continue;
            double strongest = 0;
            for (const Point &p : all)
                if (std::abs(p.hz - octave) < lobe / 2)
                    strongest = std::max(strongest, p.power);
            const double tone = peak * static_cast<double>(count) / 4;
            if (strongest > 0)
                result.octaveDb = std::max(result.octaveDb, 10 * std::log10(strongest / (tone * tone)));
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
