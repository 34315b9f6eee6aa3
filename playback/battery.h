// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The decoder test battery: one section per limit of a receiver, each a run
// of digits that steps one parameter across that limit, and the manifest
// that says, digit by digit, what was sent and what a receiver within the
// usual limits must make of it.
#pragma once

#include "playback/decoder_signal.h"

#include <optional>
#include <string>
#include <vector>

namespace testsignal {

// The DTMF keys, row by row, and their nominal frequencies.
inline constexpr char kDtmfKeys[] = "123A456B789C*0#D";

// The row and column frequency of a key (a-d as A-D); false for any other
// character.
bool DtmfFrequencies(char key, double &lowHz, double &highHz);

struct BatteryDigit {
    char key = 0;
    DigitRequest request;
};

struct BatterySection {
    std::string name;
    std::vector<BatteryDigit> digits;
    std::optional<double> dialToneDbm0;
};

inline constexpr int kDefaultBursts = 20;

// Every section, in the order they are written: decode, frequency, twist,
// range, guard, noise, dialtone.  `bursts` digits are sent at each step of
// the noise.
std::vector<BatterySection> BatterySections(int bursts = kDefaultBursts);

// The manifest's header line and one row of it (both without the line
// feed), tab-separated.
std::string ManifestHeader();
std::string ManifestRow(const std::string &file, const BatteryDigit &digit,
                        const PlacedDigit &placed);

// A number as the manifest writes it: the shortest decimal that reads back
// as the same double.
std::string ShortestDecimal(double value);

} // namespace testsignal
