#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Times the whole program decoding five minutes of digits (3,008 digits of
# 50 ms every 100 ms under noise at -40 dBm0, 44,100 Hz, two channels,
# 16 bits, written by the program itself) from a WAV file, side by side in
# one hyperfine run with multimon-ng's DTMF decoder on the same audio: once
# on the WAV as given, which multimon-ng has sox convert to 22,050 Hz mono
# while it decodes, and once on that conversion made beforehand (its time
# not counted), and with `signal-dtmf --version`, the start-up alone.  Goal:
# the program decodes at least 500 times faster than the audio plays, whole
# command, median.  Prints hyperfine's figures, the machine's load before
# and after, a table of each command's median and worst time against the
# audio's length, the ratios against multimon-ng, and the digits each
# decoder found; never fails on a time.
#
#   bench/decode-speed.sh [--quick] <build-dir>
#
# --quick   a few runs, to see that it still works
set -euo pipefail
# shellcheck source=bench/setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
bench_setup "$@"
bench_need hyperfine multimon-ng sox
runs=30 warmup=3
if ((QUICK)); then runs=3 warmup=1; fi

# The sixteen keys 188 times: 300.8 s of audio.
wav=$dir/digits.wav raw=$dir/digits.raw
"$PROGRAM" --digits '0123456789*#ABCD' --repeat 188 --on 50 --off 50 --rate 44100 --channels 2 \
    --noise -40 --output "$wav"
# What multimon-ng reads from a file of another type: it runs sox with
# these arguments, which keep the first channel.
sox -V2 --ignore-length -t wav "$wav" -t raw -esigned-integer -b16 -r 22050 "$raw" remix 1

# The digits each found, for the table.
"$PROGRAM" --decode "$wav" --json >"$dir/ours.txt"
multimon-ng -q -a DTMF -t wav "$wav" >"$dir/multimon-wav.txt"
multimon-ng -q -a DTMF -t raw "$raw" >"$dir/multimon-raw.txt"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --style basic --warmup "$warmup" --runs "$runs" --export-json "$dir/times.json" \
    -n "signal-dtmf --version" "$PROGRAM --version" \
    -n "signal-dtmf --decode" "$PROGRAM --decode $wav" \
    -n "multimon-ng, WAV via sox" "multimon-ng -q -a DTMF -t wav $wav" \
    -n "multimon-ng, raw" "multimon-ng -q -a DTMF -t raw $raw"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$dir" "$(soxi -D "$wav")" <<'PY'
import json, pathlib, re, statistics, sys

folder = pathlib.Path(sys.argv[1])
audio = float(sys.argv[2])
results = json.load(open(folder / "times.json"))["results"]
rows = {r["command"]: sorted(r["times"]) for r in results}
startup = statistics.median(rows["signal-dtmf --version"])
print()
print(f"audio: {audio:.1f} s, 44,100 Hz, 2 channels, 16 bits")
print(f"{'':26} {'median':>9} {'worst':>9} {'x real time':>12} {'worst':>8} {'net of start-up':>16}")
for name, times in rows.items():
    median, worst = statistics.median(times), times[-1]
    if name == "signal-dtmf --version":
        print(f"{name:26} {median * 1000:7.1f}ms {worst * 1000:7.1f}ms")
        continue
    net = f"{audio / (median - startup):15.0f}x" if name == "signal-dtmf --decode" else ""
    print(f"{name:26} {median * 1000:7.1f}ms {worst * 1000:7.1f}ms {audio / median:11.0f}x "
          f"{audio / worst:7.0f}x {net}")

ours = statistics.median(rows["signal-dtmf --decode"])
for name in ("multimon-ng, WAV via sox", "multimon-ng, raw"):
    theirs = statistics.median(rows[name])
    print(f"signal-dtmf against {name}: {ours / theirs:.2f} times its time, "
          f"{theirs / ours:.2f} times as fast (median against median)")

expected = list("0123456789*#ABCD" * 188)
found = {
    "signal-dtmf --decode": [json.loads(line)["digit"] for line in open(folder / "ours.txt") if line.strip()],
    "multimon-ng, WAV via sox": re.findall(r"^DTMF: (\S)", open(folder / "multimon-wav.txt").read(), re.M),
    "multimon-ng, raw": re.findall(r"^DTMF: (\S)", open(folder / "multimon-raw.txt").read(), re.M),
}
print(f"digits sent: {len(expected)}")
for name, digits in found.items():
    print(f"  {name:26} found {len(digits)}, {'every one, in order' if digits == expected else 'not the digits sent'}")
counts = {len(d) for d in found.values()}
print(f"same digit count from both decoders: {'yes' if len(counts) == 1 else 'no'}")
verdict = "met" if audio / ours >= 500 else "missed"
print(f"goal: decoded at least 500 times faster than it plays, whole command, median: {verdict}")
PY
