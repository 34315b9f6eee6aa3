// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/server_clock.h"

#include <algorithm>

namespace platform {

void ServerClockFollower::start(Clock::time_point now)
{
    next_ = now + kStart;
    pending_ = false;
}

bool ServerClockFollower::ask(Clock::time_point now)
{
    if (now < next_)
        return false;
    next_ = now + kInterval;
    if (pending_)
        return false;
    pending_ = true;
    sent_ = now;
    return true;
}

std::optional<ServerClockFollower::Clock::time_point>
ServerClockFollower::wakeWithin(Clock::time_point slotEnd) const
{
    if (next_ > slotEnd - kQuiet)
        return std::nullopt;
    return next_;
}

std::optional<ServerClockFollower::Clock::time_point>
ServerClockFollower::answered(Clock::time_point now, std::optional<Clock::duration> stampAge)
{
    pending_ = false;
    if (now - sent_ > kLongestRoundTrip)
        return std::nullopt;
    // The server's own time stamp where there is one, within the round
    // trip; otherwise the round trip's middle.
    if (stampAge)
        return std::clamp(now - *stampAge, sent_, now);
    return sent_ + (now - sent_) / 2;
}

} // namespace platform
