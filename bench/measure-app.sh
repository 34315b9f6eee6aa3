#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Measures the whole program the way a user meets it, side by side with a
# minimal Qt Widgets program: start-up to a shown window, peak memory, and
# through a private sound server the time from a click to the first sample
# at the sound server, and where the digits of a sequence and the tones of
# the repeat loop lie on their timeline.  Prints two tables per sound
# server: PulseAudio, then PipeWire (pipewire-pulse).
#
#   bench/measure-app.sh [--quick] [--check] [--repeat N] [--load]
#                        [--durations D,...] <build-dir> [pulseaudio|pipewire]...
#
# Without a server named, measures on both.
# --quick      one or two runs of each measurement, to see that it still
#              works: the timeline at 80 ms only, and 4 loop tones
# --check      exit status 1 when a goal is missed (a benchmark's figures are
#              otherwise only reported)
# --repeat N   measure the timeline N times over (default 1)
# --load       keep both cores busy with two busy loops while the clicks and
#              the timeline are measured
# --durations  the sequence durations of the timeline, ms (default
#              80,200,4000; 32 digits each, so 4000 takes over two minutes)
#
# The timeline: 32 digits at each duration D (the sequence field set to 32
# digits, the duration field to D, the sequence button clicked) and 8
# tones of the loop at 120 ms ("Вывести" with the loop box checked, then
# "Стоп"): each tone's deviation from its frame, round(k * P * 44.1) after
# the first tone's onset (P = D, or D + 500 for the loop), and the shortest
# pause between two tones.  On PulseAudio from the pipe sink's bytes, on
# PipeWire from its null sink's monitor, each onset found by correlation
# with the tone resampled to 48 kHz.
#
# The build dir must hold signal-dtmf, the benchmarks (bench/) and the
# test tools (BUILD_TESTING, for pcm-reference).  Needs what the end-to-end
# tests need: Xvfb, xdotool, PulseAudio, PipeWire, python3-numpy.  No
# recorder sets the server's latency: the sink's monitor is recorded with
# a long one.  E2E_KEEP=1 keeps the runs' files (start-up figures,
# recordings, click stamps) and says where.
set -euo pipefail

usage() {
    echo "usage: $0 [--quick] [--check] [--repeat N] [--load] [--durations D,...] <build-dir> [pulseaudio|pipewire]..." >&2
    exit 2
}

quick=0
check=()
repeat=1
load=0
durations=80,200,4000
while [[ $# -gt 0 ]]; do
    case $1 in
        --quick) quick=1 ;;
        --check) check=(--check) ;;
        --repeat) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage; repeat=$2; shift ;;
        --load) load=1 ;;
        --durations) [[ ${2:-} =~ ^[1-9][0-9]*(,[1-9][0-9]*)*$ ]] || usage; durations=$2; shift ;;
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
    options=(--repeat "$repeat" --durations "$durations")
    ((quick)) && options+=(--quick)
    ((load)) && options+=(--load)
    options+=("${check[@]}")
    status=0
    for server in "${servers[@]}"; do
        [[ $server == pulseaudio || $server == pipewire ]] || usage
        # Two sessions: PulseAudio times clicks through a null sink and
        # places tones on their timeline through its pipe sink.
        for part in figures timeline; do
            MEASURE_APP_SERVER=$server MEASURE_APP_PART=$part E2E_SERVER=$server \
                bash "$0" "${options[@]}" "$BUILD" || status=1
        done
    done
    exit "$status"
fi
# For the clicks, PulseAudio's output is a null sink, timed and rewound
# like a sound card: where a stream's first sample lands in its timeline is
# how soon the server plays it.  For the timeline, it is the pipe sink,
# whose output holds every byte played, in place.
[[ $MEASURE_APP_PART == figures ]] && export SESSION_PULSE_OUTPUT=null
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
    STARTUP_RUNS=2 CLICKS=3 HELD_CLICKS=2 LOOP_TONES=4 durations=80
else
    STARTUP_RUNS=15 CLICKS=15 HELD_CLICKS=6 LOOP_TONES=8
fi
CLICK_INTERVAL_MS=700  # well past a digit's 200 ms
# Clicks as a hand makes them, the button held down 100 ms, each after a
# pause long enough for the program to have closed its idle stream: what a
# user who listens to each digit before the next one meets.
HELD_CLICK_HOLD_MS=100
HELD_CLICK_INTERVAL_MS=3500
TIMELINE_DIGITS='0123456789*#ABCD0123456789*#ABCD'
LOOP_DURATION=120
LOOP_PERIOD=$((LOOP_DURATION + 500))

# Client-area points clicked: key "5" (41x41 at 49,83); in the baseline its
# first button.  The timeline's controls are clicked by name (takes.sh).
KEY5=(69 103)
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

# Two busy loops, one per core, until the session ends.
start_load() {
    local i
    for i in 1 2; do
        yes >/dev/null &
        session_track_pid $!
    done
    note "two busy loops keep both cores busy"
}

load_average() {
    cut -d' ' -f1-3 /proc/loadavg
}

# What a run happened beside: the load average and, under --load, the busy
# loops.
print_conditions() {
    echo
    echo "sound server: $SESSION_SERVER_NAME ($SESSION_SERVER)"
    echo "load average (1, 5, 15 min): $LOAD_AT_START at the start, $(load_average) at the end$(
        ((load)) && echo "; both cores kept busy by two busy loops")"
    echo
}

