// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Writes to standard output the bytes the program hands to the sound server
// for one call, so that the end-to-end test can compare them with what the
// sink actually played.
//
//   pcm-reference dtmf <digits> <volume> <duration_ms>
//   pcm-reference tone <frequency> <volume> <duration_ms>
//
// dtmf: for each character of <digits> up to the first one that is not a
// DTMF character, the first Round(duration * 88.2) bytes of that digit's
// buffer, concatenated.  tone: the first Round(duration * 88.2) bytes of the
// tone's buffer.  The bytes are not trimmed to whole frames; the reader does
// that, as the output does.
#include "playback/pcm_output.h"
#include "reference_stream.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace {

struct Settings {
    int volume;
    int durationMs;
};

int Emit(const std::vector<std::uint8_t> &stream)
{
    // A duration of 0 hands over nothing; fwrite must not see the null data.
    if (stream.empty())
        return 0;
    return std::fwrite(stream.data(), 1, stream.size(), stdout) == stream.size() ? 0 : 1;
}

bool ParseInt(std::string_view text, int &value)
{
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// One digit after another, as the sequence player hands them over.
int EmitDtmf(std::string_view digits, const Settings &settings)
{
    return Emit(ReferenceDtmfStream(digits, settings.volume, settings.durationMs));
}

int EmitTone(std::string_view frequencyText, const Settings &settings)
{
    int frequency = 0;
    if (!ParseInt(frequencyText, frequency) || frequency == 0) {
        std::fprintf(stderr, "pcm-reference: the frequency must be a non-zero integer\n");
        return 2;
    }
    return Emit(ReferenceToneStream(frequency, settings.volume, settings.durationMs));
}

struct Kind {
    std::string_view name;
    std::string_view usage;
    std::function<int(std::string_view, const Settings &)> emit;
};

const Kind kKinds[] = {
    {"dtmf", "dtmf <digits> <volume> <duration_ms>", EmitDtmf},
    {"tone", "tone <frequency> <volume> <duration_ms>", EmitTone},
};

int Usage()
{
    std::fprintf(stderr, "usage:\n");
    for (const Kind &kind : kKinds)
        std::fprintf(stderr, "  pcm-reference %.*s\n", static_cast<int>(kind.usage.size()), kind.usage.data());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return Usage();
    const std::string_view name = argv[1];
    const Kind *kind = nullptr;
    for (const Kind &k : kKinds)
        if (k.name == name)
            kind = &k;
    if (!kind)
        return Usage();

    Settings settings{};
    if (!ParseInt(argv[3], settings.volume) || !ParseInt(argv[4], settings.durationMs)) {
        std::fprintf(stderr, "pcm-reference: volume and duration must be integers\n");
        return 2;
    }
    if (settings.durationMs < 0 || settings.durationMs > kMaxDurationMs) {
        std::fprintf(stderr, "pcm-reference: duration must be 0..%d ms\n", kMaxDurationMs);
        return 2;
    }
    const int status = kind->emit(argv[2], settings);
    if (status == 2)
        return status;
    if (std::fflush(stdout) != 0 || status != 0) {
        std::fprintf(stderr, "pcm-reference: cannot write the bytes\n");
        return 1;
    }
    return 0;
}
