#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Takes a picture of the program's window for the README.
#
#   screenshot.sh <signal-dtmf> <out.png> [scale]
#
# Starts a private Xvfb (no sound server: the window needs none to show),
# starts the program, captures just its window, and checks that the picture
# has the window's size and is not blank.  A whole-number scale (default 1)
# runs the program with that QT_SCALE_FACTOR on a screen as many times
# larger, so the scaled window still fits on it.
set -euo pipefail

[[ $# -eq 2 || $# -eq 3 ]] || { echo "usage: $0 <signal-dtmf> <out.png> [scale]" >&2; exit 2; }
PROGRAM=$(realpath "$1")
OUT=$(realpath -m "$2")
SCALE=${3:-1}
[[ $SCALE =~ ^[1-9][0-9]?$ ]] || { echo "$0: the scale must be a whole number from 1 to 99" >&2; exit 2; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"

for tool in xdotool xwd convert identify; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

mkdir -p "$(dirname "$OUT")" || fail "cannot create the directory of $OUT"
session_init
SESSION_SCREEN=$((1024 * SCALE))x$((768 * SCALE))x24
export QT_SCALE_FACTOR=$SCALE
session_start_x
# No sound server: point the program at a socket nobody serves.
export PULSE_SERVER=unix:$SESSION_DIR/no-sound-server
session_start_program "$PROGRAM"

eval "$(xdotool getwindowgeometry --shell "$PROGRAM_WIN")"
sleep 0.5   # let the first paint land
xwd -silent -id "$PROGRAM_WIN" >"$SESSION_DIR/window.xwd" || fail "xwd could not capture window $PROGRAM_WIN"
convert "xwd:$SESSION_DIR/window.xwd" "png:$OUT" || fail "convert could not write $OUT"

size=$(identify -format '%wx%h' "$OUT")
colours=$(identify -format '%k' "$OUT")
[[ $size == "${WIDTH}x$HEIGHT" ]] || fail "the picture is $size, the window ${WIDTH}x$HEIGHT"
((colours > 2)) || fail "the picture has $colours colour(s): the window looks blank"
note "wrote $OUT ($size, $colours colours)"
