#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the DTMF receiver listening to a private sound server,
# with no display.  The server's default source is its null sink's monitor,
# so the receiver hears whatever is played to the default sink.
#
#   receiver_live_test.sh <signal-dtmf> <piece_recorder>
#
# - `--listen --json` while another run of the program plays the default
#   sequence at 80 ms (40 ms tones) and at 200 ms: exactly those 32 digits
#   in order, their tones one duration apart and half a duration long, each
#   tone's frequencies within 1 % of the DTMF table, the fields that follow
#   from others consistent; SIGINT then ends it with status 0.  How late each
#   line comes after its digit's end is measured against a recorder of the
#   same monitor (piece_recorder, which sets no latency of the server's) and
#   printed; only a line more than 500 ms late fails.
# - `--listen --for 2` ends by itself with status 0; --source overrides
#   PULSE_SOURCE.
# - Loop-back (`--digits X --listen`), first, on the server idle since its
#   start: 159D#* all come back, none before it was sent, at the level it
#   was sent at (within 1 dB); 12 at --on 15
#   (tones too short to accept) is a mismatch, status 3, naming both digits
#   missing; 159D#* (--json, 8,000 Hz mono) through a relay that carries the
#   sound as A-law (piece_recorder alaw | pacat), whose bytes multimon-ng
#   decodes as the digits sent (on PulseAudio only, see below).
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <signal-dtmf> <piece_recorder>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
RECORDER=$(realpath "$2")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"
# shellcheck source=takes.sh
source "$HERE/takes.sh"

require_tools pactl pacat sox multimon-ng timeout
[[ -x $PROGRAM ]] || fail "program not found or not executable: $PROGRAM"
[[ -x $RECORDER ]] || fail "recorder not found or not executable: $RECORDER"

# A line that comes later than this after its digit's end fails the test.
# The goal is 100 ms after the end as the server delivers it.  What is
# measured is the line's arrival less the moment the recorder got the
# digit's last frame, so the server's delivery is out of it, but a shared
# machine now and then holds a process for a few hundred ms.  Only a
# receiver that waits for more than the digit's end (the next digit, a
# buffer of a second, the stream's end) should cross this.
LATE_MS=500

session_init
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# On PulseAudio, a null sink (instead of the pipe sink) as well: its monitor
# is a source timed by the server, as a sound card's input is.
SESSION_PULSE_OUTPUT=null
session_start_server

default_is() {   # sink|source NAME
    [[ $(pactl "get-default-$1" 2>/dev/null) == "$2" ]]
}

use_default_devices() {   # SINK SOURCE
    pactl set-default-sink "$1"
    pactl set-default-source "$2"
    retry_for 5 default_is sink "$1" ||
        fail "$1 did not become the default sink (it is '$(pactl get-default-sink)')"
    retry_for 5 default_is source "$2" ||
        fail "$2 did not become the default source (it is '$(pactl get-default-source)')"
}
use_default_devices "$SESSION_SINK" "$SESSION_SINK.monitor"

# The machine's stalls, for retake_on_evidence: a stall takes the server
# with it, and a monitor then loses the stalled time or hands it on late in
# one burst, so what the receiver heard, and when, is not what was played.
STALLS_FILE=$SESSION_DIR/stalls.txt
"$PYTHON" "$HERE/stall_witness.py" --out "$STALLS_FILE" &
STALLS_PID=$!
session_track_pid "$STALLS_PID"

begin_live_take() {
    TAKE_START_MS=$(now_ms)
}

# Whether process PID has a record stream at the server.
has_record_stream() {
    pactl list source-outputs 2>/dev/null | grep -q "application.process.id = \"$1\""
}

# ---------------------------------------------------------------------------
# Loop-back.

