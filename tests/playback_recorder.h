// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Test stand-ins for the sound output and the clock: every open, hand-over,
// wait, stop and close is logged in order, and waits take no time.  The
// output keeps the stream's real timeline on the fake clock, as the sound
// server's output does, so a player's wait runs to the end of its tone's
// slot and time spent between tones does not add up.
#pragma once

#include "platform/sleep.h"
#include "platform/wave_out.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PlaybackEvent {
    enum Kind { Open, Write, Sleep, Finish, Close };
    Kind kind;
    std::vector<std::uint8_t> bytes; // Write: what was handed over
    int milliseconds = 0;            // Sleep: the wait asked for
};

// Installs itself as the output and the clock for its lifetime.
class PlaybackRecorder {
public:
    PlaybackRecorder();
    ~PlaybackRecorder();
    PlaybackRecorder(const PlaybackRecorder &) = delete;
    PlaybackRecorder &operator=(const PlaybackRecorder &) = delete;

    std::vector<PlaybackEvent> events;
    std::vector<platform::WaveFormat> openedFormats;
    std::vector<std::string> openedTitles; // what each open said would play
    std::vector<platform::WaveFormat> preparedFormats; // each prepare, in order
    long long elapsedMs = 0; // the fake clock: the sum of all waits, plus advance()
    bool refuseOpen = false; // when set, open fails as without a server
    // Runs at every wait, after it is logged: what the user does meanwhile.
    std::function<void(int milliseconds)> duringSleep;

    std::vector<std::vector<std::uint8_t>> writes() const;
    std::vector<int> sleeps() const;
    std::vector<PlaybackEvent::Kind> kinds() const;

    // Time that passes outside the waits: a handler that takes a while.
    void advance(int milliseconds) { elapsedMs += milliseconds; }

private:
    std::unique_ptr<platform::WaveOut> previousOutput_;
    platform::SleepFunction previousSleep_;
    platform::SteadyClock previousClock_;
};
