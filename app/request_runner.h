// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Sounds a command-line request without a window: through the sound server,
// or into a sound file laid out on the timeline.
#pragma once

#include "app/command_line.h"
#include "app/exit_status.h"
#include "platform/client_identity.h"

#include <functional>

// Plays `request` through the sound server as `identity`, or writes it;
// returns the exit status, after one line on standard error for a failure.  An interrupt lets the digit or tone that
// sounds finish, then ends the playing with kExitDone; it ends the writing
// of a file with kExitFailed and no file.
// A request with `receive` set is run by RunReceive (app/receive_runner.h).
// `playing`, when given, is called once, as the first digit or tone is
// handed to the sound server.
int RunRequest(const CommandLineRequest &request, const platform::ClientIdentity &identity,
               const std::function<void()> &playing = {});
