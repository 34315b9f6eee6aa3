// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Sound files of 16-bit frames, in the lossless format the file name's
// extension names (libsndfile writes them).
//
// A file is complete or absent: it is written under a temporary name in its
// own folder and renamed over the target only once every byte is on disk,
// so a failure or an interruption leaves the target as it was.  A target
// that exists and is not a regular file (a device, a pipe) cannot be
// replaced; it is written in place, as one stream from its first byte to
// its last, which works for a pipe too.  The name "-" is standard output,
// written in place likewise; its format is named, having no extension.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// A file that cannot be written; the text names it and says why.
class SoundFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the renderer puts the file's frames, in order.
class SoundFrameSink {
public:
    virtual ~SoundFrameSink() = default;
    // Interleaved 16-bit little-endian frames; a partial last frame is
    // dropped.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    virtual void writeSilence(std::int64_t frames) = 0;
};

// Puts the frames of the whole file into the sink; called once, or twice
// for a target written in place (the first time to learn what the file's
// header will say), and must give the same frames each time.  Anything it
// throws ends the writing, leaves no file behind and is passed on.
using SoundRenderer = std::function<void(SoundFrameSink &sink)>;

// How a file stores its samples: 16-bit linear, or 8-bit A-law or µ-law
// as telephone lines carry them.  The frames handed to the sink are 16-bit
// either way; libsndfile compands them.
enum class SampleEncoding { Pcm16, ALaw, MuLaw };

// Whether the extension of `path` (any case) names a format WriteSoundFile
// writes.
bool IsSoundFileName(std::string_view path);

// The extensions IsSoundFileName accepts, for messages: ".wav, .flac, ...";
// with an encoding, those whose format can hold it.
std::string SoundFileExtensions(SampleEncoding encoding = SampleEncoding::Pcm16);

// The formats by name, for a target without an extension: the containers
// of the extensions above, by their first extension, and "raw", the bare
// samples without a header (16-bit ones little-endian).
bool IsSoundFormatName(std::string_view name);
// Their names, for messages: "wav, flac, ...", those that can hold
// `encoding`.
std::string SoundFormatNames(SampleEncoding encoding = SampleEncoding::Pcm16);

// Whether the format of `format` (a name as above), or else the one
// `path`'s extension names, can hold samples of `encoding`.
bool CanHoldEncoding(std::string_view path, SampleEncoding encoding,
                     std::string_view format = {});

// How messages name the target `path`: "standard output" for "-", the name
// in quotes otherwise.
std::string SoundFileTargetName(const std::string &path);

// Whether the extension of `path` names a lossy format, which a file of
// exact samples must not use.
bool IsLossySoundFileName(std::string_view path);

// Writes a file of `channels` channels at `sampleRate` frames per second to
// `path` from `render`, in the format named by `format` or, when that is
// empty, by the extension.  Throws SoundFileError when the file cannot be
// written.
void WriteSoundFile(const std::string &path, int sampleRate, int channels,
                    const SoundRenderer &render,
                    SampleEncoding encoding = SampleEncoding::Pcm16,
                    std::string_view format = {});

} // namespace platform
