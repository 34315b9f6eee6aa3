#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Talk-off: signal-dtmf's receiver on real recordings that hold no digit,
# speech and music from Debian packages (talk_off_corpus.sh), must hear
# none.  Each part named (by default the quick one, about five minutes)
# must decode with exit status 0 and no digit; a digit heard is printed
# with the recording it lies in.  A corpus that cannot be made fails the
# test: it is fetched into $SIGNAL_DTMF_CORPUS (by default
# ~/.cache/signal-dtmf/talk-off) with apt-get download on the first run,
# about 50 MB for the quick part.
#
#   talk_off_test.sh <signal-dtmf> [PART...]
set -euo pipefail

[[ $# -ge 1 ]] || { echo "usage: $0 <signal-dtmf> [PART...]" >&2; exit 2; }
PROGRAM=$(realpath "$1")
shift
parts=("$@")
((${#parts[@]})) || parts=(quick)
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=${PYTHON:-python3}
CORPUS=${SIGNAL_DTMF_CORPUS:-${HOME:?}/.cache/signal-dtmf/talk-off}

for tool in sox "$PYTHON"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

if ! "$HERE/talk_off_corpus.sh" "$CORPUS" "${parts[@]}" >/dev/null; then
    echo "FAIL: the talk-off corpus could not be made in $CORPUS" >&2
    exit 1
fi

failed=0
for part in "${parts[@]}"; do
    wav=$CORPUS/parts/$part.wav
    minutes=$(soxi -D "$wav" | awk '{ printf "%.1f", $1 / 60 }')
    status=0
    "$PROGRAM" --decode "$wav" --json >"$WORK/digits" 2>"$WORK/errors" || status=$?
    if ((status != 0)); then
        echo "FAIL: $part: exit status $status" >&2
        cat "$WORK/errors" >&2
        failed=1
    elif [[ -s $WORK/digits ]]; then
        echo "FAIL: $part: $(wc -l <"$WORK/digits") digit(s) heard in $minutes minutes that hold none:" >&2
        # Each digit, the recording it starts in and the time into it.
        "$PYTHON" - "$CORPUS/parts/$part.sources" "$WORK/digits" <<'PY' >&2
import json, sys

pieces = []
for line in open(sys.argv[1]):
    start, length, source = line.rstrip("\n").split("\t")
    pieces.append((float(start), float(length), source))
for line in open(sys.argv[2]):
    at = json.loads(line)["start_ms"] / 1000
    where = next((p for p in pieces if p[0] <= at < p[0] + p[1]), None)
    place = f"{at - where[0]:.3f} s into {where[2]}" if where else "past the last recording"
    print(f"  {at:9.3f} s, {place}: {line.strip()}")
PY
        failed=1
    else
        echo "ok: $part: no digit in $minutes minutes"
    fi
done
exit "$failed"
