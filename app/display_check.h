// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Whether the window has a display to be shown on.  The toolkit cannot
// fail softly there: its platform plugin aborts the program when the
// display it is given cannot be opened, so the program looks first.
#pragma once

#include <string>

// A display server the window could be shown by, as the environment names it.
enum class DisplayState { NotNamed, Unreachable, Open };

// A connection to the X display that DISPLAY names, made as the toolkit's
// xcb platform will make its own: through libxcb, so that every form of the
// name, the authorisation and the server's own refusal count as they will
// there: one extra connection, a round trip to the server, before the
// toolkit's own.  It is held until the toolkit has connected: an X server whose
// last client leaves resets itself (a bare Xvfb does), and turns away whoever
// connects meanwhile.  libxcb is loaded rather than linked, so that building
// the program needs no X headers; it is usually in the process already (the
// toolkit's GUI library needs libX11, which needs it), so this costs no
// loading.  When it cannot be had, the toolkit is left to judge.
class X11Connection
{
public:
    X11Connection() = default;
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;
    ~X11Connection() { close(); }

    // Connects, the first time it is asked.
    DisplayState open();

    void close();

private:
    struct Connection;

    DisplayState connect();

    bool tried_ = false;
    DisplayState display_ = DisplayState::NotNamed;
    void *library_ = nullptr;
    Connection *connection_ = nullptr;
    void (*disconnect_)(Connection *) = nullptr;
};

// Why the toolkit will find no display to show the window on, as the start
// of the line that says so, or nothing when it will find one.  An X display
// found open stays connected in `x11` until it is closed, once the toolkit
// has connected.
std::string NoDisplay(X11Connection &x11);
