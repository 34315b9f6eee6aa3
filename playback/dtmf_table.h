// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The DTMF keys and their row and column frequencies.
#pragma once

#include <optional>

struct DtmfTones {
    int low;
    int high;
};

// Row and column frequencies of a DTMF character; lower-case a..d are the
// same as A..D.  Nothing for any other character.
constexpr std::optional<DtmfTones> LookupDtmf(char c)
{
    constexpr int kRows[] = {697, 770, 852, 941};
    constexpr int kColumns[] = {1209, 1336, 1477, 1633};
    constexpr char kKeys[4][5] = {"123A", "456B", "789C", "*0#D"};

    if (c >= 'a' && c <= 'd')
        c = static_cast<char>(c - 'a' + 'A');
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (kKeys[row][column] == c)
                return DtmfTones{kRows[row], kColumns[column]};
    return std::nullopt;
}

