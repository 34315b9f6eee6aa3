// What the players hand over, built straight from the synthesis: the
// expectation the players and the recordings are held to.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// For each character of `digits` up to the first that is not a DTMF digit:
// the first SampleCount(durationMs) bytes of its buffer, one after another.
// Not trimmed to whole frames.
std::vector<std::uint8_t> ReferenceDtmfStream(std::string_view digits, int volume, int durationMs);

// What the single-tone player hands over for one tone: the first
// SampleCount(durationMs) bytes of its buffer.  Not trimmed to whole frames.
std::vector<std::uint8_t> ReferenceToneStream(int frequency, int volume, int durationMs);
