// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/wave_out.h"

#include "platform/process_hooks.h"

namespace platform {

std::optional<SteadyTime> WaveOut::rest(int)
{
    return std::nullopt;
}

void WaveOut::prepare(const WaveFormat &) {}

namespace {

class SilentWaveOut final : public WaveOut {
public:
    std::unique_ptr<WaveDevice> open(const WaveFormat &, std::string_view) override { return nullptr; }
};

} // namespace

WaveOut &waveOut()
{
    static SilentWaveOut silent;
    const std::unique_ptr<WaveOut> &installed = processHooks().output;
    return installed ? *installed : silent;
}

std::unique_ptr<WaveOut> setWaveOut(std::unique_ptr<WaveOut> output)
{
    processHooks().output.swap(output);
    if (!output)
        output = std::make_unique<SilentWaveOut>();
    return output;
}

} // namespace platform
