// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/input_head.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Standard input is a pipe or a terminal: what was read of it goes back in
// front of the rest, through a pipe of our own.
void PutBack(const std::vector<std::uint8_t> &head)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const int original = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (original < 0 || ::dup2(ends[0], STDIN_FILENO) < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    ::close(ends[0]);
    std::thread([head, from = original, to = ends[1]] {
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
}

} // namespace

std::vector<std::uint8_t> InputHead(const std::string &path, std::size_t count)
{
    if (path != "-") {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        struct stat status {};
        // A pipe or a device by name is read by its reader alone.
        std::vector<std::uint8_t> head;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
            head = ReadHead(fd, count, true);
        ::close(fd);
        return head;
    }
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        std::vector<std::uint8_t> head = ReadHead(STDIN_FILENO, count, false);
        ::lseek(STDIN_FILENO, at, SEEK_SET);
        return head;
    }
    std::vector<std::uint8_t> head = ReadHead(STDIN_FILENO, count, false);
    PutBack(head);
    return head;
}

} // namespace platform
