#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of hostile input: bursts of clicks far faster than the
# program can play them, over the keypad, the sequence button, "Вывести"
# and "Стоп", once while a sequence plays and once while the tone panel's
# loop runs; then the window closed in the middle of a sequence.
#
#   hostile_input_test.sh <signal-dtmf> <pcm-reference>
#
# Clicks handled while a digit waits its turn run nested inside it, one
# inside the other, so a burst piles up deep nesting.  Afterwards:
#   - the program is alive, its window answers and it falls silent once the
#     clicks are played (no deadlock, no endless playing);
#   - every tone heard is a whole, byte-identical copy of one digit or of
#     the panel's tone as synthesised: no nested playback has touched the
#     buffer of a digit waiting to be played;
#   - every click on a key and on the sequence button played its digits
#     exactly once, and (outside the loop) every "Вывести" its one tone;
#   - closed in the middle of a sequence, the program lets it finish and
#     ends with status 0.
#
# The clicks' targets are drawn from a seeded generator: HOSTILE_SEED picks
# another draw (the seed is printed).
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
FREQUENCY=1000     # Edit2's initial text, Hz
FULL_SEQUENCE='0123456789*#ABCD'   # Edit1's initial text
# The sequence the bursts click: short, so that thirty-odd clicks on it
# play in seconds rather than minutes.
SEQUENCE='1#'
DIGITS='0123456789*#ABCD'
CLICKS=200
BURST_MS=2000
SEED=${HOSTILE_SEED:-5}
SLACK_MS=2500
QUIET_S=2          # silence that shows a burst has been played out
SETTLE_S=150       # the longest a burst may take to play out

