// Synthesis of digits and tones: the extended-precision rule, byte by byte,
// and a fast path that gives the same bytes in a fraction of the time.
//
// The fast path
// -------------
// Byte i of a tone of f hertz is Round(V * sin(2*pi*f*i / N)), N = 4 * rate
// = 176,400: the sine only ever takes the N values sin(2*pi*k/N), with
// k = f*i mod N, which integer arithmetic finds exactly.  The fast path looks
// them up in a table computed once and sums the terms in double precision.
//
// It differs from the rule's own value by a bounded amount (ErrorBound
// below): the rule rounds its phase to 64 bits, so its error grows with the
// phase (and so with f and the length), while the table's error is a few
// double ulps.  Wherever the fast value lies farther than that bound from a
// rounding boundary (k + 0.5), both round to the same integer, so the byte
// is the rule's byte.  The few bytes that lie closer -- exact half-integers
// such as 37 * sin(pi/6), and the odd near miss -- are computed by the rule
// itself.  So every byte equals the rule's, by construction, not by chance.

#include "playback/pcm_output.h"

#include "platform/app_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;
constexpr long double kTwoPi = 2 * kPi;

// The rule's bytes, one at a time.  The operations and their order are part
// of the output: every step is rounded to extended precision, so a
// regrouping would change bytes.

long double DtmfTerm(long double t, int frequency, int volume, std::uint32_t sampleRate)
{
    long double q = static_cast<long double>(frequency) / sampleRate;
    q = q / 4;
    return std::sin(t * q) * volume;
}

std::uint8_t DtmfByte(int i, DtmfTones tones, int volume, std::uint32_t sampleRate)
{
    const long double t = i * kTwoPi;
    return StoredByte(DtmfTerm(t, tones.low, volume, sampleRate)
                      + DtmfTerm(t, tones.high, volume, sampleRate));
}

// The tone's period in bytes: formed first, as the rule does.
long double TonePeriod(int frequency, std::uint32_t sampleRate)
{
    long double d = static_cast<long double>(sampleRate) / frequency;
    d = d * 4;
    return d;
}

std::uint8_t ToneByte(int i, long double period, int volume)
{
    // The phase is 2i (an integer) times pi, divided by the period.
    const long double t = (2 * i) * kPi;
    return StoredByte(std::sin(t / period) * volume);
}

void CheckToneFrequency(int frequency)
{
    // The rule divides by the frequency; refuse it by name rather than let
    // an infinite period turn into bytes.
    if (frequency == 0)
        throw platform::AppError("Floating point division by zero");
}

// --- the fast path ---------------------------------------------------------

constexpr std::uint32_t kFastRate = 44100;
constexpr std::uint32_t kPhaseSteps = 4 * kFastRate; // N: bytes per cycle at 1 Hz
constexpr std::uint32_t kHalf = kPhaseSteps / 2;
constexpr std::uint32_t kQuarter = kPhaseSteps / 4;

// sin(2*pi*k/N) for k = 0..N/4, each within one double ulp (computed in
// extended precision, then rounded); the other three quarters follow by
// symmetry.  Filled on first use: 44,101 sines, about a millisecond.
const std::array<double, kQuarter + 1> &QuarterSineTable()
{
    static const auto table = [] {
        std::array<double, kQuarter + 1> values{};
        for (std::uint32_t k = 0; k <= kQuarter; ++k)
            values[k] = static_cast<double>(std::sin(kTwoPi * k / kPhaseSteps));
        // Exact where the sine is: its zero and its peak.
        values[0] = 0.0;
        values[kQuarter] = 1.0;
        return values;
    }();
    return table;
}

inline double SineAt(const double *quarter, std::uint32_t k)
{
    const double sign = k < kHalf ? 1.0 : -1.0;
    k = k < kHalf ? k : k - kHalf;
    k = k <= kQuarter ? k : kHalf - k;
    return sign * quarter[k];
}

// f mod N in 0..N-1: the phase step per byte.  sin(2*pi*f*i/N) depends on
// f*i mod N only, and a negative f gives the mirrored step.
std::uint32_t PhaseStep(int frequency)
{
    const long long step = static_cast<long long>(frequency) % kPhaseSteps;
    return static_cast<std::uint32_t>(step < 0 ? step + kPhaseSteps : step);
}

