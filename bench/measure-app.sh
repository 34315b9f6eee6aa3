#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Measures the whole program the way a user meets it, side by side with a
# minimal Qt Widgets program: start-up to a shown window, peak memory, and
# through a private sound server the timing of what is heard: the spacing
# of a sequence's digits and of the tone loop's tones, and the time from a
# click to the first sample at the sound server.  Prints one table per
# sound server: PulseAudio, then PipeWire (pipewire-pulse).
#
#   bench/measure-app.sh [--quick] [--check] <build-dir> [pulseaudio|pipewire]...
#
# Without a server named, measures on both.
# --quick   one or two runs of each measurement, to see that it still works
# --check   exit status 1 when a goal is missed (a benchmark's figures are
#           otherwise only reported)
#
# The build dir must hold signal-dtmf, the benchmarks (bench/) and the
# test tools (BUILD_TESTING, for pcm-reference).  Needs what the end-to-end
# tests need: Xvfb, xdotool, PulseAudio, PipeWire, python3-numpy.  No
# recorder sets the server's latency: the sink's monitor is recorded with
# a long one.  E2E_KEEP=1 keeps
# the runs' files (start-up figures, recordings, click stamps) and says
# where.
set -euo pipefail

usage() {
    echo "usage: $0 [--quick] [--check] <build-dir> [pulseaudio|pipewire]..." >&2
    exit 2
}

quick=0
check=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --quick) quick=1 ;;
        --check) check=(--check) ;;
        -*) usage ;;
        *) break ;;
    esac
    shift
