// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Signals that test a DTMF decoder at its limits: each tone's level and
// frequency set on its own, tones and pauses of any length, white noise and
// a dial tone underneath, at telephone rates.
//
// One formula makes every sample.  Sample n of a digit, n counted from the
// digit's first frame, at R frames per second, is
//
//     A_low * sin(2 pi f_low n / R) + A_high * sin(2 pi f_high n / R)
//
// plus the noise and the dial tone (whose phase runs from the first frame
// of the output), rounded to the nearest integer, ties to even, and
// saturated at +-32,767; every channel carries the same sample.  Levels are
// on the telephone scale: a sine whose peak is 32,767 is +3.14 dBm0, so a
// tone of L dBm0 has the peak 32,767 * 10^((L - 3.14) / 20).
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace testsignal {

inline constexpr double kFullScaleDbm0 = 3.14;
inline constexpr int kFullScale = 32767;

// The peak of a sine of `dbm0`.
double SinePeak(double dbm0);

// The standard deviation of white noise whose power is `dbm0`: the power of
// a sine of that level, peak^2 / 2.
double NoiseDeviation(double dbm0);

// The dial tone that runs underneath when asked for: two tones of the same
// level.
inline constexpr double kDialToneLowHz = 350;
inline constexpr double kDialToneHighHz = 440;

// What sounds during one slot of the output: a digit's two tones, a single
// tone, or nothing, for `toneFrames`, then the pause up to `frames`.
struct Slot {
    double lowHz = 0;      // 0: no tone
    double highHz = 0;     // 0: no second tone
    double lowPeak = 0;
    double highPeak = 0;
    std::int64_t toneFrames = 0;
    std::int64_t frames = 0;
    // Noise over the whole slot, tones and pause; none when empty.
    std::optional<double> noiseDbm0;
};

// Renders slots one after the other into 16-bit samples.  The noise comes
// from one generator seeded once, so the same seed and slots always give
// the same samples; the dial tone's phase runs on across the slots.
class SignalRenderer {
public:
    SignalRenderer(int rate, std::uint64_t seed, std::optional<double> dialToneDbm0);

    // Writes the next slot's `slot.frames` mono samples to `out`, which
    // must hold that many.
    void render(const Slot &slot, std::span<std::int16_t> out);

    // Samples the sum pushed past full scale so far, and saturated there.
    std::int64_t saturated() const { return saturated_; }

private:
    double gaussian();

    int rate_;
    std::mt19937_64 random_;
    std::optional<double> dialTonePeak_;
    std::int64_t frame_ = 0; // the output's frame at which the next slot starts
    std::int64_t saturated_ = 0;
    // The polar method makes normal deviates in pairs.
    std::optional<double> spareGaussian_;
};

// One digit, single tone or pause as asked: nominal frequencies (0 for
// none), their offsets in per cent, each tone's level, and how long the
// tone and the pause after it last.
struct DigitRequest {
    double lowNominalHz = 0;
    double highNominalHz = 0;
    double lowOffsetPct = 0;
    double highOffsetPct = 0;
    double lowDbm0 = -4;
    double highDbm0 = -4;
    std::int64_t onMicroseconds = 0;
    std::int64_t offMicroseconds = 0;
    std::optional<double> noiseDbm0;
};

// The frequency a tone of `nominalHz` moved by `offsetPct` per cent has,
// nominal * (100 + offset) / 100, the offset taken to a millionth of a per
// cent: an offset of a few tenths gives the decimal frequency it names.
double OffsetFrequency(double nominalHz, double offsetPct);

// Whether the two tones of `request` together stay within full scale.
bool TonesFit(const DigitRequest &request);

// A digit placed on the timeline.
struct PlacedDigit {
    std::int64_t firstFrame = 0;
    Slot slot;
};

// Places digits one after the other: a digit that starts t microseconds
// after the first begins at frame round(t * R / 10^6), half to even, and
// its tone lasts round(on * R / 10^6) frames, so that rounding never
// builds up along a run.
class DigitPlacer {
public:
    explicit DigitPlacer(int rate) : rate_(rate) {}
    // Places the next digit after those placed before.
    PlacedDigit place(const DigitRequest &request);

private:
    int rate_;
    std::int64_t elapsedMicroseconds_ = 0;
};

// Places a digit that starts `startMicroseconds` after the first digit, by
// the rule above.
PlacedDigit PlaceDigit(int rate, std::int64_t startMicroseconds, const DigitRequest &request);

// Renders `slot` with `renderer` and lays its samples out in `bytes` as
// interleaved 16-bit little-endian frames of `channels` channels, the same
// sample on each; returns the count of bytes.  `samples` is scratch space.
int RenderSlotBytes(SignalRenderer &renderer, const Slot &slot, int channels,
                    std::vector<std::int16_t> &samples, std::vector<std::uint8_t> &bytes);

// round(microseconds * rate / 10^6), half to even, exactly.
std::int64_t FrameAtMicroseconds(std::int64_t microseconds, std::int64_t rate);

// What a receiver within the usual limits must do with a digit.
enum class Expectation { Accept, Reject, Either };

std::string ExpectationName(Expectation expectation);

// The limits of a receiver that the expectation is judged by.
struct ReceiverLimits {
    double acceptOffsetPct = 1.5;  // frequency deviation accepted
    double rejectOffsetPct = 3.5;  // and rejected from here on
    double acceptLowestDbm0 = -25; // each tone accepted from here up to 0
    double acceptHighestDbm0 = 0;
    double rejectDbm0 = -55;       // and rejected from here down
    double acceptReverseTwistDb = 4; // high group above the low
    double acceptNormalTwistDb = 8;  // high group below the low
    double acceptShortestMs = 40;
    double rejectShorterMs = 20;
};

// How a digit of these tones should be taken.  Offsets are in per cent of
// the nominal frequency, the twist is the high group's level less the
// low's.
Expectation Expect(double lowOffsetPct, double highOffsetPct, double lowDbm0, double highDbm0,
                   double toneMs, const ReceiverLimits &limits = {});

} // namespace testsignal
