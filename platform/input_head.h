// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The first bytes of an input, looked at to tell what it holds (a sound
// file or a packet capture) before the reader that takes it is chosen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The first bytes of an input, and where its reader takes all of it.
struct InputHead {
    // Up to the `count` first bytes, fewer when the input is shorter; empty
    // when it cannot be opened or read (the reader chosen then says why).
    std::vector<std::uint8_t> bytes;
    // For a pipe or a device by name, opened here: a descriptor that gives
    // every byte of it, the head first, for its reader to own; -1 for a
    // file, or standard input, which its reader opens as usual.
    int stream = -1;
};

// The head of the file `path`, or of standard input for "-".  Every byte
// stays for the reader: a file's are read where they stand, and a pipe's
// are put back, a thread handing them on, with everything after them,
// through a new pipe, which takes standard input's place, or which
// InputHead::stream reads.
InputHead PeekInput(const std::string &path, std::size_t count);

} // namespace platform
