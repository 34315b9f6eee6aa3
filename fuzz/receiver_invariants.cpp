// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver_invariants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace fuzzcheck {

namespace {

// The keypad, written out here rather than taken from the program: each
// key's row (low-group) and column (high-group) frequency.
struct Key {
    char digit;
    double lowHz;
    double highHz;
};
constexpr Key kKeypad[] = {
    {'1', 697, 1209}, {'2', 697, 1336}, {'3', 697, 1477}, {'A', 697, 1633},
    {'4', 770, 1209}, {'5', 770, 1336}, {'6', 770, 1477}, {'B', 770, 1633},
    {'7', 852, 1209}, {'8', 852, 1336}, {'9', 852, 1477}, {'C', 852, 1633},
    {'*', 941, 1209}, {'0', 941, 1336}, {'#', 941, 1477}, {'D', 941, 1633},
};

const Key *FindKey(char digit)
{
    for (const Key &key : kKeypad)
        if (key.digit == digit)
            return &key;
    return nullptr;
}

// What rounding alone may move a time or a ratio by.
constexpr double kRoundingMs = 1e-6;
constexpr double kRounding = 1e-9;

[[noreturn]] void Fail(const char *what, std::size_t index, const receiver::DetectedDigit &digit,
                       const char *broken, double seen, double expected)
{
    std::fprintf(stderr,
                 "%s: digit %zu ('%c', %.9g to %.9g ms): %s: saw %.17g, expected %.17g\n", what,
                 index, digit.digit >= 0x20 && digit.digit < 0x7F ? digit.digit : '?', digit.startMs,
                 digit.endMs, broken, seen, expected);
    std::abort();
}

} // namespace

std::vector<receiver::DetectedDigit> Receive(receiver::DtmfReceiver &receiver, int rate,
                                             std::span<const float> samples,
                                             std::span<const std::size_t> pieces)
{
    // A cycle of empty pieces alone would never end: it is one piece.
    if (std::all_of(pieces.begin(), pieces.end(), [](std::size_t piece) { return piece == 0; }))
        pieces = {};
    std::vector<receiver::DetectedDigit> digits;
    std::size_t fed = 0;
    std::size_t turn = 0;
    while (fed < samples.size()) {
        const std::size_t size = pieces.empty() ? samples.size() : pieces[turn++ % pieces.size()];
        const std::size_t take = std::min(size, samples.size() - fed);
        const std::size_t before = digits.size();
        receiver.push(samples.subspan(fed, take), digits);
        fed += take;
        if (receiver.frames() != static_cast<std::int64_t>(fed)) {
            std::fprintf(stderr, "after %zu frames fed, frames() says %lld\n", fed,
                         static_cast<long long>(receiver.frames()));
            std::abort();
        }
        const double fedMs = static_cast<double>(fed) * 1000.0 / rate;
        for (std::size_t i = before; i < digits.size(); ++i)
            if (!(digits[i].endMs <= fedMs + kRoundingMs))
                Fail("push", i, digits[i], "given before its end was fed: end against the frames fed so far (ms)",
                     digits[i].endMs, fedMs);
    }
    receiver.finish(digits);
    return digits;
}

