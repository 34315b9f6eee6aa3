// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Synthesis of digits and tones: the extended-precision rule, byte by byte,
// and a fast path that gives the same bytes in a fraction of the time.
//
// The fast path
// -------------
// Byte i of a tone of f hertz is Round(V * sin(2*pi*f*i / N)), N = 4 * rate
// = 176,400: the sine only ever takes the N values sin(2*pi*k/N), with
// k = f*i mod N, which integer arithmetic finds exactly.  The fast path
// builds them from small tables of sines and cosines (SineAt) and sums the
// terms in double precision, a block of bytes at a time.
//
// It differs from the rule's own value by a bounded amount (ErrorBound
// below): the rule rounds its phase to 64 bits, so its error grows with the
// phase (and so with f and the length), while the fast path's error is a
// few dozen double ulps.  Wherever the fast value lies farther than that bound from a
// rounding boundary (k + 0.5), both round to the same integer, so the byte
// is the rule's byte.  The few bytes that lie closer -- exact half-integers
// such as 37 * sin(pi/6), and the odd near miss -- are computed by the rule
// itself.  So every byte equals the rule's, by construction, not by chance.

#include "playback/synthesis.h"

#include "playback/pcm_output.h"

#include "platform/app_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
constexpr std::uint32_t kQuarter = kPhaseSteps / 4;

// Bytes per block: each block starts from its own table entries, so
// rounding errors never build up along the buffer.  The block's values are
// computed a vector of lanes at a time (the compiler maps the vectors onto
// whatever SIMD registers the target has).
using Doubles = double __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(8)));
using Bytes = std::uint8_t __attribute__((vector_size(2)));
constexpr int kLanes = sizeof(Doubles) / sizeof(double);
constexpr int kVectors = 16;
constexpr int kBlock = kLanes * kVectors;

Doubles Splat(double value)
{
    return Doubles{} + value;
}

Doubles Abs(Doubles x)
{
    return x < 0 ? -x : x;
}

// sin(2*pi*k/N) for any k from four small tables: with N = 420 * 420 and
// k = 420 a + b, it is sin(A + B) = sin A cos B + cos A sin B for the coarse
// angle A = 2*pi*a/420 and the fine angle B = 2*pi*b/N.  Each entry is
// within one double ulp of its sine or cosine (computed in extended
// precision, then rounded), so a sine from them is within 6 * 2^-53.
// 13 KiB in all, filled on first use in some 0.05 ms: a table of every
// quarter-wave value would take 345 KiB of the program's memory.
constexpr std::uint32_t kTableSide = 420;
static_assert(kTableSide * kTableSide == kPhaseSteps);

struct SineTables {
    std::array<double, kTableSide> sinCoarse;
    std::array<double, kTableSide> cosCoarse;
    std::array<double, kTableSide> sinFine;
    std::array<double, kTableSide> cosFine;
};

const SineTables &Tables()
{
    static const SineTables tables = [] {
        SineTables t;
        for (std::uint32_t i = 0; i < kTableSide; ++i) {
            const long double coarse = kTwoPi * i / kTableSide;
            const long double fine = kTwoPi * i / kPhaseSteps;
            t.sinCoarse[i] = static_cast<double>(std::sin(coarse));
            t.cosCoarse[i] = static_cast<double>(std::cos(coarse));
            t.sinFine[i] = static_cast<double>(std::sin(fine));
            t.cosFine[i] = static_cast<double>(std::cos(fine));
        }
        return t;
    }();
    return tables;
}

// sin(2*pi*k/N) for k in 0..N-1.
double SineAt(const SineTables &t, std::uint32_t k)
{
    const std::uint32_t a = k / kTableSide;
    const std::uint32_t b = k % kTableSide;
    return t.sinCoarse[a] * t.cosFine[b] + t.cosCoarse[a] * t.sinFine[b];
}

// (k + step) mod N, for k and step below N.
std::uint32_t Advance(std::uint32_t k, std::uint32_t step)
{
    k += step;
    return k < kPhaseSteps ? k : k - kPhaseSteps;
}

// f mod N in 0..N-1: the phase step per byte.  sin(2*pi*f*i/N) depends on
// f*i mod N only, and a negative f gives the mirrored step.
std::uint32_t PhaseStep(int frequency)
{
    const long long step = static_cast<long long>(frequency) % kPhaseSteps;
    return static_cast<std::uint32_t>(step < 0 ? step + kPhaseSteps : step);
}

// One sine of the buffer: byte i of block b has phase index
// (start + j * step) mod N with start = b * kBlock * step and j = i mod kBlock,
// so its sine is sin(start) cos(j step) + cos(start) sin(j step): two table
// entries per block and a fixed table of the block's steps.
class SineTrack
{
public:
    SineTrack(const SineTables &tables, int frequency) : m_tables(tables)
    {
        const std::uint32_t step = PhaseStep(frequency);
        m_blockStep = static_cast<std::uint32_t>(std::uint64_t{step} * kBlock % kPhaseSteps);
        std::uint32_t k = 0;
        for (int j = 0; j < kBlock; ++j) {
            m_sinOfStep[j / kLanes][j % kLanes] = SineAt(tables, k);
            m_cosOfStep[j / kLanes][j % kLanes] = SineAt(tables, Advance(k, kQuarter));
            k = Advance(k, step);
        }
    }

