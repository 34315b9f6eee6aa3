// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Where a time falls on a timeline of frames: the one rounding every
// timeline of the program uses, the output stream's and the sound files'.
// Every product is formed exactly in 64-bit integers, so a tie is seen as
// the tie it is and never depends on how a decimal fraction is stored.
#pragma once

#include <cstdint>

// The frame at which `time`, counted in units of which `unitsPerSecond`
// make a second, falls on a timeline of `rate` frames per second:
// round(time * rate / unitsPerSecond), half to even.  The whole seconds and
// the rest are scaled apart, so that the product cannot overflow for any
// time >= 0 whose frame fits.
constexpr std::int64_t FrameAtTime(std::int64_t time, std::int64_t rate,
                                   std::int64_t unitsPerSecond)
{
    const std::int64_t seconds = time / unitsPerSecond;
    const std::int64_t scaled = time % unitsPerSecond * rate;
    const std::int64_t below = seconds * rate + scaled / unitsPerSecond;
    const std::int64_t rest = scaled % unitsPerSecond;
    const bool up = rest * 2 > unitsPerSecond || (rest * 2 == unitsPerSecond && below % 2 != 0);
    return below + (up ? 1 : 0);
}

// The frame at which `milliseconds` from the start of a timeline of `rate`
// frames per second falls: round(milliseconds * rate / 1000), half to even.
constexpr std::int64_t TimelineFrameAt(std::int64_t milliseconds, std::int64_t rate)
{
    return FrameAtTime(milliseconds, rate, 1000);
}