# Judges a loop-back's output: check_loopback FILE text|json SENT
# received|missing.  received: every digit back in order, none before it
# was sent (a few ms allowed for placing the two streams' timelines), at
# the level it was sent at within 1 dB, no extra digit.  missing: every
# digit named missing.  Text ends with a summary line.
check_loopback() {
    "$PYTHON" - "$@" <<'PY'
import json, re, sys

path, form, sent, want = sys.argv[1:5]
lines = open(path).read().splitlines()


def fail(message, status=1):
    print(f"loop-back of {sent}: {message}; its output: {lines!r}", file=sys.stderr)
    sys.exit(status)


def fail_on_timing(message):
    """A failure of timing alone: status 3, which a stall may excuse."""
    fail(message, 3)


digits, extra = [], []   # (digit, received, delay, level change), extra digits' lines
if form == "json":
    for line in lines:
        try:
            row = json.loads(line)
        except ValueError:
            fail(f"{line!r} is not JSON")
        if "sent" in row:
            if row["received"] is True:
                digits.append((row["sent"], True, row["delay_ms"], row["level_change_db"]))
            elif row["received"] is False:
                digits.append((row["sent"], False, None, None))
            else:
                fail(f"{line!r}: received is neither true nor false")
        elif "extra" in row:
            extra.append(line)
else:
    if not lines or re.match(r"(\S (received|missing)\b|extra )", lines[-1]):
        fail("no summary line at the end")
    for line in lines[:-1]:
        if m := re.fullmatch(r"(\S) received\s+delay\s+(-?[0-9.]+) ms\s+level\s+([-+]?[0-9.]+) dB", line):
            digits.append((m[1], True, float(m[2]), float(m[3])))
        elif m := re.match(r"(\S) missing\b", line):
            digits.append((m[1], False, None, None))
        elif re.fullmatch(r"extra \S\s+at\s+-?[0-9.]+ ms", line):
            extra.append(line)
        else:
            fail(f"{line!r} is none of a received, a missing or an extra digit")
named = "".join(d for d, *_ in digits)
if named != sent:
    fail(f"the lines name {named!r}, expected {sent!r}")
if want == "missing":
    if any(received for _, received, *_ in digits):
        fail("a digit came back")
    print(f"  {sent}: " + "; ".join(lines))
    sys.exit(0)
if extra:
    fail(f"extra digits: {extra!r}")
for digit, received, delay, change in digits:
    if not received:
        fail(f"{digit} did not come back")
    if delay < -5:
        fail_on_timing(f"{digit} came back {-delay:.1f} ms before it was sent")
    if abs(change) > 1:
        fail(f"{digit} came back {change:+.2f} dB off the level it was sent at")
print(f"  {sent}: delay, level change: " + ", ".join(f"{d} {delay:.1f} ms {change:+.2f} dB"
                                                     for d, _, delay, change in digits)
      + (f"; {lines[-1]!r}" if form == "text" else ""))
PY
}

# loopback WANT_STATUS SENT received|missing OPTIONS...  (--json among
# them for JSON lines)
loopback() {
    local want=$1 sent=$2 verdict=$3; shift 3
    local status=0 out=$SESSION_DIR/loopback.out err=$SESSION_DIR/loopback.err form=text
    [[ " $* " == *" --json "* ]] && form=json
    begin_live_take
    timeout -k 2 60 "$PROGRAM" --digits "$sent" "$@" --listen >"$out" 2>"$err" || status=$?
    local what="signal-dtmf --digits $sent $* --listen"
    ((status != 124)) || fail "$what: still running after 60 s"
    if ((status != want)); then
        echo "$what: status $status, expected $want; standard output: $(cat "$out"); standard error: $(cat "$err")" >&2
        return 1
    fi
    [[ ! -s $err ]] || fail "$what: wrote to standard error: $(cat "$err")"
    check_loopback "$out" "$form" "$sent" "$verdict"
}

# First, with the server idle since it started, as a desktop where nothing
# plays (on PulseAudio the null sink then renders in blocks of 2 s).
note "loop-back on an idle server: 159D#* comes back"
retake_on_evidence "loop-back of 159D#* did not come back whole" loopback 0 '159D#*' received

note "loop-back: 12 with 15 ms tones, too short to accept"
loopback 3 12 missing --on 15 || fail "loop-back of 12 at --on 15 was not a mismatch naming both digits missing"

# ---------------------------------------------------------------------------
# --listen --json while the program plays.

# Copies the lines of FIFO to FILE, each prefixed with the wall clock (ms)
# of its arrival and a tab: stamp_lines FIFO FILE.
stamp_lines() {
    "$PYTHON" - "$@" <<'PY'
import sys, time
with open(sys.argv[1], "rb") as lines, open(sys.argv[2], "w", buffering=1) as out:
    for line in lines:
        out.write(f"{time.time() * 1000:.1f}\t{line.decode(errors='replace').rstrip()}\n")
PY
}

