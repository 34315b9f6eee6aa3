// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Errors the program reports to the user.  Each carries the text the user is
// shown; the report adds a closing full stop where the text lacks one.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class AppError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform
