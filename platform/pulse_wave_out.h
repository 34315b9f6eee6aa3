// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Output through a PulseAudio-protocol sound server (PulseAudio itself or
// PipeWire's server).
#pragma once

#include "platform/client_identity.h"
#include "platform/wave_out.h"

#include <chrono>
#include <memory>
#include <string>

namespace platform {

class PulseWaveOut final : public WaveOut {
public:
    // The longest any call waits for the server.  A server that has not
    // answered by then is taken as gone: the tone is silent.
    static constexpr std::chrono::milliseconds kServerTimeout{1500};

    // After a server failed to answer in time, tones stay silent this long
    // before the next attempt, so a hung server costs one timeout and not one
    // per digit.  A server that refuses at once is simply asked again.
    static constexpr std::chrono::milliseconds kHungServerHoldOff{10'000};

    // Nothing is started here: the client's thread and the connection to the
    // default server start with the first tone or the first prepare(), which
    // keeps them out of the program's start-up (a local connection takes a
    // few milliseconds).  `holdOff` is for tests, which need not wait the
    // whole hold-off to see it end.
    explicit PulseWaveOut(ClientIdentity identity, std::chrono::milliseconds holdOff = kHungServerHoldOff);
    ~PulseWaveOut() override;

    PulseWaveOut(const PulseWaveOut &) = delete;
    PulseWaveOut &operator=(const PulseWaveOut &) = delete;

    // Connects now, waiting at most kServerTimeout; true when there is a
    // server to play through.  open() connects by itself when needed.
    bool connect();

    // Lets the last tone play out and ends the stream, as closing does;
    // false when any tone may not have played: the server went away while
    // one played, or before the last had played out (said in one line, as
    // every failure of the output is).
    bool playOut();

    std::unique_ptr<WaveDevice> open(const WaveFormat &format, std::string_view title) override;
    std::optional<SteadyTime> rest(int milliseconds) override;
    void prepare(const WaveFormat &format) override;

    struct Connection;

private:
    // Starts the client's thread and the connection, once; false when the
    // thread cannot be started.
    bool start();

    std::unique_ptr<Connection> connection_;
};

} // namespace platform
