#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of digits typed on the keypad: the real window under Xvfb
# gets key presses from xdotool while a keypad key has the focus, and a
# private PulseAudio server's sink is recorded.
#
#   typed_digits_test.sh <signal-dtmf> <pcm-reference>
#
# Each typed digit must decode as itself and sound as the bytes its key
# plays; a digit typed into the sequence field must stay silent.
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

VOLUME=60
DURATION=200

start_window_session "$PROGRAM"

# The focus starts on the first key, "1"; the typed digits are other keys'.
xdotool windowfocus --sync "$PROGRAM_WIN"
typed_take() {
    local heard=0 key
    begin_take
    for key in 5 numbersign d; do
        xdotool key --clearmodifiers "$key"
        heard=$((heard + 1))
        if ! wait_for_tones "$heard" 5; then
            echo "typing '$key': not all $heard tone(s) heard within 5 s" >&2
            return 1
        fi
        sleep 0.3
    done
    end_take typed
    analyse check "$TAKE" --expect '5#D' \
        --reference "$REFERENCE" --volume "$VOLUME" --duration "$DURATION"
}
note "typed digits on the focused key"
retake_on_evidence "typed digits: the recording does not hold 5, #, D as their keys play them" typed_take

note "a digit typed into the sequence field"
click_control sequence-field
begin_take
xdotool key --clearmodifiers 7
sleep 0.6   # a tone, had one been started, would be in the recording by now
end_take typed-into-field
analyse silent "$TAKE" || fail "a digit typed into the sequence field was played"

kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program is no longer running"
note "all checks passed"
