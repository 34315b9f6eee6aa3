// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback/pcm_output.h"

#include "platform/app_error.h"
#include "platform/sleep.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Round to nearest, ties to even: the FPU's default rounding mode, which
// the program never changes.
long RoundEven(long double x)
{
    return std::lrint(x);
}

} // namespace

void FillPcmFormat(PcmFormat &format)
{
    format.wFormatTag = platform::kWaveFormatPcm;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<std::uint16_t>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
}

int SampleCount(int durationMs)
{
    return static_cast<int>(RoundEven(durationMs * 88.2L));
}

int WholeFrameBytes(int count)
{
    constexpr int kFrameBytes = 4;
    return count > 0 ? count - count % kFrameBytes : 0;
}

void CheckDuration(int durationMs)
{
    if (durationMs < 0 || durationMs > kMaxDurationMs)
        throw platform::AppError("Duration " + std::to_string(durationMs) + " ms is out of range 0 to "
                                 + std::to_string(kMaxDurationMs) + " ms");
}

std::uint8_t StoredByte(long double x)
{
    const long clamped = std::clamp(RoundEven(x), -128L, 127L);
    return static_cast<std::uint8_t>(static_cast<unsigned long>(clamped) & 0xFFu);
}

std::string DtmfTitle(char digit)
{
    if (digit >= 'a' && digit <= 'd')
        digit = static_cast<char>(digit - 'a' + 'A');
    return std::string("DTMF ") + digit;
}

std::string ToneTitle(int frequency)
{
    return "Tone " + std::to_string(frequency) + " Hz";
}

bool PlayBuffer(const PcmFormat &format, std::span<const std::uint8_t> buffer, int count,
                int durationMs, std::string_view title)
{
    std::unique_ptr<platform::WaveDevice> device = platform::waveOut().open(format, title);
    std::optional<platform::SteadyTime> slotEnd;
    if (device)
        slotEnd = device->write(buffer.first(static_cast<std::size_t>(count)), durationMs);
    if (slotEnd)
        platform::SleepUntil(*slotEnd);
    else
        platform::Sleep(durationMs);
    if (device)
        device->finish();
    return device != nullptr;
}

void PrepareOutput()
{
    PcmFormat format;
    FillPcmFormat(format);
    platform::waveOut().prepare(format);
}

void RestAfterTone(int milliseconds)
{
    if (const std::optional<platform::SteadyTime> end = platform::waveOut().rest(milliseconds))
        platform::SleepUntil(*end);
    else
        platform::Sleep(milliseconds);
}
