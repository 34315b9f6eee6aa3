// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The fuzz target of reading sound files: every input is taken as a whole
// file held in memory.  A file that cannot be read must be refused with a
// SoundFileError, and nothing else may go wrong.  A file that opens is read
// to its end several times, each through a reader of its own and in pieces
// of other sizes: as the mix of its channels, as its first channel, and, for
// up to eight channels, as each of them.  The pieces must not change the
// samples; the mix must be the mean of the channels, and of one channel the
// channel itself, to the bit; each read must give the same number of
// frames.  The mix is then fed to the DTMF receiver at the file's rate
// (when the receiver takes it), whose digits must make sense
// (receiver_invariants.h).  Any failure aborts, which libFuzzer records as
// a crash with its input.

#include "receiver_invariants.h"

#include "platform/sound_file.h"
#include "platform/sound_file_reader.h"
#include "receiver/dtmf_receiver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// More than any input of a few kilobytes holds uncompressed; a compressed
// one may announce more, which is read no further.
constexpr std::size_t kMaxFrames = std::size_t{1} << 20;
constexpr int kMaxChannelsCompared = 8;

struct Pass {
    std::vector<float> samples;
    // Whether a read failed midway (with a SoundFileError) before the end.
    bool failed = false;
};

// Reads `channel` of the file to its end through a new reader, in pieces
// whose sizes cycle through `pieces`.
Pass ReadAll(std::span<const std::uint8_t> bytes, int channel, std::span<const std::size_t> pieces)
{
    Pass pass;
    platform::SoundFileReader reader(bytes);
    std::vector<float> buffer(*std::max_element(pieces.begin(), pieces.end()));
    try {
        for (std::size_t turn = 0; pass.samples.size() < kMaxFrames; ++turn) {
            const std::span<float> piece(buffer.data(), pieces[turn % pieces.size()]);
            const std::size_t got = reader.read(piece, channel);
            if (got > piece.size()) {
                std::fprintf(stderr, "channel %d: read() gave %zu frames into room for %zu\n", channel, got,
                             piece.size());
                std::abort();
            }
            if (got == 0)
                break;
            pass.samples.insert(pass.samples.end(), piece.begin(), piece.begin() + got);
        }
    } catch (const platform::SoundFileError &) {
        pass.failed = true;
    }
    return pass;
}

const char *ChannelName(int channel)
{
    static char name[32];
    if (channel == platform::SoundFileReader::kMixChannels)
        return "the mix";
    std::snprintf(name, sizeof name, "channel %d", channel);
    return name;
}

[[noreturn]] void Differ(const char *what, int channel, std::size_t frame, double seen, double expected)
{
    std::fprintf(stderr, "%s, %s, frame %zu: saw %.9g, expected %.9g\n", what, ChannelName(channel), frame, seen,
                 expected);
    std::abort();
}

void CheckSameSamples(const Pass &a, const Pass &b, int channel)
{
    if (a.samples.size() != b.samples.size()) {
        std::fprintf(stderr, "%s read in other pieces: %zu frames, then %zu\n", ChannelName(channel),
                     a.samples.size(), b.samples.size());
        std::abort();
    }
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a.samples[i]) != std::bit_cast<std::uint32_t>(b.samples[i]))
            Differ("read in other pieces", channel, i, b.samples[i], a.samples[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    platform::SoundFileInfo info;
    try {
        info = platform::SoundFileReader(bytes).info();
    } catch (const platform::SoundFileError &) {
        return 0;
    }
    if (info.rate <= 0 || info.channels <= 0) {
        std::fprintf(stderr, "opened with a rate of %d and %d channels\n", info.rate, info.channels);
        std::abort();
    }

    constexpr std::size_t kSmall[] = {1, 7, 3, 250};
    constexpr std::size_t kLarge[] = {4096};
    constexpr int kMix = platform::SoundFileReader::kMixChannels;
    const Pass mix = ReadAll(bytes, kMix, kLarge);
    CheckSameSamples(mix, ReadAll(bytes, kMix, kSmall), kMix);

    // The channels, each read whole, and the mix set against them, where
    // every read reached the end.
    const int compared = info.channels <= kMaxChannelsCompared ? info.channels : 1;
    std::vector<Pass> channels;
    bool complete = !mix.failed;
    for (int c = 0; c < compared; ++c) {
        channels.push_back(c == 0 ? ReadAll(bytes, c, kSmall) : ReadAll(bytes, c, kLarge));
        complete = complete && !channels.back().failed;
    }
    if (complete) {
        for (int c = 0; c < compared; ++c)
            if (channels[c].samples.size() != mix.samples.size()) {
                std::fprintf(stderr, "%s: %zu frames, the mix %zu\n", ChannelName(c), channels[c].samples.size(),
                             mix.samples.size());
                std::abort();
            }
        if (info.channels == 1) {
            for (std::size_t i = 0; i < mix.samples.size(); ++i)
                if (std::bit_cast<std::uint32_t>(mix.samples[i]) != std::bit_cast<std::uint32_t>(channels[0].samples[i]))
                    Differ("one channel's mix against the channel", kMix, i, mix.samples[i], channels[0].samples[i]);
        } else if (compared == info.channels) {
            for (std::size_t i = 0; i < mix.samples.size(); ++i) {
                double sum = 0, magnitude = 0;
                for (const Pass &channel : channels) {
                    sum += channel.samples[i];
                    magnitude += std::abs(channel.samples[i]);
                }
                if (!std::isfinite(magnitude))
                    continue;
                const double mean = sum / info.channels;
                // The mean of floats, summed in any order.
                if (!(std::abs(mix.samples[i] - mean) <= 1e-6 * magnitude + 1e-30))
                    Differ("the mix against the channels' mean", kMix, i, mix.samples[i], mean);
            }
        }
    }

    if (info.rate >= receiver::kMinimumRate) {
        constexpr std::size_t kPieces[] = {4096};
        receiver::DtmfReceiver receiver(info.rate);
        const auto digits = fuzzcheck::Receive(receiver, info.rate, mix.samples, kPieces);
        fuzzcheck::CheckDigits(digits, static_cast<std::int64_t>(mix.samples.size()), info.rate, {},
                               "the file's mix");
    }
    return 0;
}
