// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "decimal_conversion_model.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace model {
namespace {

// Where the reading of a text stands after each byte.
enum class State {
    Spaces,        // only spaces so far
    Sign,          // just after the sign
    Whole,         // in the digits before the point
    Point,         // just after the point
    Fraction,      // in the digits after the point
    Refused,
};

State Next(State state, char c)
{
    const bool digit = c >= '0' && c <= '9';
    switch (state) {
    case State::Spaces:
        if (c == ' ')
            return State::Spaces;
        if (c == '+' || c == '-')
            return State::Sign;
        return digit ? State::Whole : State::Refused;
    case State::Sign:
        return digit ? State::Whole : State::Refused;
    case State::Whole:
        if (c == '.')
            return State::Point;
        return digit ? State::Whole : State::Refused;
    case State::Point:
    case State::Fraction:
        return digit ? State::Fraction : State::Refused;
    case State::Refused:
        break;
    }
    return State::Refused;
}

// The "C" locale, whatever the process's own: strtod then reads "." as the
// point.  glibc's strtod rounds correctly to the nearest, ties to even, for
// any number of digits, gives HUGE_VAL (infinity) past the largest double
// and rounds into the subnormals down to zero.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

} // namespace

std::optional<double> FieldDecimal(std::string_view text)
{
    State state = State::Spaces;
    for (const char c : text)
        state = Next(state, c);
    if (state != State::Whole && state != State::Fraction)
        return std::nullopt;

    // The text is now spaces, a sign, digits and at most one point: nothing
    // strtod could read further than the grammar above.  It needs a
    // terminating NUL, hence the copy.
    const std::string copy(text);
    char *end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, CLocale());
    if (end != copy.c_str() + copy.size()) {
        // The model's own mistake, not the program's.
        std::fprintf(stderr, "model: strtod stopped at byte %td of %zu\n", end - copy.c_str(), copy.size());
        std::abort();
    }
    return value;
}

std::string DecimalRefusalMessage(std::string_view text)
{
    std::string message = "'";
    message += text;
    message += "' is not a valid decimal value";
    return message;
}

} // namespace model
