#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# The decoder test battery, judged by a receiver nobody here wrote.
#
#   battery_receiver_test.sh <signal-dtmf> <spandsp_dtmf_rx>
#
# Writes the battery (signal-dtmf --battery, 8,000 Hz mono by default), runs
# spandsp's dtmf_rx over each section (the dial-tone section with its
# dial-tone filter on) and compares the digits it hears with manifest.tsv,
# row by row (compare_manifest.py says what must hold, and prints a table of
# counts per section).
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <signal-dtmf> <spandsp_dtmf_rx>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
TOOL=$(realpath "$2")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SECTIONS=(decode frequency twist range guard noise dialtone)

fail() { echo "FAIL: $*" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

status=0
"$PROGRAM" --battery "$WORK/battery" 2>"$WORK/stderr" || status=$?
((status == 0)) || fail "signal-dtmf --battery ended with status $status: $(cat "$WORK/stderr")"
[[ -f $WORK/battery/manifest.tsv ]] || fail "signal-dtmf --battery wrote no manifest.tsv"

results=()
for section in "${SECTIONS[@]}"; do
    file=$WORK/battery/$section.wav
    [[ -f $file ]] || fail "signal-dtmf --battery wrote no $section.wav"
    options=()
    [[ $section == dialtone ]] && options=(--dialtone-filter)
    status=0
    "$TOOL" "${options[@]}" "$file" >"$WORK/$section.txt" 2>"$WORK/stderr" || status=$?
    ((status == 0)) || fail "spandsp_dtmf_rx on $section.wav ended with status $status: $(cat "$WORK/stderr")"
    results+=("$WORK/$section.txt")
done

python3 "$HERE/compare_manifest.py" "$WORK/battery" "${results[@]}"
