// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/schedule_player.h"

#include "app/exit_status.h"
#include "app/interrupt.h"
#include "app/report.h"
#include "platform/pulse_wave_out.h"
#include "playback/pcm_output.h"

#include <chrono>
#include <memory>

int PlaySchedule(const SoundSchedule &schedule, const platform::ClientIdentity &identity,
                 const std::function<void()> &playing)
{
    // The sound output says in one line why it has no server, the first time
    // it fails after a success (or at all).
    auto server = std::make_unique<platform::PulseWaveOut>(identity);
    if (!server->connect())
        return kExitFailed;
    platform::PulseWaveOut &output = *server;
    platform::setWaveOut(std::move(server));

    ScheduleRenderer renderer(schedule);
    const int pauseMs = schedule.pauseMs();
    int status = kExitDone;
    for (std::int64_t k = 0; schedule.endless() || k < schedule.count(); ++k) {
        if (k > 0 && pauseMs > 0) {
            // The rest between repeated tones, on the output's timeline
            // where it keeps one.
            const auto end = platform::waveOut().rest(pauseMs);
            WaitUnlessInterrupted(end.value_or(std::chrono::steady_clock::now()
                                               + std::chrono::milliseconds(pauseMs)));
        }
        if (Interrupted())
            break;
        const ScheduledItem item = schedule.item(k);
        const int count = renderer.render(item);
        if (k == 0 && playing)
            playing();
        if (!PlayBuffer(schedule.format(), renderer.buffer(), count, schedule.periodMs() - pauseMs,
                        schedule.title(item))) {
            status = kExitFailed;
            break;
        }
    }
    // The last item must play out before the run counts as done.
    if (!output.playOut())
        status = kExitFailed;
    platform::setWaveOut(nullptr);
    ReportSaturation(renderer.saturated());
    return status;
}
