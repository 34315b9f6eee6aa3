#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""Checks a recording of what the sound server's sink plays.

  analyse.py [--format FORMAT] [--evidence FILE] COMMAND ...

FORMAT is the recording's: s16le-44100 (the default: two channels of the
program's own format, as PulseAudio's pipe sink hands over what it plays,
so that every tone is compared byte for byte from its first byte) or
float32le-48000 (two channels as PipeWire's graph runs: the program's
tones resampled, so their lengths, frequencies and digits are checked and
their bytes are not).  "Byte-identical" below applies to s16le-44100; in
float32le-48000 a tone is instead required to sound its whole buffer's
length, within LENGTH_TOLERANCE_MS.

  analyse.py check REC --expect DIGITS [--suffix] [--reference TOOL
                    --volume V --duration D] [--timing]
      - DTMF decoding (sox -> multimon-ng) of the whole recording gives DIGITS;
        with --suffix, the last digits of DIGITS, at least one: the recording
        began while DIGITS were playing;
      - the recording holds exactly len(DIGITS) tone segments (with --suffix,
        as many as the digits it holds);
      - with --reference: each segment is a whole byte-identical copy of the
        bytes TOOL says the program hands over for that digit;
      - with --timing: prints tone lengths and the spacing of their onsets,
        and how late each tone comes after the one before it; fails only
        when a tone begins less than the duration after the one before it
        (lateness is reported, not judged: a busy machine makes tones late,
        and where tones land is the timeline's to judge).

  analyse.py mixed REC --reference TOOL --volume V --duration D
                   --digits DIGITS --frequency F
                   [--expect-counts NAME=N,...] [--min-tones N]
      each tone segment, in whatever order and number they come, is a whole
      byte-identical copy of the bytes TOOL says the program hands over for
      one of DIGITS or for a tone of F Hz; prints how many of each were
      heard.  With --expect-counts, each digit (named by itself) and the
      tone (named "tone") is heard exactly as often as given, a digit not
      named never; with --min-tones, the tone at least N times.

  analyse.py quiet REC --skip BYTES --seconds S [--timeout T]
      returns as soon as the growing recording, from byte BYTES on, ends in
      S seconds of silence; fails when it does not within T seconds.

  analyse.py silent REC
      fails when the recording holds any sound at all.

  analyse.py wait REC --skip BYTES --tones N [--timeout S]
      returns as soon as N complete tone segments follow byte BYTES of the
      growing recording: polled every few ms in one process, so that the
      caller learns of a tone's end well within the gap after it.  With
      --print-end, prints the byte of the recording where the Nth tone ends.

  analyse.py tone REC --frequency F --reference TOOL --volume V --duration D
                  (--count N | --stop-mark BYTES --min-before N --quiet-ms Q)
                  [--period P]
      - the recording holds exactly N tone segments (--count), or at least N
        before the Stop click at byte BYTES and exactly one after it, that one
        followed by Q ms of silence (--stop-mark);
      - each segment's strongest frequency, on each channel, is F;
      - each segment is a whole byte-identical copy of the bytes TOOL says
        the program hands over for that tone;
      - with --period: prints the spacing of the tones' onsets; fails only
        when two begin less than P apart (lateness is reported, not judged).

  analyse.py timeline REC --reference TOOL --volume V --duration D
                      (--digits DIGITS | --tone F [--min-tones N])
      the tones of a sequence (one of DIGITS each, in order) or of the
      repeat loop (F Hz, at least N) on their timeline: tone k must begin
      round(k * P * 44.1) frames after tone 0, P the duration for digits
      and the duration + 500 ms for the loop.  Fails when a tone is not
      whole, begins before its frame, follows the one before it by less
      than P, or leaves a pause shorter than D/2 - 1 ms before the next
      one; prints each tone's deviation from its frame and their median and
      worst, and does not judge lateness (a busy machine makes tones late,
      never early).

  analyse.py summary REC
      prints one line: how many tones the recording holds, their lengths
      (min/median/max, ms) and the digits multimon-ng decodes; checks
      nothing.

Exit status 0 when every check passes; 3 when the recording failed on the
timing or the length of its tones alone (a tone cut, early, or too close to
the next), which a machine or a server that stalled during the take can
cause (tests/e2e/takes.sh takes it again only then); 1 on any other
failure: a tone's bytes or frequency, a wrong, missing or extra digit or
tone.  Each failure is printed, "FAIL (timing):" or "FAIL:".

With --evidence FILE, a timing failure of a tone that lies where the
machine stalled or the server's graph missed its deadline is excused: the
server cut that tone, not the program.  It is printed ("EXCUSED") and does
not count; every other failure does.  With --dry FILE (the spans, in the
same form, around each cycle of the server in which the program's stream
had less than a period to give; given only where the server names every
such cycle, so an empty file says it had its bytes throughout), a tone cut
inside by one to three whole periods of PipeWire's graph where no such
span lies is excused too: the server had the program's bytes in hand and
lost them on their way to the recorder.

In a resampled recording, two segments together no longer than one tone's
buffer count as that one tone, cut inside: a timing failure.  PipeWire's
graph cuts a tone so when it misses its deadline (one period of 5.3 ms
lost, or more), and the recording of a machine that stalled shows such
cuts too.
"""

import argparse
import os
import subprocess
import sys
import time
from fractions import Fraction

import numpy as np

# The recording's format, set by --format (see set_format).
RATE = 44100
FRAME_BYTES = 4
SAMPLE_TYPE = "<i2"
# Whether the recording holds the program's own bytes, to compare exactly.
EXACT = True
# Below this level (of full scale) a resampled recording counts as silence:
# the resampler's filter rings on a little before and after each tone.  The
# program's tones peak at about 0.47 at the default volume.
FLOAT_SILENCE = 0.002
# How far a resampled tone's length may be off its buffer's: a frame at
# either end, where the tone rises from the silence level, and the filter's
# ringing.
LENGTH_TOLERANCE_MS = 1.0
# Sound separated by less than this much silence is one segment: a dual tone
# can cross zero on both channels at once, but only for a frame.
GAP_MS = 5.0
GAP_FRAMES = int(GAP_MS * RATE / 1000)
# How far the reference's end may sit from the segment's last non-zero frame.
END_SEARCH_FRAMES = 64
# The frequencies of the keypad's rows and columns, and the digit of each.
DTMF_ROWS = (697, 770, 852, 941)
DTMF_COLUMNS = (1209, 1336, 1477, 1633)
DTMF_KEYS = ("123A", "456B", "789C", "*0#D")
# How far a tone's measured frequency may be off (the estimate itself is good
# to a fraction of a hertz).
FREQUENCY_TOLERANCE_HZ = 3.0
# The program's rate, on which the timeline of a sequence or loop is laid.
PROGRAM_RATE = 44100
# How precisely the start of a sound is found: a frame of an exact
# recording; in a resampled one, where the filter rings on before it, a
# millisecond.
EXACT_ONSET_MS = 1000.0 / 44100
RESAMPLED_START_MS = 1.0
# The exit statuses (see above).
PASSED, FAILED, TIMING_FAILED = 0, 1, 3
# The repeat loop's rest after each tone.
LOOP_REST_MS = 500
# How precisely an onset is found in a resampled recording (see
# fine_onset): less than one of its frames.  The tones of one timeline,
# played on time, scatter about their frames by a thousandth of that.
RESAMPLED_ONSET_PRECISION_MS = 0.02
# How far around a segment's first sounding frame a resampled tone's onset
# is looked for: the resampler's filter may ring a little before it.
ONSET_SEARCH_MS = 0.5
# A tone later than the one before it by this much more has a new timeline
# (one begins with 8 ms of silence) or was held up by the server.
JUMP_MS = 1.0
# A Stop click later than this share of the silence between two turns may
# reach the program after the next turn has started: the count after it
# would then say nothing.
STOP_GAP_SHARE = 2 / 3


# The moments (ms of the recording) when the machine stalled or the server's
# graph missed its deadline during the take, each as the span of the
# recording it may lie in (set by --evidence).
EVIDENCE = []

# The spans of the recording near a cycle in which the program's stream ran
# short at the server (set by --dry); None where the server does not say.
DRY = None

# PipeWire's graph runs the program's streams in periods of 256 frames at
# 48 kHz; a period it loses is silence that long inside a tone.
GRAPH_PERIOD_MS = 256 * 1000 / 48000
GRAPH_PERIOD_TOLERANCE_MS = 0.5


def read_evidence(path):
    """Reads --evidence: one "<from ms> <to ms> <what>" line per moment."""
    spans = []
    with open(path) as lines:
        for line in lines:
            first, last, what = line.split(maxsplit=2)
            spans.append((float(first), float(last), what.strip()))
    return spans


def evidence_at(first_ms, last_ms):
    """What the evidence holds within first_ms..last_ms of the recording."""
    return [what for low, high, what in EVIDENCE if low <= last_ms and first_ms <= high]


def lost_by_server(first_ms, last_ms):
    """Whether silence from first_ms to last_ms inside a tone is whole
    periods of the graph, lost while the program's stream had its bytes."""
    if DRY is None or any(low <= last_ms and first_ms <= high for low, high, _ in DRY):
        return False
    gap = last_ms - first_ms
    periods = round(gap / GRAPH_PERIOD_MS)
    return 1 <= periods <= 3 and abs(gap - periods * GRAPH_PERIOD_MS) <= GRAPH_PERIOD_TOLERANCE_MS


class Failures:
    """What a check found wrong, each marked as timing (when and how long a
    tone sounds) or content (anything else).  A timing failure that names
    where in the recording it lies is excused when the machine stalled or
    the server's graph missed its deadline just there (--evidence): such a
    tone was cut by the server, not by the program; it is printed, and
    named in $E2E_EXCUSED_LOG when that is set."""

    def __init__(self):
        # (is it timing, message, (first ms, last ms) or None, whether it is
        # silence inside a tone that lies at `at`)
        self.items = []

    def timing(self, message, at=None, cut=False):
        self.items.append((True, message, at, cut))

    def content(self, message):
        self.items.append((False, message, None, False))

    def extend(self, other):
        self.items += other.items

    def __bool__(self):
        return bool(self.items)

    def verdict(self):
        """Prints every failure; returns the exit status."""
        left = []
        for timing, message, at, cut in self.items:
            evidence = evidence_at(*at) if timing and at else []
            if not evidence and cut and lost_by_server(*at):
                evidence = ["whole periods of the graph lost while the program's stream had its bytes"]
            if evidence:
                excused = f"{message} (at {evidence[0]})"
                print(f"EXCUSED (timing): {excused}")
                if os.environ.get("E2E_EXCUSED_LOG"):
                    with open(os.environ["E2E_EXCUSED_LOG"], "a") as log:
                        log.write(excused + "\n")
                continue
            print(f"FAIL{' (timing)' if timing else ''}: {message}", file=sys.stderr)
            left.append(timing)
        if not left:
            return PASSED
        return TIMING_FAILED if all(left) else FAILED


def set_format(name):
    global RATE, FRAME_BYTES, SAMPLE_TYPE, EXACT, GAP_FRAMES
    if name == "s16le-44100":
        RATE, FRAME_BYTES, SAMPLE_TYPE, EXACT = 44100, 4, "<i2", True
    elif name == "float32le-48000":
        RATE, FRAME_BYTES, SAMPLE_TYPE, EXACT = 48000, 8, "<f4", False
    else:
        raise SystemExit(f"analyse.py: unknown recording format {name!r}")
    GAP_FRAMES = int(GAP_MS * RATE / 1000)


def ms(frames):
    return 1000.0 * frames / RATE


def load(path, skip=0):
    data = np.fromfile(path, dtype=SAMPLE_TYPE, offset=skip)
    data = data[: len(data) // 2 * 2]
    return data.reshape(-1, 2)


def sounding(frames):
    """Per frame, whether it holds sound."""
    if EXACT:
        return np.any(frames != 0, axis=1)
    return np.any(np.abs(frames) > FLOAT_SILENCE, axis=1)


def segments(frames, gap_ms=None):
    """[(start, end)) frame ranges holding sound, gaps under GAP_MS (or
    `gap_ms`) merged."""
    gap_frames = GAP_FRAMES if gap_ms is None else int(gap_ms * RATE / 1000)
    active = np.flatnonzero(sounding(frames))
    if active.size == 0:
        return []
    breaks = np.flatnonzero(np.diff(active) > gap_frames)
    starts = np.concatenate(([active[0]], active[breaks + 1]))
    ends = np.concatenate((active[breaks], [active[-1]])) + 1
    return list(zip(starts.tolist(), ends.tolist()))


def join_split_tones(segs, buffers, failures):
    """In a resampled recording, joins neighbouring segments that are the
    parts of one tone: apart by less than half the shortest of `buffers`
    (the lengths of the tones that may sound, in frames of the program's
    rate) and sounding together no longer than the longest.  A tone of a
    timeline is followed by silence at least as long as itself, so two
    tones are never that close.  Each join is a timing failure: the tone
    was cut inside."""
    if EXACT or not buffers:
        return segs
    scale = RATE / PROGRAM_RATE
    widest_gap = min(buffers) * scale / 2
    longest = max(buffers) * scale + LENGTH_TOLERANCE_MS * RATE / 1000
    joined = []
    sounding = 0
    for seg in segs:
        if joined and seg[0] - joined[-1][1] < widest_gap and \
                sounding + seg[1] - seg[0] <= longest:
            first = joined[-1]
            failures.timing(f"the tone at {ms(first[0]):.1f} ms is cut by {ms(seg[0] - first[1]):.1f} ms "
                            f"of silence {ms(first[1] - first[0]):.1f} ms in",
                            (ms(first[1]), ms(seg[0])), cut=True)
            joined[-1] = (first[0], seg[1])
            sounding += seg[1] - seg[0]
        else:
            joined.append(seg)
            sounding = seg[1] - seg[0]
    return joined


def decode(path):
    """Digits multimon-ng finds in the recording, repeats collapsed."""
    encoding = ["-e", "signed", "-b", "16"] if EXACT else ["-e", "floating-point", "-b", "32"]
    sox = subprocess.Popen(
        ["sox", "-q", "-t", "raw", "-r", str(RATE), *encoding, "-c", "2", "-L", path, "-t", "raw", "-r", "22050", "-e", "signed",
         "-b", "16", "-c", "1", "-"],
        stdout=subprocess.PIPE)
    out = subprocess.run(["multimon-ng", "-q", "-c", "-a", "DTMF", "-t", "raw", "-"],
                         stdin=sox.stdout, capture_output=True, text=True, check=False)
    sox.stdout.close()
    if sox.wait() != 0 or out.returncode != 0:
        raise SystemExit(f"FAIL: sox/multimon-ng could not decode {path}: {out.stderr.strip()}")
    detected = [line.split(":", 1)[1].strip() for line in out.stdout.splitlines()
                if line.startswith("DTMF:")]
    return collapse("".join(detected)), "".join(detected)


def collapse(text):
    return "".join(c for i, c in enumerate(text) if i == 0 or c != text[i - 1])


def reference(tool, digit, volume, duration, kind="dtmf"):
    raw = subprocess.run([tool, kind, digit, str(volume), str(duration)],
                         capture_output=True, check=True).stdout
    # The program hands over whole frames of two 16-bit samples only.
    raw = raw[: len(raw) // 4 * 4]
    return np.frombuffer(raw, dtype="<i2").reshape(-1, 2)


def match(frames, seg, ref):
    """Best placement of `ref` ending near the segment's end.

    Returns (end, run): `end` is the recording frame just past the reference's
    last frame, `run` the number of frames, counted back from the reference's
    end, that are byte-identical with the recording."""
    best = (seg[1], 0)
    n = len(ref)
    for end in range(seg[1] - END_SEARCH_FRAMES, seg[1] + END_SEARCH_FRAMES + 1):
        start = end - n
        if start < 0 or end > len(frames):
            continue
        equal = np.all(frames[start:end] == ref, axis=1)
        differing = np.flatnonzero(~equal)
        run = n if differing.size == 0 else n - 1 - int(differing[-1])
        if run > best[1]:
            best = (end, run)
    return best


def ref_ms(ref):
    """How long a reference buffer (at the program's 44,100 Hz) sounds."""
    return 1000.0 * len(ref) / 44100


def check_segment(label, frames, seg, ref):
    """Checks that the segment is the whole of `ref`: byte for byte from its
    first byte, or in a resampled recording as long as it.  Returns (onset,
    failures, what): the recording frame where the buffer's first frame
    lies, and a few words on how it compares."""
    failures = Failures()
    length = ms(seg[1] - seg[0])
    if not EXACT:
        if abs(length - ref_ms(ref)) > LENGTH_TOLERANCE_MS:
            failures.timing(f"{label}: sounds {length:.1f} ms, expected the whole of its "
                            f"{ref_ms(ref):.1f} ms buffer (+-{LENGTH_TOLERANCE_MS:g} ms)"
                            + (": cut short" if length < ref_ms(ref) else ""),
                            (ms(seg[0]), ms(seg[1])))
        return seg[0], failures, f"{length - ref_ms(ref):+5.1f} ms off its buffer"
    end, run = match(frames, seg, ref)
    if run < len(ref):
        failures.content(f"{label}: only the last {ms(run):.1f} ms of the {ms(len(ref)):.1f} ms "
                        f"handed over are in the recording unchanged: the tone's head or "
                        f"tail is missing, or its bytes differ")
    if seg[1] - seg[0] > len(ref):
        failures.content(f"{label}: sound lasts {length:.1f} ms, longer than "
                        f"its {ms(len(ref)):.1f} ms buffer")
    return end - len(ref), failures, f"exact match {ms(run):5.1f} of {ms(len(ref)):5.1f} ms"


def stats(values):
    return (f"median {np.median(values):.1f} ms, min {np.min(values):.1f} ms, "
            f"max {np.max(values):.1f} ms")


def check(args):
    failures = Failures()
    frames = load(args.recording)
    refs = None
    if args.reference:
        refs = {d: reference(args.reference, d, args.volume, args.duration)
                for d in set(args.expect)}
    segs = join_split_tones(segments(frames), [len(r) for r in refs.values()] if refs else [],
                            failures)
    print(f"recording: {ms(len(frames)) / 1000:.2f} s, {len(segs)} tone segment(s)")

    decoded, raw_detections = decode(args.recording)
    print(f"decoded: {decoded!r} (multimon-ng said {raw_detections!r})")
    if args.suffix:
        if not segs:
            failures.content(f"no tone heard, expected the last digit(s) of {args.expect!r}")
        args.expect = args.expect[-len(segs):] if segs else ""
        print(f"expected: {args.expect!r}, the last {len(segs)} digit(s)")
    if decoded != collapse(args.expect):
        failures.content(f"DTMF decoding gave {decoded!r}, expected {args.expect!r}")

    if len(segs) != len(args.expect):
        failures.content(f"heard {len(segs)} tone segment(s), expected {len(args.expect)} "
                         f"(segments at {[round(ms(s), 1) for s, _ in segs]} ms)")
    elif refs:
        onsets, lengths = [], []
        for digit, seg in zip(args.expect, segs):
            onset, seg_failures, compared = check_segment(f"digit {digit!r}", frames, seg,
                                                          refs[digit])
            length = ms(seg[1] - seg[0])
            print(f"  {digit}: at {ms(seg[0]):8.1f} ms, tone {length:5.1f} ms, {compared}")
            failures.extend(seg_failures)
            onsets.append(onset)
            lengths.append(length)
        print(f"tone lengths: {stats(lengths)}")
    if len(segs) == len(args.expect) and not refs:
        # A stream the server resampled: no bytes to compare, the onsets
        # are where the segments begin.
        onsets = [start for start, _ in segs]
        print(f"tone lengths: {stats([ms(end - start) for start, end in segs])}")
    if len(segs) == len(args.expect) and args.timing:
        report_spacing(onsets, args.duration, "digits", failures)
    return failures.verdict()


def report_spacing(onsets, period, what, failures):
    """Prints the spacing of the onsets (recording frames) and how late each
    came after the one before it; a tone that begins less than `period` ms
    after the one before it, less the precision of its onset, is a timing
    failure.  Lateness is not judged."""
    spacings = [ms(b - a) for a, b in zip(onsets, onsets[1:])]
    if not spacings:
        return
    print(f"spacing of the {what}' onsets: {stats(spacings)}; the latest "
          f"{max(spacings) - period:+.1f} ms after its slot (reported, not judged)")
    precision = EXACT_ONSET_MS if EXACT else RESAMPLED_START_MS
    for i, spacing in enumerate(spacings, 1):
        if spacing < period - precision:
            failures.timing(f"{what} {i} -> {i + 1} begin {spacing:.1f} ms apart, less than "
                            f"the {period} ms they are played apart",
                            (ms(onsets[i - 1]), ms(onsets[i])))


def mixed(args):
    """Every segment is one whole digit or tone, as handed over."""
    frames = load(args.recording)
    candidates = {d: reference(args.reference, d, args.volume, args.duration)
                  for d in args.digits}
    candidates["tone"] = reference(
        args.reference, str(args.frequency), args.volume, args.duration, "tone")
    failures = Failures()
    segs = join_split_tones(segments(frames), [len(r) for r in candidates.values()], failures)
    print(f"recording: {ms(len(frames)) / 1000:.2f} s, {len(segs)} tone segment(s)")
    heard = {name: 0 for name in candidates}
    for i, seg in enumerate(segs, 1):
        name = identify(frames, seg, candidates, args.frequency)
        if name not in candidates:
            failures.content(f"segment {i} at {ms(seg[0]):.1f} ms sounds like {name}, "
                             f"which was not clicked")
            continue
        _, seg_failures, _ = check_segment(f"segment {i} at {ms(seg[0]):.1f} ms ({name})",
                                           frames, seg, candidates[name])
        failures.extend(seg_failures)
        heard[name] += 1
    print("heard: " + ", ".join(f"{name} x{count}" for name, count in heard.items() if count))
    if not segs:
        failures.content("no tone heard")
    if args.expect_counts is not None:
        expected = {name: 0 for name in candidates}
        if args.min_tones is not None:
            del expected["tone"]
        for part in filter(None, args.expect_counts.split(",")):
            name, count = part.rsplit("=", 1)
            expected[name] = int(count)
        print("expected: " + ", ".join(f"{name} x{count}" for name, count in expected.items()
                                        if count))
        for name, count in expected.items():
            if heard[name] != count:
                failures.content(f"{name} heard {heard[name]} time(s), expected {count}")
    if args.min_tones is not None and heard["tone"] < args.min_tones:
        failures.content(f"the tone heard {heard['tone']} time(s), expected at least "
                         f"{args.min_tones}")
    return failures.verdict()


def identify(frames, seg, candidates, frequency):
    """Which of `candidates` (digits, and "tone") the segment sounds like.

    In an exact recording, the candidate whose end agrees longest with the
    segment's end; in a resampled one, by the spectrum: the panel's tone
    alone, or the strongest row and column of the keypad."""
    if EXACT:
        tail = int(0.005 * RATE)
        return max(candidates, key=lambda n: match(frames, seg, candidates[n][-tail:])[1])
    x = frames[seg[0]:seg[1], 0].astype(np.float64)
    n = 1 << 16
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), n))
    def level(f):
        k = int(round(f * n / RATE))
        return spectrum[k - 3:k + 4].max()
    rows = [level(f) for f in DTMF_ROWS]
    columns = [level(f) for f in DTMF_COLUMNS]
    if level(frequency) > 2 * max(rows + columns):
        return "tone"
    return DTMF_KEYS[int(np.argmax(rows))][int(np.argmax(columns))]


