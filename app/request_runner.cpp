// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/request_runner.h"

#include "app/interrupt.h"
#include "platform/pulse_wave_out.h"
#include "platform/sound_file.h"
#include "playback/pcm_output.h"
#include "playback/timeline.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void Report(const std::string &message)
{
    std::fprintf(stderr, "signal-dtmf: %s\n", message.c_str());
}

// The digits or tones of a request in the order they sound, each
// synthesised as its player synthesises it.
class Items {
public:
    explicit Items(const CommandLineRequest &request)
        : request_(request), buffer_(kSampleBufferSize)
    {
        FillPcmFormat(format_);
    }

    bool endless() const { return request_.repeat == 0; }
    std::int64_t count() const { return perRound() * request_.repeat; }

    // Digits follow each other one duration apart, as in a sequence; tones
    // in the repeat loop's rhythm.
    int periodMs() const { return request_.durationMs + pauseMs(); }
    int pauseMs() const { return isTone() ? kRepeatPauseMs : 0; }

    // Synthesises item `k` into the buffer; returns how many of its bytes
    // the player hands over.
    int synthesise(std::int64_t k)
    {
        const int count = SampleCount(request_.durationMs);
        if (isTone()) {
            // Every tone of a request has the same bytes.
            if (!toneReady_)
                SynthesiseTone(buffer_, count, request_.frequency, request_.volume,
                               format_.nSamplesPerSec);
            toneReady_ = true;
        } else {
            SynthesiseDtmf(buffer_, count, *LookupDtmf(digit(k)), request_.volume,
                           format_.nSamplesPerSec);
        }
        return count;
    }

    std::string title(std::int64_t k) const
    {
        return isTone() ? ToneTitle(request_.frequency) : DtmfTitle(digit(k));
    }

    const PcmFormat &format() const { return format_; }
    std::span<const std::uint8_t> buffer() const { return buffer_; }

private:
    bool isTone() const { return request_.digits.empty(); }
    std::int64_t perRound() const
    {
        return isTone() ? 1 : static_cast<std::int64_t>(request_.digits.size());
    }
    char digit(std::int64_t k) const
    {
        return request_.digits[static_cast<std::size_t>(k % perRound())];
    }

    const CommandLineRequest &request_;
    PcmFormat format_;
    std::vector<std::uint8_t> buffer_;
    bool toneReady_ = false;
};

int PlayRequest(const CommandLineRequest &request, const platform::ClientIdentity &identity)
{
    // The sound output says in one line why it has no server, the first time
    // it fails after a success (or at all).
    auto server = std::make_unique<platform::PulseWaveOut>(identity);
    if (!server->connect())
        return kExitFailed;
    platform::setWaveOut(std::move(server));

    Items items(request);
    int status = kExitDone;
    for (std::int64_t k = 0; items.endless() || k < items.count(); ++k) {
        if (k > 0)
            WaitUnlessInterrupted(items.pauseMs());
        if (Interrupted())
            break;
        const int count = items.synthesise(k);
        if (!PlayBuffer(items.format(), items.buffer(), count, request.durationMs, items.title(k))) {
            status = kExitFailed;
            break;
        }
    }
    platform::setWaveOut(nullptr);
    return status;
}

class InterruptedWriting {};

// Every item at its place on the timeline, silence between them, up to the
// end of the last item's duration.
void LayOut(Items &items, int durationMs, platform::SoundFrameSink &sink)
{
    const int frameBytes = items.format().nBlockAlign;
    std::int64_t frame = 0;
    for (std::int64_t k = 0; k < items.count(); ++k) {
        if (Interrupted())
            throw InterruptedWriting();
        const std::int64_t start = TimelineFrame(k, items.periodMs());
        sink.writeSilence(start - frame);
        const int bytes = WholeFrameBytes(items.synthesise(k));
        sink.write(items.buffer().first(static_cast<std::size_t>(bytes)));
        frame = start + bytes / frameBytes;
    }
    sink.writeSilence(TimelineEnd(items.count(), items.periodMs(), durationMs) - frame);
}

std::string Unwritten(const CommandLineRequest &request)
{
    return "interrupted; '" + request.outputPath + "' was not written";
}

int WriteRequest(const CommandLineRequest &request)
{
    // A reader that goes away is a failure to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    Items items(request);
    try {
        platform::WriteSoundFile(request.outputPath, static_cast<int>(items.format().nSamplesPerSec),
                                 items.format().nChannels, [&](platform::SoundFrameSink &sink) {
                                     LayOut(items, request.durationMs, sink);
                                 });
    } catch (const platform::SoundFileError &error) {
        // An interrupt also ends a wait for a pipe's reader, as a failure.
        Report(Interrupted() ? Unwritten(request) : error.what());
        return kExitFailed;
    } catch (const InterruptedWriting &) {
        Report(Unwritten(request));
        return kExitFailed;
    }
    return kExitDone;
}

} // namespace

int RunRequest(const CommandLineRequest &request, const platform::ClientIdentity &identity)
{
    CatchInterrupts();
    return request.outputPath.empty() ? PlayRequest(request, identity) : WriteRequest(request);
}
