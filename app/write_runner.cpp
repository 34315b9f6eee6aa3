// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// --output: the sound written to a file or to standard output, laid out on
// the run's timeline.

#include "app/interrupt.h"
#include "app/report.h"
#include "app/runners.h"
#include "platform/packet_capture.h"
#include "platform/sound_file.h"
#include "playback/rtp_sender.h"

#include <csignal>

namespace {

class InterruptedWriting {};

// Every item at its place on the timeline, silence between them, up to the
// run's end.  A decoder signal's items are whole slots, which follow each
// other frame for frame.
void LayOut(const SoundSchedule &schedule, ScheduleRenderer &renderer,
            platform::SoundFrameSink &sink)
{
    const int frameBytes = schedule.format().nBlockAlign;
    std::int64_t frame = 0;
    for (std::int64_t k = 0; k < schedule.count(); ++k) {
        if (Interrupted())
            throw InterruptedWriting();
        const ScheduledItem item = schedule.item(k);
        sink.writeSilence(item.firstFrame - frame);
        // The output plays whole frames only: a partial last one is dropped.
        const int handed = renderer.render(item);
        const int bytes = handed - handed % frameBytes;
        sink.write(renderer.buffer().first(static_cast<std::size_t>(bytes)));
        frame = item.firstFrame + bytes / frameBytes;
    }
    sink.writeSilence(schedule.endFrame() - frame);
}

std::string Unwritten(const WriteRequest &request)
{
    return "interrupted; " + platform::SoundFileTargetName(request.path) + " was not written";
}

// The sound as the RTP stream of a call, in a packet capture.
int WriteCapture(const WriteRequest &request, const SoundSchedule &schedule)
{
    RtpSendOptions options;
    options.encoding = request.sound.signal->encoding;
    options.events = request.events;
    std::int64_t saturated = 0;
    try {
        platform::PacketCaptureWriter writer(request.path);
        saturated = SendAsRtp(schedule, options, [&](const platform::UdpDatagram &datagram) {
            if (Interrupted())
                throw InterruptedWriting();
            writer.write(datagram);
        });
        writer.close();
    } catch (const platform::PacketCaptureError &error) {
        Report(Interrupted() ? Unwritten(request) : error.what());
        return kExitFailed;
    } catch (const InterruptedWriting &) {
        Report(Unwritten(request));
        return kExitFailed;
    }
    ReportSaturation(saturated);
    return kExitDone;
}

} // namespace

int RunWrite(const WriteRequest &request, const platform::ClientIdentity &)
{
    // A reader that goes away is a failure to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    const SoundSchedule schedule(request.sound);
    if (request.capture)
        return WriteCapture(request, schedule);
    const auto &signal = request.sound.signal;
    std::int64_t saturated = 0;
    try {
        // Each pass over the file starts from the same state, so that it
        // gives the same frames.
        platform::WriteSoundFile(
            request.path, static_cast<int>(schedule.format().nSamplesPerSec),
            schedule.format().nChannels,
            [&](platform::SoundFrameSink &sink) {
                ScheduleRenderer renderer(schedule);
                LayOut(schedule, renderer, sink);
                saturated = renderer.saturated();
            },
            signal ? signal->encoding : platform::SampleEncoding::Pcm16, request.format);
    } catch (const platform::SoundFileError &error) {
        // An interrupt also ends a wait for a pipe's reader, as a failure.
        Report(Interrupted() ? Unwritten(request) : error.what());
        return kExitFailed;
    } catch (const InterruptedWriting &) {
        Report(Unwritten(request));
        return kExitFailed;
    }
    ReportSaturation(saturated);
    return kExitDone;
}
