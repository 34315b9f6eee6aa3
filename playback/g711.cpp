// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback/g711.h"

#include <cstdlib>

namespace g711 {
namespace {

// mu-law: the bias that makes the segments' bounds powers of two, and the
// largest magnitude (14 bits) the last step still covers.
constexpr int kUlawBias = 33;
constexpr int kUlawMaxMagnitude = 8158;
// A-law: the largest magnitude on 13 bits.
constexpr int kAlawMaxMagnitude = 4095;
constexpr std::uint8_t kAlawInversion = 0x55;

} // namespace

std::int16_t UlawToLinear(std::uint8_t code)
{
    const int bits = static_cast<std::uint8_t>(~code);
    const bool negative = (bits & 0x80) != 0;
    const int segment = (bits >> 4) & 7;
    const int step = bits & 15;
    const int magnitude = ((2 * step + kUlawBias) << segment) - kUlawBias;
    return static_cast<std::int16_t>((negative ? -magnitude : magnitude) * 4);
}

std::int16_t AlawToLinear(std::uint8_t code)
{
    const int bits = code ^ kAlawInversion;
    const bool positive = (bits & 0x80) != 0;
    const int segment = (bits >> 4) & 7;
    const int step = bits & 15;
    const int magnitude = segment == 0 ? 2 * step + 1 : (2 * step + 33) << (segment - 1);
    return static_cast<std::int16_t>((positive ? magnitude : -magnitude) * 8);
}

std::uint8_t LinearToUlaw(std::int16_t sample)
{
    const bool negative = sample < 0;
    int magnitude = std::abs(static_cast<int>(sample)) >> 2;
    if (magnitude > kUlawMaxMagnitude)
        magnitude = kUlawMaxMagnitude;
    // magnitude + 33 lies in [32 * 2^segment, 64 * 2^segment).
    const int biased = magnitude + kUlawBias;
    int segment = 0;
    while (segment < 7 && (biased >> (segment + 6)) != 0)
        ++segment;
    const int step = (biased >> (segment + 1)) & 15;
    const int bits = (negative ? 0x80 : 0) | (segment << 4) | step;
    return static_cast<std::uint8_t>(~bits);
}

std::uint8_t LinearToAlaw(std::int16_t sample)
{
    const bool positive = sample >= 0;
    int magnitude = std::abs(static_cast<int>(sample)) >> 3;
    if (magnitude > kAlawMaxMagnitude)
        magnitude = kAlawMaxMagnitude;
    // Segment 0 takes [0, 32) in steps of 2; segment s >= 1 takes
    // [16 * 2^s, 32 * 2^s) in steps of 2^s.
    int segment = 0;
    while (segment < 7 && (magnitude >> (segment + 5)) != 0)
        ++segment;
    const int step = segment == 0 ? magnitude >> 1 : (magnitude >> segment) & 15;
    const int bits = (positive ? 0x80 : 0) | (segment << 4) | step;
    return static_cast<std::uint8_t>(bits ^ kAlawInversion);
}

} // namespace g711
