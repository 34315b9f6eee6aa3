#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""Checks a recording of the sink's monitor (raw s16le, 2 ch, 44,100 Hz).

  analyse.py check REC --expect DIGITS [--suffix] [--reference TOOL
                    --volume V --duration D] [--timing]
      - DTMF decoding (sox -> multimon-ng) of the whole recording gives DIGITS;
        with --suffix, the last digits of DIGITS, at least one: the recording
        began while DIGITS were playing;
      - the recording holds exactly len(DIGITS) tone segments (with --suffix,
        as many as the digits it holds);
      - with --reference: each segment ends with a long byte-identical copy of
        the bytes TOOL says the program hands over for that digit;
      - with --timing: prints tone lengths and end-to-end spacings, and fails
        only when they are grossly off.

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
      - each segment ends with a long byte-identical copy of the bytes TOOL
        says the program hands over for that tone;
      - with --period: prints the spacing of the tones' onsets and fails only
        when it is grossly off P.

Exit status 0 when every check passes, 1 otherwise, with the reason printed.
"""

import argparse
import subprocess
import sys
import time

import numpy as np

RATE = 44100
FRAME_BYTES = 4
# Sound separated by less than this much exact silence is one segment: a
# dual tone can cross zero on both channels at once, but only for a frame.
GAP_FRAMES = int(0.005 * RATE)
# Shortest exact match accepted per digit (the monitor may lose the head of a
# stream when the sink rewinds, never the tail).
MIN_MATCH_MS = 60.0
# How far the reference's end may sit from the segment's last non-zero frame.
END_SEARCH_FRAMES = 64
# Most of a tone's head the monitor may lose (it is up to the sink's latency,
# a few ms).  A single tone repeats its bytes every 10 ms at 1000 Hz, so a
# tone cut short by a multiple of that still ends in a perfect match: only
# its length tells.
MAX_HEAD_LOSS_MS = 20.0
# How far a tone's measured frequency may be off (the estimate itself is good
# to a fraction of a hertz).
FREQUENCY_TOLERANCE_HZ = 3.0
# A Stop click later than this share of the silence between two turns may
# reach the program after the next turn has started: the count after it
# would then say nothing.
STOP_GAP_SHARE = 2 / 3


def ms(frames):
    return 1000.0 * frames / RATE


def load(path, skip=0):
    data = np.fromfile(path, dtype="<i2", offset=skip)
    data = data[: len(data) // 2 * 2]
    return data.reshape(-1, 2)


def segments(frames):
    """[(start, end)) frame ranges holding sound, gaps under GAP_FRAMES merged."""
    active = np.flatnonzero(np.any(frames != 0, axis=1))
    if active.size == 0:
        return []
    breaks = np.flatnonzero(np.diff(active) > GAP_FRAMES)
    starts = np.concatenate(([active[0]], active[breaks + 1]))
    ends = np.concatenate((active[breaks], [active[-1]])) + 1
    return list(zip(starts.tolist(), ends.tolist()))


def decode(path):
    """Digits multimon-ng finds in the recording, repeats collapsed."""
    sox = subprocess.Popen(
        ["sox", "-q", "-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16",
         "-c", "2", "-L", path, "-t", "raw", "-r", "22050", "-e", "signed",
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
    # The program hands over whole frames only.
    raw = raw[: len(raw) // FRAME_BYTES * FRAME_BYTES]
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


def check_segment(label, frames, seg, ref):
    """Places `ref` on the segment and checks the exact match and that the
    sound is no longer than its buffer.  Returns (end, run, failures)."""
    end, run = match(frames, seg, ref)
    failures = []
    if ms(run) < MIN_MATCH_MS:
        failures.append(f"{label}: only the last {ms(run):.1f} ms of the handed-over bytes "
                        f"are in the recording unchanged, expected >= {MIN_MATCH_MS} ms "
                        f"(bytes differ, or the tone's tail is missing)")
    if seg[1] - seg[0] > len(ref) + int(0.002 * RATE):
        failures.append(f"{label}: sound lasts {ms(seg[1] - seg[0]):.1f} ms, longer than "
                        f"its {ms(len(ref)):.1f} ms buffer")
    return end, run, failures


def stats(values):
    return f"mean {np.mean(values):.1f} ms, min {np.min(values):.1f} ms, max {np.max(values):.1f} ms"


def check(args):
    failures = []
    frames = load(args.recording)
    segs = segments(frames)
    print(f"recording: {ms(len(frames)) / 1000:.2f} s, {len(segs)} tone segment(s)")

    decoded, raw_detections = decode(args.recording)
    print(f"decoded: {decoded!r} (multimon-ng said {raw_detections!r})")
    if args.suffix:
        if not segs:
            failures.append(f"no tone heard, expected the last digit(s) of {args.expect!r}")
        args.expect = args.expect[-len(segs):] if segs else ""
        print(f"expected: {args.expect!r}, the last {len(segs)} digit(s)")
    if decoded != collapse(args.expect):
        failures.append(f"DTMF decoding gave {decoded!r}, expected {args.expect!r}")

    if len(segs) != len(args.expect):
        failures.append(f"heard {len(segs)} tone segment(s), expected {len(args.expect)} "
                        f"(segments at {[round(ms(s), 1) for s, _ in segs]} ms)")
    elif args.reference:
        ends, lengths, runs = [], [], []
        for digit, seg in zip(args.expect, segs):
            ref = reference(args.reference, digit, args.volume, args.duration)
            end, run, seg_failures = check_segment(f"digit {digit!r}", frames, seg, ref)
            head_loss = ms(len(ref) - run)
            length = ms(seg[1] - seg[0])
            print(f"  {digit}: at {ms(seg[0]):8.1f} ms, tone {length:5.1f} ms, "
                  f"exact match {ms(run):5.1f} of {ms(len(ref)):5.1f} ms "
                  f"({run} frames), head lost {head_loss:4.1f} ms")
            failures += seg_failures
            ends.append(end)
            lengths.append(length)
            runs.append(run)
        print(f"exact match: min {ms(min(runs)):.1f} ms; head lost: "
              f"max {ms(len(ref) - min(runs)):.1f} ms, mean {ms(len(ref) - np.mean(runs)):.1f} ms")
        if args.timing:
            spacings = [ms(b - a) for a, b in zip(ends, ends[1:])]
            print(f"tone lengths: {stats(lengths)}")
            if spacings:
                print(f"spacing of tone ends: {stats(spacings)}")
            # Gross bounds only: the machine is shared and its timing noisy.
            low, high = 0.75 * args.duration, 1.3 * args.duration
            for i, s in enumerate(spacings):
                if not low <= s <= high:
                    failures.append(f"digits {args.expect[i]!r} -> {args.expect[i + 1]!r} end "
                                    f"{s:.1f} ms apart, expected about {args.duration} ms "
                                    f"({low:.0f}..{high:.0f})")
    for f in failures:
        print(f"FAIL: {f}", file=sys.stderr)
    return 1 if failures else 0


def mixed(args):
    """Every segment is one whole digit or tone, as handed over."""
    frames = load(args.recording)
    segs = segments(frames)
    print(f"recording: {ms(len(frames)) / 1000:.2f} s, {len(segs)} tone segment(s)")
    candidates = {d: reference(args.reference, d, args.volume, args.duration)
                  for d in args.digits}
    candidates["tone"] = reference(
        args.reference, str(args.frequency), args.volume, args.duration, "tone")
    failures = []
    heard = {name: 0 for name in candidates}
    runs = []
    for i, seg in enumerate(segs, 1):
        # The candidate whose end agrees longest with the segment's end; the
        # full comparison is then made with it alone.
        tail = int(0.005 * RATE)
        def tail_run(ref):
            end, run = match(frames, seg, ref[-tail:])
            return run
        name = max(candidates, key=lambda n: tail_run(candidates[n]))
        end, run, seg_failures = check_segment(f"segment {i} at {ms(seg[0]):.1f} ms ({name})",
                                               frames, seg, candidates[name])
        failures += seg_failures
        heard[name] += 1
        runs.append(run)
    print("heard: " + ", ".join(f"{name} x{count}" for name, count in heard.items() if count))
    if runs:
        print(f"exact match: min {ms(min(runs)):.1f} ms, mean {ms(np.mean(runs)):.1f} ms")
    if not segs:
        failures.append("no tone heard")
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
                failures.append(f"{name} heard {heard[name]} time(s), expected {count}")
    if args.min_tones is not None and heard["tone"] < args.min_tones:
        failures.append(f"the tone heard {heard['tone']} time(s), expected at least "
                        f"{args.min_tones}")
    for f in failures:
        print(f"FAIL: {f}", file=sys.stderr)
    return 1 if failures else 0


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
        frames = load(args.recording, args.skip)
        return len(frames) >= need and not np.any(frames[-need:] != 0)

    if poll(silent, args.timeout, 0.1):
        return 0
    print(f"still not {args.seconds} s of silence after {args.timeout} s", file=sys.stderr)
    return 1


def complete_ends(frames):
    """Ends of the tone segments whose tail is in: each is followed by a gap."""
    return [end for _, end in segments(frames) if len(frames) - end > GAP_FRAMES]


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
    failures = []
    frames = load(args.recording)
    segs = segments(frames)
    ref = reference(args.reference, str(args.frequency), args.volume, args.duration, "tone")
    print(f"recording: {ms(len(frames)) / 1000:.2f} s, {len(segs)} tone segment(s)")

    if args.count is not None and len(segs) != args.count:
        failures.append(f"heard {len(segs)} tone segment(s), expected {args.count} "
                        f"(segments at {[round(ms(s), 1) for s, _ in segs]} ms)")

    onsets, runs = [], []
    for i, seg in enumerate(segs, 1):
        end, run, seg_failures = check_segment(f"tone {i}", frames, seg, ref)
        length = ms(seg[1] - seg[0])
        left, right = (dominant_frequency(frames[seg[0]:seg[1], ch]) for ch in (0, 1))
        print(f"  tone {i}: at {ms(seg[0]):8.1f} ms, sounds {length:5.1f} ms, "
              f"{left:7.1f} / {right:7.1f} Hz, exact match {ms(run):5.1f} of "
              f"{ms(len(ref)):5.1f} ms, head lost {ms(len(ref) - run):4.1f} ms")
        for side, f in (("left", left), ("right", right)):
            if abs(f - args.frequency) > FREQUENCY_TOLERANCE_HZ:
                failures.append(f"tone {i}: the {side} channel's strongest frequency is "
                                f"{f:.1f} Hz, expected {args.frequency} Hz")
        failures += seg_failures
        if ms(len(ref)) - length > MAX_HEAD_LOSS_MS:
            failures.append(f"tone {i}: sounds only {length:.1f} ms of its {ms(len(ref)):.1f} ms "
                            f"buffer: cut short (or more than {MAX_HEAD_LOSS_MS:.0f} ms of its "
                            f"head lost)")
        # The monitor may lose a tone's first ms, never its end: the onset is
        # where the matched buffer begins.
        onsets.append(end - len(ref))
        runs.append(run)
    if runs:
        print(f"exact match: min {ms(min(runs)):.1f} ms, mean {ms(np.mean(runs)):.1f} ms")
    if args.period is not None:
        spacings = [ms(b - a) for a, b in zip(onsets, onsets[1:])]
        if not spacings:
            failures.append("fewer than two tones: no onset spacing to measure")
        else:
            print(f"onset spacing: {stats(spacings)} (expected about {args.period} ms)")
        # Gross bounds only: the machine is shared and its timing noisy.
        low, high = 0.75 * args.period, 1.3 * args.period
        for i, s in enumerate(spacings, 1):
            if not low <= s <= high:
                failures.append(f"tones {i} -> {i + 1} start {s:.1f} ms apart, expected about "
                                f"{args.period} ms ({low:.0f}..{high:.0f})")
    if args.stop_mark is not None:
        failures += check_stop(frames, segs, args)
    for f in failures:
        print(f"FAIL: {f}", file=sys.stderr)
    return 1 if failures else 0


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
    if during:
        # The test's own timing failed: the click came after the next turn had
        # started, so which turn handled it cannot be told.
        return [f"Stop was clicked at {ms(mark):.1f} ms, while a tone was sounding "
                f"(from {ms(during[0][0]):.1f} ms): the click was meant for the silence "
                f"after a tone but came too late, so the tones after it prove nothing"]
    if len(before) < args.min_before:
        return [f"only {len(before)} tone(s) before the Stop click, expected at least "
                f"{args.min_before}"]
    failures = []
    last = before[-1]
    silence = ms(mark - last[1])
    print(f"Stop clicked {silence:.1f} ms after the last tone before it ended")
    # The silence between two turns: the period less the sounding tone.
    gap = args.period - ms(last[1] - last[0]) if args.period else None
    if gap is not None and silence > STOP_GAP_SHARE * gap:
        failures.append(f"Stop was clicked {silence:.1f} ms after a tone ended, and the next "
                        f"turn starts about {gap:.0f} ms after a tone's end: the click came too "
                        f"late in the gap to tell which turn handled it")
    if not after:
        failures.append("no tone after the Stop click: the loop should play one more tone "
                        "before it ends")
    elif len(after) > 1:
        failures.append(f"{len(after)} tones after the Stop click (at "
                        f"{[round(ms(s), 1) for s, _ in after]} ms), expected exactly one: "
                        f"the loop did not end after its next tone")
    else:
        quiet = ms(len(frames) - after[-1][1])
        print(f"silence after the last tone: {quiet:.1f} ms")
        if quiet < args.quiet_ms:
            failures.append(f"only {quiet:.1f} ms of recording after the last tone, "
                            f"expected at least {args.quiet_ms} ms of silence")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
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
    p.add_argument("--skip", type=int, default=0, help="bytes to skip, a multiple of 4")
    p.add_argument("--seconds", type=float, required=True)
    p.add_argument("--timeout", type=float, default=60.0, help="seconds")
    p = sub.add_parser("wait")
    p.add_argument("recording")
    p.add_argument("--skip", type=int, default=0, help="bytes to skip, a multiple of 4")
    p.add_argument("--tones", type=int, required=True)
    p.add_argument("--timeout", type=float, default=10.0, help="seconds")
    p.add_argument("--print-end", action="store_true",
                   help="print the byte where the last awaited tone ends")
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

    if args.command == "wait":
        return wait(args)
    if args.command == "tone":
        return tone(args)
    if args.command == "mixed":
        return mixed(args)
    if args.command == "quiet":
        return quiet(args)
    if args.command == "silent":
        segs = segments(load(args.recording))
        if segs:
            print(f"FAIL: sound recorded at {[round(ms(s), 1) for s, _ in segs]} ms, "
                  f"expected silence", file=sys.stderr)
            return 1
        return 0
    return check(args)


if __name__ == "__main__":
    sys.exit(main())
