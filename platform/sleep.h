// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Blocking waits and on-demand event processing of the user-interface
// thread.  Both are replaceable so tests can run on a fake clock and decide
// what happens when pending events are processed.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

using SleepFunction = std::function<void(int milliseconds)>;
using EventPump = std::function<void()>;
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
using SystemWait = std::function<void(std::chrono::steady_clock::duration)>;

// The steady clock's time, or that of the clock installed with setClock.
std::chrono::steady_clock::time_point SteadyNow();

// Installs the clock SteadyNow reads, and SleepUntil measures against, and
// returns the previous one; an empty function restores the steady clock.
// For tests that run on a fake clock.
SteadyClock setClock(SteadyClock clock);

// Blocks the calling thread for `milliseconds` (nothing for zero or less)
// without processing any event.
void Sleep(int milliseconds);

// Blocks the calling thread until `deadline` on the steady clock (nothing
// when it has passed) without processing any event.  A wait installed with
// setSleep is given the time left, in whole milliseconds rounded up.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

// Installs the wait Sleep uses and returns the previous one; an empty
// function restores the real wait.
SleepFunction setSleep(SleepFunction sleep);

// Installs what the real wait asks the system for, a block of the calling
// thread for the duration given (std::this_thread::sleep_for), and returns
// the previous one; an empty function restores the system's.  For tests
// that judge the real wait on a fake clock.
SystemWait setSystemWait(SystemWait wait);

// Processes all pending events of the user-interface thread once, then
// returns.  Does nothing until a pump is installed.
void ProcessEvents();

// Installs the pump ProcessEvents runs and returns the previous one.
EventPump setEventPump(EventPump pump);

} // namespace platform
