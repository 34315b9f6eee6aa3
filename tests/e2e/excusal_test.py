#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""How analyse.py judges a PipeWire recording in which the server cut a
tone: recordings made here of the program's own digits (pcm-reference,
resampled to 48 kHz as PipeWire's graph does), one of them cut by a lost
period of 256 frames, checked with and without evidence of a missed
deadline at the cut.  No display, no sound server.

    excusal_test.py ANALYSE_PY PCM_REFERENCE

A cut tone is a timing failure (status 3), whether or not the cut splits
it in two; evidence at the cut excuses it (status 0), evidence elsewhere
does not; a missing tone is a content failure (status 1) that no evidence
excuses.  Where the server's account of the program's stream is given
(--dry), a cut of whole periods with no cycle of that stream running
short near it is excused; a cut near one, or silence that is not whole
periods, is not.
"""

import os
import subprocess
import sys
import tempfile

import numpy as np

ANALYSE, REFERENCE = sys.argv[1:3]
sys.path.insert(0, os.path.dirname(ANALYSE))
import analyse  # noqa: E402  (beside this script)

analyse.set_format("float32le-48000")
RATE = 48000
PERIOD = 256   # frames PipeWire's graph loses when it misses its deadline


def tone(digit):
    ref = analyse.reference(REFERENCE, digit, 60, 200)
    resampled, first = analyse.resample_reference(ref)
    return resampled[first:first + int(round(len(ref) * RATE / 44100))]


def recording(path, digits, cut_ms=None, gap=PERIOD):
    """The digits 200 ms apart after 100 ms of silence; with cut_ms, `gap`
    frames of silence that many ms into the first digit: put in, the tone
    going on after it, or with a negative `gap`, in place of as many of its
    frames (lost, the rest on its frames)."""
    silence = np.zeros(RATE // 10)
    parts = [silence]
    for k, digit in enumerate(digits):
        samples = tone(digit)
        if k == 0 and cut_ms is not None:
            at = int(cut_ms * RATE / 1000)
            rest = samples[at:] if gap > 0 else samples[at - gap:]
            samples = np.concatenate((samples[:at], np.zeros(abs(gap)), rest))
        parts += [samples, np.zeros(2 * RATE // 10 - len(samples)), ]
    parts.append(silence)
    mono = np.concatenate(parts).astype("<f4")
    np.stack((mono, mono), axis=1).tofile(path)


def check(path, expect, evidence, dry):
    args = [sys.executable, ANALYSE, "--format", "float32le-48000"]
    for option, spans in (("--evidence", evidence), ("--dry", dry)):
        if spans is not None:
            spans_path = f"{path}.{option[2:]}"
            with open(spans_path, "w") as out:
                out.write(spans)
            args += [option, spans_path]
    args += ["check", path, "--expect", expect, "--reference", REFERENCE,
             "--volume", "60", "--duration", "200"]
    return subprocess.run(args, capture_output=True, text=True).returncode


STREAM_SHORT = "the program's stream ran short\n"

# (what, digits played, cut ms into the first, frames cut, expected digits,
#  evidence, the program's stream running short (--dry), status)
CASES = [
    ("whole tones", "52", None, PERIOD, "52", None, None, 0),
    ("a tone cut in two, no evidence", "52", 40, PERIOD, "52", None, None, 3),
    ("a tone cut in two, a miss at the cut", "52", 40, PERIOD, "52",
     "120 200 a missed deadline of the graph\n", None, 0),
    ("a tone cut in two, a miss a second away", "52", 40, PERIOD, "52",
     "1100 1400 a missed deadline of the graph\n", None, 3),
    ("a tone cut at its end, a miss there", "52", 99, PERIOD, "52",
     "150 220 a stall of the machine\n", None, 0),
    ("a tone missing, a miss where it was", "5", None, PERIOD, "52",
     "250 450 a missed deadline of the graph\n", None, 1),
    ("a period lost, the stream never short", "52", 40, -PERIOD, "52", None, "", 0),
    ("two periods lost, the stream short a second away", "52", 40, -2 * PERIOD, "52",
     None, "1100 1400 " + STREAM_SHORT, 0),
    ("a period lost, the stream short at the cut", "52", 40, -PERIOD, "52",
     None, "90 400 " + STREAM_SHORT, 3),
    ("8 ms lost, the stream never short", "52", 40, -384, "52", None, "", 3),
    ("a period put in, the stream never short", "52", 40, PERIOD, "52", None, "", 3),
    ("a tone missing, the stream never short", "5", None, PERIOD, "52", None, "", 1),
]

failures = 0
with tempfile.TemporaryDirectory() as work:
    for what, digits, cut, gap, expect, evidence, dry, want in CASES:
        path = os.path.join(work, "take.raw")
        recording(path, digits, cut, gap)
        got = check(path, expect, evidence, dry)
        verdict = "ok" if got == want else "WRONG"
        print(f"  {what:50s} status {got} (expected {want}) {verdict}")
        failures += got != want
if failures:
    print(f"FAIL: {failures} case(s) judged wrongly", file=sys.stderr)
    sys.exit(1)
print("all checks passed")
