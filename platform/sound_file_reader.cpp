// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/sound_file_reader.h"

#include <sndfile.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

// How long a wait for a stream's bytes lasts before `stop` is asked again.
constexpr int kStopPollMs = 100;
// The most of a stream's first bytes held: enough for the chunks a WAV
// file puts before its samples, and for a FLAC stream's metadata, which
// libsndfile reads twice.
constexpr std::size_t kMaxHeadBytes = 65536;
// The bytes a stream is copied in.
constexpr std::size_t kCopyBytes = 65536;

std::string ErrnoText()
{
    return std::strerror(errno);
}

// Reads what has come of `fd`, up to out.size() bytes, waiting for at
// least one; 0 at the stream's end, or once `stop` says so.
std::size_t ReadSome(int fd, std::span<std::uint8_t> out, const std::function<bool()> &stop,
                     const std::string &name)
{
    for (;;) {
        if (stop && stop())
            return 0;
        pollfd ready{fd, POLLIN, 0};
        const int events = ::poll(&ready, 1, stop ? kStopPollMs : -1);
        if (events < 0 && errno != EINTR)
            throw SoundFileError("cannot read " + name + ": " + ErrnoText());
        if (events <= 0)
            continue;
        const ssize_t got = ::read(fd, out.data(), out.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR && errno != EAGAIN)
            throw SoundFileError("cannot read " + name + ": " + ErrnoText());
    }
}

// Writes all of `bytes`; false when the reader has gone.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return true;
}

std::uint32_t Read32(const std::uint8_t *p, bool bigEndian)
{
    return bigEndian ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]
                     : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

void Write32(std::uint8_t *p, std::uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        p[bigEndian ? 3 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char (&text)[5])
{
    return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, text, 4) == 0;
}

// The formats libsndfile decodes from a pipe as they come, each checked
// here sample for sample against the same file read by name.  Of the
// others, it cannot read some at all from a pipe, and misreads CAF (no
// frames), RF64 (its frames shifted) and SDS (noise).
bool StreamsThroughPipe(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AU:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_W64:
    case SF_FORMAT_NIST:
    case SF_FORMAT_IRCAM:
    case SF_FORMAT_PAF:
    case SF_FORMAT_PVF:
    case SF_FORMAT_AVR:
    case SF_FORMAT_MAT4:
    case SF_FORMAT_MAT5:
    case SF_FORMAT_MPC2K:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
        return true;
    default:
        return false;
    }
}

// Of the formats libsndfile misreads from a pipe, those it would not even
// name there (ffmpeg's CAF, written to a pipe, it calls malformed; an SDS
// stream fills standard output with complaints), told from their first
// bytes; 0 for another.
int UnstreamableByItsStart(std::span<const std::uint8_t> head)
{
    if (StartsWith(head, 0, "caff"))
        return SF_FORMAT_CAF;
    if (StartsWith(head, 0, "RF64"))
        return SF_FORMAT_RF64;
    if (head.size() >= 4 && head[0] == 0xF0 && head[1] == 0x7E && head[3] == 0x01)
        return SF_FORMAT_SDS;
    return 0;
}

std::string FormatName(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
        return info.name;
    return "this format";
}

// A stream's bytes as they come.  The first ones are held (the head), so
// that the format can be told from them before the decoder reads them.
class StreamInput {
public:
    StreamInput(int fd, std::string name, std::function<bool()> stop)
        : fd_(fd), name_(std::move(name)), stop_(std::move(stop))
    {
    }

    std::vector<std::uint8_t> &head() { return head_; }
    // Bytes read from the stream so far, the head's included.
    std::int64_t consumed() const { return consumed_; }
    const std::string &name() const { return name_; }

    // Reads on until the head holds `size` bytes; false when the stream
    // ended first.
    bool fillHead(std::size_t size)
    {
        while (head_.size() < size) {
            const std::size_t had = head_.size();
            head_.resize(size);
            const std::size_t got = readOn(std::span(head_).subspan(had), stop_);
            head_.resize(had + got);
            if (got == 0)
                return false;
        }
        return true;
    }

    // The bytes after those read so far, as they come (ReadSome).
    std::size_t readOn(std::span<std::uint8_t> out, const std::function<bool()> &stop)
    {
        if (ended_)
            return 0;
        const std::size_t got = ReadSome(fd_, out, stop, name_);
        ended_ = got == 0;
        consumed_ += static_cast<std::int64_t>(got);
        return got;
    }

    const std::function<bool()> &stop() const { return stop_; }

private:
    int fd_;
    std::string name_;
    std::function<bool()> stop_;
    std::vector<std::uint8_t> head_;
    std::int64_t consumed_ = 0;
    bool ended_ = false;
};

