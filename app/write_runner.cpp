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

// Runs `write`, which returns the samples it saturated; says in one line
// why it failed (`Error`) or that it was interrupted.  An interrupt also
// ends a wait for a pipe's reader, as a failure.
template <typename Error, typename Write>
int Written(const WriteRequest &request, const Write &write)
{
    std::int64_t saturated = 0;
    try {
        saturated = write();
    } catch (const Error &error) {
        Report(Interrupted() ? Unwritten(request) : error.what());
        return kExitFailed;
    } catch (const InterruptedWriting &) {
        Report(Unwritten(request));
        return kExitFailed;
    }
    ReportSaturation(saturated);
    return kExitDone;
}

// The sound as the RTP stream of a call, in a packet capture.
std::int64_t WriteCapture(const WriteRequest &request, const SoundSchedule &schedule)
{
    RtpSendOptions options;
    options.encoding = request.sound.signal->encoding;
    options.events = request.events;
    platform::PacketCaptureWriter writer(request.path);
    const std::int64_t saturated =
        SendAsRtp(schedule, options, [&](const platform::UdpDatagram &datagram) {
            if (Interrupted())
                throw InterruptedWriting();
            writer.write(datagram);
        });
    writer.close();
    return saturated;
}

// The sound laid out on its timeline in a sound file.
std::int64_t WriteSound(const WriteRequest &request, const SoundSchedule &schedule)
{
    const auto &signal = request.sound.signal;
    std::int64_t saturated = 0;
    // Each pass over the file starts from the same state, so that it gives
    // the same frames.
    platform::WriteSoundFile(
        request.path, static_cast<int>(schedule.format().nSamplesPerSec),
        schedule.format().nChannels,
        [&](platform::SoundFrameSink &sink) {
            ScheduleRenderer renderer(schedule);
            LayOut(schedule, renderer, sink);
            saturated = renderer.saturated();
        },
        signal ? signal->encoding : platform::SampleEncoding::Pcm16, request.format);
    return saturated;
}

} // namespace

int RunWrite(const WriteRequest &request, const platform::ClientIdentity &)
{
    // A reader that goes away is a failure to report, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    const SoundSchedule schedule(request.sound);
    if (request.capture)
        return Written<platform::PacketCaptureError>(
            request, [&] { return WriteCapture(request, schedule); });
    return Written<platform::SoundFileError>(request,
                                             [&] { return WriteSound(request, schedule); });
}