def poll(check, timeout, interval):
    """Calls check() until it holds or `timeout` seconds pass; its last result."""
    deadline = time.monotonic() + timeout
    while True:
        if check():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)


def quiet(args):
    need = int(args.seconds * RATE)

    def silent():
        # Only the last S seconds are read: a poll of the whole of a
        # recording that grows for a minute would take the machine's time
        # from the server it records.
        size = os.path.getsize(args.recording)
        size -= size % FRAME_BYTES
        if size - args.skip < need * FRAME_BYTES:
            return False
        frames = load(args.recording, size - need * FRAME_BYTES)
        return not np.any(frames[:need] != 0)

    if poll(silent, args.timeout, 0.1):
        return 0
    print(f"still not {args.seconds} s of silence after {args.timeout} s", file=sys.stderr)
    return 1


# In a resampled recording, the silence that ends a tone for `wait`: longer
# than the one to three periods PipeWire's graph loses inside a tone when it
# misses its deadline, so that a tone cut so is not taken for two (a test
# waiting for its first tone to end would act in the middle of it).
RESAMPLED_TONE_END_MS = 25.0


def complete_ends(frames):
    """Ends of the tone segments whose tail is in: each is followed by a gap."""
    gap_ms = None if EXACT else RESAMPLED_TONE_END_MS
    gap_frames = GAP_FRAMES if EXACT else int(RESAMPLED_TONE_END_MS * RATE / 1000)
    return [end for _, end in segments(frames, gap_ms) if len(frames) - end > gap_frames]


