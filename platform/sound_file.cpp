// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/sound_file.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct FileType {
    std::string_view extension;
    int format;
};

// The containers, each holding exactly the frames it was given.
constexpr FileType kFileTypes[] = {
    {"wav", SF_FORMAT_WAV},   {"flac", SF_FORMAT_FLAC}, {"aiff", SF_FORMAT_AIFF},
    {"aif", SF_FORMAT_AIFF},  {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU},
    {"caf", SF_FORMAT_CAF},   {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64},
};

int Subtype(SampleEncoding encoding)
{
    switch (encoding) {
    case SampleEncoding::ALaw:
        return SF_FORMAT_ALAW;
    case SampleEncoding::MuLaw:
        return SF_FORMAT_ULAW;
    case SampleEncoding::Pcm16:
        break;
    }
    return SF_FORMAT_PCM_16;
}

// Whether libsndfile writes `encoding` in the container of `type`.
bool Holds(const FileType &type, SampleEncoding encoding)
{
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = type.format | Subtype(encoding);
    return sf_format_check(&info) != 0;
}

// The formats by name: each container by its first extension, and the bare
// samples.
constexpr FileType kRawType{"raw", SF_FORMAT_RAW};

// Whether `type` is the first of the extensions of its container, and so
// the name of the format.
bool IsFormatName(const FileType &type)
{
    for (const FileType &other : kFileTypes)
        if (other.format == type.format)
            return &other == &type;
    return &type == &kRawType;
}

const FileType *FindFormat(std::string_view name)
{
    if (name == kRawType.extension)
        return &kRawType;
    for (const FileType &type : kFileTypes)
        if (type.extension == name && IsFormatName(type))
            return &type;
    return nullptr;
}

constexpr std::string_view kLossyExtensions[] = {"ogg", "oga", "opus", "mp3", "mp2", "m4a",
                                                 "aac", "wma", "spx", "mpc"};

std::string Extension(std::string_view path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

const FileType *FindFileType(std::string_view path)
{
    const std::string extension = Extension(path);
    for (const FileType &type : kFileTypes)
        if (type.extension == extension)
            return &type;
    return nullptr;
}

[[noreturn]] void Fail(const std::string &path, const std::string &why)
{
    throw SoundFileError("cannot write " + SoundFileTargetName(path) + ": " + why);
}

// Hands everything to `fd`, through short writes and interrupted calls.
// False with errno set on failure.
bool WriteAll(int fd, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The file libsndfile writes, seen as a byte range with a position.
// libsndfile writes a provisional header, the samples, then seeks back to
// rewrite the header once the length is known.
class VirtualFile {
public:
    virtual ~VirtualFile() = default;
    virtual bool put(const std::uint8_t *data, std::int64_t offset, std::int64_t size) = 0;

    std::int64_t position = 0;
    std::int64_t length = 0;
    // Why the last put failed, for the message.
    std::string error;

    static SF_VIRTUAL_IO Calls()
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void *self) -> sf_count_t { return Self(self).length; };
        io.seek = [](sf_count_t offset, int whence, void *self) -> sf_count_t {
            VirtualFile &file = Self(self);
            const std::int64_t base = whence == SEEK_CUR ? file.position
                                      : whence == SEEK_END ? file.length
                                                           : 0;
            file.position = std::max<std::int64_t>(0, base + offset);
            return file.position;
        };
        // Nothing is read back from a file being written.
        io.read = [](void *, sf_count_t, void *) -> sf_count_t { return 0; };
        io.write = [](const void *data, sf_count_t size, void *self) -> sf_count_t {
            VirtualFile &file = Self(self);
            if (!file.put(static_cast<const std::uint8_t *>(data), file.position, size))
                return 0;
            file.position += size;
            file.length = std::max(file.length, file.position);
            return size;
        };
        io.tell = [](void *self) -> sf_count_t { return Self(self).position; };
        return io;
    }

private:
    static VirtualFile &Self(void *self) { return *static_cast<VirtualFile *>(self); }
};

// A seekable file: every byte goes where libsndfile puts it.
class SeekableFile final : public VirtualFile {
public:
    explicit SeekableFile(int fd) : fd_(fd) {}

    bool put(const std::uint8_t *data, std::int64_t offset, std::int64_t size) override
    {
        while (size > 0) {
            const ssize_t written = ::pwrite(fd_, data, static_cast<std::size_t>(size), offset);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                error = std::strerror(errno);
                return false;
            }
            data += written;
            offset += written;
            size -= written;
        }
        return true;
    }

private:
    int fd_;
};

// The bytes below kHeadSize are where libsndfile rewrites its header at the
// end; everything above is written once, in order.
constexpr std::int64_t kHeadSize = 64 * 1024;

