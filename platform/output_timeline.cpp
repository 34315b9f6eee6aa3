// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/output_timeline.h"

#include "platform/frame_time.h"

#include <algorithm>

OutputTimeline::Slot OutputTimeline::item(int durationMs, Clock::time_point now)
{
    std::int64_t leadFrames = 0;
    const bool starts = !onTime(now);
    if (starts) {
        running_ = true;
        origin_ = now;
        elapsedMs_ = 0;
        playedAfter_.reset();
        batchReports_ = 0;
        const auto lead = std::chrono::duration_cast<std::chrono::microseconds>(settings_.lead);
        leadFrames = lead.count() * settings_.rate / 1'000'000;
    }
    Slot slot = extend(std::max(durationMs, 0));
    slot.startsTimeline = starts;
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

void OutputTimeline::played(std::int64_t frame, Clock::time_point at)
{
    if (!running_ || frame < 0)
        return;
    const Clock::duration after = at - (origin_ + frameTime(frame));
    batchEarliest_ = batchReports_ == 0 ? after : std::min(batchEarliest_, after);
    if (++batchReports_ < std::max(settings_.clockReports, 1))
        return;
    batchReports_ = 0;
    if (!playedAfter_) {
        playedAfter_ = batchEarliest_;
        return;
    }
    const Clock::duration ahead = *playedAfter_ - batchEarliest_;
    if (ahead > settings_.clockTolerance)
        origin_ -= ahead;
}

OutputTimeline::Clock::duration OutputTimeline::frameTime(std::int64_t frame) const
{
    using std::chrono::nanoseconds;
    constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
    const std::int64_t rate = settings_.rate;
    return std::chrono::duration_cast<Clock::duration>(
        nanoseconds(frame / rate * kNanosecondsPerSecond + frame % rate * kNanosecondsPerSecond / rate));
}
