// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/sleep.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace platform {
namespace {

void RealSleep(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

SleepFunction &currentSleep()
{
    static SleepFunction sleep = RealSleep;
    return sleep;
}

EventPump &currentPump()
{
    static EventPump pump;
    return pump;
}


bool RealSleepInstalled()
{
    const SleepFunction &sleep = currentSleep();
    const auto *target = sleep.target<void (*)(int)>();
    return target && *target == RealSleep;
}

} // namespace

void Sleep(int milliseconds)
{
    currentSleep()(milliseconds);
}

void SleepUntil(std::chrono::steady_clock::time_point deadline)
{
    if (RealSleepInstalled()) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    currentSleep()(static_cast<int>(std::max<long long>(left.count(), 0)));
}

SleepFunction setSleep(SleepFunction sleep)
{
    if (!sleep)
        sleep = RealSleep;
    return std::exchange(currentSleep(), std::move(sleep));
}

void ProcessEvents()
{
    if (const EventPump &pump = currentPump())
        pump();
}

EventPump setEventPump(EventPump pump)
{
    return std::exchange(currentPump(), std::move(pump));
}

} // namespace platform
