// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// --decode: the digits of a sound file, or of standard input as it comes.

#include "app/interrupt.h"
#include "app/printing_receiver.h"
#include "app/report.h"
#include "app/runners.h"
#include "platform/sound_file_reader.h"

#include <algorithm>
#include <vector>

int RunDecode(const DecodeRequest &request, const platform::ClientIdentity &)
{
    try {
        platform::SoundFileReader reader(request.path, Interrupted);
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
