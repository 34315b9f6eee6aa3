// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/int_conversion.h"

#include "platform/app_error.h"

#include <string>

namespace platform {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::uint32_t> ParseHex(std::string_view digits)
{
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int v = HexValue(c);
        if (v < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(v);
    }
    return value;
}

// Magnitude of a decimal number, or nothing when it has no digits, holds a
// non-digit or exceeds `limit`.
std::optional<std::uint32_t> ParseDecimal(std::string_view digits, std::uint32_t limit)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text)
{
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);

    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }

    std::optional<std::uint32_t> magnitude;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
        magnitude = ParseHex(rest.substr(1));
    else if (rest.starts_with("0x") || rest.starts_with("0X"))
        magnitude = ParseHex(rest.substr(2));
    else
        magnitude = ParseDecimal(rest, negative ? 2147483648u : 2147483647u);

    if (!magnitude)
        return std::nullopt;
    // Two's complement wrap: hex values above 0x7FFFFFFF are negative, and a
    // sign in front of a hex number negates the 32-bit pattern.
    const std::uint32_t bits = negative ? 0u - *magnitude : *magnitude;
    return static_cast<std::int32_t>(bits);
}

std::int32_t StrToInt(std::string_view text)
{
    if (const auto value = TryStrToInt(text))
        return *value;
    throw AppError("'" + std::string(text) + "' is not a valid integer value");
}

} // namespace platform
