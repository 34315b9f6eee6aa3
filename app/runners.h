// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The runner of each command-line mode, one a file (app/*_runner.cpp).
// Each returns the exit status (app/exit_status.h), after one line on
// standard error for a failure.
#pragma once

#include "app/command_line.h"
#include "app/exit_status.h"
#include "platform/client_identity.h"

// Plays through the sound server.  An interrupt lets the digit or tone that
// sounds finish, then ends the playing with kExitDone.
int RunPlay(const PlayRequest &request, const platform::ClientIdentity &identity);

// Writes the file, whole or not at all.  An interrupt ends it with
// kExitFailed and no file.
int RunWrite(const WriteRequest &request, const platform::ClientIdentity &identity);

// Writes every section of the battery, the manifest last.
int RunBattery(const BatteryRequest &request, const platform::ClientIdentity &identity);

// Prints the digits of a file, or of standard input as it comes.
int RunDecode(const DecodeRequest &request, const platform::ClientIdentity &identity);

// Prints the digits of the server's source as they end, until interrupted
// (kExitDone) or for the time asked.
int RunListen(const ListenRequest &request, const platform::ClientIdentity &identity);

// Plays the digits while listening, then prints what came back of each;
// kExitNotExpected when not exactly the digits sent came back.
int RunLoopBack(const LoopBackRequest &request, const platform::ClientIdentity &identity);
