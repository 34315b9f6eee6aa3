// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback/schedule.h"

#include "playback/synthesis.h"
#include "playback/timeline.h"

#include <utility>

SoundSchedule::SoundSchedule(SoundRequest request) : request_(std::move(request))
{
    FillPcmFormat(format_);
    if (const auto &signal = request_.signal) {
        format_.nChannels = static_cast<std::uint16_t>(signal->channels);
        format_.nSamplesPerSec = static_cast<std::uint32_t>(signal->rate);
        format_.nBlockAlign = static_cast<std::uint16_t>(format_.nChannels * 2);
        format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    }
}

std::int64_t SoundSchedule::perRound() const
{
    return isTone() ? 1 : static_cast<std::int64_t>(request_.digits.size());
}

std::int64_t SoundSchedule::count() const
{
    return perRound() * request_.repeat;
}

std::int64_t SoundSchedule::slotMicroseconds() const
{
    return request_.signal->onMicroseconds + request_.signal->offMicroseconds;
}

int SoundSchedule::periodMs() const
{
    if (isSignal())
        return static_cast<int>(slotMicroseconds() / 1000);
    return request_.durationMs + pauseMs();
}

int SoundSchedule::pauseMs() const
{
    return isTone() && !isSignal() ? kRepeatPauseMs : 0;
}

ScheduledItem SoundSchedule::item(std::int64_t k) const
{
    ScheduledItem item;
    item.index = k;
    if (!isTone())
        item.digit = request_.digits[static_cast<std::size_t>(k % perRound())];
    if (!isSignal()) {
        item.firstFrame = TimelineFrame(k, periodMs());
        item.startMs = static_cast<double>(k * periodMs());
        return item;
    }

    const SignalRequest &signal = *request_.signal;
    testsignal::DigitRequest digit;
    if (isTone()) {
        digit.lowNominalHz = request_.frequency;
    } else if (const std::optional<DtmfTones> tones = LookupDtmf(item.digit)) {
        digit.lowNominalHz = tones->low;
        digit.highNominalHz = tones->high;
    }
    digit.lowOffsetPct = signal.lowOffsetPct;
    digit.highOffsetPct = signal.highOffsetPct;
    digit.lowDbm0 = signal.levelDbm0;
    digit.highDbm0 = signal.levelDbm0 + signal.twistDb;
    digit.onMicroseconds = signal.onMicroseconds;
    digit.offMicroseconds = signal.offMicroseconds;
    digit.noiseDbm0 = signal.noiseDbm0;
    // Every slot of a run is as long as the first, so slot k starts k slots
    // in: the same frames as placing the slots one after the other.
    const std::int64_t startMicroseconds = k * slotMicroseconds();
    const testsignal::PlacedDigit placed =
        testsignal::PlaceDigit(signal.rate, startMicroseconds, digit);
    item.firstFrame = placed.firstFrame;
    item.startMs = static_cast<double>(startMicroseconds) / 1000;
    item.slot = placed.slot;
    item.lowDbm0 = digit.lowDbm0;
    item.highDbm0 = digit.highDbm0;
    return item;
}

std::string SoundSchedule::title(const ScheduledItem &item) const
{
    if (isTone())
        return ToneTitle(request_.frequency);
    return item.digit == ',' ? std::string("Pause") : DtmfTitle(item.digit);
}

std::int64_t SoundSchedule::endFrame() const
{
    if (isSignal())
        return testsignal::FrameAtMicroseconds(count() * slotMicroseconds(),
                                               request_.signal->rate);
    return TimelineEnd(count(), periodMs(), request_.durationMs);
}

ScheduleRenderer::ScheduleRenderer(const SoundSchedule &schedule)
    : schedule_(schedule), buffer_(schedule.isSignal() ? 0 : kSampleBufferSize)
{
    if (const auto &signal = schedule.request().signal)
        signal_.emplace(signal->rate, signal->seed, signal->dialToneDbm0);
}

int ScheduleRenderer::render(const ScheduledItem &item)
{
    const SoundRequest &request = schedule_.request();
    const std::uint32_t rate = schedule_.format().nSamplesPerSec;
    if (signal_)
        return testsignal::RenderSlotBytes(*signal_, item.slot, schedule_.format().nChannels,
                                           samples_, buffer_);
    const int count = SampleCount(request.durationMs);
    if (item.digit == 0) {
        // Every tone of a run has the same bytes.
        if (!toneReady_)
            SynthesiseTone(buffer_, count, request.frequency, request.volume, rate);
        toneReady_ = true;
        return count;
    }
    const std::optional<DtmfTones> tones = LookupDtmf(item.digit);
    if (!tones)
        return 0; // a silent slot
    SynthesiseDtmf(buffer_, count, *tones, request.volume, rate);
    return count;
}
