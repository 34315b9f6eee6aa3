// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Converts the text of an option that takes a decimal fraction (a level in
// dBm0, a percentage) to a number, in the manner of the field conversion:
// optional leading spaces, an optional sign, then decimal digits with an
// optional fractional part.  No exponent, no hexadecimal, no trailing
// character, no locale: "-3.5" is the same everywhere.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

// Accepts optional leading spaces, an optional "+" or "-", one or more
// decimal digits, then optionally "." and one or more decimal digits.
// The value is the double nearest to the decimal number written; a
// magnitude beyond the range of a double is infinite, one below its
// smallest is zero (of the sign written).  Nothing for any other text.
std::optional<double> TryStrToDecimal(std::string_view text);

// As TryStrToDecimal, but throws AppError "'<text>' is not a valid decimal
// value" on failure.
double StrToDecimal(std::string_view text);

} // namespace platform
