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

// Up to `count` first bytes of the file `path`, or of standard input for
// "-", fewer when the input is shorter; empty when it cannot be opened or
// read (the reader chosen then says why).  Standard input keeps every byte
// for its reader: a file's are read where they stand, and a pipe's are put
// back, a thread handing them on, with everything after them, through a
// new pipe that takes standard input's place.
std::vector<std::uint8_t> InputHead(const std::string &path, std::size_t count);

} // namespace platform
