// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback_recorder.h"

namespace {

class RecordingDevice final : public platform::WaveDevice {
public:
    explicit RecordingDevice(PlaybackRecorder &recorder) : recorder_(recorder) {}
    ~RecordingDevice() override { recorder_.events.push_back({PlaybackEvent::Close, {}, 0}); }

    std::optional<platform::SteadyTime> write(std::span<const std::uint8_t> bytes, int) override
    {
        recorder_.events.push_back({PlaybackEvent::Write, {bytes.begin(), bytes.end()}, 0});
        return std::nullopt;
    }
    void finish() override { recorder_.events.push_back({PlaybackEvent::Finish, {}, 0}); }

private:
    PlaybackRecorder &recorder_;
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
        return std::make_unique<RecordingDevice>(recorder_);
    }

    void prepare(const platform::WaveFormat &format) override { recorder_.preparedFormats.push_back(format); }

private:
    PlaybackRecorder &recorder_;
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
      }))
{
}

PlaybackRecorder::~PlaybackRecorder()
{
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