# The recorder the lines are timed against takes the monitor in pieces of
# 10 ms, at 8,000 Hz, 16-bit mono, without asking the server for a latency
# of its own: the source runs as the listener alone makes it run.  A reader writes the samples to RAW and, per piece, the wall
# clock (ms) of its arrival and the frames received so far to LOG.
start_witness() {   # RAW LOG
    rm -f "$SESSION_DIR/witness.fifo" "$1" "$2"
    mkfifo "$SESSION_DIR/witness.fifo"
    "$PYTHON" - "$SESSION_DIR/witness.fifo" "$1" "$2" <<'PY' &
import os, sys, time
fifo = os.open(sys.argv[1], os.O_RDONLY)
frames = 0
with open(sys.argv[2], "wb") as raw, open(sys.argv[3], "w", buffering=1) as log:
    while piece := os.read(fifo, 1 << 16):
        arrival = time.time() * 1000
        raw.write(piece)
        raw.flush()
        frames += len(piece) // 2
        log.write(f"{arrival:.2f} {frames}\n")
PY
    WITNESS_READER=$!
    session_track_pid "$WITNESS_READER"
    "$RECORDER" "$SESSION_SINK.monitor" s16le 8000 10 >"$SESSION_DIR/witness.fifo" 2>"$SESSION_DIR/witness.err" &
    WITNESS_PID=$!
    session_track_pid "$WITNESS_PID"
    retry_for 10 test -s "$1" || fail "the recorder of $SESSION_SINK.monitor wrote nothing: $(cat "$SESSION_DIR/witness.err")"
}

stop_witness() {
    session_end_pid "$WITNESS_PID"
    session_untrack_pid "$WITNESS_PID"
    wait "$WITNESS_READER" || true
    session_untrack_pid "$WITNESS_READER"
}

