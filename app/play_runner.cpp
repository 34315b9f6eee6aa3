// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// --digits or --tone, played through the sound server.

#include "app/runners.h"
#include "app/schedule_player.h"

int RunPlay(const PlayRequest &request, const platform::ClientIdentity &identity)
{
    return PlaySchedule(SoundSchedule(request.sound), identity);
}
