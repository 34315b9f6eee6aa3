#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the tone panel: clicks the real window under Xvfb and
# records what a private sound server's sink actually plays.
#
#   tone_test.sh <signal-dtmf> <pcm-reference>
#
# With the loop box unchecked, "Вывести" must play one tone of the field's
# frequency, made of the bytes the program computes.  With it checked, at
# the default 200 ms and at 120 ms, tones must repeat one duration plus the
# timer's interval apart, and "Стоп" must let exactly one more tone play,
# whole, and then nothing.
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <signal-dtmf> <pcm-reference>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
REFERENCE=$(realpath "$2")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"
# shellcheck source=takes.sh
source "$HERE/takes.sh"

require_tools xdotool parec pactl
[[ -x $REFERENCE ]] || fail "pcm-reference not found: $REFERENCE"

VOLUME=60          # the slider's initial position
DURATION=200       # Edit3's initial text, ms
FREQUENCY=1000     # Edit2's initial text, Hz
INTERVAL=500       # the loop timer's interval, ms
PERIOD=$((DURATION + INTERVAL))   # a loop turn: one tone, then the interval
LOOP_TONES=4       # tones heard before "Стоп" is clicked
QUIET_MS=2000      # silence required after the loop's last tone

check_tones() {   # take, then analyse.py tone options
    analyse tone "$@" --frequency "$FREQUENCY" \
        --reference "$REFERENCE" --volume "$VOLUME" --duration "$DURATION"
}

session_init
session_start_x
session_start_server
session_start_program "$PROGRAM"

find_window_origin
[[ "$ORIGIN_X,$ORIGIN_Y" == "269,119" ]] || fail "window at $ORIGIN_X,$ORIGIN_Y, expected 269,119"

session_start_recording "$SESSION_DIR/session.raw"

# --- Loop box unchecked: one click, one tone ---------------------------------
single_take() {
    begin_take
    click_play
    wait_for_tones 1 5 || { echo "no tone heard after clicking 'Вывести'" >&2; return 1; }
    # Longer than a loop turn: had the box stayed checked, a second tone
    # would be in the take by now.
    sleep $((PERIOD * 2))e-3
    end_take single
    check_tones "$TAKE" --count 1
}
note "single tone"
click_loop_box
retake_on_evidence "single tone: the recording does not hold one $FREQUENCY Hz tone as handed over \
(is the loop box still checked?)" single_take

# --- Loop box checked: tones one turn apart, "Стоп" lets one more play -------
loop_take() {   # duration
    local duration=$1 period=$(($1 + INTERVAL)) stop_mark
    begin_take
    click_play
    wait_for_tones "$LOOP_TONES" 10 || { echo "the tones did not repeat" >&2; return 1; }
    # The tone just heard has ended and the next turn is several hundred ms
    # away: the click lands in the silence, and the program handles it when
    # the next turn starts.
    stop_mark=$(session_recording_mark)
    click_stop
    # One more tone, then silence.  Should a tone be missing or too many
    # follow, the check below says which; this only waits long enough for
    # either.
    wait_for_tones $((LOOP_TONES + 1)) 5 || true
    sleep "$((QUIET_MS + 300))e-3"
    end_take "loop-$duration"
    analyse tone "$TAKE" --frequency "$FREQUENCY" \
        --reference "$REFERENCE" --volume "$VOLUME" --duration "$duration" \
        --period "$period" --stop-mark $((stop_mark - TAKE_MARK)) \
        --min-before "$LOOP_TONES" --quiet-ms "$QUIET_MS"
}
click_loop_box
for duration in "$DURATION" 120; do
    note "loop at $duration ms"
    set_duration_text "$duration"
    retake_on_evidence "loop at $duration ms: the tones, their spacing or the stop are not as expected" \
        loop_take "$duration"
done

kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program is no longer running"
note "all checks passed"
