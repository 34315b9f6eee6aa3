#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""Talks to the program's window the way a window manager does.

  xwindow.py ping WIN [--timeout S]
      sends one _NET_WM_PING and prints how long the answer took, in ms;
      exit status 1 when no answer came within S seconds.

  xwindow.py watch WIN --out FILE [--interval S]
      pings WIN over and over, one ping in flight at a time, until it is
      stopped (SIGTERM or SIGINT) or the window goes away; then writes
      "pings N longest_ms L unanswered_ms U" to FILE: how many pings were
      answered, the longest any of them waited, and how long the last one
      had been waiting unanswered when the watch ended.

  xwindow.py close WIN
      asks the window to close (WM_DELETE_WINDOW), as a window manager's
      close button does.

A toolkit answers a ping from its event loop, so the time an answer takes is
the time the window could not react to anything: a blocked window answers
late or never.  No window manager is needed: the answer goes to the root
window, where this tool listens for it.
"""

import argparse
import select
import signal
import sys
import time

from Xlib import X, display, error, protocol


class Window:
    def __init__(self, window_id):
        self.display = display.Display()
        self.root = self.display.screen().root
        self.window = self.display.create_resource_object("window", window_id)
        self.wm_protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.ping_atom = self.display.intern_atom("_NET_WM_PING")
        self.delete_atom = self.display.intern_atom("WM_DELETE_WINDOW")
        self.gone = False
        self.display.set_error_handler(self._on_error)
        # The answer to a ping goes to the root window, to whoever listens
        # there for structure changes (or redirects substructure, as a
        # window manager does).
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        self.serial = 0

    def _on_error(self, err, *_):
        if isinstance(err, (error.BadWindow, error.BadDrawable)):
            self.gone = True
        else:
            print(f"xwindow: X error {err}", file=sys.stderr)

    def _send(self, atom, stamp):
        event = protocol.event.ClientMessage(
            window=self.window, client_type=self.wm_protocols,
            data=(32, [atom, stamp, self.window.id, 0, 0]))
        self.window.send_event(event, event_mask=0)
        self.display.sync()

    def close(self):
        self._send(self.delete_atom, X.CurrentTime)
        return not self.gone

    def send_ping(self):
        """Sends a ping; returns its stamp."""
        self.serial += 1
        self._send(self.ping_atom, self.serial)
        return self.serial

    def wait_answer(self, stamp, timeout):
        """True once the answer to `stamp` arrived; False at the timeout or
        when the window went away."""
        deadline = time.monotonic() + timeout
        while not self.gone:
            while self.display.pending_events():
                event = self.display.next_event()
                if (event.type == X.ClientMessage and event.window == self.root
                        and event.client_type == self.wm_protocols):
                    fmt, data = event.data
                    if fmt == 32 and data[0] == self.ping_atom and data[1] == stamp:
                        return True
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            select.select([self.display.fileno()], [], [], min(remaining, 0.05))
            # Reading also surfaces an error about a window that went away.
            self.display.pending_events()
        return False


def ping(args):
    window = Window(args.window)
    start = time.monotonic()
    stamp = window.send_ping()
    if not window.wait_answer(stamp, args.timeout):
        print(f"no answer within {args.timeout} s", file=sys.stderr)
        return 1
    print(f"{(time.monotonic() - start) * 1000:.0f}")
    return 0


def watch(args):
    window = Window(args.window)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
    answered, longest, unanswered = 0, 0.0, 0.0
    while not stopping and not window.gone:
        start = time.monotonic()
        stamp = window.send_ping()
        while not stopping and not window.gone:
            if window.wait_answer(stamp, 0.1):
                answered += 1
                longest = max(longest, (time.monotonic() - start) * 1000)
                break
        else:
            unanswered = (time.monotonic() - start) * 1000
            break
        time.sleep(args.interval)
    with open(args.out, "w", encoding="ascii") as out:
        out.write(f"pings {answered} longest_ms {longest:.0f} unanswered_ms {unanswered:.0f}\n")
    return 0


def close(args):
    return 0 if Window(args.window).close() else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("ping")
    p.add_argument("window", type=lambda s: int(s, 0))
    p.add_argument("--timeout", type=float, default=10.0)
    p = sub.add_parser("watch")
    p.add_argument("window", type=lambda s: int(s, 0))
    p.add_argument("--out", required=True)
    p.add_argument("--interval", type=float, default=0.02)
    p = sub.add_parser("close")
    p.add_argument("window", type=lambda s: int(s, 0))
    args = parser.parse_args()
    return {"ping": ping, "watch": watch, "close": close}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
