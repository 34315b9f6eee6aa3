#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""signal-dtmf's receiver on sound files it did not write.

    foreign_files.py SIGNAL_DTMF WORKDIR

Every tone is made by sox's synth, at the rate of its file: two sines,
mixed by sox's remix with gains chosen for each tone's level, lasting a
given whole number of frames; the pauses are runs of zero frames.  The
tones of a channel are laid end to end with their pauses, the channels
interleaved, and sox writes the file (CASES: several rates, WAV, FLAC,
AU, AIFF, 16 and 24-bit, float, A-law and mu-law, A-law there and back,
stereo files with another digit string in each channel, read by path or
from a pipe on standard input).  `signal-dtmf --decode FILE --json` must
then give exactly the digits made, and for each of them:

  - start and end within 0.5 ms of the tone's first frame and of the frame
    after its last.  sox's synth starts a sine at phase 0 on the first
    frame it writes and stops it after exactly the frames asked for, and
    nothing here resamples, so those frames are the truth to the frame, as
    in the battery's manifest, and the receiver is held to the battery's
    limit.  A-law and mu-law code each sample where it is: they move no
    tone in time.
  - each frequency within 0.05 % of the key's nominal one (sox's sines are
    exactly those);
  - each level within 0.1 dB of the one made, the twist within 0.1 dB; in
    A-law and mu-law files 0.14 and 0.17 dB, the room their coding itself
    takes (decode_battery.py, ACCURACY, has the figures).
Then a few files the receiver must refuse, with their exit status.

