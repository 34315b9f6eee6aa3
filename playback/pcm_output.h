// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The rules both players share: the output format, how a duration becomes a
// byte count, how a real-valued sample becomes a stored byte, and the
// play-and-wait sequence.  The synthesis of digits and tones from these
// rules is in synthesis.h, the DTMF frequencies in dtmf_table.h.
#pragma once

#include "platform/wave_out.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

using PcmFormat = platform::WaveFormat;

// Longest duration a player accepts: Round(D * 88.2) + 1 bytes must fit the
// player's buffer.
inline constexpr int kMaxDurationMs = 11337;
inline constexpr std::size_t kSampleBufferSize = 1'000'001;

// Sets every field for 44,100 Hz, two channels, 16 bits.
void FillPcmFormat(PcmFormat &format);

// Round(durationMs * 88.2) in extended precision, ties to even, for a
// duration that CheckDuration accepts.
int SampleCount(int durationMs);

// The bytes of `count` handed over that the output plays: whole frames of
// four bytes, a partial last frame dropped.  0 for a negative count.
int WholeFrameBytes(int count);

// Throws AppError "Duration %d ms is out of range 0 to 11337 ms" unless
// 0 <= durationMs <= kMaxDurationMs.
void CheckDuration(int durationMs);

// Rounds `x` to nearest, ties to even, and keeps the low 8 bits of the
// two's complement result.  A rounded value outside -128..127 is clamped
// first: a wrapped byte would flip the sign of the 16-bit sample it is the
// high byte of, a loud click.
std::uint8_t StoredByte(long double x);

// What mixers show for a digit's or a tone's stream: "DTMF 5",
// "Tone 1000 Hz".
std::string DtmfTitle(char digit);
std::string ToneTitle(int frequency);

// Hands the first `count` bytes of `buffer` to the default output and waits
// `durationMs`, then finishes and closes the output; what was handed over
// plays to its end.  Where the output keeps a timeline of the tones that
// follow each other, the wait runs to the end of this tone's slot on it, so
// that the time spent between tones does not add up.  A missing or failing
// output is silent and the wait takes place all the same; the result says
// whether an output took the bytes.
bool PlayBuffer(const PcmFormat &format, std::span<const std::uint8_t> buffer, int count,
                int durationMs, std::string_view title);

// Waits `milliseconds` of silence after a tone without processing events:
// the rest between the tones of the repeat loop.  On an output that keeps a
// timeline the rest is part of it, and the wait runs to its end there.
void RestAfterTone(int milliseconds);

// Lets the output get ready, in the background, for a tone in the players'
// format: a button that plays one went down.  Returns at once.
void PrepareOutput();
