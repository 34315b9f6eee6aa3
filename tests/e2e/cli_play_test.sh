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
# apart, and a decoder signal at 8,000 Hz in its rhythm; --tone --repeat must play its tones in the repeat loop's rhythm;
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

# A take of one run of the program, and its check: play's arguments, "--",
# the count of tones to wait for, "--", analyse.py's arguments.
played_take() {
    local play_args=() tones analyse_args
    while [[ $1 != -- ]]; do play_args+=("$1"); shift; done
    tones=$2
    shift 3
    analyse_args=("$@")
    begin_take
    play "${play_args[@]}"
    wait_for_tones "$tones" 10 || { echo "not all $tones tone(s) heard" >&2; return 1; }
    end_take played
    analyse "${analyse_args[0]}" "$TAKE" "${analyse_args[@]:1}"
}

note "--digits: the default sequence"
retake_on_evidence "--digits: the recording does not hold 0123456789*#ABCD as synthesised" \
    played_take --digits '0123456789*#ABCD' -- 16 -- \
    check --expect '0123456789*#ABCD' --reference "$REFERENCE" --volume 60 --duration 200 --timing

note "--digits repeated, lower case, at another volume and duration"
retake_on_evidence "--digits --repeat 2: the recording does not hold *72#ABCD twice as synthesised" \
    played_take --digits '*72#abcd' --repeat 2 --volume 70 --duration 155 -- 16 -- \
    check --expect '*72#ABCD*72#ABCD' --reference "$REFERENCE" --volume 70 --duration 155 --timing

# A stream at the telephone rate, which the server resamples: decoded, and
# in its rhythm (one digit every 100 ms), with no bytes to compare.
note "--digits at 8,000 Hz mono, 60 ms on and 40 ms off, at -10 dBm0"
retake_on_evidence "--rate 8000: the recording does not hold 159D in a 100 ms rhythm" \
    played_take --digits 159D --rate 8000 --channels 1 --on 60 --off 40 --level -10 -- 4 -- \
    check --expect 159D --duration 100 --timing

note "--tone --repeat 3: the repeat loop's rhythm"
retake_on_evidence "--tone --repeat 3: the recording does not hold three tones 700 ms apart" \
    played_take --tone 1000 --repeat 3 -- 3 -- \
    tone --frequency 1000 --reference "$REFERENCE" --volume 60 --duration 200 --count 3 --period 700

# A take of an interrupted run and its check: interrupt's arguments, "--",
# analyse.py's arguments.
interrupted_take() {
    local interrupt_args=() analyse_args
    while [[ $1 != -- ]]; do interrupt_args+=("$1"); shift; done
    shift
    analyse_args=("$@")
    begin_take
    interrupt "${interrupt_args[@]}"
    end_take interrupted
    analyse "${analyse_args[0]}" "$TAKE" "${analyse_args[@]:1}"
}

note "SIGINT during the first tone of an endless repeat"
retake_on_evidence "SIGINT: the recording does not hold exactly the one whole tone" \
    interrupted_take INT 0 --tone 1000 --repeat 0 --duration 3000 -- \
    tone --frequency 1000 --reference "$REFERENCE" --volume 60 --duration 3000 --count 1

note "SIGTERM during the second digit of an endless repeat"
retake_on_evidence "SIGTERM: the recording does not hold exactly two whole digits" \
    interrupted_take TERM 1 --digits 5 --repeat 0 --duration 2000 -- \
    check --expect 55 --reference "$REFERENCE" --volume 60 --duration 2000

note "all checks passed"
