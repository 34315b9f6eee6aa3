#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# What a desktop hears of the program, on each sound server the end-to-end
# tests start, recorded as they record (no recorder sets the server's
# latency): the default sequence at 80 and at 200 ms (the number of tones,
# their lengths and the digits multimon-ng decodes), and the program's
# streams at the server after 640 digits at 0 and at 3 ms (once it is idle
# again, and 4 s later).  Prints one block per server; judges nothing.
#
#   bench/desktop-figures.sh <signal-dtmf> [pulseaudio|pipewire]...
#
# Without a server named, runs on both.  E2E_KEEP=1 keeps the recordings.
set -euo pipefail

[[ $# -ge 1 ]] || { echo "usage: $0 <signal-dtmf> [pulseaudio|pipewire]..." >&2; exit 2; }
PROGRAM=$(realpath "$1")
shift
servers=("$@")
((${#servers[@]})) || servers=(pulseaudio pipewire)
if [[ -z ${DESKTOP_FIGURES_SERVER:-} ]]; then
    for server in "${servers[@]}"; do
        DESKTOP_FIGURES_SERVER=$server E2E_SERVER=$server bash "$0" "$PROGRAM"
    done
    exit 0
fi

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e" && pwd)
# shellcheck source=../tests/e2e/session.sh
source "$HERE/session.sh"
# shellcheck source=../tests/e2e/takes.sh
source "$HERE/takes.sh"
require_tools xdotool pactl parec sox multimon-ng

SEQUENCE='0123456789*#ABCD'
LONG_SEQUENCE=$(for _ in $(seq 40); do printf '%s' "$SEQUENCE"; done)

start_window_session "$PROGRAM"
echo "== $SESSION_SERVER_NAME =="

for duration in 80 200; do
    set_duration_text "$duration"
    begin_take
    click_sequence_button
    # The sequence's durations and a margin: a silent take is a figure too.
    sleep "$((${#SEQUENCE} * duration + 1500))e-3"
    end_take "sequence-$duration"
    printf 'default sequence at %3d ms: %s\n' "$duration" "$(analyse summary "$TAKE")"
done

click_control sequence-field
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 2 "$LONG_SEQUENCE"
for duration in 0 3; do
    set_duration_text "$duration"
    click_sequence_button
    wait_until_idle 60 || fail "640 digits at $duration ms: still playing after 60 s"
    idle=$(session_program_streams)
    sleep 4
    printf '640 digits at %d ms: %d stream(s) of the program at the server once it is idle, %d 4 s later\n' \
        "$duration" "$idle" "$(session_program_streams)"
done