void CheckDigits(std::span<const receiver::DetectedDigit> digits, std::int64_t frames, int rate,
                 const receiver::AcceptanceLimits &limits, const char *what)
{
    const double streamMs = static_cast<double>(frames) * 1000.0 / rate;
    double previousEndMs = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const receiver::DetectedDigit &d = digits[i];
        const Key *key = FindKey(d.digit);
        if (!key) {
            std::fprintf(stderr, "%s: digit %zu (%.9g to %.9g ms): character code %d is not a key of the keypad\n",
                         what, i, d.startMs, d.endMs, static_cast<unsigned char>(d.digit));
            std::abort();
        }

        const double numbers[] = {d.startMs, d.endMs, d.pauseMs, d.lowHz, d.highHz,
                                  d.lowNominalHz, d.highNominalHz, d.lowDbm0, d.highDbm0};
        for (const double n : numbers)
            if (!std::isfinite(n))
                Fail(what, i, d, "a number that is not finite", n, 0);

        if (!(d.startMs >= -kRoundingMs))
            Fail(what, i, d, "starts before the stream (start, ms)", d.startMs, 0);
        if (!(d.startMs < d.endMs))
            Fail(what, i, d, "ends before it starts (end, ms)", d.endMs, d.startMs);
        if (!(d.endMs <= streamMs + kRoundingMs))
            Fail(what, i, d, "ends after the stream (end, ms)", d.endMs, streamMs);
        if (!(d.startMs >= previousEndMs - kRoundingMs))
            Fail(what, i, d, "starts before the previous digit's end (start, ms)", d.startMs, previousEndMs);
        const double pauseMs = d.startMs - previousEndMs;
        if (!(std::abs(d.pauseMs - pauseMs) <= kRoundingMs + kRounding * std::abs(d.startMs)))
            Fail(what, i, d, "pause not the time since the previous digit's end (ms)", d.pauseMs, pauseMs);
        if (!(d.pauseMs >= -kRoundingMs))
            Fail(what, i, d, "negative pause (ms)", d.pauseMs, 0);

        if (d.lowNominalHz != key->lowHz)
            Fail(what, i, d, "low-group nominal frequency (Hz)", d.lowNominalHz, key->lowHz);
        if (d.highNominalHz != key->highHz)
            Fail(what, i, d, "high-group nominal frequency (Hz)", d.highNominalHz, key->highHz);
        if (!(std::abs(d.lowOffsetPct()) <= limits.maxOffsetPct + kRounding))
            Fail(what, i, d, "low-group offset beyond the limit (%)", d.lowOffsetPct(), limits.maxOffsetPct);
        if (!(std::abs(d.highOffsetPct()) <= limits.maxOffsetPct + kRounding))
            Fail(what, i, d, "high-group offset beyond the limit (%)", d.highOffsetPct(), limits.maxOffsetPct);
        if (!(d.lowDbm0 >= limits.minLevelDbm0 - kRounding))
            Fail(what, i, d, "low-group level under the limit (dBm0)", d.lowDbm0, limits.minLevelDbm0);
        if (!(d.highDbm0 >= limits.minLevelDbm0 - kRounding))
            Fail(what, i, d, "high-group level under the limit (dBm0)", d.highDbm0, limits.minLevelDbm0);
        if (!(d.twistDb() <= limits.maxReverseTwistDb + kRounding))
            Fail(what, i, d, "reverse twist beyond the limit (dB)", d.twistDb(), limits.maxReverseTwistDb);
        if (!(-d.twistDb() <= limits.maxNormalTwistDb + kRounding))
            Fail(what, i, d, "normal twist beyond the limit (dB)", -d.twistDb(), limits.maxNormalTwistDb);
        if (!(d.durationMs() >= limits.minToneMs - kRoundingMs))
            Fail(what, i, d, "shorter than the shortest tone (ms)", d.durationMs(), limits.minToneMs);
        previousEndMs = d.endMs;
    }
}

void CheckSame(std::span<const receiver::DetectedDigit> expected, const char *expectedWhat,
               std::span<const receiver::DetectedDigit> seen, const char *seenWhat)
{
    const std::size_t common = std::min(expected.size(), seen.size());
    for (std::size_t i = 0; i < common; ++i) {
        const receiver::DetectedDigit &e = expected[i];
        const receiver::DetectedDigit &s = seen[i];
        struct Field {
            const char *name;
            double expected, seen;
        };
        const Field fields[] = {
            {"start (ms)", e.startMs, s.startMs},       {"end (ms)", e.endMs, s.endMs},
            {"pause (ms)", e.pauseMs, s.pauseMs},       {"low tone (Hz)", e.lowHz, s.lowHz},
            {"high tone (Hz)", e.highHz, s.highHz},     {"low nominal (Hz)", e.lowNominalHz, s.lowNominalHz},
            {"high nominal (Hz)", e.highNominalHz, s.highNominalHz},
            {"low level (dBm0)", e.lowDbm0, s.lowDbm0}, {"high level (dBm0)", e.highDbm0, s.highDbm0},
        };
        if (e.digit != s.digit) {
            std::fprintf(stderr, "%s against %s: digit %zu: saw '%c', expected '%c'\n", seenWhat, expectedWhat, i,
                         s.digit, e.digit);
            std::abort();
        }
        for (const Field &f : fields)
            if (std::bit_cast<std::uint64_t>(f.expected) != std::bit_cast<std::uint64_t>(f.seen)) {
                std::fprintf(stderr, "%s against %s: digit %zu ('%c'): %s: saw %.17g, expected %.17g\n", seenWhat,
                             expectedWhat, i, e.digit, f.name, f.seen, f.expected);
                std::abort();
            }
    }
    if (expected.size() != seen.size()) {
        const auto &extra = expected.size() > seen.size() ? expected[common] : seen[common];
        std::fprintf(stderr, "%s against %s: saw %zu digits, expected %zu (the first unmatched: '%c' at %.9g ms)\n",
                     seenWhat, expectedWhat, seen.size(), expected.size(), extra.digit, extra.startMs);
        std::abort();
    }
}

} // namespace fuzzcheck
