#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Writes the decoder test battery and checks every row of its manifest by
# check_battery.py: at 8,000 Hz 16-bit (the default), at 44,100 Hz, and in
# A-law and mu-law (where check_battery.py's bounds take the companding in;
# see signal_fit.py).  The noise section is cut to a few digits per step
# beside the default run, to keep the test short.  The battery written
# twice is the same bytes.
#
#   battery_test.sh <signal-dtmf>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <signal-dtmf>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=${PYTHON:-/usr/bin/python3}
export PYTHONDONTWRITEBYTECODE=1    # no __pycache__ in the source tree
WORK=$(mktemp -d "${TMPDIR:-/tmp}/signal-battery.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export PULSE_SERVER=unix:$WORK/no-sound-server

failures=0

# battery NAME BURSTS [OPTIONS...]: writes the battery into a directory that
# does not exist yet, then checks it.
battery() {
    local name=$1 bursts=$2; shift 2
    local dir=$WORK/$name status=0
    echo "----  signal-dtmf --battery $name --bursts $bursts $*"
    "$PROGRAM" --battery "$dir" --bursts "$bursts" "$@" 2>"$WORK/stderr" || status=$?
    if ((status != 0)) || [[ -s $WORK/stderr ]]; then
        echo "FAIL  signal-dtmf --battery ended with status $status: $(cat "$WORK/stderr")"
        failures=$((failures + 1))
        return
    fi
    "$PYTHON" "$HERE/check_battery.py" --bursts "$bursts" "$dir" || failures=$((failures + 1))
}

battery pcm16-8000 20
battery pcm16-44100 3 --rate 44100
battery alaw-8000 3 --encoding alaw
battery ulaw-8000 3 --encoding ulaw

echo "----  the battery written twice"
"$PROGRAM" --battery "$WORK/again" --bursts 20 2>/dev/null
if diff -r "$WORK/pcm16-8000" "$WORK/again" >/dev/null; then
    echo "ok    the same bytes, noise included"
else
    echo "FAIL  the battery written twice differs: $(diff -rq "$WORK/pcm16-8000" "$WORK/again" | head -3)"
    failures=$((failures + 1))
fi

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "every battery agrees with its manifest"
