#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of what the command line refuses or fails at, with no
# display: each row's exit status (2 a refused argument, 1 a failure while
# running), exactly one line on standard error starting "signal-dtmf: " and
# saying why, and nothing written: the folder the program runs in stays as
# it was, an existing target keeps its bytes.  Then the window, refused
# where there is no display or the one named cannot be reached.  Last, a
# program whose sound module is missing, which can then do nothing from the
# command line.
#
#   cli_refusals_test.sh <signal-dtmf>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <signal-dtmf>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"

session_init
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# No sound server: a row that got as far as playing would fail differently.
export PULSE_SERVER=unix:$SESSION_DIR/no-sound-server
OUT=$SESSION_DIR/files
mkdir "$OUT"
cd "$OUT"
printf 'an earlier file\n' >keep.wav
cp keep.wav "$SESSION_DIR/keep.wav.before"
# A name with a sound file's extension for a full device.
ln -s /dev/full full.wav

listing() {
    find "$OUT" -printf '%P %y %s\n' | sort
}
BEFORE=$(listing)

# [DISPLAY=...] [WAYLAND_DISPLAY=...] expect STATUS 'WHAT THE LINE SAYS' OPTIONS...
expect() {
    local want=$1 says=$2; shift 2
    local status=0
    "$PROGRAM" "$@" >"$SESSION_DIR/stdout" 2>"$SESSION_DIR/stderr" || status=$?
    local shown="${DISPLAY:+DISPLAY=$DISPLAY }${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY }"
    local what="${shown}signal-dtmf $*"
    ((status == want)) || fail "$what: status $status, expected $want ($(cat "$SESSION_DIR/stderr"))"
    [[ ! -s $SESSION_DIR/stdout ]] || fail "$what: wrote to standard output"
    local lines line
    lines=$(wc -l <"$SESSION_DIR/stderr")
    line=$(cat "$SESSION_DIR/stderr")
    ((lines == 1)) || fail "$what: $lines lines on standard error, expected one: $line"
    [[ $line == "signal-dtmf: "* ]] || fail "$what: the line does not start with 'signal-dtmf: ': $line"
    [[ $line == *"$says"* ]] || fail "$what: the line does not say '$says': $line"
    [[ $(listing) == "$BEFORE" ]] || fail "$what: the folder changed: $(listing)"
    cmp -s keep.wav "$SESSION_DIR/keep.wav.before" || fail "$what: keep.wav was changed"
    printf '  %d  %-58s %s\n' "$status" "$shown${*:-(no arguments)}" "$line"
}

note "refused arguments: status 2"
expect 2 "'x' at position 3 is not a DTMF digit" --digits 12x4 --output keep.wav
expect 2 "'12a' is not a valid integer value" --digits 123 --duration 12a --output keep.wav
expect 2 "out of range 0 to 11337 ms" --digits 123 --duration 11338 --output keep.wav
expect 2 "out of range 0 to 70" --tone 1000 --volume 71 --output keep.wav
expect 2 "Floating point division by zero" --tone 0 --output keep.wav
expect 2 "unknown sound file type" --digits 1 --output keep.xyz
expect 2 "lossy" --digits 1 --output keep.ogg
expect 2 "unknown sound file type" --digits 1 --output /dev/full
expect 2 "until interrupted" --tone 1000 --repeat 0 --output keep.wav
expect 2 "Unknown option" --digits 1 --speed 2
expect 2 "out of range -60 to 3.14 dBm0" --digits 1 --level 3.15 --output keep.wav
expect 2 "together pass full scale" --digits 1 --level -10 --twist 14 --output keep.wav
expect 2 "give the level in dBm0 with --level" --digits 1 --volume 30 --noise -40 --output keep.wav
expect 2 "cannot hold it" --digits 1 --encoding ulaw --output keep.flac
expect 2 "whose sections set their own" --battery new-battery --output keep.wav
expect 2 "out of range 8000 to 96000 Hz" --battery new-battery --rate 7999

note "failures while running: status 1"
expect 1 "No such file or directory" --digits 1 --output no-such-folder/out.wav
expect 1 "No space left on device" --digits 1 --output full.wav
expect 1 "cannot make the folder 'keep.wav/battery'" --battery keep.wav/battery
expect 1 "no sound output" --digits 1
expect 1 "--help" # no arguments, no display

note "the window where the display named cannot be reached: status 1"
# An X display nobody serves, as a stale ssh forwarding leaves one: the first
# number from 97 on with no X socket, in the file system or abstract.
for ((free = 97; ; ++free)); do
    grep -q "/tmp/\.X11-unix/X$free\$" /proc/net/unix || [[ -e /tmp/.X11-unix/X$free ]] || break
done
HELP="to play or write tones without one, use the options in 'signal-dtmf --help'"
DISPLAY=:$free expect 1 "cannot open the display ':$free'; $HELP"
# A Wayland socket that is not there.
XDG_RUNTIME_DIR=$SESSION_DIR WAYLAND_DISPLAY=wayland-gone \
    expect 1 "cannot open the Wayland display 'wayland-gone'; $HELP"

# A copy of the program whose sound module is nowhere to be found.
mkdir "$SESSION_DIR/bin"
cp "$PROGRAM" "$SESSION_DIR/bin/"
PROGRAM=$SESSION_DIR/bin/signal-dtmf
expect 1 "cannot load the sound module" --digits 1 --output keep.wav

note "all checks passed"
