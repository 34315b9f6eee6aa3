// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// A schedule played through the sound server, item by item on the output's
// timeline: what playing and the loop-back send.
#pragma once

#include "platform/client_identity.h"
#include "playback/schedule.h"

#include <functional>

// Plays `schedule` as `identity` and waits until its last item has played
// out; returns the exit status, after one line on standard error for a
// failure.  An interrupt lets the item that sounds finish, then ends the
// playing with kExitDone.  `playing`, when given, is called once, as the
// first item is handed to the sound server.
int PlaySchedule(const SoundSchedule &schedule, const platform::ClientIdentity &identity,
                 const std::function<void()> &playing = {});
