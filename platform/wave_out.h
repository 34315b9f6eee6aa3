// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The sound output the players talk to: open the default output with a
// format, hand over one whole buffer, finish, close.  The program installs the
// sound-server back end at start-up; tests install a recorder instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

using SteadyTime = std::chrono::steady_clock::time_point;

// Format record of one output stream.  The field names follow the classic
// PCM wave format header so that the record reads like the one sound
// engineers know; only 16-bit integer PCM (format tag 1) is played.
struct WaveFormat {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};

inline constexpr std::uint16_t kWaveFormatPcm = 1;

// One open output stream.  Destroying it closes it.
class WaveDevice {
public:
    virtual ~WaveDevice() = default;

    // Hands the bytes over and returns at once while they play.  They open
    // a slot of `durationMs` that belongs to this tone: the output may follow
    // them with silence up to the slot's end, never beyond.  The bytes are
    // copied; the caller may reuse its buffer after the call.
    //
    // An output that keeps a timeline of its own, on which tones that follow
    // each other lie one slot after the other, returns when this slot ends
    // on the steady clock, and the caller's wait runs to then.  Otherwise
    // nothing, and the caller waits the duration.
    virtual std::optional<SteadyTime> write(std::span<const std::uint8_t> bytes, int durationMs) = 0;

    // Ends the tone once its wait is over.  Whatever was handed over still
    // plays to its end: a server that runs late delays a tone's end but never
    // cuts it.  Returns at once.
    virtual void finish() = 0;
};

class WaveOut {
public:
    virtual ~WaveOut() = default;

    // Opens the default output device for one buffer.  `title` says what
    // plays ("DTMF 5"), for mixers.  Returns null when no sound can be
    // played; the caller then carries on silently.
    virtual std::unique_ptr<WaveDevice> open(const WaveFormat &format, std::string_view title) = 0;

    // A tone of `format` is likely to be opened soon: a button that plays
    // one went down, and plays it when it comes up.  An output that takes a
    // while to get a stream ready starts on it now, in the background, so
    // that the tone sounds at once.  Returns at once; nothing plays.
    virtual void prepare(const WaveFormat &format);

    // A rest of `milliseconds` right after a tone: silence that belongs to
    // the tone's timeline, as the pause between the tones of a loop does.
    // Returns when it ends on the steady clock, when the output keeps the
    // timeline and the rest comes in time for it; otherwise nothing, and
    // the caller simply waits.
    virtual std::optional<SteadyTime> rest(int milliseconds);
};

// The output every player uses.  Until something is installed it is a
// silent output that opens nothing.
WaveOut &waveOut();

// Installs `output` and returns the one it replaces.  Passing null restores
// the silent output.
std::unique_ptr<WaveOut> setWaveOut(std::unique_ptr<WaveOut> output);

} // namespace platform
