// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// A second reading of the decimal fractions the options accept, kept apart
// from the program's conversion so that each can check the other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace model {

// The value of `text` when it is the accepted form: spaces, an optional
// sign, one or more ASCII digits, then optionally "." and one or more
// digits.  The value is the double nearest to the number (ties to even),
// subnormals included; beyond the largest double it is infinite, below
// half the smallest it is zero, with the sign written.  Nothing otherwise.
std::optional<double> FieldDecimal(std::string_view text);

// The message a refused text is reported with.
std::string DecimalRefusalMessage(std::string_view text);

} // namespace model