// A RIFF WAVE stream whose data chunk announces no length (0), or one no
// writer that knew the length would put (sox and ffmpeg, writing to a
// pipe, announce 2 or 4 GiB less a little): its head is rewritten so that
// libsndfile reads the data to the stream's end, as it reads a WAV file
// whose writer never came back to fill in its sizes (RIFF size 8, data
// size 0).  Only a chunk after such data could be misread, as a few
// samples at the very end.  Reads on until the head holds the data chunk's
// header, or a limit is reached.
void OpenUpWavLength(StreamInput &stream)
{
    constexpr std::uint32_t kUnwrittenSize = 0x7FFFF000;
    if (!stream.fillHead(12))
        return;
    std::vector<std::uint8_t> &head = stream.head();
    const bool bigEndian = StartsWith(head, 0, "RIFX");
    if (!(StartsWith(head, 0, "RIFF") || bigEndian) || !StartsWith(head, 8, "WAVE"))
        return;
    std::size_t chunk = 12;
    while (chunk + 8 <= kMaxHeadBytes && stream.fillHead(chunk + 8)) {
        const std::uint32_t size = Read32(head.data() + chunk + 4, bigEndian);
        if (StartsWith(head, chunk, "data")) {
            if (size == 0 || size >= kUnwrittenSize) {
                Write32(head.data() + 4, 8, bigEndian);
                Write32(head.data() + chunk + 4, 0, bigEndian);
            }
            return;
        }
        chunk += 8 + std::size_t{size} + (size & 1);
    }
}

SoundFileInfo InfoOf(const SF_INFO &info, bool stream)
{
    SoundFileInfo result;
    result.rate = info.samplerate;
    result.channels = info.channels;
    result.frames = !stream && info.frames >= 0 && info.frames < SF_COUNT_MAX / 2 ? info.frames : -1;
    return result;
}

} // namespace

struct SoundFileReader::Source {
    SNDFILE *file = nullptr;
    SF_VIRTUAL_IO io{};
    sf_count_t position = 0;
    // Bytes in memory, read through libsndfile's virtual I/O.
    std::span<const std::uint8_t> bytes;

    // A stream: the descriptor it is read from (closed here when opened
    // here), and its bytes.
    int streamFd = -1;
    bool ownsStreamFd = false;
    std::unique_ptr<StreamInput> stream;
    // libsndfile reads a pipe as a stream, without seeking, where a file
    // through its virtual I/O is sought in freely (to chunks after the
    // samples, to the end).  So a stream reaches it through a pipe of its
    // own, which `feeder` fills with the head and then the rest of the
    // stream as it comes.
    int pipeRead = -1;
    std::thread feeder;
    std::atomic<bool> closing{false};
    std::mutex feedMutex;
    std::string feedError;

    ~Source()
    {
        if (file)
            sf_close(file);
        closing = true;
        // A feeder blocked on a full pipe is freed by its reader's going.
        if (pipeRead >= 0)
            ::close(pipeRead);
        if (feeder.joinable())
            feeder.join();
        if (ownsStreamFd)
            ::close(streamFd);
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

    // A stream through virtual I/O, for FLAC, whose decoder reads straight
    // on once libsndfile has gone back to the start: the head can be read
    // again, and the stream's first kMaxHeadBytes join it as they are read.
    // A read past the head returns what has come (libFLAC asks for 8 KiB
    // at a time, and takes less).  Its length is unknown.
    void setUpStreamIo()
    {
        io.get_filelen = [](void *) -> sf_count_t { return SF_COUNT_MAX; };
        io.seek = [](sf_count_t offset, int whence, void *self) -> sf_count_t {
            Source &s = Self(self);
            sf_count_t to = offset;
            if (whence == SEEK_CUR)
                to += s.position;
            else if (whence == SEEK_END)
                return -1;
            const auto held = static_cast<sf_count_t>(s.stream->head().size());
            if (to < 0 || (to > held && to != s.stream->consumed()))
                return -1;
            s.position = to;
            return to;
        };
        io.read = [](void *out, sf_count_t count, void *self) -> sf_count_t {
            Source &s = Self(self);
            std::vector<std::uint8_t> &head = s.stream->head();
            const std::span<std::uint8_t> wanted(static_cast<std::uint8_t *>(out),
                                                 static_cast<std::size_t>(std::max<sf_count_t>(count, 0)));
            const auto at = static_cast<std::size_t>(s.position);
            // What the head holds of it, then what has come of the stream
            // after that.
            std::size_t done = 0;
            if (at < head.size()) {
                done = std::min(wanted.size(), head.size() - at);
                std::memcpy(wanted.data(), head.data() + at, done);
            }
            if (done < wanted.size() && static_cast<std::int64_t>(at + done) == s.stream->consumed()) {
                const std::span<std::uint8_t> rest = wanted.subspan(done);
                const std::size_t got = s.stream->readOn(rest, s.stream->stop());
                if (at + done == head.size() && head.size() < kMaxHeadBytes)
                    head.insert(head.end(), rest.begin(),
                                rest.begin() + static_cast<std::ptrdiff_t>(std::min(got, kMaxHeadBytes - head.size())));
                done += got;
            }
            s.position += static_cast<sf_count_t>(done);
            return static_cast<sf_count_t>(done);
        };
        io.write = [](const void *, sf_count_t, void *) -> sf_count_t { return 0; };
        io.tell = [](void *self) -> sf_count_t { return Self(self).position; };
    }

    // Starts the feeder: the head, then the rest of the stream, into a pipe
    // that libsndfile reads.  Returns the pipe's reading end.
    int startFeeder()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw SoundFileError("cannot read " + stream->name() + ": " + ErrnoText());
        pipeRead = ends[0];
        feeder = std::thread([this, pipeWrite = ends[1]] { feed(pipeWrite); });
        return pipeRead;
    }

