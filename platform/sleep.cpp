// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/sleep.h"

#include "platform/process_hooks.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace platform {
namespace {

void SystemSleepFor(std::chrono::steady_clock::duration duration)
{
    if (const SystemWait &wait = processHooks().systemWait)
        wait(duration);
    else
        std::this_thread::sleep_for(duration);
}

void RealSleep(int milliseconds)
{
    if (milliseconds > 0)
        SystemSleepFor(std::chrono::milliseconds(milliseconds));
}

} // namespace

void Sleep(int milliseconds)
{
    if (const SleepFunction &sleep = processHooks().sleep)
        sleep(milliseconds);
    else
        RealSleep(milliseconds);
}

void SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    const SleepFunction &sleep = processHooks().sleep;
    if (!sleep) {
        // What std::this_thread::sleep_until does on the steady clock.
        const auto left = deadline - SteadyNow();
        if (left > std::chrono::steady_clock::duration::zero())
            SystemSleepFor(left);
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyNow());
    sleep(static_cast<int>(std::max<long long>(left.count(), 0)));
}

SleepFunction setSleep(SleepFunction sleep)
{
    return std::exchange(processHooks().sleep, std::move(sleep));
}

SystemWait setSystemWait(SystemWait wait)
{
    return std::exchange(processHooks().systemWait, std::move(wait));
}

std::chrono::steady_clock::time_point SteadyNow()
{
    const SteadyClock &clock = processHooks().clock;
    return clock ? clock() : std::chrono::steady_clock::now();
}

SteadyClock setClock(SteadyClock clock)
{
    return std::exchange(processHooks().clock, std::move(clock));
}

void ProcessEvents()
{
    if (const EventPump &pump = processHooks().pump)
        pump();
}

EventPump setEventPump(EventPump pump)
{
    return std::exchange(processHooks().pump, std::move(pump));
}

} // namespace platform
