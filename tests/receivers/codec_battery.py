#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""DTMF receivers on the battery's digits after a telephone's speech codec.

    codec_battery.py [--judge] [--codecs KEY,...] [--sections NAME,...]
                     SIGNAL_DTMF SPANDSP_DTMF_RX WORKDIR

Writes the decoder test battery (8,000 Hz 16-bit) into WORKDIR and takes
its sections whose rows are all marked accept (decode, noise and dialtone
today), or those named.  Each goes through each codec of CODECS (or those
named), there and back: sox resamples it to the rate the codec takes, sox
or ffmpeg encodes and decodes it, sox brings what comes out to 8,000 Hz
16-bit mono.  Three receivers then hear the result:

  - signal-dtmf --decode FILE --json,
  - spandsp's dtmf_rx (spandsp_dtmf_rx; the dial-tone section with its
    dial-tone notch on),
  - multimon-ng's DTMF decoder (through sox at 22,050 Hz).

The first two date their digits, and a digit belongs to the row whose slot
holds its start (battery_manifest.assign).  The codecs delay the sound by
5 ms at most (AMR-NB; G.722 by 1.4 ms, the others by less than a frame, by
cross-correlation with what went in), while the next row's slot begins
43.6 ms after a tone's end: a start late by the codec stays in its slot.
multimon-ng's digits are matched to the rows by their order
(battery_manifest.align).  A row is heard right when its digit is among
those given to it; every other digit given to it, a wrong one or its own a
second time, is extra.  So right plus extra is all that a receiver heard.

Prints a table: per codec and section, the digits sent and, per receiver,
how many it heard right and how many extra.  Without --judge that is all,
and the exit status is 0 whatever the figures.  With --judge, signal-dtmf
must, in every case, hear at least as many right as the better of the
other two and hear nothing extra; each case that does not is a FAIL line,
with the rows it heard extra digits in and some rows the others heard and
it missed; exit status 1.  Status 2 when something cannot be run or read.
"""

import argparse
import concurrent.futures
import os
import sys

from battery_manifest import (SECTIONS, Malformed, align, assign, describe, judge_row,
                              read_manifest)
from decode_battery import (SLOT_LEAD_MS, CannotRun, multimon_digits, our_receiver, run_ok,
                            sox_to, spandsp)

RATE = 8000
FFMPEG = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]

# (key, name, the rate the codec takes, the coded file's extension, encode,
# decode).  In the commands {in} is the section at the codec's rate, {coded}
# the coded file, {out} the decoded sound at whatever rate the decoder gives.
# sox codes GSM and AMR-NB (its amr-nb format loads libopencore-amrnb; -C
# picks the mode, 0 for 4.75 kbit/s to 7 for 12.2 kbit/s); ffmpeg the rest.
# The decoders write 16-bit samples: a WAV file would otherwise take the
# coded file's encoding (GSM) and code the sound a second time.  Opus is set
# for speech (-application voip), as a telephone would; its
# decoder gives 48,000 Hz.
CODECS = [
    ("gsm", "GSM 06.10", 8000, "gsm",
     ["sox", "-D", "{in}", "-t", "gsm", "{coded}"],
     ["sox", "-D", "-t", "gsm", "{coded}", "-b", "16", "-e", "signed-integer", "{out}"]),
    ("amr122", "AMR-NB 12.2", 8000, "amr-nb",
     ["sox", "-D", "{in}", "-t", "amr-nb", "-C", "7", "{coded}"],
     ["sox", "-D", "-t", "amr-nb", "{coded}", "-b", "16", "-e", "signed-integer", "{out}"]),
    ("amr475", "AMR-NB 4.75", 8000, "amr-nb",
     ["sox", "-D", "{in}", "-t", "amr-nb", "-C", "0", "{coded}"],
     ["sox", "-D", "-t", "amr-nb", "{coded}", "-b", "16", "-e", "signed-integer", "{out}"]),
    ("g722", "G.722", 16000, "g722",
     FFMPEG + ["-i", "{in}", "-c:a", "g722", "-f", "g722", "{coded}"],
     FFMPEG + ["-f", "g722", "-i", "{coded}", "-c:a", "pcm_s16le", "-f", "wav", "{out}"]),
    ("g726", "G.726 32", 8000, "wav",
     FFMPEG + ["-i", "{in}", "-c:a", "g726", "-b:a", "32k", "-f", "wav", "{coded}"],
     FFMPEG + ["-i", "{coded}", "-c:a", "pcm_s16le", "-f", "wav", "{out}"]),
    ("opus12", "Opus 12", 8000, "ogg",
     FFMPEG + ["-i", "{in}", "-c:a", "libopus", "-b:a", "12k", "-application", "voip",
               "-f", "ogg", "{coded}"],
     FFMPEG + ["-i", "{coded}", "-c:a", "pcm_s16le", "-f", "wav", "{out}"]),
]
RECEIVERS = ["signal-dtmf", "spandsp", "multimon-ng"]

# Codecs through which the receiver is known to hear fewer digits than the
# better of the other two, and why: their counts are printed, not judged,
# while a wrong or doubled digit still fails.  docs/receiver.md has the
# figures.
SHORTFALLS = {
    "AMR-NB 4.75": "the codec turns a 50 ms digit into some 25-35 ms of wavering tone, "
                   "often with 5-9 dB of reverse twist, outside the default limits",
}

# How many rows that the others heard and signal-dtmf missed a failure
# names; the count is always given.
MISSED_SHOWN = 5


def through_codec(codec, source, work):
    """The section in `source` there and back through the codec: the path of
    an 8,000 Hz 16-bit mono WAV file."""
    key, name, rate, extension, encode, decode = codec
    stem = os.path.join(work, key + "-" + os.path.splitext(os.path.basename(source))[0])
    sound = source
    if rate != RATE:
        sound = f"{stem}.{rate}.wav"
        run_ok(["sox", "-D", source, "-b", "16", "-e", "signed-integer", sound, "rate", str(rate)],
               f"sox to {rate} Hz")
    paths = {"in": sound, "coded": f"{stem}.coded.{extension}", "out": f"{stem}.decoded.wav"}
    for what, command in (("encoder", encode), ("decoder", decode)):
        run_ok([part.format(**paths) for part in command], f"{name} {what}")
    result = f"{stem}.wav"
    run_ok(["sox", "-D", paths["out"], "-b", "16", "-e", "signed-integer", "-c", "1", result,
            "rate", str(RATE)], "sox to 8000 Hz")
    return result


def score(rows, heard):
    """(right, extra, the rows with extra digits, the rows missed) of a
    receiver's detections given to the rows."""
    right = extra = 0
    extra_rows, missed = [], []
    for index, (row, found) in enumerate(zip(rows, heard)):
        _, wrong, again = judge_row(row, found)
        hit = any(d[0] == row["digit"] for d in found)
        right += hit
        extra += wrong + again
        if wrong + again:
            extra_rows.append(index)
        if not hit:
            missed.append(index)
    return right, extra, extra_rows, missed


