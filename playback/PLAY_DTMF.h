// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Plays a string of DTMF digits, one after another.
#pragma once

#include <string_view>

// Sounds each character of `Digits` as a DTMF digit, for the duration in the
// main window's duration field and at its volume slider's level, both read
// afresh for every digit.  Each digit sounds for about half the duration and
// is followed by silence for the rest of it.  Stops at the first character
// that is not a DTMF digit.  Pending window events are processed once per
// digit, just before it is played.
//
// Throws AppError when the duration field does not hold a whole number from
// 0 to 11337; the digits before have been played.
void PlayDtmf(std::string_view Digits);