done
[[ $# -ge 1 ]] || usage
BUILD=$(realpath "$1")
shift
if [[ -z ${MEASURE_APP_SERVER:-} ]]; then
    servers=("$@")
    ((${#servers[@]})) || servers=(pulseaudio pipewire)
    options=()
    ((quick)) && options+=(--quick)
    options+=("${check[@]}")
    status=0
    for server in "${servers[@]}"; do
        [[ $server == pulseaudio || $server == pipewire ]] || usage
        MEASURE_APP_SERVER=$server E2E_SERVER=$server bash "$0" "${options[@]}" "$BUILD" || status=1
    done
    exit "$status"
fi
# PulseAudio's output is a null sink, timed and rewound like a sound card:
# where a stream's first sample lands in its timeline is how soon the
# server plays it.
export SESSION_PULSE_OUTPUT=null
BENCH=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# takes.sh finds analyse.py through HERE.
HERE=$BENCH/../tests/e2e
# shellcheck source=../tests/e2e/session.sh
source "$HERE/session.sh"
# shellcheck source=../tests/e2e/takes.sh
source "$HERE/takes.sh"

PROGRAM=$BUILD/signal-dtmf
BASELINE=$BUILD/bench/baseline-window
STARTUP_PROBE=$BUILD/bench/startup-probe
CLICK_PROBE=$BUILD/bench/click-latency
REFERENCE=$BUILD/tests/e2e/pcm-reference
for exe in "$PROGRAM" "$BASELINE" "$STARTUP_PROBE" "$CLICK_PROBE" "$REFERENCE"; do
    [[ -x $exe ]] || fail "not built: $exe (build all targets of $BUILD)"
done
require_tools Xvfb xdotool parec pactl

if ((quick)); then
    STARTUP_RUNS=2 SEQUENCES=1 LOOP_TONES=3 CLICKS=3
else
    STARTUP_RUNS=15 SEQUENCES=3 LOOP_TONES=10 CLICKS=15
fi
SEQUENCE_SECONDS=4     # sixteen digits of 200 ms, their synthesis, a margin
LOOP_PERIOD_MS=700     # a 200 ms tone and the loop's 500 ms wait
CLICK_INTERVAL_MS=700  # well past a digit's 200 ms

# Client-area points clicked: key "5" (41x41 at 49,83), the sequence button
# (42x23 at 135,10), "Вывести" and "Стоп" of the tone panel at 192,0 (75x25
# at 16,144 and 96,144); in the baseline its first button.
KEY5=(69 103)
SEQUENCE_BUTTON=(156 21)
PLAY_BUTTON=(245 156)
STOP_BUTTON=(325 156)
BASELINE_BUTTON=(48 43)

# click_at, from anywhere: moving the pointer with --sync onto the point
# where it already is (where the last click was) waits for a motion that
# never comes.
click() {
    xdotool mousemove 0 0
    click_at "$@"
}

peak_kb() {
    awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"
}

# One start of `name`: start-up times, peak memory when shown and after a
# click, appended to $STARTUP as "name mapped_ms painted_ms shown_kb
# clicked_kb".
measure_startup() {
    local name=$1 exe=$2 x=$3 y=$4 out line=
    # Read through a pipe: polling for the probe's line would take CPU from
    # the start-up being timed.
    exec {out}< <(exec "$STARTUP_PROBE" "$exe" 2>"$SESSION_DIR/program.log")
    local probe=$!
    session_track_pid "$probe"
    while [[ $line != pid=* ]]; do
        read -r -t 30 -u "$out" line || fail "$name: no window shown (see $SESSION_DIR/program.log)"
    done
    local pid window mapped painted
    read -r pid window mapped painted <<<"$(sed -E 's/[a-z_]+=//g' <<<"$line")"
    session_track_pid "$pid"
    sleep 0.5
    local shown
    shown=$(peak_kb "$pid")
    PROGRAM_WIN=$((window))
    find_window_origin
    click "$x" "$y"
    sleep 0.6
    echo "$name $mapped $painted $shown $(peak_kb "$pid")" >>"$STARTUP"
    kill "$pid"
    exec {out}<&-
    wait "$probe" || true
    session_untrack_pid "$pid"
    session_untrack_pid "$probe"
}

LOAD_AT_START=$(cut -d' ' -f1-3 /proc/loadavg)
session_init
session_start_x
session_start_server

# --- Start-up and memory: the two programs take turns -------------------------
STARTUP=$SESSION_DIR/startup.tsv
note "start-up and memory: $STARTUP_RUNS run(s) of each, after one discarded"
# Each goes first every other round, so neither gains from its place.
for ((run = 0; run <= STARTUP_RUNS; run++)); do
    if ((run % 2 == 0)); then
        measure_startup baseline "$BASELINE" "${BASELINE_BUTTON[@]}"
        measure_startup signal-dtmf "$PROGRAM" "${KEY5[@]}"
    else
        measure_startup signal-dtmf "$PROGRAM" "${KEY5[@]}"
        measure_startup baseline "$BASELINE" "${BASELINE_BUTTON[@]}"
    fi
    # The first round warms the caches (files, fonts) for both.
    ((run > 0)) || : >"$STARTUP"
done

# --- Timing of what the sound server plays -----------------------------------
session_start_program "$PROGRAM"
find_window_origin
session_start_recording "$SESSION_DIR/session.raw"

note "sequence: $SEQUENCES run(s) of the default sequence"
SEQUENCE_TAKES=()
for ((run = 1; run <= SEQUENCES; run++)); do
    begin_take
    click "${SEQUENCE_BUTTON[@]}"
    sleep "$SEQUENCE_SECONDS"
    # Waits for the last digit only if the machine was slow: the wait polls
    # the recording, which would take CPU from the sequence.
    wait_for_tones 16 10 || fail "sequence: not all sixteen digits heard"
    sleep 0.3   # the last digit's wait, before the next click
    end_take "sequence-$run"
    SEQUENCE_TAKES+=("$TAKE")
done

note "tone loop: $LOOP_TONES tone(s) or more"
begin_take
click "${PLAY_BUTTON[@]}"
# "Стоп" lets one more tone play, so this asks for one fewer.
sleep "$(((LOOP_TONES - 1) * LOOP_PERIOD_MS - LOOP_PERIOD_MS / 2))e-3"
click "${STOP_BUTTON[@]}"
sleep "$((2 * LOOP_PERIOD_MS))e-3"
end_take loop

# The recorder keeps running: the probe asks for the same long latency.
note "click latency: $CLICKS click(s) of key 5"
# The probe first plays digit 1 itself, to show what the method adds.
"$REFERENCE" dtmf 1 60 200 >"$SESSION_DIR/calibration.raw"
probe_options=(--latency-msec=200)
[[ $SESSION_RECORD_FORMAT == s16le-44100 ]] || probe_options+=(--float)
"$CLICK_PROBE" "${probe_options[@]}" "$SESSION_SINK.monitor" $((ORIGIN_X + KEY5[0])) $((ORIGIN_Y + KEY5[1])) \
    "$CLICKS" "$CLICK_INTERVAL_MS" "$SESSION_DIR/clicks.raw" "$SESSION_DIR/calibration.raw" \
    >"$SESSION_DIR/clicks.txt" || fail "the click probe failed"
PEAK_AFTER_PLAY=$(peak_kb "$PROGRAM_PID")

echo
echo "sound server: $SESSION_SERVER_NAME ($SESSION_SERVER)"
echo "load average (1, 5, 15 min): $LOAD_AT_START at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo
"$PYTHON" "$BENCH/measure_app.py" "${check[@]}" --server "$SESSION_SERVER" \
    --format "$SESSION_RECORD_FORMAT" --reference "$REFERENCE" \
    --startup "$STARTUP" --sequence "${SEQUENCE_TAKES[@]}" --loop "$TAKE" \
    --clicks "$SESSION_DIR/clicks.txt" "$SESSION_DIR/clicks.raw" \
    --peak-after-play "$PEAK_AFTER_PLAY"
