// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The receiver from the command line: a file decoded, the sound server's
// source listened to, or a loop-back that plays digits while listening.
#pragma once

#include "app/command_line.h"
#include "app/exit_status.h"
#include "platform/client_identity.h"

// A loop-back that did not get exactly its digits back.
inline constexpr int kExitLoopBackMismatch = 3;

// Runs a request whose `receive` is set; returns the exit status, after
// one line on standard error for a failure.  Digits go to standard output
// as they are heard.  An interrupt ends listening with kExitDone.
int RunReceive(const CommandLineRequest &request, const platform::ClientIdentity &identity);
