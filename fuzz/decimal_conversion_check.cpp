// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The fuzz target of the decimal conversion: every input, taken as an
// option's text, must get the same answer from the program's conversion as
// from the independent model, to the bit (the sign of a zero included), and
// a refusal must carry the exact message.  Any disagreement aborts, which
// libFuzzer records as a crash with its input.

#include "conversion_report.h"
#include "decimal_conversion_model.h"

#include "platform/app_error.h"
#include "platform/decimal_conversion.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzzcheck::Disagree;
using fuzzcheck::Printable;

// Both the exact bits (hexadecimal) and a readable decimal form.
std::string Describe(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a (%.17g)", value, value);
    return text;
}

std::string Describe(const std::optional<double> &value)
{
    return value ? Describe(*value) : std::string("refused");
}

// Equal as bit patterns: -0 differs from +0, infinities match themselves.
bool Same(const std::optional<double> &a, const std::optional<double> &b)
{
    if (!a || !b)
        return !a && !b;
    return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::optional<double> expected = model::FieldDecimal(text);

    const std::optional<double> tried = platform::TryStrToDecimal(text);
    if (!Same(tried, expected))
        Disagree(text, "TryStrToDecimal", Describe(tried), Describe(expected));

    try {
        const double value = platform::StrToDecimal(text);
        if (!Same(value, expected))
            Disagree(text, "StrToDecimal", Describe(value), Describe(expected));
    } catch (const platform::AppError &error) {
        if (expected)
            Disagree(text, "StrToDecimal", "an error", Describe(expected));
        // The message is a C string: of a text holding a NUL byte, only what
        // precedes the NUL can be shown.
        const std::string message = model::DecimalRefusalMessage(text);
        const std::string shown = message.substr(0, message.find('\0'));
        if (error.what() != shown)
            Disagree(text, "the refusal", '"' + Printable(error.what()) + '"', '"' + Printable(shown) + '"');
    }
    return 0;
}
