// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// G.711 companding: mu-law and A-law codes to 16-bit linear samples and
// back, computed from the rule of ITU-T G.711 rather than looked up.
//
// A code holds a sign, a segment (3 bits) and a step within the segment
// (4 bits).  Each segment doubles the step of the one before, so the
// decoded value is the middle of the step's interval:
//   mu-law (on 14 bits):  (2 * step + 33) * 2^segment - 33, all bits of
//                         the code inverted on the line;
//   A-law (on 13 bits):   2 * step + 1 in segment 0,
//                         (2 * step + 33) * 2^(segment - 1) above it, the
//                         even bits of the code inverted (XOR 0x55).
// The 16-bit values are those scaled by 4 (mu-law) and 8 (A-law): mu-law
// reaches +-32,124, A-law +-32,256.
#pragma once

#include <cstdint>

namespace g711 {

std::int16_t UlawToLinear(std::uint8_t code);
std::int16_t AlawToLinear(std::uint8_t code);

// The code whose interval holds `sample`; beyond the last interval, the
// last code.  Zero is the positive zero (mu-law 0xFF, A-law 0xD5).
std::uint8_t LinearToUlaw(std::int16_t sample);
std::uint8_t LinearToAlaw(std::int16_t sample);

} // namespace g711
