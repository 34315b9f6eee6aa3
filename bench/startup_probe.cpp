// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Starts a program and says how long it took to show its window.
//
//   startup-probe PROGRAM [ARGUMENTS...]
//
// Prints one line once the program's first top-level window has been
// mapped and then painted:
//
//   pid=<pid> window=<id> mapped_ms=<ms> painted_ms=<ms>
//
// both counted from just before the program was started.  "Mapped" is the
// server's MapNotify for a top-level window whose _NET_WM_PID is the
// program's; "painted" is the first drawing into that window after it was
// mapped, reported by the DAMAGE extension.  The probe then leaves the X
// server alone and waits for the program to end, exiting with its status
// (128 + signal when it was killed).
//
// Run it on an X server no other program is starting windows on.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

namespace {

constexpr int kTimeoutMs = 30'000;

double NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t InternAtom(xcb_connection_t *c, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The _NET_WM_PID of a window, or 0.
pid_t WindowPid(xcb_connection_t *c, xcb_window_t window, xcb_atom_t netWmPid)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
        return 0;
    return static_cast<pid_t>(*static_cast<std::uint32_t *>(xcb_get_property_value(reply.get())));
}

int ExitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup-probe PROGRAM [ARGUMENTS...]\n");
        return 2;
    }

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup-probe: cannot connect to the X server\n");
        return 1;
    }
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "startup-probe: the X server lacks the DAMAGE extension\n");
        return 1;
    }
    Reply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr), std::free);
    const xcb_atom_t netWmPid = InternAtom(c, "_NET_WM_PID");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the selection is in force before the program starts.
    Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), std::free);

    std::fflush(stdout);
    const double start = NowMs();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("startup-probe: fork");
        return 1;
    }
    if (pid == 0) {
        close(xcb_get_file_descriptor(c));
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "startup-probe: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }

    // Every new top-level window gets a damage object at once, before it can
    // be mapped, so its first drawing is never missed.
    std::map<xcb_window_t, xcb_damage_damage_t> damages;
    xcb_window_t shown = XCB_WINDOW_NONE;
    double mappedMs = -1;
    double paintedMs = -1;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (paintedMs < 0) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c)) {
                std::fprintf(stderr, "startup-probe: lost the X server\n");
                return 1;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "startup-probe: %s ended before showing a window\n", argv[1]);
                return ExitStatus(status) ? ExitStatus(status) : 1;
            }
            if (NowMs() - start > kTimeoutMs) {
                std::fprintf(stderr, "startup-probe: no window within %d s\n", kTimeoutMs / 1000);
                kill(pid, SIGTERM);
                return 1;
            }
            poll(&fd, 1, 100);
            continue;
        }
        const double at = NowMs();
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *e = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (e->parent == root && !e->override_redirect) {
                const xcb_damage_damage_t d = xcb_generate_id(c);
                xcb_damage_create(c, d, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                damages[e->window] = d;
                xcb_flush(c);
            }
        } else if (type == XCB_MAP_NOTIFY && shown == XCB_WINDOW_NONE) {
            const auto *e = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (e->event == root && !e->override_redirect && damages.count(e->window)
                && WindowPid(c, e->window, netWmPid) == pid) {
                shown = e->window;
                mappedMs = at - start;
            }
        } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
            const auto *e = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            if (e->drawable == shown)
                paintedMs = at - start;
            // Reports come once until the damage is taken away.
            xcb_damage_subtract(c, e->damage, XCB_NONE, XCB_NONE);
            xcb_flush(c);
        }
        std::free(event);
    }

    std::printf("pid=%d window=0x%x mapped_ms=%.3f painted_ms=%.3f\n", static_cast<int>(pid), shown, mappedMs,
                paintedMs);
    std::fflush(stdout);
    xcb_disconnect(c);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ExitStatus(status);
}
