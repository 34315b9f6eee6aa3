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
excuses.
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


def recording(path, digits, cut_ms=None):
    """The digits 200 ms apart after 100 ms of silence; with cut_ms, a lost
    period that many ms into the first digit (the tone goes on after it)."""
    silence = np.zeros(RATE // 10)
    parts = [silence]
    for k, digit in enumerate(digits):
        samples = tone(digit)
        if k == 0 and cut_ms is not None:
            at = int(cut_ms * RATE / 1000)
            samples = np.concatenate((samples[:at], np.zeros(PERIOD), samples[at:]))
        parts += [samples, np.zeros(2 * RATE // 10 - len(samples)), ]
    parts.append(silence)
    mono = np.concatenate(parts).astype("<f4")
    np.stack((mono, mono), axis=1).tofile(path)


def check(path, expect, evidence):
    args = [sys.executable, ANALYSE, "--format", "float32le-48000"]
    if evidence is not None:
        evidence_path = path + ".evidence"
        with open(evidence_path, "w") as out:
            out.write(evidence)
        args += ["--evidence", evidence_path]
    args += ["check", path, "--expect", expect, "--reference", REFERENCE,
             "--volume", "60", "--duration", "200"]
    return subprocess.run(args, capture_output=True, text=True).returncode


# (what, digits played, cut ms into the first, expected digits, evidence, status)
CASES = [
    ("whole tones", "52", None, "52", None, 0),
    ("a tone cut in two, no evidence", "52", 40, "52", None, 3),
    ("a tone cut in two, a miss at the cut", "52", 40, "52",
     "120 200 a missed deadline of the graph\n", 0),
    ("a tone cut in two, a miss a second away", "52", 40, "52",
     "1100 1400 a missed deadline of the graph\n", 3),
    ("a tone cut at its end, a miss there", "52", 99, "52",
     "150 220 a stall of the machine\n", 0),
    ("a tone missing, a miss where it was", "5", None, "52",
     "250 450 a missed deadline of the graph\n", 1),
]

failures = 0
with tempfile.TemporaryDirectory() as work:
    for what, digits, cut, expect, evidence, want in CASES:
        path = os.path.join(work, "take.raw")
        recording(path, digits, cut)
        got = check(path, expect, evidence)
        verdict = "ok" if got == want else "WRONG"
        print(f"  {what:45s} status {got} (expected {want}) {verdict}")
        failures += got != want
if failures:
    print(f"FAIL: {failures} case(s) judged wrongly", file=sys.stderr)
    sys.exit(1)
print("all checks passed")
