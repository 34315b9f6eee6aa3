// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Reading sound files of any format libsndfile reads (WAV, FLAC, AIFF, AU,
// CAF, ..., A-law and µ-law included), from a path, from standard input or
// from bytes in memory, one channel or the mix of all of them.
#pragma once

#include "platform/sound_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

struct SoundFileInfo {
    int rate = 0;
    int channels = 0;
    // The frames the header announces; -1 when unknown (a pipe).
    std::int64_t frames = -1;
};

class SoundFileReader {
public:
    // Opens `path`, or standard input for "-".  Throws SoundFileError, its
    // text naming the file and saying why, for a file that cannot be read
    // or is not sound.
    explicit SoundFileReader(const std::string &path);
    // Reads a whole file held in memory (`bytes` must outlive the reader).
    explicit SoundFileReader(std::span<const std::uint8_t> bytes);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader &) = delete;
    SoundFileReader &operator=(const SoundFileReader &) = delete;

    const SoundFileInfo &info() const { return info_; }

    // Reads up to out.size() frames of channel `channel` (0 is the first),
    // or with kMixChannels the mean of all channels, as floats where a
    // 16-bit sample of 32,767 reads 32767/32768.  Returns the frames read;
    // 0 at the end.  Throws SoundFileError for a read that fails midway.
    static constexpr int kMixChannels = -1;
    std::size_t read(std::span<float> out, int channel = kMixChannels);

private:
    struct Source;
    std::unique_ptr<Source> source_;
    SoundFileInfo info_;
    std::string name_;
    std::unique_ptr<float[]> frames_;
    std::size_t framesCapacity_ = 0;
};

} // namespace platform
