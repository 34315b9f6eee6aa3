// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Converts the text of an input field to a signed 32-bit whole number, the
// way the fields of this program have always been read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Accepts optional leading spaces, an optional sign, then either decimal
// digits within the signed 32-bit range or a hexadecimal number of one to
// eight digits introduced by "$", "x", "X", "0x" or "0X".  Eight hex digits
// wrap into the negative range ("$FFFFFFFF" is -1).  Nothing else is
// accepted: no trailing characters, not even a space.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// As TryStrToInt, but throws AppError "'<text>' is not a valid integer value"
// on failure.  `text` is UTF-8.
std::int32_t StrToInt(std::string_view text);

} // namespace platform
