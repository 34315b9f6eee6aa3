// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// SIGINT and SIGTERM as a request to stop between tones: a tone that has
// started is never cut short.
#pragma once

// Catches SIGINT and SIGTERM from now on; each only sets the request.
// Interrupted system calls are not restarted, so that a blocking open of a
// pipe ends too.
void CatchInterrupts();

// Whether an interrupt has come.
bool Interrupted();

// Waits `milliseconds`, or less when an interrupt comes meanwhile; true when
// the whole time has passed without one.
bool WaitUnlessInterrupted(int milliseconds);