# Judges the listener's lines: check_listen STAMPED WITNESS_RAW WITNESS_LOG
# LATE_MS DURATION:DIGITS...  (one sequence per argument, as played).
check_listen() {
    "$PYTHON" - "$@" <<'PY'
import json, statistics, sys
import numpy as np

stamped, witness_raw, witness_log, late_ms = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
runs = [(int(d), digits) for d, digits in (a.split(":", 1) for a in sys.argv[5:])]
KEYS = {"digit", "start_ms", "end_ms", "duration_ms", "pause_ms", "low_hz", "high_hz",
        "low_offset_pct", "high_offset_pct", "low_dbm0", "high_dbm0", "twist_db"}
ROWS, COLUMNS = ("123A", "456B", "789C", "*0#D"), ("147*", "2580", "369#", "ABCD")
LOW = {d: hz for hz, row in zip((697, 770, 852, 941), ROWS) for d in row}
HIGH = {d: hz for hz, column in zip((1209, 1336, 1477, 1633), COLUMNS) for d in column}


def fail(message, status=1):
    print(f"listener: {message}", file=sys.stderr)
    sys.exit(status)


def fail_on_timing(message):
    """A failure of timing alone: status 3, which a stall may excuse."""
    fail(message, 3)


rows = []
for n, text in enumerate(open(stamped), 1):
    arrival, line = text.rstrip("\n").split("\t", 1)
    try:
        row = json.loads(line)
    except ValueError:
        fail(f"line {n} is not JSON: {line!r}")
    if not isinstance(row, dict) or not KEYS <= row.keys():
        fail(f"line {n} lacks a key of {sorted(KEYS)}: {line}")
    rows.append((float(arrival), row))

heard = "".join(row["digit"] for _, row in rows)
played = "".join(digits for _, digits in runs)
if heard != played:
    fail(f"heard {heard!r}, expected {played!r}")

# The fields that follow from others, and the frequencies against the table.
previous_end = 0.0
for n, (_, r) in enumerate(rows, 1):
    d = r["digit"]
    for what, want in (("duration_ms", r["end_ms"] - r["start_ms"]),
                       ("pause_ms", r["start_ms"] - previous_end),
                       ("twist_db", r["high_dbm0"] - r["low_dbm0"]),
                       ("low_offset_pct", (r["low_hz"] / LOW[d] - 1) * 100),
                       ("high_offset_pct", (r["high_hz"] / HIGH[d] - 1) * 100)):
        if abs(r[what] - want) > 0.06:
            fail(f"line {n} ({d}): {what} is {r[what]}, its other fields make it {want:.3f}")
    for what, nominal in (("low_hz", LOW[d]), ("high_hz", HIGH[d])):
        if abs(r[what] / nominal - 1) > 0.01:
            fail(f"line {n} ({d}): {what} is {r[what]}, more than 1 % off {nominal} Hz")
    previous_end = r["end_ms"]

# The recorder's tones: 1 ms windows above a tenth of the loudest one's RMS,
# breaks under 15 ms bridged (a lost period on PipeWire).  Its frame k
# reached the recorder at the earliest at origin + k / 8 ms, the origin
# being the least of (a piece's arrival - its last frame / 8) over the
# pieces: a later arrival is the recorder's own delay.
samples = np.fromfile(witness_raw, dtype="<i2").astype(float)
pieces = np.loadtxt(witness_log, ndmin=2)
origin = np.min(pieces[:, 0] - pieces[:, 1] / 8)
windows = samples[: samples.size // 8 * 8].reshape(-1, 8)
loud = np.sqrt(np.mean(windows ** 2, axis=1))
loud = loud > loud.max() * 0.1
edges = np.flatnonzero(np.diff(np.concatenate(([0], loud.astype(int), [0]))))
tones = []
for start, end in zip(edges[::2], edges[1::2]):
    if tones and start - tones[-1][1] < 15:
        tones[-1][1] = end
    else:
        tones.append([start, end])
tones = [(s, e) for s, e in tones if e - s >= 10]
if len(tones) != len(rows):
    fail(f"the recorder of the monitor holds {len(tones)} tones, the listener printed {len(rows)} lines")

# Per sequence: the tones' spacing and length as the listener measured them
# (medians: a lost period on PipeWire may shorten one), and how late each
# line came after the digit's end reached the recorder.
late = []
first = 0
for duration, digits in runs:
    part = rows[first:first + len(digits)]
    ends = [origin + e for _, e in tones[first:first + len(digits)]]
    first += len(digits)
    spacing = statistics.median(b["start_ms"] - a["start_ms"] for (_, a), (_, b) in zip(part, part[1:]))
    lengths = [r["duration_ms"] for _, r in part]
    after = [arrival - end for (arrival, _), end in zip(part, ends)]
    print(f"  {duration} ms: tones {min(lengths):.1f} to {max(lengths):.1f} ms "
          f"(median {statistics.median(lengths):.1f}), onsets {spacing:.2f} ms apart (median)")
    print(f"  {duration} ms: each line after its digit's end, ms: " + " ".join(f"{a:.0f}" for a in after))
    print(f"  {duration} ms: median {statistics.median(after):.0f} ms, worst {max(after):.0f} ms")
    if abs(spacing - duration) > 1:
        fail_on_timing(f"{duration} ms: the onsets lie {spacing:.2f} ms apart (median), expected {duration}")
    if abs(statistics.median(lengths) - duration / 2) > 2:
        fail_on_timing(f"{duration} ms: the tones last {statistics.median(lengths):.2f} ms (median), "
             f"expected {duration / 2:g}")
    late += [(a, r["digit"], duration) for a, (_, r) in zip(after, part)]
worst = max(late)
print(f"  all {len(late)}: median {statistics.median(a for a, _, _ in late):.0f} ms, "
      f"worst {worst[0]:.0f} ms (digit {worst[1]} at {worst[2]} ms)")
if worst[0] > late_ms:
    fail_on_timing(f"the line of {worst[1]} (at {worst[2]} ms) came {worst[0]:.0f} ms after its digit's end, "
         f"more than {late_ms:.0f}")
PY
}

# Plays a sequence with another run of the program and waits for it, which
# must end with status 0 and say nothing.
play() {
    local status=0
    "$PROGRAM" "$@" 2>"$SESSION_DIR/play.err" || status=$?
    ((status == 0)) || { echo "signal-dtmf $*: status $status: $(cat "$SESSION_DIR/play.err")" >&2; return 1; }
    [[ ! -s $SESSION_DIR/play.err ]] ||
        { echo "signal-dtmf $*: wrote to standard error: $(cat "$SESSION_DIR/play.err")" >&2; return 1; }
}

lines_in() {
    local count
    count=$(wc -l <"$1")
    ((count >= $2))
}

# One take: the recorder, the listener and its stream at the server (and
# half a second more), both sequences played, every line in (or 5 s
# passed), a second more for stray lines, SIGINT.
listen_take() {
    begin_live_take
    local raw=$SESSION_DIR/witness.raw log=$SESSION_DIR/witness.log
    start_witness "$raw" "$log"
    local fifo=$SESSION_DIR/listen.fifo stamped=$SESSION_DIR/listen.stamped
    rm -f "$fifo" "$stamped"
    mkfifo "$fifo"
    stamp_lines "$fifo" "$stamped" &
    local reader=$!
    session_track_pid "$reader"
    local started listener
    started=$(now_ms)
    "$PROGRAM" --listen --json >"$fifo" 2>"$SESSION_DIR/listen.err" &
    listener=$!
    session_track_pid "$listener"
    local deadline=$((SECONDS + 10))
    until has_record_stream "$listener"; do
        kill -0 "$listener" 2>/dev/null ||
            fail "--listen --json ended before its stream was up: $(cat "$SESSION_DIR/listen.err")"
        ((SECONDS < deadline)) || fail "--listen --json: no record stream at the server within 10 s"
        sleep 0.02
    done
    note "listening (its stream up $(($(now_ms) - started)) ms after its start); playing"
    # An idle PulseAudio null sink renders up to 2 s ahead, and what it has
    # rendered reaches the monitor as it was rendered: sound played before
    # that block runs out is lost to the monitor.  A listener's stream
    # shortens the blocks from the next one on; the digits wait for that.
    if [[ $SESSION_SERVER == pulseaudio ]]; then sleep 2.5; else sleep 0.5; fi
    play --digits '0123456789*#ABCD' --duration 80 || return 1
    play --digits '0123456789*#ABCD' --duration 200 || return 1
    retry_for 5 lines_in "$stamped" 32 || true
    sleep 1
    kill -INT "$listener"
    local status=0 waited=0
    while kill -0 "$listener" 2>/dev/null && ((waited < 100)); do
        sleep 0.1
        waited=$((waited + 1))
    done
    ! kill -0 "$listener" 2>/dev/null || fail "--listen --json did not end within 10 s of SIGINT"
    wait "$listener" || status=$?
    session_untrack_pid "$listener"
    wait "$reader" || true
    session_untrack_pid "$reader"
    stop_witness
    ((status == 0)) || fail "--listen --json: status $status after SIGINT, expected 0: $(cat "$SESSION_DIR/listen.err")"
    [[ ! -s $SESSION_DIR/listen.err ]] || fail "--listen --json wrote to standard error: $(cat "$SESSION_DIR/listen.err")"
    check_listen "$stamped" "$raw" "$log" "$LATE_MS" '80:0123456789*#ABCD' '200:0123456789*#ABCD'
}

note "--listen --json: the default sequence at 80 ms and at 200 ms, then SIGINT"
retake_on_evidence "--listen did not hear the default sequence twice as played" listen_take

# ---------------------------------------------------------------------------
# --listen --for: the end by itself, and which source.

# for_row STATUS 'ENVIRONMENT' OPTIONS...: the status, and nothing on
# standard output (nothing plays) or standard error.  The time it took is
# printed, not judged.
for_row() {
    local want=$1 environment=$2; shift 2
    local status=0 began ended
    began=$(now_ms)
    env ${environment:+"$environment"} timeout -k 2 20 "$PROGRAM" "$@" \
        >"$SESSION_DIR/for.out" 2>"$SESSION_DIR/for.err" || status=$?
    ended=$(now_ms)
    local what="${environment:+$environment }signal-dtmf $*"
    ((status != 124)) || fail "$what: still running after 20 s"
    ((status == want)) || fail "$what: status $status, expected $want: $(cat "$SESSION_DIR/for.err")"
    [[ ! -s $SESSION_DIR/for.out ]] || fail "$what: printed '$(head -c 200 "$SESSION_DIR/for.out")' with nothing playing"
    [[ ! -s $SESSION_DIR/for.err ]] || fail "$what: wrote to standard error: $(cat "$SESSION_DIR/for.err")"
    printf '  %d after %5d ms  %s\n' "$status" $((ended - began)) "$what"
}

note "--listen --for"
for_row 0 '' --listen --for 2 --json
for_row 0 'PULSE_SOURCE=no-such-source' --listen --source "$SESSION_SINK.monitor" --for 1 --json

# ---------------------------------------------------------------------------
# Through A-law, last: the default sink becomes a null sink whose monitor a
# relay records as 8,000 Hz A-law and plays into a second null sink, whose
# monitor becomes the default source.  The server converts to A-law for the
# recorder and back for the player; nothing else links the two.  The sinks
# are mono and the program plays mono, as a telephone line carries it: no
# server mixes channels on the way (PipeWire mixes stereo down to mono 3 dB
# up, and would clip the A-law).
#
# On PulseAudio only: what it tests, the receiver through A-law coding, is
# the same on either server, and on PipeWire the relay's own two streams
# are two more nodes of the graph, whose missed deadlines lost whole
# digits between the relay and the receiver (a digit the relay's bytes
# hold, gone in the monitor the program listens to, at a "graph not
# finished" of the relay's sink).
if [[ $SESSION_SERVER != pulseaudio ]]; then
    note "all checks passed (the A-law relay runs on PulseAudio)"
    exit 0
fi
note "loop-back at 8,000 Hz mono through an A-law relay"
for sink in alaw_in alaw_out; do
    pactl load-module module-null-sink sink_name=$sink channels=1 channel_map=mono >/dev/null ||
        fail "could not load the null sink $sink"
done
RELAY=$SESSION_DIR/relay.alaw
mkfifo "$SESSION_DIR/relay.in" "$SESSION_DIR/relay.out"
# The relay's recording half asks for pieces of 20 ms but sets no latency
# of the server's; its playing half, a line's far end, plays them as soon
# as they come.
ALAW=(--format=alaw --rate=8000 --channels=1 --latency-msec=20 --raw)
"$RECORDER" alaw_in.monitor alaw 8000 20 >"$SESSION_DIR/relay.in" 2>"$SESSION_DIR/parec.err" &
session_track_pid $!
tee "$RELAY" <"$SESSION_DIR/relay.in" >"$SESSION_DIR/relay.out" &
session_track_pid $!
pacat -d alaw_out "${ALAW[@]}" <"$SESSION_DIR/relay.out" 2>"$SESSION_DIR/pacat.err" &
session_track_pid $!
retry_for 10 test -s "$RELAY" || fail "the A-law relay carries nothing: $(cat "$SESSION_DIR/parec.err" "$SESSION_DIR/pacat.err")"
for streams in source-outputs sink-inputs; do
    pactl list short "$streams" | grep -q 'aLaw 1ch 8000Hz' ||
        fail "the relay's $streams are not A-law 8000 Hz mono: $(pactl list short "$streams")"
done
use_default_devices alaw_in alaw_out.monitor

# The digits multimon-ng hears in A-law FILE, repeats collapsed.
alaw_digits() {
    sox -q -t al -r 8000 -c 1 "$1" -t raw -e signed -b 16 -r 22050 -c 1 - gain -6 |
        multimon-ng -q -c -a DTMF -t raw - |
        sed -n 's/^DTMF: //p' | tr -d '\n' | tr -s '0-9A-D*#'
}

alaw_take() {
    local mark heard
    mark=$(stat -c %s "$RELAY")
    loopback 0 '159D#*' received --rate 8000 --channels 1 --json || return
    tail -c +$((mark + 1)) "$RELAY" >"$SESSION_DIR/take.alaw"
    heard=$(alaw_digits "$SESSION_DIR/take.alaw")
    [[ $heard == '159D#*' ]] ||
        { echo "the A-law relay carried '$heard' (multimon-ng), expected '159D#*'" >&2; return 1; }
    echo "  the relay's A-law bytes decode (multimon-ng) as $heard"
}
retake_on_evidence "loop-back of 159D#* through A-law did not come back whole" alaw_take

note "all checks passed"
