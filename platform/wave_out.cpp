// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/wave_out.h"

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

std::unique_ptr<WaveOut> &installed()
{
    static std::unique_ptr<WaveOut> output = std::make_unique<SilentWaveOut>();
    return output;
}

} // namespace

WaveOut &waveOut()
{
    return *installed();
}

std::unique_ptr<WaveOut> setWaveOut(std::unique_ptr<WaveOut> output)
{
    if (!output)
        output = std::make_unique<SilentWaveOut>();
    installed().swap(output);
    return output;
}

} // namespace platform
