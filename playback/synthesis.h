// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The synthesis of digits and tones, byte by byte.
//
// The stream is defined one byte at a time: every byte gets its own sine
// value, the phase advancing 2*pi*f/(4*rate) per byte, and the device reads
// the bytes as 16-bit little-endian stereo frames.  The definition's
// arithmetic is x87 extended precision (long double), rounded to nearest,
// ties to even, so the bytes are the same on every run and every machine of
// this kind.  The synthesis computes exactly those bytes by a faster route
// (synthesis.cpp says how, and why it cannot differ).
#pragma once

#include "playback/dtmf_table.h"

#include <cstdint>
#include <span>

// Computes bytes 0..count (count + 1 bytes) of a DTMF digit into `buffer`.
// Nothing is computed for a negative count.  The buffer must hold count + 1
// bytes.
void SynthesiseDtmf(std::span<std::uint8_t> buffer, int count, DtmfTones tones,
                    int volume, std::uint32_t sampleRate);

// Computes bytes 0..count (count + 1 bytes) of a sine tone of `frequency`
// hertz into `buffer`; a negative frequency gives the same tone inverted.
// Nothing is computed for a negative count.  The buffer must hold count + 1
// bytes.
//
// Throws AppError "Floating point division by zero" for frequency 0 when
// there is a byte to compute, before anything is written to the buffer.
void SynthesiseTone(std::span<std::uint8_t> buffer, int count, int frequency, int volume,
                    std::uint32_t sampleRate);

// The same bytes as above, computed by the extended-precision rule one byte
// at a time: the definition the functions above are held to, in tests and
// benchmarks, and some hundred times slower.  Bytes first..count only, so
// that a long buffer can be computed in parts.
void SynthesiseDtmfExtended(std::span<std::uint8_t> buffer, int count, DtmfTones tones,
                            int volume, std::uint32_t sampleRate, int first = 0);
void SynthesiseToneExtended(std::span<std::uint8_t> buffer, int count, int frequency,
                            int volume, std::uint32_t sampleRate, int first = 0);

