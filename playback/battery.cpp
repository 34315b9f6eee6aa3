// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback/battery.h"

#include "playback/dtmf_table.h"

#include <charconv>
#include <optional>

namespace testsignal {
namespace {

// Every section's digits last 50 ms with 50 ms of pause, the guard
// section's pause included.
constexpr std::int64_t kToneMicroseconds = 50'000;
constexpr std::int64_t kPauseMicroseconds = 50'000;
// The decode check's level, and the frequency and guard sections'.
constexpr double kNominalDbm0 = -4;
// The digits whose tones the one-parameter sections move: one of every row
// and column.
constexpr char kSweepKeys[] = "159D";

BatteryDigit Digit(char key, double lowDbm0, double highDbm0)
{
    BatteryDigit digit;
    digit.key = key;
    DigitRequest &r = digit.request;
    DtmfFrequencies(key, r.lowNominalHz, r.highNominalHz);
    r.lowDbm0 = lowDbm0;
    r.highDbm0 = highDbm0;
    r.onMicroseconds = kToneMicroseconds;
    r.offMicroseconds = kPauseMicroseconds;
    return digit;
}

BatterySection DecodeCheck(const std::string &name, double dbm0)
{
    BatterySection section{name, {}, {}};
    for (int round = 0; round < 10; ++round)
        for (const char key : std::string_view(kDtmfKeys))
            section.digits.push_back(Digit(key, dbm0, dbm0));
    return section;
}

// One tone at a time from -6 % to +6 % in steps of 0.1 %, the other at its
// nominal frequency.
BatterySection Frequency()
{
    BatterySection section{"frequency", {}, {}};
    for (const char key : std::string_view(kSweepKeys))
        for (const bool low : {true, false})
            for (int permille = -60; permille <= 60; ++permille) {
                BatteryDigit digit = Digit(key, kNominalDbm0, kNominalDbm0);
                (low ? digit.request.lowOffsetPct : digit.request.highOffsetPct) = permille / 10.0;
                section.digits.push_back(digit);
            }
    return section;
}

// One tone at -3 dBm0, the other 0 to 20 dB below it: normal twist (the
// high group lower), then reverse twist (the low group lower).
BatterySection Twist()
{
    BatterySection section{"twist", {}, {}};
    for (const char key : std::string_view(kSweepKeys))
        for (const bool highLower : {true, false})
            for (int db = 0; db <= 20; ++db)
                section.digits.push_back(highLower ? Digit(key, -3, -3 - db)
                                                   : Digit(key, -3 - db, -3));
    return section;
}

// Both tones from -3 dBm0, where two of them just fit full scale, down to
// -55 dBm0.
BatterySection Range()
{
    BatterySection section{"range", {}, {}};
    for (const char key : std::string_view(kSweepKeys))
        for (int dbm0 = -3; dbm0 >= -55; --dbm0)
            section.digits.push_back(Digit(key, dbm0, dbm0));
    return section;
}

// Tones from 50 ms down to 10 ms.
BatterySection Guard()
{
    BatterySection section{"guard", {}, {}};
    for (const char key : std::string_view(kSweepKeys))
        for (int ms = 50; ms >= 10; --ms) {
            BatteryDigit digit = Digit(key, kNominalDbm0, kNominalDbm0);
            digit.request.onMicroseconds = ms * 1000;
            section.digits.push_back(digit);
        }
    return section;
}

// Tones at -10 dBm0 over white noise rising from -50 to -16 dBm0, `bursts`
// digits at each step, the keys in turn.
BatterySection Noise(int bursts)
{
    BatterySection section{"noise", {}, {}};
    std::size_t next = 0;
    for (int dbm0 = -50; dbm0 <= -16; ++dbm0)
        for (int burst = 0; burst < bursts; ++burst) {
            BatteryDigit digit = Digit(kDtmfKeys[next++ % (sizeof kDtmfKeys - 1)], -10, -10);
            digit.request.noiseDbm0 = dbm0;
            section.digits.push_back(digit);
        }
    return section;
}

BatterySection DialTone()
{
    BatterySection section = DecodeCheck("dialtone", -10);
    section.dialToneDbm0 = -16;
    return section;
}

} // namespace

bool DtmfFrequencies(char key, double &lowHz, double &highHz)
{
    const std::optional<DtmfTones> tones = LookupDtmf(key);
    if (!tones)
        return false;
    lowHz = tones->low;
    highHz = tones->high;
    return true;
}

std::vector<BatterySection> BatterySections(int bursts)
{
    return {DecodeCheck("decode", kNominalDbm0), Frequency(), Twist(), Range(), Guard(),
            Noise(bursts), DialTone()};
}

std::string ShortestDecimal(double value)
{
    char text[32];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    return std::string(text, result.ptr);
}

std::string ManifestHeader()
{
    return "file\tfirst_frame\tframes\tdigit\tlow_hz\thigh_hz\tlow_dbm0\thigh_dbm0\tnoise_dbm0\texpect";
}

std::string ManifestRow(const std::string &file, const BatteryDigit &digit,
                        const PlacedDigit &placed)
{
    const DigitRequest &r = digit.request;
    const Expectation expect = Expect(r.lowOffsetPct, r.highOffsetPct, r.lowDbm0, r.highDbm0,
                                      static_cast<double>(r.onMicroseconds) / 1000);
    std::string row = file;
    for (const std::string &field :
         {std::to_string(placed.firstFrame), std::to_string(placed.slot.toneFrames),
          std::string(1, digit.key), ShortestDecimal(placed.slot.lowHz),
          ShortestDecimal(placed.slot.highHz), ShortestDecimal(r.lowDbm0),
          ShortestDecimal(r.highDbm0), r.noiseDbm0 ? ShortestDecimal(*r.noiseDbm0) : std::string(),
          ExpectationName(expect)})
        row += "\t" + field;
    return row;
}

} // namespace testsignal
