// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// When to ask the sound server what it has played while a timeline runs,
// and when, on the steady clock, its answer holds.
//
// The clocks of the server and of this machine drift apart by parts per
// million, so nothing is lost in the first seconds, and a short sequence
// runs without a single request (on PipeWire 0.3.65, one every 250 ms came
// with lost periods in the middle of tones): the first request goes out
// five seconds after the timeline's start, then one a second.  A request
// goes out right after a hand-over, or from a timer within a long slot but
// never in its last 100 ms, when the player's thread wakes for the next
// hand-over.  An answer that took longer than 2 ms to come back says too
// little about when the server gave it, and is not used.
#pragma once

#include <chrono>
#include <optional>

namespace platform {

class ServerClockFollower {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr auto kStart = std::chrono::seconds(5);
    static constexpr auto kInterval = std::chrono::seconds(1);
    static constexpr auto kQuiet = std::chrono::milliseconds(100);
    static constexpr auto kLongestRoundTrip = std::chrono::milliseconds(2);

    // A timeline starts at `now`.
    void start(Clock::time_point now);

    // The timeline's stream is let go: an answer on its way is not waited
    // for.
    void stop() { pending_ = false; }

    // Whether a request should go out at `now`.  Each call that says so
    // counts as the request sent.
    bool ask(Clock::time_point now);

    // The request got no answer and none will come.
    void unanswered() { pending_ = false; }

    // When to wake for the next request within a slot that ends at
    // `slotEnd`; nothing when it would come too near that end or after it,
    // where the next hand-over asks.
    std::optional<Clock::time_point> wakeWithin(Clock::time_point slotEnd) const;

    // The answer came at `now`; `stampAge` is how old the server's own time
    // stamp of its figures is, where its clock and ours agree.  Returns when
    // the figures held, or nothing for an answer that came too slowly.
    std::optional<Clock::time_point> answered(Clock::time_point now,
                                              std::optional<Clock::duration> stampAge);

    bool pending() const { return pending_; }

private:
    Clock::time_point next_{};
    Clock::time_point sent_{};
    bool pending_ = false;
};

} // namespace platform
