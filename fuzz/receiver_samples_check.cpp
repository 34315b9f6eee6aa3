// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The fuzz target of the DTMF receiver's samples: every input is made into
// a rate, a way of cutting the stream into pieces and a stream of samples,
// and the receiver fed with it in those pieces and, separately, in one.
// Whatever the samples, every digit heard must make sense (see
// receiver_invariants.h), and the pieces must not change what is heard:
// both runs must give the same digits, every number equal to the bit.
//
// The input, byte by byte:
//   0     bits 0-1: the samples: 0 the payload as 32-bit floats (NaN,
//         infinities and huge values come with it), 1 as 16-bit integers,
//         2 tones the payload describes, 3 those tones over white noise;
//         bit 2: tones rounded to 16 bits as a file holds them;
//         bit 3: wider acceptance limits than the defaults;
//         bits 4-5: into the tones, every so often, nothing, a NaN, an
//         infinity or a huge value;
//         bits 6-7: the rate from a table of usual and odd ones (0, 1) or
//         any whole rate from 8,000 to 192,000 Hz (2, 3)
//   1-2   the rate: the table's row (byte 1), or the rate's place in the
//         range (bytes 1 and 2, big-endian)
//   3-6   the sizes of the pieces, in turn: byte p gives (p & 63) frames
//         times 16 to the power (p >> 6), 0 an empty piece
//   7     how often the odd values come, and the noise's level
//   8-    the payload; for tones, 6 bytes a tone: the key (bits 0-3; bit 4
//         leaves out the high-group tone, bit 5 the low-group one), 2 ms
//         units of tone and of pause, the low-group level (3 dBm0 less a
//         quarter dB a unit), the twist (signed, 1/8 dB a unit), and the
//         offsets of the low and the high tone (a nibble each, 0.5 % a
//         unit from -4 %)

#include "receiver_invariants.h"

#include "receiver/dtmf_receiver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// Eight seconds at 8,000 Hz, a third of a second at 192,000 Hz: a dozen
// digits or more, and still many runs a second.
constexpr std::size_t kMaxFrames = std::size_t{1} << 16;

constexpr int kRates[] = {8000,  8001,  11025, 12000, 15999, 16000, 16001,  22050,  24000,  24001,
                          32000, 44100, 47999, 48000, 64000, 88200, 96000, 176400, 191999, 192000};

constexpr double kLowHz[] = {697, 770, 852, 941};
constexpr double kHighHz[] = {1209, 1336, 1477, 1633};