figures_part() {
    session_init
    session_start_x
    session_start_server

    # --- Start-up and memory: the two programs take turns ---------------------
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

    # --- Click to first sample ---------------------------------------------------
    session_start_program "$PROGRAM"
    find_window_origin
    session_start_recording "$SESSION_DIR/session.raw"
    ((load)) && start_load
    # The recorder keeps running: the probe asks for the same long latency.
    note "click latency: $CLICKS click(s) of key 5"
    # The probe first plays digit 1 itself, to show what the method adds.
    "$REFERENCE" dtmf 1 60 200 >"$SESSION_DIR/calibration.raw"
    # On PipeWire the probe records the monitor through the graph itself, whose
    # buffers carry the time of their cycle.
    local probe_options=(--latency-msec=200) source=$SESSION_SINK.monitor
    if [[ $SESSION_SERVER == pipewire ]]; then
        probe_options+=(--pipewire) source=$SESSION_SINK
    fi
    "$CLICK_PROBE" "${probe_options[@]}" "$source" $((ORIGIN_X + KEY5[0])) $((ORIGIN_Y + KEY5[1])) \
        "$CLICKS" "$CLICK_INTERVAL_MS" "$SESSION_DIR/clicks.raw" "$SESSION_DIR/calibration.raw" \
        >"$SESSION_DIR/clicks.txt" || fail "the click probe failed"
    note "held clicks: $HELD_CLICKS click(s) of key 5, each held" \
         "${HELD_CLICK_HOLD_MS} ms, ${HELD_CLICK_INTERVAL_MS} ms apart"
    # The last click's stream closes first.
    sleep 3
    "$CLICK_PROBE" "${probe_options[@]}" --hold-msec="$HELD_CLICK_HOLD_MS" "$source" \
        $((ORIGIN_X + KEY5[0])) $((ORIGIN_Y + KEY5[1])) "$HELD_CLICKS" "$HELD_CLICK_INTERVAL_MS" \
        "$SESSION_DIR/held-clicks.raw" >"$SESSION_DIR/held-clicks.txt" || fail "the click probe failed (held clicks)"
    local peak_after_play
    peak_after_play=$(peak_kb "$PROGRAM_PID")

    print_conditions
    "$PYTHON" "$BENCH/measure_app.py" "${check[@]}" --server "$SESSION_SERVER" \
        --format "$SESSION_RECORD_FORMAT" --reference "$REFERENCE" \
        --startup "$STARTUP" --clicks "$SESSION_DIR/clicks.txt" "$SESSION_DIR/clicks.raw" \
        --held-clicks "$SESSION_DIR/held-clicks.txt" "$SESSION_DIR/held-clicks.raw" \
        --peak-after-play "$peak_after_play"
}

# Clicks a control of the program's window from anywhere (see click).
press() {
    xdotool mousemove 0 0
    click_control "$1"
}

# The longest the machine stalled during the take just ended, in ms (0 if
# it ran smoothly): a stall holds up the server and the program together.
take_stall() {
    session_stalls_since "$TAKE_START_MS" | awk '$2 > m { m = $2 } END { print m + 0 }'
}

timeline_part() {
    start_window_session "$PROGRAM"
    ((load)) && start_load
    local takes=$SESSION_DIR/timeline.tsv run duration
    : >"$takes"
    press sequence-field
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$TIMELINE_DIGITS"
    for ((run = 1; run <= repeat; run++)); do
        for duration in ${durations//,/ }; do
            note "timeline, run $run: ${#TIMELINE_DIGITS} digits at $duration ms"
            press duration-field
            xdotool key --clearmodifiers ctrl+a
            xdotool type --delay 20 "$duration"
            begin_take
            press sequence
            # Waits for the last digit only if the machine was slow: the wait
            # polls the recording, which would take CPU from the sequence.
            sleep "$((${#TIMELINE_DIGITS} * duration))e-3"
            wait_for_tones "${#TIMELINE_DIGITS}" 20 || fail "not all ${#TIMELINE_DIGITS} digits heard at $duration ms"
            sleep 0.3   # the last digit's wait, before the next click
            end_take "run$run-digits-$duration"
            echo "$run digits $duration $(take_stall) $TAKE" >>"$takes"
        done
        note "timeline, run $run: $LOOP_TONES tones of the loop at $LOOP_DURATION ms"
        press duration-field
        xdotool key --clearmodifiers ctrl+a
        xdotool type --delay 20 "$LOOP_DURATION"
        begin_take
        # The loop box is checked in a new window.  "Стоп", clicked in the
        # silence after a tone, lets one more tone play.
        press play
        sleep "$(((LOOP_TONES - 2) * LOOP_PERIOD))e-3"
        wait_for_tones $((LOOP_TONES - 1)) 20 || fail "the loop's tones did not repeat"
        press stop
        sleep "$((LOOP_PERIOD + 500))e-3"
        wait_for_tones "$LOOP_TONES" 20 || fail "no loop tone after 'Стоп'"
        end_take "run$run-loop"
        echo "$run loop $LOOP_DURATION $(take_stall) $TAKE" >>"$takes"
        note "timeline, run $run: load average $(load_average)"
    done

    print_conditions
    "$PYTHON" "$BENCH/measure_app.py" "${check[@]}" --server "$SESSION_SERVER" \
        --format "$SESSION_RECORD_FORMAT" --reference "$REFERENCE" --timeline "$takes"
}

LOAD_AT_START=$(load_average)
"${MEASURE_APP_PART}_part"