// First pass of a file streamed in place: keeps the head as it ends up, and
// drops the rest.
class HeadCapture final : public VirtualFile {
public:
    std::vector<std::uint8_t> head;
    // Set when bytes above the head were written twice: such a file cannot
    // be streamed.
    bool rewritesBody = false;

    bool put(const std::uint8_t *data, std::int64_t offset, std::int64_t size) override
    {
        if (offset < kHeadSize) {
            const std::int64_t end = std::min(offset + size, kHeadSize);
            if (head.size() < static_cast<std::size_t>(end))
                head.resize(static_cast<std::size_t>(end));
            std::copy(data, data + (end - offset), head.begin() + offset);
        }
        if (offset + size > kHeadSize && std::max(offset, kHeadSize) < length)
            rewritesBody = true;
        return true;
    }
};

// Second pass: the final head from the first pass, then the body bytes as
// they come, straight to a file descriptor that cannot seek.
class StreamedFile final : public VirtualFile {
public:
    StreamedFile(int fd, const std::vector<std::uint8_t> &head) : fd_(fd), head_(head) {}

    bool put(const std::uint8_t *data, std::int64_t offset, std::int64_t size) override
    {
        const std::int64_t headSize = static_cast<std::int64_t>(head_.size());
        const std::int64_t start = std::max(offset, headSize);
        if (offset + size <= start)
            return true;
        if (!sendHead())
            return false;
        if (start != sent_) {
            error = "the format cannot be written to a pipe or a device";
            return false;
        }
        return send(data + (start - offset), offset + size - start);
    }

    bool sendHead()
    {
        if (sent_ >= static_cast<std::int64_t>(head_.size()))
            return true;
        return send(head_.data(), static_cast<std::int64_t>(head_.size()));
    }

private:
    bool send(const std::uint8_t *data, std::int64_t size)
    {
        if (!WriteAll(fd_, data, static_cast<std::size_t>(size))) {
            error = std::strerror(errno);
            return false;
        }
        sent_ += size;
        return true;
    }

    int fd_;
    const std::vector<std::uint8_t> &head_;
    std::int64_t sent_ = 0;
};

// libsndfile's handle on a virtual file, taking 16-bit frames.
class SndfileSink final : public SoundFrameSink {
public:
    SndfileSink(const std::string &path, VirtualFile &file, SF_INFO info)
        : path_(path), file_(file), io_(VirtualFile::Calls())
    {
        sndfile_ = sf_open_virtual(&io_, SFM_WRITE, &info, &file_);
        if (!sndfile_)
            fail();
        channels_ = info.channels;
    }

    ~SndfileSink() override
    {
        if (sndfile_)
            sf_close(sndfile_);
    }

    SndfileSink(const SndfileSink &) = delete;
    SndfileSink &operator=(const SndfileSink &) = delete;

    void write(std::span<const std::uint8_t> bytes) override
    {
        const std::size_t frameBytes = 2 * static_cast<std::size_t>(channels_);
        const std::size_t frames = bytes.size() / frameBytes;
        for (std::size_t done = 0; done < frames;) {
            const std::size_t part = std::min(frames - done, kChunkSamples / channels_);
            const std::uint8_t *from = bytes.data() + done * frameBytes;
            for (std::size_t i = 0; i < part * channels_; ++i)
                chunk_[i] = static_cast<std::int16_t>(from[2 * i] | from[2 * i + 1] << 8);
            put(part);
            done += part;
        }
    }

    void writeSilence(std::int64_t frames) override
    {
        std::fill(chunk_.begin(), chunk_.end(), 0);
        while (frames > 0) {
            const std::int64_t part = std::min<std::int64_t>(frames, kChunkSamples / channels_);
            put(static_cast<std::size_t>(part));
            frames -= part;
        }
    }

    // Completes the file: libsndfile writes its final header here.
    void close()
    {
        const int status = sf_close(std::exchange(sndfile_, nullptr));
        if (status != SF_ERR_NO_ERROR)
            fail(sf_error_number(status));
    }

private:
    static constexpr std::size_t kChunkSamples = 8192;

    void put(std::size_t frames)
    {
        if (sf_writef_short(sndfile_, chunk_.data(), static_cast<sf_count_t>(frames))
            != static_cast<sf_count_t>(frames))
            fail();
    }

    [[noreturn]] void fail(const char *fallback = nullptr)
    {
        Fail(path_, !file_.error.empty() ? file_.error
                    : fallback          ? fallback
                                        : sf_strerror(sndfile_));
    }

    std::string path_;
    VirtualFile &file_;
    SF_VIRTUAL_IO io_;
    SNDFILE *sndfile_ = nullptr;
    int channels_ = 0;
    std::array<std::int16_t, kChunkSamples> chunk_{};
};

