#!/usr/bin/python3
"""Checks a recording of the sink's monitor (raw s16le, 2 ch, 44,100 Hz).

  analyse.py count REC [--skip BYTES]
      prints the number of complete tone segments heard so far (used to wait
      for the last tone before the recorder is stopped).

  analyse.py check REC --expect DIGITS [--reference TOOL --volume V
                    --duration D] [--timing]
      - DTMF decoding (sox -> multimon-ng) of the whole recording gives DIGITS;
      - the recording holds exactly len(DIGITS) tone segments;
      - with --reference: each segment ends with a long byte-identical copy of
        the bytes TOOL says the program hands over for that digit;
      - with --timing: prints tone lengths and end-to-end spacings, and fails
        only when they are grossly off.

  analyse.py silent REC
      fails when the recording holds any sound at all.

Exit status 0 when every check passes, 1 otherwise, with the reason printed.
"""

import argparse
import subprocess
import sys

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


def reference(tool, digit, volume, duration):
    raw = subprocess.run([tool, "dtmf", digit, str(volume), str(duration)],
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


def stats(values):
    return f"mean {np.mean(values):.1f} ms, min {np.min(values):.1f} ms, max {np.max(values):.1f} ms"


def check(args):
    failures = []
    frames = load(args.recording)
    segs = segments(frames)
    print(f"recording: {ms(len(frames)) / 1000:.2f} s, {len(segs)} tone segment(s)")

    decoded, raw_detections = decode(args.recording)
    print(f"decoded: {decoded!r} (multimon-ng said {raw_detections!r})")
    if decoded != collapse(args.expect):
        failures.append(f"DTMF decoding gave {decoded!r}, expected {args.expect!r}")

    if len(segs) != len(args.expect):
        failures.append(f"heard {len(segs)} tone segment(s), expected {len(args.expect)} "
                        f"(segments at {[round(ms(s), 1) for s, _ in segs]} ms)")
    elif args.reference:
        ends, lengths, runs = [], [], []
        for digit, seg in zip(args.expect, segs):
            ref = reference(args.reference, digit, args.volume, args.duration)
            end, run = match(frames, seg, ref)
            head_loss = ms(len(ref) - run)
            length = ms(seg[1] - seg[0])
            print(f"  {digit}: at {ms(seg[0]):8.1f} ms, tone {length:5.1f} ms, "
                  f"exact match {ms(run):5.1f} of {ms(len(ref)):5.1f} ms "
                  f"({run} frames), head lost {head_loss:4.1f} ms")
            if ms(run) < MIN_MATCH_MS:
                failures.append(f"digit {digit!r}: only the last {ms(run):.1f} ms of the handed-over "
                                f"bytes are in the recording unchanged, expected >= {MIN_MATCH_MS} ms "
                                f"(bytes differ, or the tone's tail is missing)")
            if seg[1] - seg[0] > len(ref) + int(0.002 * RATE):
                failures.append(f"digit {digit!r}: sound lasts {length:.1f} ms, longer than "
                                f"its {ms(len(ref)):.1f} ms buffer")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("count")
    p.add_argument("recording")
    p.add_argument("--skip", type=int, default=0, help="bytes to skip, a multiple of 4")
    p = sub.add_parser("silent")
    p.add_argument("recording")
    p = sub.add_parser("check")
    p.add_argument("recording")
    p.add_argument("--expect", required=True)
    p.add_argument("--reference", help="path of pcm-reference")
    p.add_argument("--volume", type=int, default=60)
    p.add_argument("--duration", type=int, default=200)
    p.add_argument("--timing", action="store_true")
    args = parser.parse_args()

    if args.command == "count":
        frames = load(args.recording, args.skip)
        # A segment counts once it is followed by a gap: its tail is in.
        print(sum(1 for _, end in segments(frames) if len(frames) - end > GAP_FRAMES))
        return 0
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
