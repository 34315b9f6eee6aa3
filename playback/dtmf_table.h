// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The DTMF keys and their row and column frequencies.  Plain C++ that
// needs nothing else, for the players and the receiver alike.
#pragma once

#include <optional>

struct DtmfTones {
    int low;
    int high;
};

// The keypad: the key of row r and column c, and their frequencies.
inline constexpr int kDtmfRowHz[4] = {697, 770, 852, 941};
inline constexpr int kDtmfColumnHz[4] = {1209, 1336, 1477, 1633};
inline constexpr char kDtmfKeypad[4][5] = {"123A", "456B", "789C", "*0#D"};

// A DTMF character as its key: lower-case a..d are A..D.
constexpr char DtmfKey(char c)
{
    return c >= 'a' && c <= 'd' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Row and column frequencies of a DTMF character; lower-case a..d are the
// same as A..D.  Nothing for any other character.
constexpr std::optional<DtmfTones> LookupDtmf(char c)
{
    c = DtmfKey(c);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (kDtmfKeypad[row][column] == c)
                return DtmfTones{kDtmfRowHz[row], kDtmfColumnHz[column]};
    return std::nullopt;
}

