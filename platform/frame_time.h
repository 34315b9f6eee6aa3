// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Where a time falls on a timeline of frames: the one rounding every
// timeline of the program uses, the output stream's and the sound files'.
// Every product is formed exactly in 64-bit integers, so a tie is seen as
// the tie it is and never depends on how a decimal fraction is stored.
#pragma once

#include <cstdint>

// The frame at which `milliseconds` from the start of a timeline of `rate`
// frames per second falls: round(milliseconds * rate / 1000), half to even.
// For 0 <= milliseconds * rate < 2^63.
constexpr std::int64_t TimelineFrameAt(std::int64_t milliseconds, std::int64_t rate)
{
    const std::int64_t scaled = milliseconds * rate;
    const std::int64_t whole = scaled / 1000;
    const std::int64_t rest = scaled % 1000;
    if (rest > 500 || (rest == 500 && whole % 2 != 0))
        return whole + 1;
    return whole;
}