def wait(args):
    ends = []

    def heard_all():
        ends[:] = complete_ends(load(args.recording, args.skip))
        return len(ends) >= args.tones

    if not poll(heard_all, args.timeout, 0.005):
        print(f"heard {len(ends)} of {args.tones} tone(s) within {args.timeout} s", file=sys.stderr)
        return 1
    if args.print_end:
        print(args.skip + ends[args.tones - 1] * FRAME_BYTES)
    return 0


def dominant_frequency(samples):
    """The strongest frequency of one channel, in Hz: the peak of a
    Hann-windowed, zero-padded FFT, refined by a parabola through the
    log magnitudes around it."""
    x = samples.astype(np.float64)
    x -= x.mean()
    n = 1 << 18
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), n))
    k = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
    offset = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return (k + offset) * RATE / n


def tone(args):
    failures = Failures()
    frames = load(args.recording)
    ref = reference(args.reference, str(args.frequency), args.volume, args.duration, "tone")
    segs = join_split_tones(segments(frames), [len(ref)], failures)
    print(f"recording: {ms(len(frames)) / 1000:.2f} s, {len(segs)} tone segment(s)")

    if args.count is not None and len(segs) != args.count:
        failures.content(f"heard {len(segs)} tone segment(s), expected {args.count} "
                         f"(segments at {[round(ms(s), 1) for s, _ in segs]} ms)")

    onsets, lengths = [], []
    for i, seg in enumerate(segs, 1):
        onset, seg_failures, compared = check_segment(f"tone {i}", frames, seg, ref)
        length = ms(seg[1] - seg[0])
        left, right = (dominant_frequency(frames[seg[0]:seg[1], ch]) for ch in (0, 1))
        print(f"  tone {i}: at {ms(seg[0]):8.1f} ms, sounds {length:5.1f} ms, "
              f"{left:7.1f} / {right:7.1f} Hz, {compared}")
        for side, f in (("left", left), ("right", right)):
            if abs(f - args.frequency) > FREQUENCY_TOLERANCE_HZ:
                failures.content(f"tone {i}: the {side} channel's strongest frequency is "
                                 f"{f:.1f} Hz, expected {args.frequency} Hz")
        failures.extend(seg_failures)
        onsets.append(onset)
        lengths.append(length)
    if lengths:
        print(f"tone lengths: {stats(lengths)}")
    if args.period is not None:
        if len(onsets) < 2:
            failures.content("fewer than two tones: no onset spacing to measure")
        report_spacing(onsets, args.period, "tones", failures)
    if args.stop_mark is not None:
        failures.extend(check_stop(frames, segs, args))
    return failures.verdict()


