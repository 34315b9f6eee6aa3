// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// --decode: the digits of a sound file or a packet capture, or of standard
// input as it comes; which of the two, its first bytes tell.

#include "app/interrupt.h"
#include "app/printing_receiver.h"
#include "app/report.h"
#include "app/runners.h"
#include "platform/input_head.h"
#include "platform/packet_capture.h"
#include "platform/sound_file_reader.h"
#include "receiver/call_analysis.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

// `stream`, when not -1, is the input by name opened already, for the
// reader to own.
int DecodeSoundFile(const DecodeRequest &request, int stream)
{
    try {
        platform::SoundFileReader reader = stream < 0
                                               ? platform::SoundFileReader(request.path, Interrupted)
                                               : platform::SoundFileReader(stream, request.path, Interrupted);
        const platform::SoundFileInfo &info = reader.info();
        const std::string name = request.path == "-" ? "standard input" : "'" + request.path + "'";
        if (info.rate < receiver::kMinimumRate) {
            Report(name + " is at " + std::to_string(info.rate) + " Hz; the receiver needs "
                   + std::to_string(receiver::kMinimumRate) + " Hz or more");
            return kExitFailed;
        }
        if (request.channel && *request.channel >= info.channels) {
            Report("--channel " + std::to_string(*request.channel + 1) + ": " + name + " has "
                   + std::to_string(info.channels) + " channel" + (info.channels == 1 ? "" : "s"));
            return kExitRefused;
        }
        PrintingReceiver receiver(info.rate, request.receiver);
        // A stream is read as it comes, a piece of kListenPieceMs at a
        // time, so that a digit's line follows its end as closely as when
        // listening; a file in large pieces.
        const std::size_t piece =
            reader.isStream() ? static_cast<std::size_t>(std::max(1, info.rate / 1000 * kListenPieceMs))
                              : 16384;
        std::vector<float> samples(piece);
        const int channel = request.channel.value_or(platform::SoundFileReader::kMixChannels);
        while (!Interrupted()) {
            const std::size_t frames = reader.read(samples, channel);
            if (frames == 0)
                break;
            receiver.push(std::span(samples).first(frames));
        }
        receiver.finish();
        if (request.expect && !Interrupted() && receiver.heard() != *request.expect)
            return kExitNotExpected;
    } catch (const platform::SoundFileError &error) {
        // An interrupt that ends a stream before its header has come is
        // no failure.
        if (Interrupted())
            return kExitDone;
        Report(error.what());
        return kExitFailed;
    }
    return kExitDone;
}

// The calls of a packet capture, each with its digits by every method,
// printed as each call ends.  `file`, when not null, is the input by name
// opened already, for the reader to own.
int DecodeCapture(const DecodeRequest &request, std::FILE *file)
{
    const std::string name = request.path == "-" ? "standard input" : "'" + request.path + "'";
    if (request.channel) {
        Report("--channel " + std::to_string(*request.channel + 1) + ": " + name
               + " is a packet capture, whose calls are decoded stream by stream");
        if (file)
            std::fclose(file);
        return kExitRefused;
    }
    int calls = 0;
    bool expected = true;
    receiver::CaptureAnalysis analysis(
        [&](receiver::CallReport &&report) {
            for (const std::string &line : receiver::CallLines(report, request.receiver.json))
                std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            ++calls;
            if (request.expect && !receiver::CarriesExactly(report, *request.expect))
                expected = false;
        },
        request.receiver.limits);
    try {
        platform::PacketCaptureReader reader = file ? platform::PacketCaptureReader(file, request.path)
                                                    : platform::PacketCaptureReader(request.path);
        reader.read([&](const platform::UdpDatagram &datagram) { analysis.add(datagram); },
                    Interrupted);
    } catch (const platform::PacketCaptureError &error) {
        // What came before the fault is reported all the same.
        analysis.finish();
        Report(error.what());
        return kExitFailed;
    }
    analysis.finish();
    if (Interrupted())
        return kExitDone;
    // A capture with no call carried nothing of what was expected.
    return request.expect && (!expected || calls == 0) ? kExitNotExpected : kExitDone;
}

} // namespace

int RunDecode(const DecodeRequest &request, const platform::ClientIdentity &)
{
    // Enough of a header to tell a capture: its first four bytes.  A pipe
    // by name (a shell's <(...)) is opened once, here, and read on from
    // what was looked at.
    const platform::InputHead head = platform::PeekInput(request.path, 4);
    // An interrupt that ends the wait for a FIFO's writer ends the run.
    if (Interrupted()) {
        if (head.stream >= 0)
            ::close(head.stream);
        return kExitDone;
    }
    const bool capture = platform::IsPacketCapture(head.bytes);
    if (head.stream < 0)
        return capture ? DecodeCapture(request, nullptr) : DecodeSoundFile(request, -1);
    if (!capture)
        return DecodeSoundFile(request, head.stream);
    std::FILE *file = ::fdopen(head.stream, "rb");
    if (!file) {
        ::close(head.stream);
        Report("cannot read '" + request.path + "': " + std::strerror(errno));
        return kExitFailed;
    }
    return DecodeCapture(request, file);
}
