// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Where the digits and tones of a run lie on a timeline of 44,100 frames per
// second: item k of a run with item period P ms begins at frame
// round(k * P * 44.1), and a run of n items of D ms each ends at frame
// round(((n - 1) * P + D) * 44.1), both rounded half to even
// (platform/frame_time.h).
#pragma once

#include "platform/frame_time.h"

#include <cstdint>

// The same at 44,100 frames per second: round(milliseconds * 44.1).
constexpr std::int64_t TimelineFrameAt(std::int64_t milliseconds)
{
    return TimelineFrameAt(milliseconds, 44100);
}

// The first frame of item `k` (counted from 0) when items start `periodMs`
// apart.
constexpr std::int64_t TimelineFrame(std::int64_t k, std::int64_t periodMs)
{
    return TimelineFrameAt(k * periodMs);
}

// The frame at which a run of `items` items (at least one), `periodMs` apart
// and each `durationMs` long, ends: the end of the last item's duration.
constexpr std::int64_t TimelineEnd(std::int64_t items, std::int64_t periodMs,
                                   std::int64_t durationMs)
{
    return TimelineFrameAt((items - 1) * periodMs + durationMs);
}

// The silence after each tone of a repeat loop, before the next tone: the
// interval of the window's repeat-loop timer, and the rest between the
// command line's repeated tones.  Repeated tones start one duration plus
// this apart; the digits of a sequence start one duration apart.
inline constexpr int kRepeatPauseMs = 500;
