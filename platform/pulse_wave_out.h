// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Output through a PulseAudio-protocol sound server (PulseAudio itself or
// PipeWire's server).
#pragma once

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

    // Nothing is started here: the client's thread and the connection to the
    // default server start with the first tone, which keeps them out of the
    // program's start-up (a local connection takes a few milliseconds).
    // `clientName` is what mixers show.
    explicit PulseWaveOut(const std::string &clientName);
    ~PulseWaveOut() override;

    PulseWaveOut(const PulseWaveOut &) = delete;
    PulseWaveOut &operator=(const PulseWaveOut &) = delete;

    std::unique_ptr<WaveDevice> open(const WaveFormat &format) override;

    struct Connection;

private:
    // Starts the client's thread and the connection, once; false when the
    // thread cannot be started.
    bool start();

    std::unique_ptr<Connection> connection_;
};

} // namespace platform
