#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Where decoding first fails in noise: 160 digits (every key ten times,
# each tone at -10 dBm0, 50 ms on and 50 ms off, 8,000 Hz mono) over white
# noise rising a dB at a time, decoded by the program's receiver and, side
# by side, by spandsp's dtmf_rx and multimon-ng.  Prints per step the
# digits each got right, and those it heard that were not sent; the first
# step at which a receiver misses one is its limit.  Never fails on a
# figure.
#
#   bench/noise-limit.sh [--quick] <build-dir>
#
# --quick   three steps, to see that it still works
set -euo pipefail
# shellcheck source=bench/setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
bench_setup "$@"
bench_need sox multimon-ng python3
SPANDSP=$BUILD/tests/receivers/spandsp_dtmf_rx
steps=$(seq -20 -3)
if ((QUICK)); then steps="-16 -8 -6"; fi

sent=$(printf '0123456789*#ABCD%.0s' {1..10})
# How many of the sent digits a receiver got, in order, and how many it
# heard besides.
score() {
    python3 - "$sent" "$1" <<'PY'
import sys
sent, heard = sys.argv[1], sys.argv[2]
# The longest run of digits the two share in order.
row = [0] * (len(heard) + 1)
for s in sent:
    diagonal = 0
    for j, h in enumerate(heard):
        diagonal, row[j + 1] = row[j + 1], diagonal + 1 if s == h else max(row[j + 1], row[j])
right = row[-1]
print(f"{right:3d}/{len(sent)} +{len(heard) - right}")
PY
}

printf '%-6s %-10s %-12s %-12s %-12s\n' noise "S/N tone" signal-dtmf spandsp multimon-ng
for noise in $steps; do
    file=$dir/noise$noise.wav
    "$PROGRAM" --digits "$sent" --on 50 --off 50 --level -10 --noise "$noise" --seed 1 \
        --rate 8000 --channels 1 --output "$file" 2>/dev/null
    ours=$("$PROGRAM" --decode "$file" --json | python3 -c \
        "import json, sys; print(''.join(json.loads(line)['digit'] for line in sys.stdin))")
    theirs=-
    if [[ -x $SPANDSP ]]; then
        theirs=$(score "$("$SPANDSP" "$file" | cut -f1 | tr -d '\n')")
    fi
    multimon=$(sox -V1 "$file" -t raw -e signed -b 16 -r 22050 - |
        multimon-ng -q -c -a DTMF -t raw - 2>/dev/null | sed -n 's/^DTMF: //p' | tr -d '\n')
    printf '%-6s %-10s %-12s %-12s %-12s\n' "$noise" "$((-10 - noise)) dB" "$(score "$ours")" \
        "$theirs" "$(score "$multimon")"
done
