// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback/decoder_signal.h"

#include "platform/frame_time.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace testsignal {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// sin(2 pi f n / R).  The product f n is exact for every whole frequency
// and far below 2^53 for any slot, so the phase is as good as the sine.
double Sine(double hz, std::int64_t n, int rate)
{
    return std::sin(kTwoPi * (hz * static_cast<double>(n)) / rate);
}

} // namespace

double SinePeak(double dbm0)
{
    return kFullScale * std::pow(10.0, (dbm0 - kFullScaleDbm0) / 20);
}

double NoiseDeviation(double dbm0)
{
    return SinePeak(dbm0) / std::numbers::sqrt2;
}

SignalRenderer::SignalRenderer(int rate, std::uint64_t seed, std::optional<double> dialToneDbm0)
    : rate_(rate), random_(seed)
{
    if (dialToneDbm0)
        dialTonePeak_ = SinePeak(*dialToneDbm0);
}

double SignalRenderer::gaussian()
{
    if (spareGaussian_)
        return *std::exchange(spareGaussian_, std::nullopt);
    // Marsaglia's polar method on uniform deviates made from the top 53
    // bits of the engine's output, which the language defines exactly, so
    // that a seed gives the same noise with every compiler.
    for (;;) {
        const double u = std::ldexp(static_cast<double>(random_() >> 11), -52) - 1;
        const double v = std::ldexp(static_cast<double>(random_() >> 11), -52) - 1;
        const double s = u * u + v * v;
        if (s >= 1 || s == 0)
            continue;
        const double factor = std::sqrt(-2 * std::log(s) / s);
        spareGaussian_ = v * factor;
        return u * factor;
    }
}

void SignalRenderer::render(const Slot &slot, std::span<std::int16_t> out)
{
    const double deviation = slot.noiseDbm0 ? NoiseDeviation(*slot.noiseDbm0) : 0;
    const std::int64_t toneFrames = std::min(slot.toneFrames, slot.frames);
    for (std::int64_t n = 0; n < slot.frames; ++n) {
        double x = 0;
        if (n < toneFrames) {
            if (slot.lowHz != 0)
                x += slot.lowPeak * Sine(slot.lowHz, n, rate_);
            if (slot.highHz != 0)
                x += slot.highPeak * Sine(slot.highHz, n, rate_);
        }
        if (dialTonePeak_) {
            const std::int64_t frame = frame_ + n;
            x += *dialTonePeak_
                 * (Sine(kDialToneLowHz, frame, rate_) + Sine(kDialToneHighHz, frame, rate_));
        }
        if (slot.noiseDbm0)
            x += deviation * gaussian();
        // Round to nearest, ties to even: the rounding mode the program
        // never changes.
        const double rounded = std::nearbyint(x);
        if (std::abs(rounded) > kFullScale)
            ++saturated_;
        out[static_cast<std::size_t>(n)] =
            static_cast<std::int16_t>(std::clamp(rounded, double(-kFullScale), double(kFullScale)));
    }
    frame_ += slot.frames;
}

double OffsetFrequency(double nominalHz, double offsetPct)
{
    // The offset in millionths of a per cent, so that the frequency is one
    // division of two whole numbers, both exact in a double: the double
    // nearest to the decimal frequency the offset names.
    constexpr double kScale = 100'000'000;
    const double millionths = std::round(offsetPct * 1'000'000);
    return nominalHz * (kScale + millionths) / kScale;
}

bool TonesFit(const DigitRequest &request)
{
    double peak = 0;
    if (request.lowNominalHz != 0)
        peak += SinePeak(request.lowDbm0);
    if (request.highNominalHz != 0)
        peak += SinePeak(request.highDbm0);
    return peak <= kFullScale;
}

std::int64_t FrameAtMicroseconds(std::int64_t microseconds, std::int64_t rate)
{
    return FrameAtTime(microseconds, rate, 1'000'000);
}

PlacedDigit PlaceDigit(int rate, std::int64_t startMicroseconds, const DigitRequest &request)
{
    PlacedDigit placed;
    placed.firstFrame = FrameAtMicroseconds(startMicroseconds, rate);
    Slot &slot = placed.slot;
    slot.frames = FrameAtMicroseconds(startMicroseconds + request.onMicroseconds
                                          + request.offMicroseconds,
                                      rate)
                  - placed.firstFrame;
    slot.toneFrames = FrameAtMicroseconds(request.onMicroseconds, rate);
    if (request.lowNominalHz != 0) {
        slot.lowHz = OffsetFrequency(request.lowNominalHz, request.lowOffsetPct);
        slot.lowPeak = SinePeak(request.lowDbm0);
    }
    if (request.highNominalHz != 0) {
        slot.highHz = OffsetFrequency(request.highNominalHz, request.highOffsetPct);
        slot.highPeak = SinePeak(request.highDbm0);
    }
    slot.noiseDbm0 = request.noiseDbm0;
    return placed;
}

PlacedDigit DigitPlacer::place(const DigitRequest &request)
{
    const PlacedDigit placed = PlaceDigit(rate_, elapsedMicroseconds_, request);
    elapsedMicroseconds_ += request.onMicroseconds + request.offMicroseconds;
    return placed;
}

int RenderSlotBytes(SignalRenderer &renderer, const Slot &slot, int channels,
                    std::vector<std::int16_t> &samples, std::vector<std::uint8_t> &bytes)
{
    const auto frames = static_cast<std::size_t>(slot.frames);
    samples.resize(frames);
    renderer.render(slot, samples);
    bytes.resize(frames * 2 * static_cast<std::size_t>(channels));
    std::uint8_t *out = bytes.data();
    for (const std::int16_t sample : samples) {
        const auto word = static_cast<std::uint16_t>(sample);
        for (int c = 0; c < channels; ++c) {
            *out++ = static_cast<std::uint8_t>(word & 0xFF);
            *out++ = static_cast<std::uint8_t>(word >> 8);
        }
    }
    return static_cast<int>(bytes.size());
}

std::string ExpectationName(Expectation expectation)
{
    switch (expectation) {
    case Expectation::Accept:
        return "accept";
    case Expectation::Reject:
        return "reject";
    case Expectation::Either:
        break;
    }
    return "either";
}

Expectation Expect(double lowOffsetPct, double highOffsetPct, double lowDbm0, double highDbm0,
                   double toneMs, const ReceiverLimits &limits)
{
    const double worstOffset = std::max(std::abs(lowOffsetPct), std::abs(highOffsetPct));
    const double quietest = std::min(lowDbm0, highDbm0);
    const double loudest = std::max(lowDbm0, highDbm0);
    if (worstOffset >= limits.rejectOffsetPct || quietest <= limits.rejectDbm0
        || toneMs < limits.rejectShorterMs)
        return Expectation::Reject;
    const double twist = highDbm0 - lowDbm0;
    if (worstOffset <= limits.acceptOffsetPct && quietest >= limits.acceptLowestDbm0
        && loudest <= limits.acceptHighestDbm0 && twist <= limits.acceptReverseTwistDb
        && twist >= -limits.acceptNormalTwistDb && toneMs >= limits.acceptShortestMs)
        return Expectation::Accept;
    return Expectation::Either;
}

} // namespace testsignal
