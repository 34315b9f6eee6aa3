// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "reference_stream.h"

#include "playback/pcm_output.h"
#include "playback/synthesis.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

std::vector<std::uint8_t> ReferenceDtmfStream(std::string_view digits, int volume, int durationMs,
                                              Synthesis synthesis)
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
        if (synthesis == Synthesis::Fast)
            SynthesiseDtmf(buffer, count, *tones, volume, format.nSamplesPerSec);
        else
            SynthesiseDtmfExtended(buffer, count, *tones, volume, format.nSamplesPerSec);
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + count);
    }
    return stream;
}

std::vector<std::uint8_t> ReferenceToneStream(int frequency, int volume, int durationMs,
                                              Synthesis synthesis)
{
    PcmFormat format;
    FillPcmFormat(format);
    const int count = SampleCount(durationMs);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) + 1);
    if (synthesis == Synthesis::Fast)
        SynthesiseTone(buffer, count, frequency, volume, format.nSamplesPerSec);
    else
        SynthesiseToneExtended(buffer, count, frequency, volume, format.nSamplesPerSec);
    buffer.pop_back();
    return buffer;
}

std::vector<ReferenceRow> ReadReferenceRows(const std::string &path, std::string_view kind)
{
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::string line;
    std::getline(file, line); // column names
    std::vector<ReferenceRow> rows;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        ReferenceRow row;
        std::getline(fields, row.kind, '\t');
        std::getline(fields, row.text, '\t');
        std::string volume, duration, bytes;
        std::getline(fields, volume, '\t');
        std::getline(fields, duration, '\t');
        std::getline(fields, bytes, '\t');
        std::getline(fields, row.sha256, '\t');
        std::getline(fields, row.head, '\t');
        if (row.sha256.size() != 64)
            throw std::runtime_error("malformed row in " + path + ": " + line);
        row.volume = std::stoi(volume);
        row.durationMs = std::stoi(duration);
        row.bytes = std::stoi(bytes);
        if (row.kind == kind)
            rows.push_back(std::move(row));
    }
    return rows;
}
