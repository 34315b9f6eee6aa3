// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// What the process installs once and every part of it uses: the sound
// output the players hand their bytes to, the blocking wait and the event
// pump, the clock.  The sound module carries its own copy of the platform layer; the
// program hands it its hooks when it loads it, so that both use the one
// set (setWaveOut, setSleep, setEventPump change that set).
#pragma once

#include "platform/sleep.h"
#include "platform/wave_out.h"

#include <memory>

namespace platform {

struct ProcessHooks {
    std::unique_ptr<WaveOut> output; // null: the silent output
    SleepFunction sleep;             // empty: the real wait
    EventPump pump;                  // empty: no events to process
    SteadyClock clock;               // empty: the steady clock
    SystemWait systemWait;           // empty: std::this_thread::sleep_for
};

// The hooks this copy of the platform layer uses: its own, until
// UseProcessHooks.
ProcessHooks &processHooks();

// Makes this copy of the platform layer use `hooks` from now on: a module's
// copy, given the program's.
void UseProcessHooks(ProcessHooks &hooks);

} // namespace platform
