// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The fuzz target of the field conversion: every input, taken as a field's
// text, must get the same answer from the program's conversion as from the
// independent model, and a refusal must carry the exact message.  Any
// disagreement aborts, which libFuzzer records as a crash with its input.

#include "conversion_report.h"
#include "int_conversion_model.h"

#include "platform/app_error.h"
#include "platform/int_conversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzzcheck::Disagree;
using fuzzcheck::Printable;

std::string Describe(const std::optional<std::int32_t> &value)
{
    return value ? std::to_string(*value) : std::string("refused");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::optional<std::int32_t> expected = model::FieldInteger(text);

    const std::optional<std::int32_t> tried = platform::TryStrToInt(text);
    if (tried != expected)
        Disagree(text, "TryStrToInt", Describe(tried), Describe(expected));

    try {
        const std::int32_t value = platform::StrToInt(text);
        if (!expected || value != *expected)
            Disagree(text, "StrToInt", std::to_string(value), Describe(expected));
    } catch (const platform::AppError &error) {
        if (expected)
            Disagree(text, "StrToInt", "an error", Describe(expected));
        // The message is a C string: of a text holding a NUL byte, only what
        // precedes the NUL can be shown.
        const std::string message = model::RefusalMessage(text);
        const std::string shown = message.substr(0, message.find('\0'));
        if (error.what() != shown)
            Disagree(text, "the refusal", '"' + Printable(error.what()) + '"', '"' + Printable(shown) + '"');
    }
    return 0;
}
