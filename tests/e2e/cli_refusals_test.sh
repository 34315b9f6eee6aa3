#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of what the command line refuses or fails at, with no
# display: each row names its refusal in refusals.tsv, which gives the exit
# status (2 a refused argument, 1 a failure while running) and the one line
# on standard error after "signal-dtmf: ", and nothing is written: the
# folder the program runs in stays as it was, an existing target keeps its
# bytes.  Then the window, refused where there is no display or the one
# named cannot be reached.  Last, a program whose sound module is missing,
# then one beside a library that is not its module: either can do nothing
# from the command line.
#
#   cli_refusals_test.sh <signal-dtmf>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <signal-dtmf>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"
# shellcheck source=refusals.sh
source "$HERE/refusals.sh"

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

# [DISPLAY=...] [WAYLAND_DISPLAY=...] expect REFUSAL [VALUE...] -- OPTIONS...
#   REFUSAL  its name in refusals.tsv; the VALUEs are its varying parts
expect() {
    local refusal=$1 values=()
    shift
    refusal_split_row "expect $refusal" "$@"
    values=("${ROW_VALUES[@]}")
    set -- "${ROW_OPTIONS[@]}"
    local status=0
    "$PROGRAM" "$@" >"$SESSION_DIR/stdout" 2>"$SESSION_DIR/stderr" || status=$?
    local shown="${DISPLAY:+DISPLAY=$DISPLAY }${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY }"
    local what="${shown}signal-dtmf $*"
    refusal_judge "$what" "$status" "$SESSION_DIR/stderr" "$refusal" "${values[@]}"
    [[ ! -s $SESSION_DIR/stdout ]] || fail "$what: wrote to standard output"
    [[ $(listing) == "$BEFORE" ]] || fail "$what: the folder changed: $(listing)"
    cmp -s keep.wav "$SESSION_DIR/keep.wav.before" || fail "$what: keep.wav was changed"
    printf '  %d  %-58s %s\n' "$status" "$shown${*:-(no arguments)}" "$(cat "$SESSION_DIR/stderr")"
}

note "refused arguments: status 2"
expect digits-not-dtmf x 3 -- --digits 12x4 --output keep.wav
expect not-an-integer duration 12a -- --digits 123 --duration 12a --output keep.wav
expect duration-out-of-range 11338 -- --digits 123 --duration 11338 --output keep.wav
expect volume-out-of-range 71 -- --tone 1000 --volume 71 --output keep.wav
expect tone-zero -- --tone 0 --output keep.wav
expect output-unknown-type keep.xyz -- --digits 1 --output keep.xyz
expect output-lossy keep.ogg -- --digits 1 --output keep.ogg
expect output-unknown-type /dev/full -- --digits 1 --output /dev/full
expect repeat-endless-to-file -- --tone 1000 --repeat 0 --output keep.wav
expect unknown-option speed -- --digits 1 --speed 2
expect level-out-of-range 3.15 -- --digits 1 --level 3.15 --output keep.wav
# The high group at -10 + 14 dBm0.
expect tones-past-full-scale -10 4 -- --digits 1 --level -10 --twist 14 --output keep.wav
expect volume-with-signal-option --noise -- --digits 1 --volume 30 --noise -40 --output keep.wav
expect encoding-not-held ulaw keep.flac -- --digits 1 --encoding ulaw --output keep.flac
expect option-with-battery --output -- --battery new-battery --output keep.wav
expect rate-out-of-range 7999 -- --battery new-battery --rate 7999

note "failures while running: status 1"
expect cannot-write no-such-folder/out.wav 'No such file or directory' -- --digits 1 --output no-such-folder/out.wav
expect cannot-write full.wav 'No space left on device' -- --digits 1 --output full.wav
expect cannot-make-folder keep.wav/battery 'Not a directory' -- --battery keep.wav/battery
expect no-sound-output 'Connection refused' -- --digits 1
expect no-display -- # no arguments, no display

note "the window where the display named cannot be reached: status 1"
# An X display nobody serves, as a stale ssh forwarding leaves one: the first
# number from 97 on with no X socket, in the file system or abstract.
for ((free = 97; ; ++free)); do
    grep -q "/tmp/\.X11-unix/X$free\$" /proc/net/unix || [[ -e /tmp/.X11-unix/X$free ]] || break
done
DISPLAY=:$free expect display-unreachable ":$free" --
# A Wayland socket that is not there.
XDG_RUNTIME_DIR=$SESSION_DIR WAYLAND_DISPLAY=wayland-gone expect wayland-unreachable wayland-gone --

# A copy of the program whose sound module is nowhere to be found: not
# beside it, nor in the folder it would be installed in.
mkdir "$SESSION_DIR/bin"
cp "$PROGRAM" "$SESSION_DIR/bin/"
PROGRAM=$SESSION_DIR/bin/signal-dtmf
expect module-missing "$SESSION_DIR/bin/*: cannot open shared object file: No such file or directory" \
    -- --digits 1 --output keep.wav
# Beside it under the module's name, a library that is not the module: the
# C library, which the program has loaded already.
libc=$(ldd "$PROGRAM" | awk '$1 ~ /^libc\.so/ { print $3 }')
[[ -f $libc ]] || fail "no C library in ldd $PROGRAM"
cp "$libc" "$SESSION_DIR/bin/libsignal-dtmf-cli.so"
expect module-foreign "$SESSION_DIR/bin/libsignal-dtmf-cli.so" -- --digits 1 --output keep.wav

note "all checks passed"
