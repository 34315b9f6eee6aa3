// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/sound_file_reader.h"

#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

struct SoundFileReader::Source {
    SNDFILE *file = nullptr;
    // Bytes in memory, read through libsndfile's virtual I/O.
    std::span<const std::uint8_t> bytes;
    // What was read from a pipe, when the bytes are those.
    std::vector<std::uint8_t> held;
    sf_count_t position = 0;
    SF_VIRTUAL_IO io{};

    ~Source()
    {
        if (file)
            sf_close(file);
    }

    static Source &Self(void *self) { return *static_cast<Source *>(self); }

    void setUpMemory()
    {
        io.get_filelen = [](void *self) -> sf_count_t {
            return static_cast<sf_count_t>(Self(self).bytes.size());
        };
        io.seek = [](sf_count_t offset, int whence, void *self) -> sf_count_t {
            Source &s = Self(self);
            const auto length = static_cast<sf_count_t>(s.bytes.size());
            sf_count_t to = offset;
            if (whence == SEEK_CUR)
                to += s.position;
            else if (whence == SEEK_END)
                to += length;
            if (to < 0 || to > length)
                return -1;
            s.position = to;
            return to;
        };
        io.read = [](void *out, sf_count_t count, void *self) -> sf_count_t {
            Source &s = Self(self);
            const auto length = static_cast<sf_count_t>(s.bytes.size());
            const sf_count_t n = std::clamp<sf_count_t>(length - s.position, 0, std::max<sf_count_t>(count, 0));
            if (n > 0)
                std::memcpy(out, s.bytes.data() + s.position, static_cast<std::size_t>(n));
            s.position += n;
            return n;
        };
        io.write = [](const void *, sf_count_t, void *) -> sf_count_t { return 0; };
        io.tell = [](void *self) -> sf_count_t { return Self(self).position; };
    }
};

namespace {

SoundFileInfo InfoOf(const SF_INFO &info)
{
    SoundFileInfo result;
    result.rate = info.samplerate;
    result.channels = info.channels;
    // A stream read from a pipe announces no length of its own.
    result.frames = info.frames >= 0 && info.frames < SF_COUNT_MAX / 2 ? info.frames : -1;
    return result;
}

} // namespace

SoundFileReader::SoundFileReader(const std::string &path)
    : source_(std::make_unique<Source>()), name_(path == "-" ? "standard input" : "'" + path + "'")
{
    SF_INFO info{};
    struct stat status {};
    if (path == "-" && (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode))) {
        // libsndfile reads only some formats from a pipe (a FLAC stream
        // loses its sync): a pipe is read to its end first and decoded from
        // memory.
        std::vector<std::uint8_t> &held = source_->held;
        std::uint8_t chunk[65536];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw SoundFileError("cannot read standard input: " + std::string(std::strerror(errno)));
            }
            held.insert(held.end(), chunk, chunk + got);
        }
        source_->bytes = held;
        source_->setUpMemory();
        source_->file = sf_open_virtual(&source_->io, SFM_READ, &info, source_.get());
    } else {
        source_->file = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE)
                                    : sf_open(path.c_str(), SFM_READ, &info);
    }
    if (!source_->file)
        throw SoundFileError("cannot read " + name_ + ": " + sf_strerror(nullptr));
    info_ = InfoOf(info);
}

SoundFileReader::SoundFileReader(std::span<const std::uint8_t> bytes)
    : source_(std::make_unique<Source>()), name_("the sound in memory")
{
    source_->bytes = bytes;
    source_->setUpMemory();
    SF_INFO info{};
    source_->file = sf_open_virtual(&source_->io, SFM_READ, &info, source_.get());
    if (!source_->file)
        throw SoundFileError("cannot read " + name_ + ": " + sf_strerror(nullptr));
    info_ = InfoOf(info);
}

SoundFileReader::~SoundFileReader() = default;

std::size_t SoundFileReader::read(std::span<float> out, int channel)
{
    const auto channels = static_cast<std::size_t>(info_.channels);
    if (channel >= info_.channels)
        throw SoundFileError(name_ + " has " + std::to_string(info_.channels) + " channel"
                             + (info_.channels == 1 ? "" : "s"));
    if (out.empty() || channels == 0)
        return 0;
    const std::size_t wanted = out.size() * channels;
    if (framesCapacity_ < wanted) {
        frames_ = std::make_unique<float[]>(wanted);
        framesCapacity_ = wanted;
    }
    const sf_count_t got =
        sf_readf_float(source_->file, frames_.get(), static_cast<sf_count_t>(out.size()));
    if (got < 0 || (got == 0 && sf_error(source_->file) != SF_ERR_NO_ERROR))
        throw SoundFileError("cannot read " + name_ + ": " + sf_strerror(source_->file));
    const auto frames = static_cast<std::size_t>(got);
    const float *in = frames_.get();
    if (channel >= 0) {
        for (std::size_t f = 0; f < frames; ++f)
            out[f] = in[f * channels + static_cast<std::size_t>(channel)];
    } else if (channels == 1) {
        std::copy(in, in + frames, out.begin());
    } else {
        // Summed in double, which no sum of floats overflows.
        const double scale = 1.0 / static_cast<double>(channels);
        for (std::size_t f = 0; f < frames; ++f) {
            double sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += in[f * channels + c];
            out[f] = static_cast<float>(sum * scale);
        }
    }
    return frames;
}

} // namespace platform
