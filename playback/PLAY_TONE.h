// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Plays one sine tone.
#pragma once

// Sounds a sine tone of `Frequency` hertz (a negative frequency is the same
// tone inverted) at the level of the main window's volume slider.  The tone
// is heard for about half of `Duration` milliseconds; the call returns after
// the whole of it.  No window events are processed meanwhile.
//
// Throws AppError, before anything is played, when `Duration` is not from 0
// to 11337 or `Frequency` is 0.
void PlayTone(int Frequency, int Duration);
