// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

volatile sig_atomic_t interrupted = 0;
// The handler writes a byte here, so that a wait can poll for it.
int wakeUp[2] = {-1, -1};

extern "C" void OnInterrupt(int)
{
    const int savedErrno = errno;
    interrupted = 1;
    if (wakeUp[1] >= 0) {
        // A full pipe already holds a wake-up.
        const ssize_t written = ::write(wakeUp[1], "!", 1);
        static_cast<void>(written);
    }
    errno = savedErrno;
}

} // namespace

void CatchInterrupts()
{
    if (wakeUp[0] < 0 && ::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
        wakeUp[0] = wakeUp[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted()
{
    return interrupted != 0;
}

bool WaitUnlessInterrupted(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!Interrupted()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return true;
        pollfd wait{wakeUp[0], POLLIN, 0};
        // Without the pipe, poll() still ends early on the signal (EINTR).
        ::poll(&wait, wakeUp[0] >= 0 ? 1 : 0, static_cast<int>(left.count()));
    }
    return false;
}