def check_stop(frames, segs, args):
    """The Stop click at byte args.stop_mark: it came in the silence after a
    tone, exactly one tone follows it, then silence."""
    mark = args.stop_mark // FRAME_BYTES
    before = [s for s in segs if s[1] <= mark]
    during = [s for s in segs if s[0] < mark < s[1]]
    after = [s for s in segs if s[0] >= mark]
    sounding = f"{len(during)} sounding, " if during else ""
    print(f"Stop clicked at {ms(mark):.1f} ms: {len(before)} tone(s) before, {sounding}"
          f"{len(after)} after")
    failures = Failures()
    if during:
        # The test's own timing failed: the click came after the next turn had
        # started, so which turn handled it cannot be told.
        failures.timing(f"Stop was clicked at {ms(mark):.1f} ms, while a tone was sounding "
                        f"(from {ms(during[0][0]):.1f} ms): the click was meant for the silence "
                        f"after a tone but came too late, so the tones after it prove nothing")
        return failures
    if len(before) < args.min_before:
        failures.content(f"only {len(before)} tone(s) before the Stop click, expected at least "
                         f"{args.min_before}")
        return failures
    last = before[-1]
    silence = ms(mark - last[1])
    print(f"Stop clicked {silence:.1f} ms after the last tone before it ended")
    # The silence between two turns: the period less the sounding tone.
    gap = args.period - ms(last[1] - last[0]) if args.period else None
    if gap is not None and silence > STOP_GAP_SHARE * gap:
        failures.timing(f"Stop was clicked {silence:.1f} ms after a tone ended, and the next "
                        f"turn starts about {gap:.0f} ms after a tone's end: the click came too "
                        f"late in the gap to tell which turn handled it")
    if not after:
        failures.content("no tone after the Stop click: the loop should play one more tone "
                         "before it ends")
    elif len(after) > 1:
        failures.content(f"{len(after)} tones after the Stop click (at "
                         f"{[round(ms(s), 1) for s, _ in after]} ms), expected exactly one: "
                         f"the loop did not end after its next tone")
    else:
        quiet = ms(len(frames) - after[-1][1])
        print(f"silence after the last tone: {quiet:.1f} ms")
        if quiet < args.quiet_ms:
            failures.content(f"only {quiet:.1f} ms of recording after the last tone, "
                             f"expected at least {args.quiet_ms} ms of silence")
    return failures


