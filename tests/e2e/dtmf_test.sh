#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the DTMF keypad: clicks the real window under Xvfb and
# records what a private sound server's sink actually plays.
#
#   dtmf_test.sh <signal-dtmf> <pcm-reference>
#
# Keys and the sequence button (at 200 and at 80 ms) must decode as their
# digits, every tone must be heard whole, as the bytes the program computes
# (on PipeWire, which resamples: as long as them), digits must follow each
# other one duration apart, and a bad duration must raise the error box and
# stay silent.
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
[[ -x $REFERENCE ]] || fail "pcm-reference not found: $REFERENCE"

VOLUME=60          # the slider's initial position
DURATION=200       # Edit3's initial text, ms
SEQUENCE='0123456789*#ABCD'

# Waits until the take holds `count` finished tones, then a little more so
# that a late tail or an unexpected extra tone is caught too.
expect_tones() {
    local count=$1 seconds=$2 what=$3
    if ! wait_for_tones "$count" "$seconds"; then
        echo "$what: not all $count tone(s) heard within $seconds s" >&2
        return 1
    fi
    sleep 0.3
}

error_box() {
    xdotool search --onlyvisible --name '^signal-dtmf$' 2>/dev/null | head -n1 || true
}

error_box_shown() {
    [[ -n $(error_box) ]]
}

error_box_gone() {
    [[ -z $(error_box) ]]
}

session_init
session_start_x
session_start_server
session_start_program "$PROGRAM"

# --- The window sits where it should, at its size ----------------------------
find_window_origin
note "window at $ORIGIN_X,$ORIGIN_Y size $WINDOW_SIZE"
[[ "$ORIGIN_X,$ORIGIN_Y $WINDOW_SIZE" == "269,119 378x312" ]] ||
    fail "window at $ORIGIN_X,$ORIGIN_Y size $WINDOW_SIZE, expected 269,119 size 378x312"

# --- Single keys: each click plays its digit ---------------------------------
session_start_recording "$SESSION_DIR/session.raw"
keys_take() {
    local heard=0 key
    begin_take
    for key in 5 '#' D; do
        click_key "$key"
        heard=$((heard + 1))
        expect_tones "$heard" 5 "clicking key '$key'" || return 1
    done
    end_take keys
    analyse check "$TAKE" --expect '5#D' \
        --reference "$REFERENCE" --volume "$VOLUME" --duration "$DURATION"
}
note "single keys"
retake_on_evidence "single keys: the recording does not hold keys 5, #, D as played" keys_take

# --- A click held down, after a pause ----------------------------------------
# As a hand clicks: the key held down a while, and only after the program
# has closed its idle stream, so the stream is made ready while the key is
# down.  The digit plays whole from its first byte all the same.
held_key_take() {
    local xy
    xy=$(control_xy 8)
    sleep 3
    begin_take
    # shellcheck disable=SC2086 # "X Y"
    set -- $xy
    xdotool mousemove --sync $((ORIGIN_X + $1)) $((ORIGIN_Y + $2)) mousedown 1 sleep 0.3 mouseup 1
    expect_tones 1 5 "holding key '8' down, then letting it go" || return 1
    end_take held-key
    analyse check "$TAKE" --expect 8 \
        --reference "$REFERENCE" --volume "$VOLUME" --duration "$DURATION"
}
note "a held click after a pause"
retake_on_evidence "held click: the recording does not hold key 8 as played" held_key_take

# --- The sequence button plays Edit1 ------------------------------------------
sequence_take() {   # duration
    begin_take
    click_sequence_button
    expect_tones "${#SEQUENCE}" 15 "sequence button at $1 ms" || return 1
    end_take "sequence-$1"
    analyse check "$TAKE" --expect "$SEQUENCE" \
        --reference "$REFERENCE" --volume "$VOLUME" --duration "$1" --timing
}
note "sequence button"
retake_on_evidence "sequence button: the recording does not hold $SEQUENCE as played" \
    sequence_take "$DURATION"

# --- The sequence of short digits ----------------------------------------------
# 40 ms tones: shorter than the largest quantum a PipeWire graph runs at, so
# each must be heard whole however the server buffers it.
SHORT_DURATION=80
note "sequence button at $SHORT_DURATION ms"
set_duration_text "$SHORT_DURATION"
retake_on_evidence "sequence button at $SHORT_DURATION ms: the recording does not hold $SEQUENCE as played" \
    sequence_take "$SHORT_DURATION"

# --- A bad duration: error box, no sound; afterwards keys play again ---------
note "bad duration"
error_box_gone || fail "a window titled 'signal-dtmf' is open before the bad click"
set_duration_text abc
begin_take
click_key 5
retry_for 5 error_box_shown ||
    fail "no message box titled 'signal-dtmf' after clicking a key with duration 'abc'"
BOX=$(error_box)
sleep 0.4   # a tone, had one been started, would be in the recording by now
end_take bad-duration
analyse silent "$TAKE" || fail "a tone was played although the duration was 'abc'"
xdotool windowfocus --sync "$BOX" key Return
retry_for 5 error_box_gone || fail "the message box did not close on Return"
kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program exited after the message box"

set_duration_text "$DURATION"
after_error_take() {
    begin_take
    click_key 5
    expect_tones 1 5 "clicking key '5' after the message box" || return 1
    end_take after-error
    analyse check "$TAKE" --expect 5 \
        --reference "$REFERENCE" --volume "$VOLUME" --duration "$DURATION"
}
retake_on_evidence "after the message box: key 5 does not play as before" after_error_take

# --- Streams: one is kept ready for the next digit, none for long ------------
note "streams left on the server"
streams=$(session_program_streams)
((streams <= 1)) || fail "$streams streams are open on the server after the last digit (at most 1 expected)"
sleep 3.5
streams=$(session_program_streams)
((streams == 0)) || fail "$streams streams are still open 3.5 s after the last digit"

kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program is no longer running"
note "all checks passed"
