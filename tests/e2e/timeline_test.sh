#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the timeline that a sequence's digits and the repeat
# loop's tones lie on: clicks the real window under Xvfb and records what a
# private sound server's sink plays.
#
#   timeline_test.sh <signal-dtmf> <pcm-reference>
#
# Sixteen digits at 80 ms (40 ms of tone, 40 ms of silence) and four tones
# of the loop at 120 ms, one every 620 ms: every tone whole, none before its
# frame on the timeline (digit k at frame round(k * D * 44.1) after digit
# 0, loop tone k at round(k * (D + 500) * 44.1)), no two closer than the
# period, no pause shorter than D/2 - 1 ms.  That much holds however busy
# the machine is; how late the tones come is printed, not judged
# (bench/measure-app.sh measures it).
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

VOLUME=60                   # the slider's initial position
FREQUENCY=1000              # Edit2's initial text, Hz
SEQUENCE='0123456789*#ABCD'   # Edit1's initial text
SEQUENCE_DURATION=80
LOOP_DURATION=120
LOOP_TONES=4
LOOP_PERIOD=$((LOOP_DURATION + 500))

start_window_session "$PROGRAM"

sequence_take() {
    begin_take
    click_sequence_button
    # Sleeping first keeps the wait's polling from taking CPU from the digits.
    sleep "$((${#SEQUENCE} * SEQUENCE_DURATION))e-3"
    wait_for_tones "${#SEQUENCE}" 10 || { echo "not all ${#SEQUENCE} digits heard" >&2; return 1; }
    sleep 0.3
    end_take sequence
    analyse timeline "$TAKE" --reference "$REFERENCE" --volume "$VOLUME" \
        --duration "$SEQUENCE_DURATION" --digits "$SEQUENCE"
}

# "Вывести" starts the loop, and "Стоп", clicked in the silence after a tone,
# lets one more tone play.
loop_take() {
    begin_take
    click_play
    sleep "$(((LOOP_TONES - 2) * LOOP_PERIOD))e-3"
    wait_for_tones $((LOOP_TONES - 1)) 10 || { echo "the tones did not repeat" >&2; return 1; }
    click_stop
    sleep "$((LOOP_PERIOD + 500))e-3"
    wait_for_tones "$LOOP_TONES" 10 || { echo "no tone after 'Стоп'" >&2; return 1; }
    end_take loop
    analyse timeline "$TAKE" --reference "$REFERENCE" --volume "$VOLUME" \
        --duration "$LOOP_DURATION" --tone "$FREQUENCY" --min-tones "$LOOP_TONES"
}

note "sequence of ${#SEQUENCE} digits at $SEQUENCE_DURATION ms"
set_duration_text "$SEQUENCE_DURATION"
retake_on_evidence "sequence: the digits do not lie on their timeline" sequence_take

note "loop of $LOOP_TONES tones at $LOOP_DURATION ms"
set_duration_text "$LOOP_DURATION"
retake_on_evidence "loop: the tones do not lie on their timeline" loop_take

kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program is no longer running"
note "all checks passed"