    // Sets x to volume * sine for the current block's bytes, or adds that
    // to x, then moves on to the next block.
    void setBlock(double volume, Doubles *x) { block<false>(volume, x); }
    void addBlock(double volume, Doubles *x) { block<true>(volume, x); }

private:
    template <bool add>
    void block(double volume, Doubles *x)
    {
        const Doubles s = Splat(volume * SineAt(m_tables, m_start));
        const Doubles c = Splat(volume * SineAt(m_tables, Advance(m_start, kQuarter)));
        for (int v = 0; v < kVectors; ++v) {
            const Doubles term = s * m_cosOfStep[v] + c * m_sinOfStep[v];
            x[v] = add ? x[v] + term : term;
        }
        m_start = Advance(m_start, m_blockStep);
    }

    const SineTables &m_tables;
    std::uint32_t m_blockStep;
    std::uint32_t m_start = 0;
    Doubles m_sinOfStep[kVectors];
    Doubles m_cosOfStep[kVectors];
};

// How far the fast value can be from the rule's, for `terms` sines of up to
// |volume| each whose phase reaches at most 2*pi*|frequency|*(count+1)/N.
//
// The rule: its phase carries a relative error below 5 * 2^-64 (the
// constant pi, the quotient and two products, each rounded to 64 bits), so
// an absolute error below phase * 2^-61.6; sinl, the product by the volume
// and the sum add a few 2^-64 times the volume.  The fast path: the sines
// and cosines of a block's start and of its steps are within 6 * 2^-53 of
// the true values (SineAt); sin(a) cos(b) + cos(a) sin(b) from four of them
// is within 2 sqrt(2) times that, and the products by the volume, the two
// products, their sum and the sum of the terms round once each: all in all
// less than volume * 22 * 2^-53 < volume * 2^-48 per term.  Together less
// than volume * (phase * 2^-61 + 2^-48) per term; the bound below is at
// least eight times that.
double ErrorBound(int terms, int volume, int frequency, int count)
{
    const double phase = 2 * std::numbers::pi * std::abs(static_cast<double>(frequency))
                         * (static_cast<double>(count) + 1) / kPhaseSteps;
    return terms * std::abs(static_cast<double>(volume))
           * (std::ldexp(phase, -57) + std::ldexp(1.0, -45));
}

// Stores the first n bytes of one block from its fast values `x`.  A value
// safely away from a rounding boundary rounds as the rule's does; for any
// other, `rule(j)` gives the byte.
template <typename Rule>
void StoreBlock(const Doubles *x, int n, double margin, std::uint8_t *out, Rule rule)
{
    // Adding and taking away 1.5 * 2^52 rounds a double below 2^51 in
    // magnitude to an integer, ties to even, as the rule rounds.
    const Doubles shift = Splat(0x1.8p52);
    Doubles rounded[kVectors];
    Doubles worst{};
    Bytes bytes[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        rounded[v] = (x[v] + shift) - shift;
        const Doubles distance = Abs(x[v] - rounded[v]);
        worst = distance > worst ? distance : worst;
        const Doubles low = rounded[v] < -128 ? Splat(-128) : rounded[v];
        const Doubles clamped = low > 127 ? Splat(127) : low;
        // The low 8 bits of the two's complement integer.
        bytes[v] = __builtin_convertvector(__builtin_convertvector(clamped, Ints), Bytes);
    }
    // A whole block, by far the common case, is a copy of constant size.
    if (n == kBlock)
        std::memcpy(out, bytes, kBlock);
    else
        std::memcpy(out, bytes, static_cast<std::size_t>(n));

    bool near = false;
    for (int lane = 0; lane < kLanes; ++lane)
        near |= worst[lane] > margin;
    if (!near)
        return;
    for (int j = 0; j < n; ++j)
        if (std::abs(x[j / kLanes][j % kLanes] - rounded[j / kLanes][j % kLanes]) > margin)
            out[j] = rule(j);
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
    SineTrack low(Tables(), tones.low);
    SineTrack high(Tables(), tones.high);
    const double margin =
        0.5 - ErrorBound(2, volume, std::max(std::abs(tones.low), std::abs(tones.high)), count);
    for (int first = 0; first <= count; first += kBlock) {
        const int n = std::min(kBlock, count - first + 1);
        Doubles x[kVectors];
        low.setBlock(volume, x);
        high.addBlock(volume, x);
        StoreBlock(x, n, margin, buffer.data() + first,
                   [&](int j) { return DtmfByte(first + j, tones, volume, sampleRate); });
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
    SineTrack sine(Tables(), frequency);
    const double margin = 0.5 - ErrorBound(1, volume, frequency, count);
    const long double period = TonePeriod(frequency, sampleRate);
    for (int first = 0; first <= count; first += kBlock) {
        const int n = std::min(kBlock, count - first + 1);
        Doubles x[kVectors];
        sine.setBlock(volume, x);
        StoreBlock(x, n, margin, buffer.data() + first,
                   [&](int j) { return ToneByte(first + j, period, volume); });
    }
}
