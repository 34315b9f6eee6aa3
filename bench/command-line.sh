#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Times the whole program writing the default sequence to a WAV file, side
# by side in one run with `signal-dtmf --version`, which starts the same
# process and does nothing: the difference is what the work adds to the
# start-up.  Goal: less than the start-up itself.  The file is written to
# the temp dir's disk, and flushed there before it is renamed; where
# /dev/shm exists, a third run writes it to memory, which shows the work
# without the disk's flush.  Prints hyperfine's figures and a table; never
# fails on a time.
#
#   bench/command-line.sh [--quick] <build-dir>
#
# --quick   a few runs, to see that it still works
set -euo pipefail
# shellcheck source=bench/setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
bench_setup "$@"
bench_need hyperfine
runs=60 warmup=5
if ((QUICK)); then runs=3 warmup=1; fi

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
commands=(-n "signal-dtmf --version" "$PROGRAM --version"
    -n "default sequence to WAV" "$PROGRAM --digits 0123456789*#ABCD --output $dir/sequence.wav")
if [[ -d /dev/shm && -w /dev/shm ]]; then
    memory=$(mktemp -d /dev/shm/signal-dtmf-bench.XXXXXX)
    trap 'rm -rf "$dir" "$memory"' EXIT
    commands+=(-n "the same, in memory" "$PROGRAM --digits 0123456789*#ABCD --output $memory/sequence.wav")
fi
hyperfine -N --style basic --warmup "$warmup" --runs "$runs" --export-json "$dir/times.json" "${commands[@]}"

/usr/bin/python3 - "$dir/times.json" <<'PY'
import json, statistics, sys

results = json.load(open(sys.argv[1]))["results"]
rows = {r["command"]: sorted(t * 1000 for t in r["times"]) for r in results}
startup = rows["signal-dtmf --version"]
writing = rows["default sequence to WAV"]
print()
print(f"{'':28} {'median':>9} {'min':>9} {'max':>9} {'runs':>5}")
for name, times in rows.items():
    print(f"{name:28} {statistics.median(times):7.2f}ms {times[0]:7.2f}ms {times[-1]:7.2f}ms {len(times):5}")
added = statistics.median(writing) - statistics.median(startup)
print(f"{'added by the work':28} {added:7.2f}ms   (median of the file run less median of --version)")
if "the same, in memory" in rows:
    in_memory = statistics.median(rows["the same, in memory"]) - statistics.median(startup)
    print(f"{'added, in memory':28} {in_memory:7.2f}ms")
verdict = "met" if added < statistics.median(startup) else "missed"
print(f"goal: the work adds less than the start-up ({statistics.median(startup):.2f} ms): {verdict}")
PY
