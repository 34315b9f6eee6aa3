// What the DTMF player hands over for a digit string, built straight from the
// synthesis: the expectation the player and the recordings are held to.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// For each character of `digits` up to the first that is not a DTMF digit:
// the first SampleCount(durationMs) bytes of its buffer, one after another.
// Not trimmed to whole frames.
std::vector<std::uint8_t> ReferenceDtmfStream(std::string_view digits, int volume, int durationMs);
