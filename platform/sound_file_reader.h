// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Reading sound files of any format libsndfile reads (WAV, FLAC, AIFF, AU,
// CAF, ..., A-law and µ-law included), from a path, from standard input or
// from bytes in memory, one channel or the mix of all of them.
//
// A file that cannot be sought in (a pipe, a FIFO, a terminal) is read as a
// stream: its frames come out as its bytes come in, and only what is being
// decoded is held, however long the stream.  libsndfile decodes most of its
// formats that way (WAV, AU, AIFF, W64, NIST, IRCAM, PAF, PVF, AVR, MAT4,
// MAT5, MPC2K, Ogg, MP3, and FLAC read through the reader's own input); a
// stream of another one (CAF, RF64, SDS, VOC, ...) is refused.
#pragma once

#include "platform/sound_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace platform {

struct SoundFileInfo {
    int rate = 0;
    int channels = 0;
    // The frames the header announces; -1 when unknown (a stream).
    std::int64_t frames = -1;
};

class SoundFileReader {
public:
    // Opens `path`, or standard input for "-".  Throws SoundFileError, its
    // text naming the file and saying why, for a file that cannot be read
    // or is not sound, and for a stream in a format that cannot be decoded
    // as it comes.  While a stream's bytes are awaited, here and in read(),
    // `stop` is asked about ten times a second; once it says true, the
    // stream is taken to have ended there.
    explicit SoundFileReader(const std::string &path, std::function<bool()> stop = {});
    // Reads the pipe or device `fd` as a stream, as above; the reader owns
    // it from here on (and closes it, also when this throws), and `path`
    // names it in messages.
    SoundFileReader(int fd, const std::string &path, std::function<bool()> stop = {});
    // Reads a whole file held in memory (`bytes` must outlive the reader).
    explicit SoundFileReader(std::span<const std::uint8_t> bytes);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader &) = delete;
    SoundFileReader &operator=(const SoundFileReader &) = delete;

    const SoundFileInfo &info() const { return info_; }
    // Whether the sound is read as a stream, as it comes.
    bool isStream() const;

    // Reads up to out.size() frames of channel `channel` (0 is the first),
    // or with kMixChannels the mean of all channels, as floats where a
    // 16-bit sample of 32,767 reads 32767/32768.  Returns the frames read;
    // 0 at the end.  Of a stream it waits until out.size() frames have come
    // or the stream has ended, so a reader that wants frames soon after
    // they come asks for few at a time.  Throws SoundFileError for a read
    // that fails midway.
    static constexpr int kMixChannels = -1;
    std::size_t read(std::span<float> out, int channel = kMixChannels);

private:
    struct Source;
    // Opens source_->streamFd as a stream, as it comes.
    void openStream(std::function<bool()> stop);
    std::unique_ptr<Source> source_;
    SoundFileInfo info_;
    std::string name_;
    std::unique_ptr<float[]> frames_;
    std::size_t framesCapacity_ = 0;
};

} // namespace platform
