// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// How the conversions' fuzz checks report a disagreement with their model:
// the input made printable, what each side gave, then an abort, which
// libFuzzer records as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzcheck {

// `text` with every byte outside printable ASCII, and the backslash,
// written as \xHH.
inline std::string Printable(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        }
    }
    return out;
}

[[noreturn]] inline void Disagree(std::string_view text, const char *what,
                                  const std::string &program, const std::string &model)
{
    std::fprintf(stderr, "conversion of \"%s\": %s gives %s, the model %s\n",
                 Printable(text).c_str(), what, program.c_str(), model.c_str());
    std::abort();
}

} // namespace fuzzcheck
