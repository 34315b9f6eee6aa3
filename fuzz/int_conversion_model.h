// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// A second reading of the whole-number forms the input fields accept, kept
// apart from the program's conversion so that each can check the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace model {

// The value of `text` when it is one of the accepted forms: spaces, an
// optional sign, then decimal digits within the signed 32-bit range, or one
// to eight hexadecimal digits after "$", "x", "X", "0x" or "0X" (taken as a
// 32-bit pattern, negated by a minus sign).  Nothing otherwise.
std::optional<std::int32_t> FieldInteger(std::string_view text);

// The message a refused text is reported with.
std::string RefusalMessage(std::string_view text);

} // namespace model
