// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// --listen: the digits of the sound server's source, live.

#include "app/interrupt.h"
#include "app/printing_receiver.h"
#include "app/report.h"
#include "app/runners.h"
#include "platform/pulse_capture.h"

#include <algorithm>
#include <vector>

int RunListen(const ListenRequest &request, const platform::ClientIdentity &identity)
{
    try {
        platform::PulseCapture capture(identity, request.source, kListenRate, kListenPieceMs);
        PrintingReceiver receiver(kListenRate, request.receiver);
        std::vector<float> frames;
        const auto limit = request.forSeconds
                               ? static_cast<std::int64_t>(*request.forSeconds * kListenRate)
                               : std::int64_t{-1};
        while (!Interrupted() && (limit < 0 || receiver.frames() < limit)) {
            capture.read(frames, Interrupted);
            std::span<const float> next(frames);
            if (limit >= 0)
                next = next.first(static_cast<std::size_t>(
                    std::min<std::int64_t>(next.size(), limit - receiver.frames())));
            receiver.push(next);
        }
        receiver.finish();
    } catch (const platform::CaptureError &error) {
        Report(error.what());
        return kExitFailed;
    }
    return kExitDone;
}
