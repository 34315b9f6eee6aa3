// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback/output_timeline.h"

#include "playback/timeline.h"

#include <algorithm>

OutputTimeline::Slot OutputTimeline::item(int durationMs, Clock::time_point now)
{
    std::int64_t leadFrames = 0;
    if (!onTime(now)) {
        running_ = true;
        origin_ = now;
        elapsedMs_ = 0;
        const auto lead = std::chrono::duration_cast<std::chrono::microseconds>(settings_.lead);
        leadFrames = lead.count() * settings_.rate / 1'000'000;
    }
    Slot slot = extend(std::max(durationMs, 0));
    slot.leadFrames = leadFrames;
    return slot;
}

std::optional<OutputTimeline::Slot> OutputTimeline::rest(int ms, Clock::time_point now)
{
    if (!onTime(now))
        return std::nullopt;
    return extend(std::max(ms, 0));
}

OutputTimeline::Slot OutputTimeline::extend(int ms)
{
    const std::int64_t start = TimelineFrameAt(elapsedMs_, settings_.rate);
    elapsedMs_ += ms;
    Slot slot;
    slot.frames = TimelineFrameAt(elapsedMs_, settings_.rate) - start;
    slot.end = slotEnd();
    return slot;
}