# Fires CLICKS clicks within about BURST_MS from one xdotool run, so that
# the pace does not depend on starting a process per click.  A third of
# them go to "Стоп", which returns at once; the rest play.  Counts the
# clicks per target in CLICKED.
declare -A CLICKED
burst() {
    local pause i r target x y
    pause=$(printf '0.%03d' $((BURST_MS / CLICKS)))
    local commands=()
    CLICKED=()
    for ((i = 0; i < CLICKS; i++)); do
        r=$((RANDOM % 100))
        if ((r < 35)); then
            target=${DIGITS:RANDOM % ${#DIGITS}:1}
        elif ((r < 50)); then
            target=sequence
        elif ((r < 65)); then
            target=play
        else
            target=stop
        fi
        CLICKED[$target]=$((${CLICKED[$target]:-0} + 1))
        read -r x y < <(control_xy "$target")
        # xdotool's "click" takes about 100 ms in a chain; a press and a
        # release take none.
        commands+=(mousemove $((ORIGIN_X + x)) $((ORIGIN_Y + y)) mousedown 1 mouseup 1 sleep "$pause")
    done
    local start
    start=$(now_ms)
    xdotool "${commands[@]}"
    note "$CLICKS clicks in $(($(now_ms) - start)) ms:" \
         "$(for k in "${!CLICKED[@]}"; do printf '%s x%s ' "$k" "${CLICKED[$k]}"; done)"
}

# How many times each digit must be heard, as analyse.py's --expect-counts:
# once per click on its key, and once per click on the sequence button for
# each time it is in SEQUENCE.  `extra_sequences` counts sequence clicks
# made outside the burst.
expected_counts() {
    local extra_sequences=$1 d i j n
    local sequences=$((${CLICKED[sequence]:-0} + extra_sequences))
    for ((i = 0; i < ${#DIGITS}; i++)); do
        d=${DIGITS:i:1}
        n=${CLICKED[$d]:-0}
        for ((j = 0; j < ${#SEQUENCE}; j++)); do
            [[ ${SEQUENCE:j:1} != "$d" ]] || n=$((n + sequences))
        done
        ((n == 0)) || printf '%s=%d,' "$d" "$n"
    done
}

# Waits until the burst has been played out: QUIET_S seconds of silence,
# then the window must answer at once.
settle() {
    local what=$1 start
    start=$(now_ms)
    analyse quiet "$RECORDING" --skip "$TAKE_MARK" --seconds "$QUIET_S" --timeout "$SETTLE_S" ||
        fail "$what: still playing $SETTLE_S s after the burst"
    kill -0 "$PROGRAM_PID" 2>/dev/null || fail "$what: the program died"
    local answer
    answer=$(xwindow ping --timeout $((SLACK_MS / 1000))) ||
        fail "$what: the window does not answer once the burst is played out"
    note "$what: played out $(($(now_ms) - start)) ms after the burst;" \
         "the window answers in $answer ms"
}

check_take() {   # analyse mixed options
    analyse mixed "$TAKE" --reference "$REFERENCE" --volume "$VOLUME" --duration "$DURATION" \
        --digits "$DIGITS" --frequency "$FREQUENCY" "$@"
}

session_init
session_start_x
session_start_server
session_start_recording "$SESSION_DIR/session.raw"
session_start_program "$PROGRAM"
find_window_origin
start_watch
RANDOM=$SEED
note "seed $SEED"

set_sequence_text "$SEQUENCE"

# --- A burst while a sequence plays -------------------------------------------
# A take that is taken again draws new targets.
sequence_burst_take() {
    begin_take
    click_sequence_button
    burst
    settle "burst during a sequence"
    end_take burst-sequence
    check_take --expect-counts "$(expected_counts 1)tone=${CLICKED[play]:-0}"
}
note "burst during a sequence"
click_loop_box   # unchecked: "Вывести" plays one tone
retake_on_evidence "burst during a sequence: the tones heard are not the clicked digits and tones, whole and as synthesised" \
    sequence_burst_take

# --- A burst while the loop runs -----------------------------------------------
# Every "Вывести" plays a tone at once and the timer adds more, so only the
# digits are counted.  A last "Стоп" after the burst ends the loop.
loop_burst_take() {
    begin_take
    click_play
    wait_for_tones 1 5 || { echo "burst during the loop: the loop did not start" >&2; return 1; }
    burst
    click_stop
    settle "burst during the loop"
    end_take burst-loop
    check_take --expect-counts "$(expected_counts 0)" --min-tones $((${CLICKED[play]:-0} + 1))
}
note "burst during the loop"
click_loop_box   # checked again
retake_on_evidence "burst during the loop: the tones heard are not the clicked digits and tones, whole and as synthesised" \
    loop_burst_take

# --- Closed in the middle of a sequence ----------------------------------------
# A take that is taken again starts the program again.
closed_take() {
    if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
        session_start_program "$PROGRAM"
        find_window_origin
        start_watch
    fi
    set_sequence_text "$FULL_SEQUENCE"
    begin_take
    local start
    start=$(now_ms)
    click_sequence_button
    wait_for_tones 2 5 || { echo "closed during a sequence: the sequence did not start" >&2; return 1; }
    close_program 30
    local took=$((PROGRAM_END_MS - start))
    # A burst stacks handlers one inside the other, and the loop's turns process
    # events only when they start: while the stack unwinds, the window answers
    # only between its turns.  This is measured, not judged.
    note "the program ended ${took} ms after the click, $CLOSE_MS ms after the close request;" \
         "its window answered $WATCH_PINGS pings until then, the longest after $WATCH_LONGEST_MS ms"
    expect_clean_exit "closed during a sequence"
    local sequence_ms=$((${#FULL_SEQUENCE} * DURATION))
    ((took >= sequence_ms - 20)) ||
        fail "closed during a sequence: the program ended $took ms after the click, before its $sequence_ms ms"
    ((took <= sequence_ms + SLACK_MS)) ||
        fail "closed during a sequence: the program ended $took ms after the click, long after its $sequence_ms ms"
    sleep 0.3
    end_take closed
    analyse check "$TAKE" --expect "$FULL_SEQUENCE" \
        --reference "$REFERENCE" --volume "$VOLUME" --duration "$DURATION"
}
note "window closed during a sequence"
retake_on_evidence "closed during a sequence: the sequence did not play to its end as synthesised" closed_take

note "all checks passed"