def case_job(program, tool, codec, source, section, rows, work):
    path = through_codec(codec, source, work)
    lead = SLOT_LEAD_MS * RATE / 1000
    ours, _, faults = our_receiver(program, path, RATE)
    heard = {
        "signal-dtmf": assign(rows, ours, lead) if ours is not None else None,
        "spandsp": assign(rows, spandsp(tool, path, RATE, section), lead),
        "multimon-ng": align(rows, multimon_digits(sox_to(path, RATE, "multimon"))),
    }
    scores = {r: score(rows, h) if h is not None else None for r, h in heard.items()}
    return {"faults": faults, "heard": heard, "scores": scores}


def heard_text(found):
    parts = []
    for digit, start, _, *_ in found:
        parts.append(f"'{digit}'" if start is None else f"'{digit}' at {start * 1000 / RATE:g} ms")
    return ", ".join(parts) or "nothing"


def judge(codec_name, section, rows, result):
    """The FAIL lines of one case."""
    faults = [f"{codec_name}, {section}: {fault}" for fault in result["faults"]]
    ours = result["scores"]["signal-dtmf"]
    if ours is None:
        return faults
    right, extra, extra_rows, missed = ours
    others = {r: result["scores"][r] for r in RECEIVERS[1:]}
    best = max(others, key=lambda r: others[r][0])
    if extra:
        faults.append(f"{codec_name}, {section}: signal-dtmf heard {extra} extra digits")
        for index in extra_rows:
            faults.append(f"{codec_name}, {section}: {describe(rows[index])}: heard "
                          f"{heard_text(result['heard']['signal-dtmf'][index])}")
    if right < others[best][0] and codec_name in SHORTFALLS:
        print(f"not judged: {codec_name}, {section}: signal-dtmf heard {right} of {len(rows)} right, "
              f"{best} {others[best][0]}: {SHORTFALLS[codec_name]}")
    elif right < others[best][0]:
        missed_by_both = set(others["spandsp"][3]) & set(others["multimon-ng"][3])
        theirs = [i for i in missed if i not in missed_by_both]
        faults.append(f"{codec_name}, {section}: signal-dtmf heard {right} of {len(rows)} right, "
                      f"{best} {others[best][0]}; {len(theirs)} rows heard by spandsp or "
                      f"multimon-ng were missed by signal-dtmf"
                      + (", among them:" if theirs else ""))
        for index in theirs[:MISSED_SHOWN]:
            faults.append(f"{codec_name}, {section}: {describe(rows[index])}: missed")
    return faults


