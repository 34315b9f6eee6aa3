// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/display_check.h"

#include <QString>
#include <QStringList>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

} // namespace

DisplayState X11Connection::open()
{
    if (!tried_)
        display_ = connect();
    tried_ = true;
    return display_;
}

void X11Connection::close()
{
    // A failed connection is a static object that disconnecting ignores.
    if (connection_)
        disconnect_(connection_);
    connection_ = nullptr;
    if (library_)
        dlclose(library_);
    library_ = nullptr;
}

DisplayState X11Connection::connect()
{
    if (!IsSet("DISPLAY"))
        return DisplayState::NotNamed;
    library_ = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!library_)
        return DisplayState::Open;
    const auto xcbConnect = reinterpret_cast<Connection *(*)(const char *, int *)>(
        dlsym(library_, "xcb_connect"));
    const auto hasError = reinterpret_cast<int (*)(Connection *)>(
        dlsym(library_, "xcb_connection_has_error"));
    disconnect_ = reinterpret_cast<void (*)(Connection *)>(dlsym(library_, "xcb_disconnect"));
    if (!xcbConnect || !hasError || !disconnect_)
        return DisplayState::Open;
    connection_ = xcbConnect(nullptr, nullptr);
    return hasError(connection_) ? DisplayState::Unreachable : DisplayState::Open;
}

namespace {

// The Wayland display that WAYLAND_DISPLAY names, found as libwayland finds
// it: a socket in XDG_RUNTIME_DIR, or at the name itself when that is an
// absolute path.  Connecting tells a live compositor from a socket left by
// one that has gone; the compositor sees a client come and go.  A socket
// handed down in WAYLAND_SOCKET is taken at its word.
DisplayState WaylandDisplay()
{
    if (!IsSet("WAYLAND_DISPLAY"))
        return DisplayState::NotNamed;
    if (IsSet("WAYLAND_SOCKET"))
        return DisplayState::Open;
    std::string path = std::getenv("WAYLAND_DISPLAY");
    if (path.front() != '/') {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || *runtime != '/')
            return DisplayState::Unreachable;
        path = std::string(runtime) + '/' + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return DisplayState::Unreachable;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return DisplayState::Open;
    const bool open =
        ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(socket);
    return open ? DisplayState::Open : DisplayState::Unreachable;
}

// Why the toolkit will find no display to show the window on, as the start
// of the line that says so, or nothing when it will find one.  Without one
// it would abort.  The platforms are those QT_QPA_PLATFORM lists, or X11 and
// Wayland, each tried in turn as the toolkit tries them; a display is
// checked only when its platform's turn comes.  A platform that needs no
// display server is taken at its word.  An X display found open stays
// connected in `x11`.
} // namespace

std::string NoDisplay(X11Connection &x11)
{
    const char *named = std::getenv("QT_QPA_PLATFORM");
    const QStringList platforms = named && *named
                                      ? QString::fromLocal8Bit(named).split(u';')
                                      : QStringList{QStringLiteral("xcb"), QStringLiteral("wayland")};
    std::string unreachable;
    for (const QString &platform : platforms) {
        DisplayState display;
        const char *what;
        const char *variable;
        if (platform.startsWith(u"xcb")) {
            display = x11.open();
            what = "the display";
            variable = "DISPLAY";
        } else if (platform.startsWith(u"wayland")) {
            display = WaylandDisplay();
            what = "the Wayland display";
            variable = "WAYLAND_DISPLAY";
        } else {
            return {};
        }
        if (display == DisplayState::Open)
            return {};
        if (display == DisplayState::NotNamed)
            continue;
        const std::string name = std::string(what) + " '" + std::getenv(variable) + "'";
        if (unreachable.find(name) == std::string::npos)
            unreachable += (unreachable.empty() ? "cannot open " : " or ") + name;
    }
    return unreachable.empty() ? "no display to open the window on" : unreachable;
}