// The peak of a full-scale sine is +3.14 dBm0.
double Amplitude(double dbm0)
{
    return std::pow(10.0, (dbm0 - 3.14) / 20.0);
}

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::size_t left() const { return size_ - pos_; }
    const std::uint8_t *here() const { return data_ + pos_; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

void AddTones(Reader &in, int rate, bool noise, std::uint8_t noiseByte, std::vector<double> &out)
{
    while (in.left() >= 6 && out.size() < kMaxFrames) {
        const std::uint8_t key = in.byte();
        const double onMs = in.byte() * 2.0;
        const double offMs = in.byte() * 2.0;
        const double lowDbm0 = 3.0 - in.byte() * 0.25;
        const double twistDb = static_cast<std::int8_t>(in.byte()) / 8.0;
        const std::uint8_t offsets = in.byte();
        const double lowHz = kLowHz[(key >> 2) & 3] * (1 + ((offsets >> 4) - 8) * 0.005);
        const double highHz = kHighHz[key & 3] * (1 + ((offsets & 15) - 8) * 0.005);
        const double lowAmplitude = (key & 0x20) ? 0 : Amplitude(lowDbm0);
        const double highAmplitude = (key & 0x10) ? 0 : Amplitude(lowDbm0 + twistDb);
        const auto on = static_cast<std::size_t>(onMs * rate / 1000);
        const auto off = static_cast<std::size_t>(offMs * rate / 1000);
        for (std::size_t n = 0; n < on && out.size() < kMaxFrames; ++n)
            out.push_back(lowAmplitude * std::sin(2 * std::numbers::pi * lowHz * n / rate) +
                          highAmplitude * std::sin(2 * std::numbers::pi * highHz * n / rate));
        out.resize(std::min(out.size() + off, kMaxFrames), 0.0);
    }
    if (!noise)
        return;
    // White noise, uniform, of -20 to -83.75 dBm0: the power of a sine of
    // that level, whose peak is 1 at +3.14 dBm0.
    const double power = 0.5 * std::pow(10.0, (-20.0 - noiseByte * 0.25 - 3.14) / 10.0);
    const double half = std::sqrt(3 * power);
    std::uint32_t state = 0x9E3779B9u ^ noiseByte;
    for (double &sample : out) {
        state = state * 1664525u + 1013904223u;
        sample += half * (static_cast<double>(state >> 8) / (1 << 23) - 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Reader in(data, size);
    const std::uint8_t mode = in.byte();
    const std::uint8_t rate1 = in.byte();
    const std::uint8_t rate2 = in.byte();
    const std::int64_t place = rate1 << 8 | rate2;
    const int rate = (mode >> 6) < 2 ? kRates[rate1 % std::size(kRates)]
                                     : static_cast<int>(receiver::kMinimumRate + (place * 184000 + 32767) / 65535);
    std::array<std::size_t, 4> pieces{};
    for (std::size_t &piece : pieces) {
        const std::uint8_t p = in.byte();
        piece = std::size_t{p & 63u} << ((p >> 6) * 4);
    }
    const std::uint8_t every = in.byte();

    receiver::AcceptanceLimits limits;
    if (mode & 0x08) {
        limits.maxOffsetPct = 4;
        limits.minLevelDbm0 = -55;
        limits.maxNormalTwistDb = 12;
        limits.maxReverseTwistDb = 8;
        limits.minToneMs = 20;
        limits.maxBreakMs = 10;
    }

    std::vector<float> samples;
    switch (mode & 3) {
    case 0:
        samples.resize(std::min(in.left() / 4, kMaxFrames));
        if (!samples.empty())
            std::memcpy(samples.data(), in.here(), samples.size() * 4);
        break;
    case 1:
        samples.resize(std::min(in.left() / 2, kMaxFrames));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            std::int16_t value;
            std::memcpy(&value, in.here() + 2 * i, 2);
            samples[i] = value / 32768.0f;
        }
        break;
    default: {
        std::vector<double> tones;
        AddTones(in, rate, (mode & 3) == 3, every, tones);
        samples.reserve(tones.size());
        for (const double sample : tones) {
            const double rounded = std::clamp(std::round(sample * 32768), -32768.0, 32767.0) / 32768;
            samples.push_back(static_cast<float>((mode & 0x04) ? rounded : sample));
        }
        constexpr float kOdd[] = {0, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  3e38f};
        const float odd = kOdd[(mode >> 4) & 3];
        if (odd != 0) {
            const std::size_t step = (every + 1u) * 13u;
            for (std::size_t i = every % step; i < samples.size(); i += step)
                samples[i] = (i / step) % 2 ? -odd : odd;
        }
        break;
    }
    }

    receiver::DtmfReceiver inPieces(rate, limits);
    const auto piecewise = fuzzcheck::Receive(inPieces, rate, samples, pieces);
    fuzzcheck::CheckDigits(piecewise, static_cast<std::int64_t>(samples.size()), rate, limits, "fed in pieces");

    receiver::DtmfReceiver whole(rate, limits);
    const auto atOnce = fuzzcheck::Receive(whole, rate, samples, {});
    fuzzcheck::CheckDigits(atOnce, static_cast<std::int64_t>(samples.size()), rate, limits, "fed in one piece");
    fuzzcheck::CheckSame(atOnce, "fed in one piece", piecewise, "fed in pieces");
    return 0;
}