def timeline_frame(k, period_ms):
    """Frame of item k of a timeline of `period_ms` slots at the program's
    rate: round(k * P * 44.1), half to even, in exact fractions."""
    return round(Fraction(k * period_ms) * Fraction(PROGRAM_RATE, 1000))


def resample_reference(ref):
    """The reference's left channel at the recording's rate, as floats of
    full scale, with the 44,100 Hz frames of silence padded on either
    side; returns it and the index of the buffer's first frame in it.
    Band-limited interpolation by zero-padding the spectrum: exact for a
    signal that starts and ends in silence, as the padding makes it."""
    step = Fraction(RATE, PROGRAM_RATE)
    pad = step.denominator
    x = np.concatenate((np.zeros(pad), ref[:, 0] / 32768.0, np.zeros(pad)))
    x = np.concatenate((x, np.zeros(-len(x) % step.denominator)))
    n = int(len(x) * step)
    y = np.fft.irfft(np.fft.rfft(x), n) * (n / len(x))
    return y, int(pad * step)


def fine_onset(frames, coarse, resampled):
    """The recording frame (fractional) where a resampled tone's first
    frame lies: the peak of its cross-correlation with the expected tone
    at the recording's rate, near `coarse` (where its sound begins), refined
    by a parabola through the peak.  The correlation peaks where the whole
    tone overlaps; one period of the tone off, it is lower by that period's
    share of the tone, and a search of +-0.5 ms keeps to the main peak."""
    y, first = resampled
    reach = int(ONSET_SEARCH_MS * RATE / 1000)
    low = coarse - first - reach
    if low < 0 or low + 2 * reach + len(y) > len(frames):
        return float(coarse)
    x = frames[low:low + 2 * reach + len(y), 0].astype(np.float64)
    r = np.correlate(x, y, "valid")
    i = int(np.argmax(r))
    offset = 0.0
    if 0 < i < len(r) - 1:
        a, b, c = r[i - 1:i + 2]
        if a - 2 * b + c != 0:
            offset = 0.5 * (a - c) / (a - 2 * b + c)
    return low + i + offset + first


