// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/decimal_conversion.h"

#include "platform/app_error.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace platform {
namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the run of digits at the start of `text`.
std::size_t Digits(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && IsDigit(text[n]))
        ++n;
    return n;
}

} // namespace

std::optional<double> TryStrToDecimal(std::string_view text)
{
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    const std::size_t whole = Digits(rest);
    if (whole == 0)
        return std::nullopt;
    std::size_t length = whole;
    if (length < rest.size() && rest[length] == '.') {
        const std::size_t fraction = Digits(rest.substr(length + 1));
        if (fraction == 0)
            return std::nullopt;
        length += 1 + fraction;
    }
    if (length != rest.size())
        return std::nullopt;

    // The syntax is checked above; from_chars only rounds the number, with
    // the fixed format so that it takes no exponent.
    double value = 0;
    const auto [end, error] =
        std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too large has a non-zero digit before the point; too small has
        // none.
        const std::string_view integer = rest.substr(0, whole);
        const bool large = integer.find_first_not_of('0') != std::string_view::npos;
        value = large ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != rest.data() + rest.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

double StrToDecimal(std::string_view text)
{
    if (const std::optional<double> value = TryStrToDecimal(text))
        return *value;
    throw AppError("'" + std::string(text) + "' is not a valid decimal value");
}

} // namespace platform
