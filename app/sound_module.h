// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The sound-server client lives in a module of its own, loaded the first
// time a tone is to play, and the command line in another, loaded only when
// the program is started with options.  The libraries they bring (the sound
// server's client library, the sound file library and its codecs, a dozen
// in all) then stay out of the window's start-up, and the window's first
// tone loads only the sound output, not the command line's modes, receiver
// and files.
#pragma once

#include "platform/client_identity.h"
#include "platform/process_hooks.h"
#include "platform/wave_out.h"

#include <memory>

// What a module offers; each fills what it has, the rest is null.
struct SoundModule {
    // A sound output through the default sound server (PulseWaveOut).
    std::unique_ptr<platform::WaveOut> (*createServerOutput)(const platform::ClientIdentity &identity);
    // Runs the command line's options to the end; returns the exit status.
    int (*runCommandLine)(int argc, char *argv[], const platform::ClientIdentity &identity);
};

// The file names of the modules, and the function each exports: given the
// program's process hooks, which the module's code uses from then on in
// place of its own copy, it returns its SoundModule.
inline constexpr char kSoundModuleFile[] = "libsignal-dtmf-sound.so";
inline constexpr char kCommandLineModuleFile[] = "libsignal-dtmf-cli.so";
inline constexpr char kSoundModuleEntry[] = "signal_dtmf_sound_module";
using SoundModuleEntry = const SoundModule *(*)(platform::ProcessHooks &programHooks);

// Load a module, once: from the program's own folder when it is there (a
// build tree), otherwise from the folder it is installed in.  Null when it
// cannot be loaded; the first such failure is said on standard error.
// The window's sound output:
const SoundModule *LoadSoundModule();
// The command line:
const SoundModule *LoadCommandLineModule();

// A sound output that loads the module and makes the server output the
// first time a tone is prepared or opened, so that nothing of it is loaded
// before then.
std::unique_ptr<platform::WaveOut> CreateServerOutputOnDemand(platform::ClientIdentity identity);

