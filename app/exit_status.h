// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The program's exit statuses.
#pragma once

// Done, also after an interrupt.
inline constexpr int kExitDone = 0;
// A failure while running: no sound server, a file that cannot be written,
// no display for the window.
inline constexpr int kExitFailed = 1;
// A refused argument: one line on standard error says why; nothing was
// played or written.
inline constexpr int kExitRefused = 2;
// A loop-back that did not get exactly its digits back, or a decoded file
// or capture that did not carry exactly the digits expected.
inline constexpr int kExitNotExpected = 3;
