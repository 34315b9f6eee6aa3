// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback_recorder.h"

#include "platform/output_timeline.h"

#include <chrono>
#include <optional>

namespace {

class RecordingDevice final : public platform::WaveDevice {
public:
    RecordingDevice(PlaybackRecorder &recorder, OutputTimeline &timeline)
        : recorder_(recorder), timeline_(timeline)
    {
    }
    ~RecordingDevice() override { recorder_.events.push_back({PlaybackEvent::Close, {}, 0}); }

    std::optional<platform::SteadyTime> write(std::span<const std::uint8_t> bytes, int durationMs) override
    {
        recorder_.events.push_back({PlaybackEvent::Write, {bytes.begin(), bytes.end()}, 0});
        return timeline_.item(durationMs, platform::SteadyNow()).end;
    }
    void finish() override { recorder_.events.push_back({PlaybackEvent::Finish, {}, 0}); }

private:
    PlaybackRecorder &recorder_;
    OutputTimeline &timeline_;
};

class RecordingWaveOut final : public platform::WaveOut {
public:
    explicit RecordingWaveOut(PlaybackRecorder &recorder) : recorder_(recorder) {}

    std::unique_ptr<platform::WaveDevice> open(const platform::WaveFormat &format, std::string_view title) override
    {
        recorder_.openedFormats.push_back(format);
        recorder_.openedTitles.emplace_back(title);
        if (recorder_.refuseOpen)
            return nullptr;
        recorder_.events.push_back({PlaybackEvent::Open, {}, 0});
        return std::make_unique<RecordingDevice>(recorder_, timeline_);
    }

    void prepare(const platform::WaveFormat &format) override { recorder_.preparedFormats.push_back(format); }

    std::optional<platform::SteadyTime> rest(int milliseconds) override
    {
        const std::optional<OutputTimeline::Slot> slot = timeline_.rest(milliseconds, platform::SteadyNow());
        return slot ? std::optional<platform::SteadyTime>(slot->end) : std::nullopt;
    }

private:
    PlaybackRecorder &recorder_;
    OutputTimeline timeline_;
};

} // namespace

PlaybackRecorder::PlaybackRecorder()
    : previousOutput_(platform::setWaveOut(std::make_unique<RecordingWaveOut>(*this))),
      previousSleep_(platform::setSleep([this](int milliseconds) {
          events.push_back({PlaybackEvent::Sleep, {}, milliseconds});
          if (milliseconds > 0)
              elapsedMs += milliseconds;
          if (duringSleep)
              duringSleep(milliseconds);
      })),
      previousClock_(platform::setClock([this] {
          return std::chrono::steady_clock::time_point{} + std::chrono::hours(1)
                 + std::chrono::milliseconds(elapsedMs);
      }))
{
}

PlaybackRecorder::~PlaybackRecorder()
{
    platform::setClock(std::move(previousClock_));
    platform::setSleep(std::move(previousSleep_));
    platform::setWaveOut(std::move(previousOutput_));
}

std::vector<std::vector<std::uint8_t>> PlaybackRecorder::writes() const
{
    std::vector<std::vector<std::uint8_t>> result;
    for (const PlaybackEvent &event : events)
        if (event.kind == PlaybackEvent::Write)
            result.push_back(event.bytes);
    return result;
}

std::vector<int> PlaybackRecorder::sleeps() const
{
    std::vector<int> result;
    for (const PlaybackEvent &event : events)
        if (event.kind == PlaybackEvent::Sleep)
            result.push_back(event.milliseconds);
    return result;
}

std::vector<PlaybackEvent::Kind> PlaybackRecorder::kinds() const
{
    std::vector<PlaybackEvent::Kind> result;
    for (const PlaybackEvent &event : events)
        result.push_back(event.kind);
    return result;
}