// How far the fast value can be from the rule's, for `terms` sines of up to
// |volume| each whose phase reaches at most 2*pi*|frequency|*(count+1)/N.
//
// The rule: its phase carries a relative error below 5 * 2^-64 (the
// constant pi, the quotient and two products, each rounded to 64 bits), so
// an absolute error below phase * 2^-61.6; sinl, the product by the volume
// and the sum add a few 2^-64.  The fast path: a table entry is within
// 2^-52.5 of the true sine, and the double product and sum add 2^-53 each.
// Together less than volume * (phase * 2^-61 + 2^-50) per term; the bound
// below is sixteen times that.
double ErrorBound(int terms, int volume, int frequency, int count)
{
    const double phase = 2 * std::numbers::pi * std::abs(static_cast<double>(frequency))
                         * (static_cast<double>(count) + 1) / kPhaseSteps;
    return terms * std::abs(static_cast<double>(volume))
           * (std::ldexp(phase, -57) + std::ldexp(1.0, -46));
}

// Rounds the fast value to the rule's byte when it is safely away from a
// rounding boundary; returns false when the rule must decide.
inline bool FastByte(double x, double margin, std::uint8_t &byte)
{
    const double rounded = std::nearbyint(x); // ties to even, as the rule rounds
    if (std::abs(x - rounded) > margin)
        return false;
    const long clamped = std::clamp(static_cast<long>(rounded), -128L, 127L);
    byte = static_cast<std::uint8_t>(static_cast<unsigned long>(clamped) & 0xFFu);
    return true;
}

} // namespace

void SynthesiseDtmfExtended(std::span<std::uint8_t> buffer, int count, DtmfTones tones,
                            int volume, std::uint32_t sampleRate, int first)
{
    for (int i = std::max(first, 0); i <= count; ++i)
        buffer[static_cast<std::size_t>(i)] = DtmfByte(i, tones, volume, sampleRate);
}

void SynthesiseToneExtended(std::span<std::uint8_t> buffer, int count, int frequency,
                            int volume, std::uint32_t sampleRate, int first)
{
    if (count < 0)
        return;
    CheckToneFrequency(frequency);
    const long double period = TonePeriod(frequency, sampleRate);
    for (int i = std::max(first, 0); i <= count; ++i)
        buffer[static_cast<std::size_t>(i)] = ToneByte(i, period, volume);
}

void SynthesiseDtmf(std::span<std::uint8_t> buffer, int count, DtmfTones tones, int volume,
                    std::uint32_t sampleRate)
{
    if (count < 0)
        return;
    if (sampleRate != kFastRate) {
        SynthesiseDtmfExtended(buffer, count, tones, volume, sampleRate);
        return;
    }
    const double *quarter = QuarterSineTable().data();
    const double gain = volume;
    const double margin =
        0.5 - ErrorBound(2, volume, std::max(std::abs(tones.low), std::abs(tones.high)), count);
    const std::uint32_t lowStep = PhaseStep(tones.low);
    const std::uint32_t highStep = PhaseStep(tones.high);
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint8_t *out = buffer.data();
    for (int i = 0; i <= count; ++i) {
        const double x = gain * SineAt(quarter, low) + gain * SineAt(quarter, high);
        if (!FastByte(x, margin, out[i]))
            out[i] = DtmfByte(i, tones, volume, sampleRate);
        low += lowStep;
        low = low < kPhaseSteps ? low : low - kPhaseSteps;
        high += highStep;
        high = high < kPhaseSteps ? high : high - kPhaseSteps;
    }
}

void SynthesiseTone(std::span<std::uint8_t> buffer, int count, int frequency, int volume,
                    std::uint32_t sampleRate)
{
    if (count < 0)
        return;
    CheckToneFrequency(frequency);
    if (sampleRate != kFastRate) {
        SynthesiseToneExtended(buffer, count, frequency, volume, sampleRate);
        return;
    }
    const double *quarter = QuarterSineTable().data();
    const double gain = volume;
    const double margin = 0.5 - ErrorBound(1, volume, frequency, count);
    const long double period = TonePeriod(frequency, sampleRate);
    const std::uint32_t step = PhaseStep(frequency);
    std::uint32_t phase = 0;
    std::uint8_t *out = buffer.data();
    for (int i = 0; i <= count; ++i) {
        if (!FastByte(gain * SineAt(quarter, phase), margin, out[i]))
            out[i] = ToneByte(i, period, volume);
        phase += step;
        phase = phase < kPhaseSteps ? phase : phase - kPhaseSteps;
    }
}