def timeline_figures(frames, refs, duration, period):
    """Checks the tones of one timeline, `refs` their buffers in order.

    Returns a dict: onsets (ms from the first tone's), deviations from
    their frames (ms), spacings and pauses before the next tone (ms),
    jumps (tone index, ms) and failures (the design's guarantees: whole
    tones, none before its frame, no spacing below the period, no pause
    shorter than D/2 - 1 ms)."""
    failures = Failures()
    segs = join_split_tones(segments(frames), [len(r) for r in refs], failures)
    if len(segs) < len(refs):
        refs = refs[:len(segs)]
    onsets, ends, lines = [], [], []
    resampled = {}
    for k, (seg, ref) in enumerate(zip(segs, refs)):
        onset, seg_failures, compared = check_segment(f"tone {k}", frames, seg, ref)
        failures.extend(seg_failures)
        if EXACT:
            start = float(onset)
        else:
            if id(ref) not in resampled:
                resampled[id(ref)] = resample_reference(ref)
            start = fine_onset(frames, seg[0], resampled[id(ref)])
        onsets.append(ms(start))
        ends.append(ms(start) + 1000.0 * len(ref) / PROGRAM_RATE)
        lines.append(compared)
    if not onsets:
        failures.content("no tone heard")
        return {"onsets": [], "deviations": [], "spacings": [], "pauses": [], "jumps": [],
                "failures": failures, "lines": [], "heard": 0}
    origin = onsets[0]
    expected = [1000.0 * timeline_frame(k, period) / PROGRAM_RATE for k in range(len(onsets))]
    deviations = [t - origin - e for t, e in zip(onsets, expected)]
    spacings = [b - a for a, b in zip(onsets, onsets[1:])]
    pauses = [b - a for a, b in zip(ends, onsets[1:])]
    # An exact recording places a tone to the frame; a resampled one, to
    # RESAMPLED_ONSET_PRECISION_MS.
    tolerance = 1000.0 / PROGRAM_RATE if EXACT else RESAMPLED_ONSET_PRECISION_MS
    shortest_pause = duration / 2 - 1
    for k, d in enumerate(deviations):
        if d < -tolerance:
            failures.timing(f"tone {k} begins {-d:.3f} ms before its frame on the timeline")
    for k, s in enumerate(spacings):
        if s < period - tolerance:
            failures.timing(f"tones {k} -> {k + 1} begin {s:.3f} ms apart, less than the "
                            f"period of {period} ms")
    for k, p in enumerate(pauses):
        if p < shortest_pause:
            failures.timing(f"the pause after tone {k} lasts {p:.3f} ms, less than "
                            f"{shortest_pause:g} ms")
    jumps = [(k, b - a) for k, (a, b) in enumerate(zip(deviations, deviations[1:]), 1)
             if b - a > JUMP_MS]
    return {"onsets": [t - origin for t in onsets], "deviations": deviations,
            "spacings": spacings, "pauses": pauses, "jumps": jumps, "failures": failures,
            "lines": lines, "heard": len(segs)}