    void feed(int pipeWrite)
    {
        // A decoder that stops reading ends the copy with EPIPE, not the
        // program with SIGPIPE.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const std::function<bool()> stop = [this] {
            return closing.load() || (stream->stop() && stream->stop()());
        };
        try {
            std::vector<std::uint8_t> buffer(kCopyBytes);
            std::span<const std::uint8_t> next = stream->head();
            while (WriteAll(pipeWrite, next)) {
                const std::size_t got = stream->readOn(buffer, stop);
                if (got == 0)
                    break;
                next = std::span(buffer).first(got);
            }
        } catch (const SoundFileError &error) {
            std::lock_guard lock(feedMutex);
            feedError = error.what();
        }
        ::close(pipeWrite);
    }

    std::string takeFeedError()
    {
        std::lock_guard lock(feedMutex);
        return std::exchange(feedError, {});
    }
};

SoundFileReader::SoundFileReader(const std::string &path, std::function<bool()> stop)
    : source_(std::make_unique<Source>()), name_(path == "-" ? "standard input" : "'" + path + "'")
{
    Source &source = *source_;
    struct stat status {};
    if (path == "-") {
        source.streamFd = STDIN_FILENO;
        if (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) {
            openStream(std::move(stop));
            return;
        }
    } else if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        // A FIFO's open waits for its writer; an interrupt ends the wait.
        source.streamFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (source.streamFd < 0)
            throw SoundFileError("cannot read " + name_ + ": " + ErrnoText());
        source.ownsStreamFd = true;
        openStream(std::move(stop));
        return;
    }
    SF_INFO info{};
    source.file = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE)
                              : sf_open(path.c_str(), SFM_READ, &info);
    if (!source.file)
        throw SoundFileError("cannot read " + name_ + ": " + sf_strerror(nullptr));
    info_ = InfoOf(info, false);
}

SoundFileReader::SoundFileReader(int fd, const std::string &path, std::function<bool()> stop)
    : source_(std::make_unique<Source>()), name_("'" + path + "'")
{
    source_->streamFd = fd;
    source_->ownsStreamFd = true;
    openStream(std::move(stop));
}

void SoundFileReader::openStream(std::function<bool()> stop)
{
    Source &source = *source_;
    SF_INFO info{};
    source.stream = std::make_unique<StreamInput>(source.streamFd, name_, std::move(stop));
    OpenUpWavLength(*source.stream);
    // libsndfile tells the format from the first 12 bytes, read whole.
    source.stream->fillHead(12);
    const auto unstreamable = [&](int format) {
        return SoundFileError("cannot read " + name_ + ": " + FormatName(format)
                              + " cannot be decoded from a pipe as it comes; read it from a "
                                "file, or pipe WAV, AU, AIFF or FLAC");
    };
    if (const int format = UnstreamableByItsStart(source.stream->head()))
        throw unstreamable(format);
    if (StartsWith(source.stream->head(), 0, "fLaC")) {
        source.setUpStreamIo();
        source.file = sf_open_virtual(&source.io, SFM_READ, &info, &source);
    } else {
        source.file = sf_open_fd(source.startFeeder(), SFM_READ, &info, SF_FALSE);
        if (source.file && !StreamsThroughPipe(info.format))
            throw unstreamable(info.format);
    }
    if (!source.file) {
        const std::string feedError = source.takeFeedError();
        throw SoundFileError(feedError.empty() ? "cannot read " + name_ + ": " + sf_strerror(nullptr)
                                               : feedError);
    }
    info_ = InfoOf(info, true);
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
    info_ = InfoOf(info, false);
}

SoundFileReader::~SoundFileReader() = default;

bool SoundFileReader::isStream() const
{
    return source_->stream != nullptr;
}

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
    if (got == 0 && source_->stream) {
        // The stream's end as libsndfile saw it may have been a failure to
        // read it.
        if (std::string error = source_->takeFeedError(); !error.empty())
            throw SoundFileError(error);
    }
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