void Render(const std::string &path, VirtualFile &file, const SF_INFO &info,
            const SoundRenderer &render)
{
    SndfileSink sink(path, file, info);
    render(sink);
    sink.close();
    // A failed rewrite of the header at the close is not always reported
    // by the close itself.
    if (!file.error.empty())
        Fail(path, file.error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return fd_; }
    // Closes now, so that a late write error is seen; false with errno set.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// A device, a pipe or standard output: written in place, in two passes, so
// that the stream starts with the header libsndfile writes at the end.  A
// format without a header is streamed as it is rendered, in one pass.
void WriteInPlace(const std::string &path, const SF_INFO &info, const SoundRenderer &render)
{
    HeadCapture capture;
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW) {
        Render(path, capture, info, render);
        if (capture.rewritesBody)
            Fail(path, "the format cannot be written to a pipe or a device");
    }

    const bool standardOutput = path == "-";
    FileDescriptor fd(standardOutput ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                                     : ::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0)
        Fail(path, std::strerror(errno));
    StreamedFile stream(fd.get(), capture.head);
    Render(path, stream, info, render);
    if (!stream.sendHead())
        Fail(path, stream.error);
    if (!fd.close())
        Fail(path, std::strerror(errno));
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A regular file, new or replaced: written beside it under a temporary name
// and renamed over it once complete.
void WriteAndRename(const std::string &path, const struct stat *existing, const SF_INFO &info,
                    const SoundRenderer &render)
{
    const std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        Fail(path, std::strerror(errno));
    try {
        // Like the file it replaces, or as a new file would be made.
        if (::fchmod(fd.get(), existing ? existing->st_mode & 07777 : NewFileMode()) != 0)
            Fail(path, std::strerror(errno));
        SeekableFile file(fd.get());
        Render(path, file, info, render);
        if (::fsync(fd.get()) != 0 || !fd.close())
            Fail(path, std::strerror(errno));
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            Fail(path, std::strerror(errno));
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace

bool IsSoundFileName(std::string_view path)
{
    return FindFileType(path) != nullptr;
}

std::string SoundFileExtensions(SampleEncoding encoding)
{
    std::string list;
    for (const FileType &type : kFileTypes)
        if (Holds(type, encoding))
            list += (list.empty() ? "." : ", .") + std::string(type.extension);
    return list;
}

bool IsSoundFormatName(std::string_view name)
{
    return FindFormat(name) != nullptr;
}

std::string SoundFormatNames(SampleEncoding encoding)
{
    std::string list;
    for (const FileType &type : kFileTypes)
        if (IsFormatName(type) && Holds(type, encoding))
            list += (list.empty() ? "" : ", ") + std::string(type.extension);
    if (Holds(kRawType, encoding))
        list += ", " + std::string(kRawType.extension);
    return list;
}

bool CanHoldEncoding(std::string_view path, SampleEncoding encoding, std::string_view format)
{
    const FileType *type = format.empty() ? FindFileType(path) : FindFormat(format);
    return type && Holds(*type, encoding);
}

std::string SoundFileTargetName(const std::string &path)
{
    return path == "-" ? std::string("standard output") : "'" + path + "'";
}

bool IsLossySoundFileName(std::string_view path)
{
    const std::string extension = Extension(path);
    return std::find(std::begin(kLossyExtensions), std::end(kLossyExtensions), extension)
           != std::end(kLossyExtensions);
}

void WriteSoundFile(const std::string &path, int sampleRate, int channels,
                    const SoundRenderer &render, SampleEncoding encoding, std::string_view format)
{
    const FileType *type = format.empty() ? FindFileType(path) : FindFormat(format);
    if (!type)
        Fail(path, format.empty() ? "not a sound file name" : "not a sound file format");
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = type->format | Subtype(encoding);
    // Bare samples are in the byte order of the stream a server is sent.
    if (type == &kRawType && encoding == SampleEncoding::Pcm16)
        info.format |= SF_ENDIAN_LITTLE;
    if (!sf_format_check(&info))
        Fail(path, "libsndfile cannot write this format");

    if (path == "-") {
        WriteInPlace(path, info, render);
        return;
    }
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        WriteInPlace(path, info, render);
        return;
    }
    // Through a link, the file it names is replaced, and the link stays.
    std::error_code error;
    const std::filesystem::path linked = exists && std::filesystem::is_symlink(path, error)
                                             ? std::filesystem::canonical(path, error)
                                             : std::filesystem::path();
    WriteAndRename(linked.empty() ? path : linked.string(), exists ? &status : nullptr, info,
                   render);
}

} // namespace platform
