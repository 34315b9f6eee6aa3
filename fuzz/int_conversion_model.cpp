// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "int_conversion_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace model {
namespace {

// Only ASCII digits count, whatever a locale would say.
bool IsDecimalDigit(char c)
{
    return std::string_view("0123456789").find(c) != std::string_view::npos;
}

bool IsHexDigit(char c)
{
    return std::string_view("0123456789abcdefABCDEF").find(c) != std::string_view::npos;
}

// The digits after a hexadecimal prefix, or nothing when `s` has none.
// "0x" is looked for first: "0x1" is hexadecimal, not a decimal 0 followed
// by junk.
std::optional<std::string_view> AfterHexPrefix(std::string_view s)
{
    static constexpr std::array<std::string_view, 5> kPrefixes{"0x", "0X", "$", "x", "X"};
    for (const std::string_view prefix : kPrefixes)
        if (s.substr(0, prefix.size()) == prefix)
            return s.substr(prefix.size());
    return std::nullopt;
}

std::optional<std::int32_t> Hexadecimal(std::string_view digits, bool negative)
{
    if (digits.empty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), IsHexDigit))
        return std::nullopt;
    std::uint32_t pattern = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pattern, 16);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // Arithmetic modulo 2^32: the pattern's bits are the number's bits.
    const std::int64_t value = negative ? -static_cast<std::int64_t>(pattern) : pattern;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> Decimal(std::string_view digits, bool negative)
{
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDecimalDigit))
        return std::nullopt;
    // Leading zeros change nothing; more than ten digits after them are out
    // of range whatever they are, and would not fit the 64-bit reading.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    const std::string_view significant = digits.substr(first);
    if (significant.size() > 10)
        return std::nullopt;
    std::int64_t magnitude = 0;
    if (!significant.empty())
        std::from_chars(significant.data(), significant.data() + significant.size(), magnitude);
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<std::int32_t> FieldInteger(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(start);

    const bool negative = rest.front() == '-';
    if (negative || rest.front() == '+')
        rest.remove_prefix(1);

    if (const std::optional<std::string_view> digits = AfterHexPrefix(rest))
        return Hexadecimal(*digits, negative);
    return Decimal(rest, negative);
}

std::string RefusalMessage(std::string_view text)
{
    std::string message = "'";
    message += text;
    message += "' is not a valid integer value";
    return message;
}

} // namespace model
