// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The module of the window's sound output (see app/sound_module.h): the one
// function it exports.

#include "app/sound_module.h"

#include "platform/pulse_wave_out.h"

#include <memory>

namespace {

std::unique_ptr<platform::WaveOut> CreateServerOutput(const platform::ClientIdentity &identity)
{
    return std::make_unique<platform::PulseWaveOut>(identity);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const SoundModule *
signal_dtmf_sound_module(platform::ProcessHooks &programHooks)
{
    // One sound output, one wait and one event pump for the whole process.
    platform::UseProcessHooks(programHooks);
    static const SoundModule module{CreateServerOutput, nullptr};
    return &module;
}
