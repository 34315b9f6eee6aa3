#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the command line playing through a private sound
# server, with no display: what the server's sink plays is recorded,
# decoded by multimon-ng and compared with the bytes pcm-reference gives.
#
#   cli_play_test.sh <signal-dtmf> <pcm-reference>
#
# --digits must decode as its digits, each byte for byte, one duration
# apart; --tone --repeat must play its tones in the repeat loop's rhythm;
# SIGINT or SIGTERM during a tone of an endless repeat must let that tone
# sound whole, play nothing after it, and end the program with status 0.
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <signal-dtmf> <pcm-reference>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
REFERENCE=$(realpath "$2")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"
# shellcheck source=takes.sh
source "$HERE/takes.sh"

require_tools parec pactl sox multimon-ng
[[ -x $REFERENCE ]] || fail "pcm-reference not found: $REFERENCE"

# Plays and waits for the program, which must end with status 0 and say
# nothing.
play() {
    local status=0
    "$PROGRAM" "$@" 2>"$SESSION_DIR/stderr" || status=$?
    ((status == 0)) || fail "signal-dtmf $* ended with status $status: $(cat "$SESSION_DIR/stderr")"
    [[ ! -s $SESSION_DIR/stderr ]] || fail "signal-dtmf $* wrote to standard error: $(cat "$SESSION_DIR/stderr")"
}

# Returns as soon as the recording holds sound after byte `mark`; false when
# none comes within `seconds`.
wait_for_sound() {
    "$PYTHON" - "$RECORDING" "$1" "$2" <<'PY'
import sys, time
path, skip, timeout = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
deadline = time.monotonic() + timeout
with open(path, "rb") as recording:
    recording.seek(skip)
    while time.monotonic() < deadline:
        data = recording.read()
        if data.strip(b"\0"):
            sys.exit(0)
        time.sleep(0.01)
sys.exit(1)
PY
}

# interrupt SIGNAL TONES_BEFORE OPTIONS...: starts an endless repeat, waits
# until tone number TONES_BEFORE + 1 sounds, sends SIGNAL and expects the
# program to end with status 0 after that tone.
interrupt() {
    local signal=$1 before=$2; shift 2
    "$PROGRAM" "$@" 2>"$SESSION_DIR/stderr" &
    local pid=$!
    session_track_pid "$pid"
    if ((before > 0)); then
        wait_for_tones "$before" 20 || fail "$signal: the first $before tone(s) were not heard"
    fi
    wait_for_sound "$(session_recording_mark)" 20 || fail "$signal: tone $((before + 1)) was not heard"
    kill -"$signal" "$pid"
    local status=0
    wait "$pid" || status=$?
    session_untrack_pid "$pid"
    ((status == 0)) || fail "$signal during a tone: status $status, expected 0"
    [[ ! -s $SESSION_DIR/stderr ]] || fail "$signal: the program wrote to standard error: $(cat "$SESSION_DIR/stderr")"
    # Anything played after the tone would be in the recording by now.
    sleep 1
}

session_init
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
session_start_server
session_start_recording "$SESSION_DIR/session.raw"

note "--digits: the default sequence"
begin_take
play --digits '0123456789*#ABCD'
wait_for_tones 16 10 || fail "--digits: not all 16 digits heard"
end_take sequence
analyse check "$TAKE" --expect '0123456789*#ABCD' \
    --reference "$REFERENCE" --volume 60 --duration 200 --timing ||
    fail "--digits: the recording does not hold 0123456789*#ABCD as synthesised"

note "--digits repeated, lower case, at another volume and duration"
begin_take
play --digits '*72#abcd' --repeat 2 --volume 70 --duration 155
wait_for_tones 16 10 || fail "--digits --repeat 2: not all 16 digits heard"
end_take repeated
analyse check "$TAKE" --expect '*72#ABCD*72#ABCD' \
    --reference "$REFERENCE" --volume 70 --duration 155 --timing ||
    fail "--digits --repeat 2: the recording does not hold *72#ABCD twice as synthesised"

note "--tone --repeat 3: the repeat loop's rhythm"
begin_take
play --tone 1000 --repeat 3
wait_for_tones 3 10 || fail "--tone --repeat 3: not all 3 tones heard"
end_take tones
analyse tone "$TAKE" --frequency 1000 --reference "$REFERENCE" --volume 60 --duration 200 \
    --count 3 --period 700 ||
    fail "--tone --repeat 3: the recording does not hold three tones 700 ms apart"

note "SIGINT during the first tone of an endless repeat"
begin_take
interrupt INT 0 --tone 1000 --repeat 0 --duration 3000
end_take interrupt-first
analyse tone "$TAKE" --frequency 1000 --reference "$REFERENCE" --volume 60 --duration 3000 --count 1 ||
    fail "SIGINT: the recording does not hold exactly the one whole tone"

note "SIGTERM during the second digit of an endless repeat"
begin_take
interrupt TERM 1 --digits 5 --repeat 0 --duration 2000
end_take interrupt-second
analyse check "$TAKE" --expect 55 --reference "$REFERENCE" --volume 60 --duration 2000 ||
    fail "SIGTERM: the recording does not hold exactly two whole digits"

note "all checks passed"
