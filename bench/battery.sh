#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Times the whole program writing the decoder test battery (seven files and
# the manifest), side by side in one run with `signal-dtmf --version`, which
# starts the same process and does nothing, and sets the time against the
# length of the battery's audio.  Goal: the battery is written at least
# 1,000 times faster than it plays.  Written to the temp dir's disk, each
# file flushed before it is renamed, and where /dev/shm exists to memory
# too, which shows the work without the disk.  Prints hyperfine's figures,
# the machine's load before and after, and a table; never fails on a time.
#
#   bench/battery.sh [--quick] <build-dir>
#
# --quick   a few runs, to see that it still works
set -euo pipefail
# shellcheck source=bench/setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
bench_setup "$@"
bench_need hyperfine
runs=30 warmup=3
if ((QUICK)); then runs=3 warmup=1; fi

# The battery once, to know how long it plays.
"$PROGRAM" --battery "$dir/probe"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
commands=(-n "signal-dtmf --version" "$PROGRAM --version"
    -n "battery to disk" "$PROGRAM --battery $dir/battery")
if [[ -d /dev/shm && -w /dev/shm ]]; then
    memory=$(mktemp -d /dev/shm/signal-dtmf-bench.XXXXXX)
    trap 'rm -rf "$dir" "$memory"' EXIT
    commands+=(-n "battery to memory" "$PROGRAM --battery $memory/battery")
fi
hyperfine -N --style basic --warmup "$warmup" --runs "$runs" --export-json "$dir/times.json" "${commands[@]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$dir/times.json" "$dir/probe" <<'PY'
import json, pathlib, statistics, struct, sys

def seconds(path):
    """Length of a WAV file from its fmt and data chunks."""
    data = path.read_bytes()
    pos, rate, block, frames = 12, 0, 0, 0
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if tag == b"fmt ":
            rate, block = struct.unpack_from("<I", data, pos + 12)[0], struct.unpack_from("<H", data, pos + 20)[0]
        elif tag == b"data":
            frames = size // block
        pos += 8 + size + (size & 1)
    return frames / rate

audio = sum(seconds(p) for p in pathlib.Path(sys.argv[2]).glob("*.wav"))
results = json.load(open(sys.argv[1]))["results"]
rows = {r["command"]: sorted(t for t in r["times"]) for r in results}
startup = statistics.median(rows["signal-dtmf --version"])
print()
print(f"battery audio: {audio:.1f} s")
print(f"{'':24} {'median':>9} {'worst':>9} {'x real time':>12} {'worst':>8} {'net of start-up':>16}")
for name, times in rows.items():
    median, worst = statistics.median(times), times[-1]
    if name == "signal-dtmf --version":
        print(f"{name:24} {median * 1000:7.1f}ms {worst * 1000:7.1f}ms")
        continue
    print(f"{name:24} {median * 1000:7.1f}ms {worst * 1000:7.1f}ms {audio / median:11.0f}x "
          f"{audio / worst:7.0f}x {audio / (median - startup):15.0f}x")
disk = statistics.median(rows["battery to disk"])
verdict = "met" if audio / disk >= 1000 else "missed"
print(f"goal: written at least 1,000 times faster than it plays, whole command to disk, median: {verdict}")
PY
