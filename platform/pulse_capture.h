// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Recording from the sound server: one channel of float samples from a
// source, read in short pieces as the server delivers them.
#pragma once

#include "platform/client_identity.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// The server cannot be reached, the source does not exist, or the server
// went away while recording; the text says which.
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PulseCapture {
public:
    // Records from `source` (empty: the one PULSE_SOURCE names, or the
    // server's default) at `rate` frames per second, its channels mixed
    // down to their mean.  Pieces of `pieceMs` reach the program as they
    // are recorded.  Throws CaptureError, also for a source that does not
    // exist.
    PulseCapture(const ClientIdentity &identity, const std::string &source, int rate, int pieceMs);
    ~PulseCapture();
    PulseCapture(const PulseCapture &) = delete;
    PulseCapture &operator=(const PulseCapture &) = delete;

    // Replaces `out` with every frame the server has sent since the last
    // read, waiting for at least one unless `stop` says to stop; scaled as
    // 16-bit samples read as floats (32,767 reads 32767/32768).  Throws
    // CaptureError.
    void read(std::vector<float> &out, const std::function<bool()> &stop = {});

    struct Connection;

private:
    std::unique_ptr<Connection> connection_;
};

} // namespace platform
