// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The timeline of a continuously playing output stream: where each tone
// handed over lies on it, and when, on the steady clock, its slot ends.
//
// Tones that follow each other without a break, the digits of a sequence or
// the tones of the repeat loop with their rests, lie on one timeline: the
// item that starts t ms after the timeline's start begins at frame
// round(t * rate / 1000), half to even, whatever the moment its bytes are
// handed over, and the caller's wait runs to the end of the item's slot on
// the same timeline, so that nothing the caller does between items
// accumulates.  An item handed over too late to be played at its place
// starts a new timeline from there: it is never cut, never squeezed, and
// never played early.
//
// A new timeline starts with a short lead of silence, the margin by which
// the next item's bytes may come after its slot's start on the clock and
// still be in the stream before the server plays that far.
//
// The server plays on a clock of its own: a sound card's crystal, or a
// sink's timer, runs some parts per million faster or slower than the
// steady clock.  Over a long sequence a server that runs ahead would eat
// the lead and play past the point where the next item is due before its
// bytes arrive, so the timeline follows what the server reports it played:
// once the server has run ahead by more than a tolerance, the slots' ends
// move earlier with it.  A server that runs behind only lets a little more
// wait in its buffer, so the ends never move later.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class OutputTimeline {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        std::int64_t rate = 44100;                      // frames per second
        Clock::duration lead = std::chrono::milliseconds(8);
        // How long after its place an item may come and still be placed on
        // the timeline; later, it starts a new one.  Up to the lead (and the
        // server's own buffer) it still plays at its place; beyond, it plays
        // as late as it came, and so do the items after it, still in their
        // rhythm.
        Clock::duration lateness = std::chrono::milliseconds(30);
        // How far the server's clock may run ahead of the steady clock
        // before the slots' ends move with it, judged by the earliest of
        // each batch of this many reports (a report is never early by more
        // than its own small error, but may come late by a server period).
        Clock::duration clockTolerance = std::chrono::milliseconds(1);
        int clockReports = 4;
    };

    struct Slot {
        bool startsTimeline = false; // the item is the first of a new timeline
        std::int64_t leadFrames = 0; // silence before the item: a new timeline's lead
        std::int64_t frames = 0;     // the item's slot: its bytes, then silence
        Clock::time_point end;       // when the slot ends on the clock
    };

    OutputTimeline() = default;
    explicit OutputTimeline(Settings settings) : settings_(settings) {}

    // Places an item of `durationMs` whose bytes are handed over at `now`.
    Slot item(int durationMs, Clock::time_point now);

    // Extends the timeline by a rest of `ms` of silence after the last item,
    // when it is handed over at `now` in time to be played there; nothing
    // otherwise, and the caller then simply waits.
    std::optional<Slot> rest(int ms, Clock::time_point now);

    // The server reports that it played the timeline's frame `frame`
    // (counted from its first frame, after the lead) at `at`.
    void played(std::int64_t frame, Clock::time_point at);

    // Ends the timeline: the next item starts a new one.
    void end() { running_ = false; }

    // The stream's frames per second from now on.  A stream of another rate
    // is another stream, so a change ends the timeline.
    void useRate(std::int64_t rate)
    {
        if (rate != settings_.rate)
            end();
        settings_.rate = rate;
    }

    bool running() const { return running_; }

    // When the last slot ends on the clock.
    Clock::time_point slotEnd() const { return origin_ + std::chrono::milliseconds(elapsedMs_); }

    // When an item or rest handed over from now on would start a new
    // timeline: the last slot's end plus the lateness allowed.
    Clock::time_point over() const { return slotEnd() + settings_.lateness; }

private:
    bool onTime(Clock::time_point now) const { return running_ && now <= over(); }
    Slot extend(int ms);
    Clock::duration frameTime(std::int64_t frame) const;

    Settings settings_;
    bool running_ = false;
    Clock::time_point origin_; // when the timeline's first frame was due
    std::int64_t elapsedMs_ = 0;

    // How long after its time on the timeline the server plays a frame:
    // the lead and the server's latency, as first reported.
    std::optional<Clock::duration> playedAfter_;
    Clock::duration batchEarliest_{};
    int batchReports_ = 0;
};
