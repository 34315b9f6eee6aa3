#include "playback/pcm_output.h"

#include "platform/app_error.h"
#include "platform/sleep.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;
constexpr long double kTwoPi = 2 * kPi;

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

std::optional<DtmfTones> LookupDtmf(char c)
{
    static constexpr int kRows[] = {697, 770, 852, 941};
    static constexpr int kColumns[] = {1209, 1336, 1477, 1633};
    static constexpr char kKeys[4][5] = {"123A", "456B", "789C", "*0#D"};

    if (c >= 'a' && c <= 'd')
        c = static_cast<char>(c - 'a' + 'A');
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            if (kKeys[row][column] == c)
                return DtmfTones{kRows[row], kColumns[column]};
    return std::nullopt;
}

void SynthesiseDtmf(std::span<std::uint8_t> buffer, int count, DtmfTones tones, int volume,
                    std::uint32_t sampleRate)
{
    // The operations and their order are part of the output: every step is
    // rounded to extended precision, so a regrouping would change bytes.
    for (int i = 0; i <= count; ++i) {
        const long double t = i * kTwoPi;

        long double q = static_cast<long double>(tones.low) / sampleRate;
        q = q / 4;
        const long double low = std::sin(t * q) * volume;

        q = static_cast<long double>(tones.high) / sampleRate;
        q = q / 4;
        const long double high = std::sin(t * q) * volume;

        buffer[static_cast<std::size_t>(i)] = StoredByte(low + high);
    }
}

void SynthesiseTone(std::span<std::uint8_t> buffer, int count, int frequency, int volume,
                    std::uint32_t sampleRate)
{
    if (count < 0)
        return;
    // The tone's arithmetic divides by the frequency; refuse it by name
    // rather than let an infinite period turn into bytes.
    if (frequency == 0)
        throw platform::AppError("Floating point division by zero");

    // As for the DTMF digits, the steps and their order fix the bytes: the
    // period in bytes is formed first, and the phase is 2i (an integer)
    // times pi, divided by it.
    long double d = static_cast<long double>(sampleRate) / frequency;
    d = d * 4;
    for (int i = 0; i <= count; ++i) {
        const long double t = (2 * i) * kPi;
        buffer[static_cast<std::size_t>(i)] = StoredByte(std::sin(t / d) * volume);
    }
}

void PlayBuffer(const PcmFormat &format, std::span<const std::uint8_t> buffer, int count,
                int durationMs)
{
    std::unique_ptr<platform::WaveDevice> device = platform::waveOut().open(format);
    if (device)
        device->write(buffer.first(static_cast<std::size_t>(count)));
    platform::Sleep(durationMs);
    if (device)
        device->reset();
}