def print_table(cases, results):
    cell = 15
    print(f"{'':<13} {'':<9} {'':>5}" + "".join(f" | {r:^{cell}}" for r in RECEIVERS))
    print(f"{'codec':<13} {'section':<9} {'sent':>5}"
          + f" | {'right':>7} {'extra':>7}" * len(RECEIVERS))
    for codec, section, rows in cases:
        line = f"{codec[1]:<13} {section:<9} {len(rows):>5}"
        for receiver in RECEIVERS:
            figures = results[(codec[0], section)]["scores"][receiver]
            line += (f" | {figures[0]:>7} {figures[1]:>7}" if figures
                     else f" | {'(did not run)':^{cell}}")
        print(line)


def main(argv):
    parser = argparse.ArgumentParser(prog="codec_battery.py", description=__doc__.split("\n")[0])
    parser.add_argument("--judge", action="store_true")
    parser.add_argument("--codecs", help="keys of CODECS, comma-separated: "
                        + ",".join(c[0] for c in CODECS))
    parser.add_argument("--sections", help="sections of the battery, comma-separated")
    parser.add_argument("program")
    parser.add_argument("tool")
    parser.add_argument("work")
    args = parser.parse_args(argv[1:])

    codecs = CODECS
    if args.codecs:
        keys = args.codecs.split(",")
        unknown = [k for k in keys if k not in [c[0] for c in CODECS]]
        if unknown:
            parser.error(f"unknown codec {', '.join(unknown)}")
        codecs = [c for c in CODECS if c[0] in keys]

    battery = os.path.join(args.work, "battery")
    try:
        run_ok([args.program, "--battery", battery], "signal-dtmf --battery")
        manifest = read_manifest(battery)
        accept_only = [s for s in SECTIONS
                       if all(row["expect"] == "accept" for row in manifest[s + ".wav"])]
        sections = args.sections.split(",") if args.sections else accept_only
        for section in sections:
            if section not in accept_only:
                raise Malformed(f"{section} is not a section of the battery with every row marked "
                                f"accept ({', '.join(accept_only)})")
        cases = [(codec, section, manifest[section + ".wav"]) for codec in codecs
                 for section in sections]
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            jobs = {(codec[0], section): pool.submit(
                case_job, args.program, args.tool, codec, os.path.join(battery, section + ".wav"),
                section, rows, args.work) for codec, section, rows in cases}
            results = {key: job.result() for key, job in jobs.items()}
    except (CannotRun, Malformed, OSError) as error:
        print(f"codec_battery.py: {error}", file=sys.stderr)
        return 2

    print("Digits heard right and extra (a wrong digit, or a digit heard again) after each codec;"
          "\nmultimon-ng's digits matched to the rows by their order")
    print_table(cases, results)
    if not args.judge:
        for codec, section, _ in cases:
            for fault in results[(codec[0], section)]["faults"]:
                print(f"note, {codec[1]}, {section}: {fault}")
        return 0
    faults = []
    for codec, section, rows in cases:
        faults += judge(codec[1], section, rows, results[(codec[0], section)])
    print()
    for fault in faults:
        print(f"FAIL {fault}")
    print(f"{len(faults)} failures" if faults else
          "signal-dtmf: nothing extra anywhere; at least as many right as spandsp and "
          "multimon-ng but where a line above says \"not judged\"")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
