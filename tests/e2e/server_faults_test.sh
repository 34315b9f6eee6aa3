#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the sound server failing under the real program: no
# server at all, the server killed in the middle of a sequence, and the
# server hung (its process stopped) in the middle of a sequence.
#
#   server_faults_test.sh <signal-dtmf> <pcm-reference>
#
# Whatever the server does, every click must still take the durations it
# asks for and then return, the window must keep answering, and the program
# must end cleanly (status 0: no SIGPIPE, no abort) when its window is
# closed.  Each part runs a program of its own.
#
# How long a click holds the window is measured in two ways that need no
# window manager:
#   - the window is pinged (_NET_WM_PING, answered by the toolkit's event
#     loop) from its start until it is closed: the longest a ping waits is
#     the longest the window could not react;
#   - the window is closed while the clicks still play: the program ends
#     when the last click's handler returns, so the time to its end is the
#     time the clicks took.
# Only gross excesses fail, as the machine is shared and noisy.
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <signal-dtmf> <pcm-reference>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
REFERENCE=$(realpath "$2")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"
# shellcheck source=takes.sh
source "$HERE/takes.sh"

require_tools xdotool parec pactl sox multimon-ng
require_xlib
[[ -x $REFERENCE ]] || fail "pcm-reference not found: $REFERENCE"

VOLUME=60          # the slider's initial position
DURATION=200       # Edit3's initial text, ms
SEQUENCE='0123456789*#ABCD'   # Edit1's initial text
SEQUENCE_MS=$((${#SEQUENCE} * DURATION))
# How much longer than its durations anything may hold the window or take.
SLACK_MS=2500
# The longest the program waits for a server that does not answer.
SERVER_TIMEOUT_MS=1500

start_program() {
    session_start_program "$PROGRAM"
    find_window_origin
    start_watch
}

# Waits until `ms` milliseconds after `start`, watching the window.
watch_until() {
    local start=$1 ms=$2 left
    left=$((start + ms - $(now_ms)))
    ((left <= 0)) || sleep "${left}e-3"
}

# The program has ended: checks its exit, how long the clicks took from
# `start` (ms) against `durations` (ms) plus `extra` (ms) the server may
# cost, how long the window was held until it was closed, and standard
# error.
check_ending() {
    local what=$1 start=$2 durations=$3 extra=$4 max_err_lines=$5
    local took=$((PROGRAM_END_MS - start))   # from the first click to the end
    local err_lines
    err_lines=$(grep -c '' "$SESSION_DIR/program.err" || true)
    note "$what: the clicks took $took ms for $durations ms of durations; the program ended" \
         "$CLOSE_MS ms after the close request; the window answered $WATCH_PINGS pings," \
         "the longest after $WATCH_LONGEST_MS ms; $err_lines line(s) on standard error"
    sed 's/^/e2e:   stderr: /' "$SESSION_DIR/program.err"
    expect_clean_exit "$what"
    # Sleeps never end early: less than the durations means a wait was skipped.
    ((took >= durations - 20)) ||
        fail "$what: everything was over after $took ms, before its $durations ms of durations"
    ((took <= durations + extra + SLACK_MS)) ||
        fail "$what: took $took ms, more than $durations ms of durations + $extra ms + $SLACK_MS ms"
    ((WATCH_LONGEST_MS <= DURATION + extra + SLACK_MS)) ||
        fail "$what: the window did not answer for $WATCH_LONGEST_MS ms" \
             "(one digit or tone is $DURATION ms)"
    ((err_lines <= max_err_lines)) ||
        fail "$what: $err_lines lines on standard error, expected at most $max_err_lines"
}

session_init
session_start_x

# --- No sound server at all ---------------------------------------------------
# Three keys, the sequence and a single tone, clicked in one go: they are
# handled one inside the other, and take the sum of their durations.
note "no sound server"
SERVER_SOCKET=$SESSION_DIR/no-sound-server
export PULSE_SERVER=unix:$SERVER_SOCKET
start_program
click_loop_box   # unchecked: "Вывести" plays one tone
start=$(now_ms)
click_key 5
# The pointer is there already: a move would wait for a motion that never
# comes.
xdotool click 1
xdotool click 1
click_sequence_button
click_play
# Closed halfway, so that the window is pinged while the sequence plays.
watch_until "$start" $((3 * DURATION + SEQUENCE_MS / 2))
close_program 30
check_ending "no server" "$start" $((3 * DURATION + SEQUENCE_MS + DURATION)) 0 1

# --- The server killed in the middle of a sequence ----------------------------
# The sequence goes on silently through the outage, the digits after the
# server is back sound again, byte for byte, and the window, closed while the
# sequence plays, lets it finish before the program ends.
#
# A take begins and ends with the server running and no recorder.
server_killed_take() {
    session_start_recording "$SESSION_DIR/before-kill-session.raw"
    start_program
    set_duration_text "$KILL_DURATION"
    begin_take
    start=$(now_ms)
    click_sequence_button
    wait_for_tones 3 10 || fail "server killed: the sequence was not heard before the kill"
    session_kill_server
    note "server killed $(($(now_ms) - start)) ms after the click"
    session_start_server
    session_start_recording "$SESSION_DIR/after-kill-session.raw"
    # The take starts where the first digit heard ends, so that it holds
    # whole digits only (a new recorder's first bytes come in one late burst,
    # which may end in the middle of a digit).  Stalls count from the click.
    local first_digit_end
    first_digit_end=$(analyse wait "$RECORDING" --skip "$(session_recording_mark)" --tones 1 \
        --timeout 5 --print-end) || fail "server killed: no digit heard after the server's return"
    move_take_mark "$first_digit_end"
    close_program 60
    # Whatever the recording holds by now is all there is.
    sleep 0.3
    end_take after-kill
    session_stop_recording
    check_ending "server killed" "$start" $((${#SEQUENCE} * KILL_DURATION)) "$SERVER_TIMEOUT_MS" 1
    analyse check "$TAKE" --expect "$SEQUENCE" --suffix \
        --reference "$REFERENCE" --volume "$VOLUME" --duration "$KILL_DURATION"
}

note "server killed during a sequence"
KILL_DURATION=400   # long enough for several digits to follow the restart
session_start_server
retake_on_evidence "server killed: the digits after the server's return are not the sequence's last ones as played" \
    server_killed_take

# --- The server hung (stopped) in the middle of a sequence --------------------
# The first digit that asks the stopped server costs one server timeout; the
# rest of the sequence is silent without asking it again.
note "server hung during a sequence"
session_start_recording "$SESSION_DIR/hung-session.raw"
start_program
click_loop_box
begin_take
start=$(now_ms)
click_sequence_button
if ! wait_for_tones 2 10; then
    fail "server hung: the sequence was not heard before the server was stopped"
fi
session_signal_server STOP
note "server stopped $(($(now_ms) - start)) ms after the click"
click_play
# The stall the stopped server causes is over by then, and the sequence is not.
watch_until "$start" $((SEQUENCE_MS - 3 * DURATION))
close_program 60
session_signal_server CONT
check_ending "server hung" "$start" $((SEQUENCE_MS + DURATION)) "$SERVER_TIMEOUT_MS" 1

note "all checks passed"