Exit status 1 with one FAIL line per fault, naming the case and the digit;
2 when sox cannot make the files.
"""

import concurrent.futures
import json
import math
import os
import subprocess
import sys

from battery_manifest import nominal_hz


# The tones, cycled: (tone ms, pause ms before it, low group dBm0, twist
# dB), all well inside what a receiver must accept (tones of 40 ms or more,
# pauses of 50 ms or more, each tone from -3 to -25 dBm0, twist from 8 dB
# normal to 4 dB reverse), so that any digit missed is a fault.
# The quietest tone is -17 dBm0, so that the mix of a stereo file with
# tones in one channel only (6 dB down) stays within those limits too.
SCHEDULE = [
    (60, 50, -6, 0), (45, 80, -12, -3), (100, 60, -16, 2), (50, 120, -9, -6),
    (75, 55, -4, -1), (40, 70, -17, 3), (90, 50, -11, -6), (55, 95, -7, 1),
]

# (name, rate, sox's options for the file and its extension, companded,
# channels: the digit string of each (None for a silent one), and the
# decodes: (how the file is given: "path", "pipe" (standard input from a
# pipe) or "redirect" (standard input from the file), --channel or None,
# the channel whose digits must come back or "mix", the level change of the
# mix in dB)).
MONO = [("path", None, 0, 0)]
CASES = [
    ("wav 8000", 8000, ["-b", "16", "-e", "signed-integer"], "wav", False,
     ["1234567890*#ABCD"], MONO),
    ("flac 16000", 16000, ["-b", "16"], "flac", False, ["D#0*C987B654A321"], MONO),
    ("au 44100", 44100, ["-b", "16", "-e", "signed-integer"], "au", False, ["159D26A3"], MONO),
    ("aiff 48000", 48000, ["-b", "16", "-e", "signed-integer"], "aiff", False, ["*0#D8C7B"], MONO),
    ("flac 48000 24-bit", 48000, ["-b", "24"], "flac", False, ["4711*0815#"], MONO),
    ("wav 32000 float", 32000, ["-b", "32", "-e", "floating-point"], "wav", False,
     ["90210ABCD"], MONO),
    ("wav 8000 A-law", 8000, ["-e", "a-law"], "wav", True, ["8642013579"], MONO),
    ("au 8000 mu-law", 8000, ["-e", "mu-law"], "au", True, ["#*DCBA0987"], MONO),
    ("A-law there and back", 8000, ["alaw-round-trip"], "wav", True, ["3141592653"], MONO),
    ("wav 44100 stereo", 44100, ["-b", "16", "-e", "signed-integer"], "wav", False,
     ["159D#*", "2680ABC"], [("path", 1, 0, 0), ("path", 2, 1, 0)]),
    ("flac 48000 stereo, one channel", 48000, ["-b", "16"], "flac", False,
     [None, "7*8#9D"], [("path", None, "mix", -20 * math.log10(2)), ("path", 1, None, 0),
                        ("path", 2, 1, 0)]),
    ("wav 44100 from a pipe", 44100, ["-b", "16", "-e", "signed-integer"], "wav", False,
     ["0123456789"], [("pipe", None, 0, 0), ("redirect", None, 0, 0)]),
    ("flac 16000 from a pipe", 16000, ["-b", "16"], "flac", False, ["ABCD*#"],
     [("pipe", None, 0, 0), ("redirect", None, 0, 0)]),
    ("au 8000 A-law from a pipe", 8000, ["-e", "a-law"], "au", True, ["5555"],
     [("pipe", None, 0, 0)]),
]

TIME_MS = 0.5
FREQUENCY_PCT = 0.05
LEVEL_DB = {False: 0.1, True: 0.14}
TWIST_DB = {False: 0.1, True: 0.17}
TAIL_MS = 80


class CannotMake(Exception):
    pass


def sox(args, stdin=None):
    try:
        done = subprocess.run(["sox", "-D"] + args, input=stdin, capture_output=True, check=False)
    except OSError as error:
        raise CannotMake(f"cannot run sox: {error}") from None
    if done.returncode != 0:
        raise CannotMake(f"sox {' '.join(args)}: status {done.returncode}: "
                         f"{done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def gain(dbm0):
    """sox's sine is full scale, 32,768 of 16 bits; a tone of L dBm0 has the
    peak 32,767 * 10^((L - 3.14) / 20)."""
    return 32767 * 10 ** ((dbm0 - 3.14) / 20) / 32768


def tone(rate, digit, frames, low_dbm0, high_dbm0):
    low, high = nominal_hz(digit)
    return sox(["-r", str(rate), "-n", "-t", "raw", "-b", "16", "-e", "signed-integer", "-c", "1",
                "-", "synth", f"{frames}s", "sin", str(low), "sin", str(high),
                "remix", "-m", f"1v{gain(low_dbm0)!r},2v{gain(high_dbm0)!r}"])


def channel(rate, digits, shift):
    """One channel's 16-bit samples and the digits made in it: (digit, first
    frame, frames, low dBm0, high dBm0)."""
    samples = bytearray()
    made = []
    for index, digit in enumerate(digits):
        tone_ms, pause_ms, low_dbm0, twist = SCHEDULE[(index + shift) % len(SCHEDULE)]
        samples += bytes(2 * round(pause_ms * rate / 1000))
        frames = round(tone_ms * rate / 1000)
        made.append((digit, len(samples) // 2, frames, low_dbm0, low_dbm0 + twist))
        samples += tone(rate, digit, frames, low_dbm0, low_dbm0 + twist)
    samples += bytes(2 * round(TAIL_MS * rate / 1000))
    return bytes(samples), made


def make(case, work, number):
    name, rate, options, extension, _, strings, _ = case
    channels = []
    made = []
    for index, digits in enumerate(strings):
        if digits is None:
            channels.append(b"")
            made.append([])
        else:
            samples, digits_made = channel(rate, digits, number + 3 * index)
            channels.append(samples)
            made.append(digits_made)
    length = max(len(c) for c in channels)
    channels = [c + bytes(length - len(c)) for c in channels]
    interleaved = bytearray(length * len(channels))
    for index, samples in enumerate(channels):
        for k in range(2):
            interleaved[2 * index + k::2 * len(channels)] = samples[k::2]
    raw = ["-t", "raw", "-r", str(rate), "-b", "16", "-e", "signed-integer",
           "-c", str(len(channels)), "-"]
    path = os.path.join(work, f"case{number}.{extension}")
    if options == ["alaw-round-trip"]:
        coded = os.path.join(work, f"case{number}.al")
        sox(raw + [coded], bytes(interleaved))
        sox(["-t", "al", "-r", str(rate), "-c", str(len(channels)), coded,
             "-b", "16", "-e", "signed-integer", path])
    else:
        sox(raw + options + [path], bytes(interleaved))
    return path, made


def decode(program, path, how, channel_option):
    command = [program, "--decode", "-" if how != "path" else path, "--json"]
    if channel_option is not None:
        command += ["--channel", str(channel_option)]
    if how == "pipe":
        # A pipe, not the file: cat's output cannot be sought in.
        cat = subprocess.Popen(["cat", path], stdout=subprocess.PIPE)
        done = subprocess.run(command, stdin=cat.stdout, capture_output=True, check=False)
        cat.stdout.close()
        cat.wait()
    elif how == "redirect":
        with open(path, "rb") as f:
            done = subprocess.run(command, stdin=f, capture_output=True, check=False)
    else:
        done = subprocess.run(command, capture_output=True, check=False)
    return done.returncode, done.stdout.decode(errors="replace"), \
        done.stderr.decode(errors="replace").strip()


def judge(label, rate, companded, made, status, out, err, level_change):
    """Faults of one decode, and its worst errors (time ms, frequency %,
    level dB)."""
    faults = []
    worst = [0.0, 0.0, 0.0]
    if status != 0:
        return [f"{label}: status {status}, not 0: {err}"], None, ""
    heard = []
    for number, line in enumerate(out.splitlines(), start=1):
        try:
            heard.append(json.loads(line))
        except ValueError:
            faults.append(f"{label}: line {number} is not JSON: {line!r}")
    text = "".join(str(obj.get("digit", "?")) for obj in heard)
    wanted = "".join(m[0] for m in made)
    if text != wanted:
        return faults + [f"{label}: heard {text!r}, made {wanted!r}"], None, text
    for index, (obj, (digit, first, frames, low_dbm0, high_dbm0)) in enumerate(zip(heard, made)):
        low_hz, high_hz = nominal_hz(digit)
        low_dbm0 += level_change
        high_dbm0 += level_change
        start = first * 1000 / rate
        end = (first + frames) * 1000 / rate
        where = (f"{label}: digit {index + 1} '{digit}' (frames {first} to {first + frames - 1},"
                 f" {low_dbm0:.2f}/{high_dbm0:.2f} dBm0)")
        try:
            checks = [
                ("start", obj["start_ms"], start, TIME_MS, "ms", 0),
                ("end", obj["end_ms"], end, TIME_MS, "ms", 0),
                ("low_hz", obj["low_hz"], low_hz, low_hz * FREQUENCY_PCT / 100, "Hz", 1),
                ("high_hz", obj["high_hz"], high_hz, high_hz * FREQUENCY_PCT / 100, "Hz", 1),
                ("low_dbm0", obj["low_dbm0"], low_dbm0, LEVEL_DB[companded], "dB", 2),
                ("high_dbm0", obj["high_dbm0"], high_dbm0, LEVEL_DB[companded], "dB", 2),
                ("twist_db", obj["twist_db"], high_dbm0 - low_dbm0, TWIST_DB[companded], "dB", 2),
            ]
        except (KeyError, TypeError):
            faults.append(f"{where}: a field is missing: {obj}")
            continue
        for key, seen, truth, limit, unit, kind in checks:
            error = seen - truth
            size = abs(error) * (100 / truth if unit == "Hz" else 1)
            worst[kind] = max(worst[kind], size)
            if abs(error) > limit:
                faults.append(f"{where}: {key} {seen}, made {truth:.3f} {unit}: off by {error:+.3f},"
                              f" more than {limit:.3g}")
    return faults, worst, text


def refusals(program, work, wav):
    """Files and arguments the receiver must refuse: (what, command, status)."""
    text = os.path.join(work, "not-sound.wav")
    with open(text, "w") as f:
        f.write("RIFF but not a sound file\n")
    low_rate = os.path.join(work, "rate4000.wav")
    sox(["-r", "4000", "-n", "-b", "16", "-e", "signed-integer", "-c", "1", low_rate,
         "synth", "0.1", "sin", "697"])
    return [
        ("a text file", [program, "--decode", text], 1),
        ("a missing file", [program, "--decode", os.path.join(work, "missing.wav")], 1),
        ("a 4000 Hz file", [program, "--decode", low_rate], 1),
        ("--channel 3 of a stereo file", [program, "--decode", wav, "--channel", "3"], 2),
        ("--channel 0", [program, "--decode", wav, "--channel", "0"], 2),
    ]


def main(argv):
    if len(argv) != 3:
        print("usage: foreign_files.py SIGNAL_DTMF WORKDIR", file=sys.stderr)
        return 2
    program, work = argv[1:]
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            files = list(pool.map(lambda c: make(c[1], work, c[0]), enumerate(CASES)))
    except CannotMake as error:
        print(f"foreign_files.py: {error}", file=sys.stderr)
        return 2

    faults = []
    print(f"{'case':<32} {'decoded as':<18} {'digits':>6} {'time ms':>8} {'freq %':>7}"
          f" {'level dB':>8}  result")
    stereo = None
    for case, (path, made) in zip(CASES, files):
        name, rate, _, _, companded, strings, decodes = case
        if len(strings) == 2 and stereo is None:
            stereo = path
        for how, channel_option, source, level_change in decodes:
            wanted = [] if source is None else (
                sorted(made[0] + made[1], key=lambda m: m[1]) if source == "mix" else made[source])
            label = f"{name}, {how}" + (f", --channel {channel_option}" if channel_option else "")
            status, out, err = decode(program, path, how, channel_option)
            found, worst, text = judge(label, rate, companded, wanted, status, out, err, level_change)
            faults += found
            shown = how + (f" ch {channel_option}" if channel_option else "")
            figures = (f"{worst[0]:>8.3f} {worst[1]:>7.4f} {worst[2]:>8.3f}" if worst
                       else f"{'-':>8} {'-':>7} {'-':>8}")
            print(f"{name:<32} {shown:<18} {len(text):>2}/{len(wanted):<3} {figures}  "
                  f"{'ok' if not found else 'FAILED'}")

    for what, command, wanted in refusals(program, work, stereo):
        done = subprocess.run(command, capture_output=True, check=False)
        err = done.stderr.decode(errors="replace").strip()
        ok = done.returncode == wanted and done.stdout == b"" and err != ""
        print(f"refuse {what:<42} status {done.returncode} (wants {wanted})  {'ok' if ok else 'FAILED'}")
        if not ok:
            faults.append(f"refusing {what}: status {done.returncode}, wants {wanted}, with a "
                          f"message and no digits; printed {done.stdout[:200]!r}, said {err!r}")

    for fault in faults:
        print(f"FAIL {fault}")
    print(f"{len(faults)} failures" if faults else "every file decoded as made")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