def timeline(args):
    frames = load(args.recording)
    if args.digits is not None:
        refs = [reference(args.reference, d, args.volume, args.duration) for d in args.digits]
        period = args.duration
        expected = len(refs)
    else:
        ref = reference(args.reference, str(args.tone), args.volume, args.duration, "tone")
        count = len(segments(frames))
        refs = [ref] * max(count, args.min_tones)
        period = args.duration + LOOP_REST_MS
        expected = args.min_tones
    figures = timeline_figures(frames, refs, args.duration, period)
    heard = len(figures["onsets"])
    print(f"recording: {ms(len(frames)) / 1000:.2f} s, {heard} tone(s) on a timeline of "
          f"{period} ms slots")
    for k, (t, d, what) in enumerate(zip(figures["onsets"], figures["deviations"],
                                         figures["lines"])):
        pause = (f", then {figures['pauses'][k]:8.3f} ms of silence"
                 if k < len(figures["pauses"]) else "")
        print(f"  tone {k:2d}: at {t:10.3f} ms, {d:+7.3f} ms off its frame{pause}; {what}")
    failures = figures["failures"]
    if args.digits is not None and figures["heard"] != expected:
        failures.content(f"heard {figures['heard']} tone segment(s), expected {expected}")
    elif heard < expected:
        failures.content(f"heard {heard} tone(s), expected at least {expected}")
    if figures["deviations"]:
        deviations = figures["deviations"]
        worst = max(deviations, key=abs)
        print(f"deviation from the timeline: median {np.median(deviations):+.3f} ms, "
              f"worst {worst:+.3f} ms")
    if figures["pauses"]:
        print(f"shortest pause: {min(figures['pauses']):.3f} ms (at least "
              f"{args.duration / 2 - 1:g} ms)")
    for k, jump in figures["jumps"]:
        print(f"tone {k} lies {jump:.3f} ms later on the timeline than the one before it")
    return failures.verdict()


