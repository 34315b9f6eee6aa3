// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// What the players hand over, built by the extended-precision rule one byte
// at a time: the expectation the players and the recordings are held to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which synthesis computes a stream: the extended-precision rule, the
// definition of the bytes, or the fast path the players use.
enum class Synthesis { Rule, Fast };

// For each character of `digits` up to the first that is not a DTMF digit:
// the first SampleCount(durationMs) bytes of its buffer, one after another.
// Not trimmed to whole frames.
std::vector<std::uint8_t> ReferenceDtmfStream(std::string_view digits, int volume, int durationMs,
                                              Synthesis synthesis = Synthesis::Rule);

// What the single-tone player hands over for one tone: the first
// SampleCount(durationMs) bytes of its buffer.  Not trimmed to whole frames.
std::vector<std::uint8_t> ReferenceToneStream(int frequency, int volume, int durationMs,
                                              Synthesis synthesis = Synthesis::Rule);

// One row of the reference streams file: a call of a player and the bytes
// an independent program says it hands over.
struct ReferenceRow {
    std::string kind; // "dtmf" or "tone"
    std::string text; // the digit string, or the frequency
    int volume = 0;
    int durationMs = 0;
    int bytes = 0;
    std::string sha256; // hex
    std::string head;   // hex of the first 16 bytes
};

// The rows of `kind` in the tab-separated file at `path`.  Throws
// std::runtime_error when the file cannot be read or a row is malformed.
std::vector<ReferenceRow> ReadReferenceRows(const std::string &path, std::string_view kind);
