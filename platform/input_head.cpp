// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/input_head.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace platform {
namespace {

// Reads up to `count` bytes, through short reads; stops at the end, at an
// error, or at an interrupted call (the program is asked to stop).
std::vector<std::uint8_t> ReadHead(int fd, std::size_t count, bool positioned)
{
    std::vector<std::uint8_t> head(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = positioned ? ::pread(fd, head.data() + got, count - got, static_cast<off_t>(got))
                                     : ::read(fd, head.data() + got, count - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return head;
}

bool WriteAll(int fd, const std::uint8_t *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// What was read of `from` goes back in front of the rest, through a pipe
// of our own that a thread fills; returns the pipe's reading end, or -1
// (the head then lost).  `from` is the thread's to close.
int PutBack(const std::vector<std::uint8_t> &head, int from)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ::close(from);
        return -1;
    }
    std::thread([head, from, to = ends[1]] {
        // A reader that lets go early ends the copy with EPIPE, not the
        // program with SIGPIPE.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::uint8_t buffer[65536];
        bool open = WriteAll(to, head.data(), head.size());
        while (open) {
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            open = n > 0 && WriteAll(to, buffer, static_cast<std::size_t>(n));
        }
        ::close(to);
        ::close(from);
    }).detach();
    return ends[0];
}

} // namespace

InputHead PeekInput(const std::string &path, std::size_t count)
{
    InputHead head;
    struct stat status {};
    if (path != "-") {
        // A FIFO's open waits for its writer; an interrupt ends the wait.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return head;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            head.bytes = ReadHead(fd, count, true);
            ::close(fd);
        } else if (S_ISDIR(status.st_mode)) {
            ::close(fd);
        } else {
            head.bytes = ReadHead(fd, count, false);
            head.stream = PutBack(head.bytes, fd);
        }
        return head;
    }
    if (::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        head.bytes = ReadHead(STDIN_FILENO, count, false);
        ::lseek(STDIN_FILENO, at, SEEK_SET);
        return head;
    }
    head.bytes = ReadHead(STDIN_FILENO, count, false);
    const int original = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (original < 0)
        return head;
    const int reading = PutBack(head.bytes, original);
    if (reading >= 0) {
        ::dup2(reading, STDIN_FILENO);
        ::close(reading);
    }
    return head;
}

} // namespace platform