def summary(args):
    frames = load(args.recording)
    lengths = [ms(end - start) for start, end in segments(frames)]
    decoded, _ = decode(args.recording)
    if lengths:
        figures = (f"{min(lengths):.1f}/{np.median(lengths):.1f}/{max(lengths):.1f} ms "
                   f"(min/median/max)")
    else:
        figures = "-"
    print(f"{len(lengths)} tone(s), lengths {figures}, decoded {decoded!r} "
          f"({len(decoded)} digit(s))")
    return 0


def main():
    global DRY
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--format", default="s16le-44100",
                        choices=("s16le-44100", "float32le-48000"))
    parser.add_argument("--evidence", help="the machine's stalls and the graph's missed "
                        "deadlines during the take: \"<from ms> <to ms> <what>\" lines, "
                        "in ms of the recording")
    parser.add_argument("--dry", help="the spans of the recording, in the same form, around "
                        "each cycle in which the program's stream ran short at the server, "
                        "where the server names every such cycle")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("summary")
    p.add_argument("recording")
    p = sub.add_parser("silent")
    p.add_argument("recording")
    p = sub.add_parser("check")
    p.add_argument("recording")
    p.add_argument("--expect", required=True)
    p.add_argument("--reference", help="path of pcm-reference")
    p.add_argument("--volume", type=int, default=60)
    p.add_argument("--duration", type=int, default=200)
    p.add_argument("--timing", action="store_true")
    p.add_argument("--suffix", action="store_true",
                   help="the recording holds the last digits of --expect, at least one")
    p = sub.add_parser("mixed")
    p.add_argument("recording")
    p.add_argument("--reference", required=True, help="path of pcm-reference")
    p.add_argument("--volume", type=int, default=60)
    p.add_argument("--duration", type=int, default=200)
    p.add_argument("--digits", required=True)
    p.add_argument("--frequency", type=int, required=True)
    p.add_argument("--expect-counts", help="NAME=N,...: how often each digit and the tone")
    p.add_argument("--min-tones", type=int, help="the tone at least this often")
    p = sub.add_parser("quiet")
    p.add_argument("recording")
    p.add_argument("--skip", type=int, default=0, help="bytes to skip, whole frames")
    p.add_argument("--seconds", type=float, required=True)
    p.add_argument("--timeout", type=float, default=60.0, help="seconds")
    p = sub.add_parser("wait")
    p.add_argument("recording")
    p.add_argument("--skip", type=int, default=0, help="bytes to skip, whole frames")
    p.add_argument("--tones", type=int, required=True)
    p.add_argument("--timeout", type=float, default=10.0, help="seconds")
    p.add_argument("--print-end", action="store_true",
                   help="print the byte where the last awaited tone ends")
    p = sub.add_parser("timeline")
    p.add_argument("recording")
    p.add_argument("--reference", required=True, help="path of pcm-reference")
    p.add_argument("--volume", type=int, default=60)
    p.add_argument("--duration", type=int, default=200)
    what = p.add_mutually_exclusive_group(required=True)
    what.add_argument("--digits", help="the sequence's digits, in order")
    what.add_argument("--tone", type=int, help="the loop's frequency, Hz")
    p.add_argument("--min-tones", type=int, default=2, help="the loop's tones at least")
    p = sub.add_parser("tone")
    p.add_argument("recording")
    p.add_argument("--frequency", type=int, required=True)
    p.add_argument("--reference", required=True, help="path of pcm-reference")
    p.add_argument("--volume", type=int, default=60)
    p.add_argument("--duration", type=int, default=200)
    p.add_argument("--period", type=float, help="expected onset spacing, ms")
    p.add_argument("--count", type=int, help="expected number of tones")
    p.add_argument("--stop-mark", type=int, help="byte of the recording at the Stop click")
    p.add_argument("--min-before", type=int, default=1, help="tones before the Stop click")
    p.add_argument("--quiet-ms", type=float, default=2000.0,
                   help="silence required after the tone that follows the Stop click")
    args = parser.parse_args()
    set_format(args.format)
    if args.evidence:
        EVIDENCE[:] = read_evidence(args.evidence)
    if args.dry:
        DRY = read_evidence(args.dry)

    if args.command == "wait":
        return wait(args)
    if args.command == "tone":
        return tone(args)
    if args.command == "timeline":
        return timeline(args)
    if args.command == "mixed":
        return mixed(args)
    if args.command == "summary":
        return summary(args)
    if args.command == "quiet":
        return quiet(args)
    if args.command == "silent":
        failures = Failures()
        segs = segments(load(args.recording))
        if segs:
            failures.content(f"sound recorded at {[round(ms(s), 1) for s, _ in segs]} ms, "
                             f"expected silence")
        return failures.verdict()
    return check(args)


if __name__ == "__main__":
    sys.exit(main())
