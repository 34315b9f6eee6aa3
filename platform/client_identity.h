// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// How the program presents itself to the sound server, for mixers: on the
// client and on every stream.
#pragma once

#include <string>

namespace platform {

struct ClientIdentity {
    std::string name;     // "signal-dtmf"; also the prefix of messages
    std::string appId;    // the desktop entry's id
    std::string iconName; // the icon's name in the icon theme
    std::string version;
};

} // namespace platform
