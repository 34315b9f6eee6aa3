#include "reference_stream.h"

#include "playback/pcm_output.h"

std::vector<std::uint8_t> ReferenceDtmfStream(std::string_view digits, int volume, int durationMs)
{
    PcmFormat format;
    FillPcmFormat(format);
    const int count = SampleCount(durationMs);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) + 1);
    std::vector<std::uint8_t> stream;
    for (const char c : digits) {
        const auto tones = LookupDtmf(c);
        if (!tones)
            break;
        SynthesiseDtmf(buffer, count, *tones, volume, format.nSamplesPerSec);
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + count);
    }
    return stream;
}

std::vector<std::uint8_t> ReferenceToneStream(int frequency, int volume, int durationMs)
{
    PcmFormat format;
    FillPcmFormat(format);
    const int count = SampleCount(durationMs);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) + 1);
    SynthesiseTone(buffer, count, frequency, volume, format.nSamplesPerSec);
    buffer.pop_back();
    return buffer;
}
