#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the program's streams at the sound server: whatever is
# played, however fast, and whatever the server does, the program keeps at
# most one stream at the server while it plays and none a few seconds after
# its last tone.  Typed and clicked as a user would:
#   - a burst of clicks on the keys and the sequence button;
#   - a key held down and let go off it, which makes no click;
#   - 640 digits typed into the sequence field, played at 0 ms and at 3 ms;
#   - the same at 3 ms with the server killed and restarted while they play,
#     and with the server stopped (SIGSTOP) for a second while they play.
#
#   streams_test.sh <signal-dtmf> <pcm-reference>
#
# The streams are counted with pactl, as a mixer lists them (sink inputs of
# the program's process), several times while the clicks play and once
# STREAM_LINGER_S after the program has gone back to its event loop.
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <signal-dtmf> <pcm-reference>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"
# shellcheck source=takes.sh
source "$HERE/takes.sh"

require_tools xdotool pactl

LONG_SEQUENCE=$(for _ in $(seq 40); do printf '0123456789*#ABCD'; done)   # 640 digits
BURST_CLICKS=100
# Long enough for the last tone's stream to be closed, short of anything a
# user would call "left behind".
STREAM_LINGER_S=4
# The longest anything here may take to play out: 640 digits of a few ms,
# each perhaps waiting a server timeout.
PLAY_OUT_S=60

# Counts the program's streams every 100 ms in the background until
# stop_sampling, which sets SAMPLES (how many counts) and MOST_STREAMS.
start_sampling() {
    SAMPLE_FILE=$SESSION_DIR/streams.$RANDOM
    : >"$SAMPLE_FILE"
    (
        while true; do
            count=$(timeout 2 pactl list sink-inputs 2>/dev/null |
                grep -c "application.process.id = \"$PROGRAM_PID\"") || true
            [[ -z $count ]] || echo "$count" >>"$SAMPLE_FILE"
            sleep 0.1
        done
    ) &
    SAMPLER_PID=$!
    session_track_pid "$SAMPLER_PID"
}

stop_sampling() {
    kill "$SAMPLER_PID" 2>/dev/null || true
    wait "$SAMPLER_PID" 2>/dev/null || true
    session_untrack_pid "$SAMPLER_PID"
    SAMPLES=$(grep -c '' "$SAMPLE_FILE" || true)
    MOST_STREAMS=$(sort -n "$SAMPLE_FILE" | tail -n1)
    MOST_STREAMS=${MOST_STREAMS:-0}
}

# After the clicks of `what`: waits until the program is idle, checks the
# streams sampled meanwhile, then counts them STREAM_LINGER_S later.
check_streams() {
    local what=$1 start
    start=$(now_ms)
    wait_until_idle "$PLAY_OUT_S" || fail "$what: the program was still busy after $PLAY_OUT_S s"
    stop_sampling
    local after=$(($(now_ms) - start))
    sleep "$STREAM_LINGER_S"
    local left
    left=$(session_program_streams)
    note "$what: played out ${after} ms after the last click; at most $MOST_STREAMS stream(s)" \
         "in $SAMPLES count(s) while playing, $left stream(s) $STREAM_LINGER_S s after"
    ((SAMPLES >= 3)) || fail "$what: the streams were counted only $SAMPLES time(s) while it played"
    ((MOST_STREAMS <= 1)) ||
        fail "$what: $MOST_STREAMS streams of the program at the server at once while it played (at most 1 expected)"
    ((left == 0)) ||
        fail "$what: $left stream(s) of the program still at the server $STREAM_LINGER_S s after the last tone"
}

# Types the digits into the sequence field, quickly: 640 characters at the
# usual 20 ms a key would take 13 s.
type_sequence() {
    click_control sequence-field
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 2 "$1"
}

# The sequence button, clicked again: the pointer leaves it first, as
# xdotool's --sync waits for a motion that never comes when the pointer is
# there already.
play_sequence() {
    xdotool mousemove 0 0
    click_sequence_button
}

session_init
session_start_x
session_start_server
session_start_program "$PROGRAM"
find_window_origin

# --- A burst of clicks on the keys and the sequence button --------------------
note "burst of $BURST_CLICKS clicks"
set_sequence_text '1#'
set_duration_text 20
commands=()
keys='0123456789*#ABCD'
RANDOM=11
for ((i = 0; i < BURST_CLICKS; i++)); do
    if ((RANDOM % 4 == 0)); then
        read -r x y < <(control_xy sequence)
    else
        read -r x y < <(control_xy "${keys:RANDOM % 16:1}")
    fi
    commands+=(mousemove $((ORIGIN_X + x)) $((ORIGIN_Y + y)) mousedown 1 mouseup 1 sleep 0.01)
done
start_sampling
xdotool "${commands[@]}"
check_streams "burst of clicks"

# --- A key held down and let go off it: no click ------------------------------
# The stream made ready while the key was down plays nothing and goes.
note "a key held down and let go off it"
read -r x y < <(control_xy 5)
start_sampling
xdotool mousemove --sync $((ORIGIN_X + x)) $((ORIGIN_Y + y)) mousedown 1 sleep 0.6 \
    mousemove --sync 0 0 mouseup 1
check_streams "a key held down and let go off it"
((MOST_STREAMS == 1)) || fail "a key held down and let go off it: no stream was made ready while it was down"

# --- Long sequences of tiny digits ----------------------------------------------
type_sequence "$LONG_SEQUENCE"
for duration in 0 3; do
    note "640 digits at $duration ms"
    set_duration_text "$duration"
    start_sampling
    play_sequence
    check_streams "640 digits at $duration ms"
done

# --- The server killed while they play, and started again ----------------------
note "server killed during 640 digits at 3 ms"
start_sampling
play_sequence
sleep 0.7
stop_sampling
session_kill_server
session_start_server
start_sampling
check_streams "server killed and restarted during 640 digits at 3 ms"

# --- The server stopped for a second while they play ---------------------------
note "server stopped during 640 digits at 3 ms"
start_sampling
play_sequence
sleep 0.7
stop_sampling
session_signal_server STOP
sleep 1
session_signal_server CONT
start_sampling
check_streams "server stopped for 1 s during 640 digits at 3 ms"

kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program is no longer running"
note "all checks passed"
