#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""signal-dtmf's receiver on the decoder test battery, beside two receivers
nobody here wrote.

    decode_battery.py SIGNAL_DTMF SPANDSP_DTMF_RX WORKDIR

Writes the battery in four formats (BATTERIES) into WORKDIR and runs three
receivers over every section:

  - signal-dtmf --decode FILE --json, judged strictly: no wrong digit and no
    digit heard twice in any row, every row marked accept decoded, no row
    marked reject decoded;
  - spandsp's dtmf_rx (spandsp_dtmf_rx), 8,000 Hz only: the 44,100 Hz
    files reach it through sox (channels averaged, resampled to 8,000 Hz,
    16-bit), the dial-tone section with its dial-tone notch on;
  - multimon-ng's DTMF decoder, which takes 22,050 Hz mono 16-bit raw
    samples: every file reaches it through sox.
The other two are only reported, beside ours; they fail the test only when
they cannot be run.  One table per battery gives, per section, the rows
marked accept, either and reject and, per receiver, how many of each it
decoded, the wrong digits and the extra detections (a row's digit heard
again).  A second table says where our receiver stopped decoding on the
either rows of each sweep, and that is judged against its default limits
as docs/receiver.md and `signal-dtmf --help` give them (LIMITS): frequency
1.8 %, normal twist 9 dB, reverse twist 5 dB, level -40 dBm0, tone 30 ms.
A sweep's rows are one step apart (playback/battery.cpp: frequency 0.1 %,
twist and level 1 dB, tone 1 ms; the step is read from the manifest's
rows).  Every either row more than a tenth of a step inside the limit must
be decoded and every one more than a tenth of a step outside it must not;
a row on the limit may go either way.  So the switch from decoded to not
must lie between the last row inside the limit and the first row outside
it: the receiver's limit is pinned to within one step of the documented
one.

Then, on the clean sections (decode, frequency, twist, range, guard), every
accept row our receiver decoded is measured against the manifest: start and
end within 0.5 ms of the tone's first frame and of the frame after its last,
each frequency within 0.05 %, each level and the twist within 0.1 dB (on
the A-law batteries, a little more for the levels and twist, which A-law
coding itself moves: see ACCURACY).  Worst and median are printed, with the
row of the worst.

Exit status 1 with one FAIL line per fault (battery, section, manifest row,
what was heard), 2 when something cannot be run or read.
"""

import concurrent.futures
import json
import math
import os
import statistics
import subprocess
import sys

from battery_manifest import (DIGITS, EXPECTS, SECTIONS, Malformed, align, assign, describe,
                              judge_row, nominal_hz, read_manifest, slots)

# (name, the battery's options, its rate)
BATTERIES = [
    ("8000 Hz 16-bit", [], 8000),
    ("8000 Hz A-law", ["--encoding", "alaw"], 8000),
    ("44100 Hz 16-bit stereo", ["--rate", "44100", "--channels", "2"], 44100),
    ("44100 Hz A-law", ["--rate", "44100", "--encoding", "alaw"], 44100),
]
CLEAN_SECTIONS = ["decode", "frequency", "twist", "range", "guard"]
RECEIVERS = ["signal-dtmf", "spandsp", "multimon-ng"]
JSON_KEYS = ["digit", "start_ms", "end_ms", "duration_ms", "pause_ms", "low_hz", "high_hz",
             "low_offset_pct", "high_offset_pct", "low_dbm0", "high_dbm0", "twist_db"]

# A detection belongs to the row whose slot holds its start; slots begin
# this long before their row's first frame.  spandsp's dtmf_rx may date a
# digit up to about 20 of its 8,000 Hz frames early (its 102-frame blocks,
# see compare_manifest.py); half a block is far from both that and the
# 50 ms pause before every row.
SLOT_LEAD_MS = 51 / 8

MULTIMON_RATE = 22050

# The accuracy asked of our receiver on clean tones: (name, limit on the
# 16-bit batteries, limit on the A-law ones, unit).  A-law keeps every
# sample's time and the tones' frequencies (its error is a function of each
# sample alone: harmonics and intermodulation, no shift of a fundamental),
# so times and frequencies are held to the same limits.  It does move the
# levels: it codes each sample to within about 3 % of its value, and the
# part of that error in phase with a tone changes the tone's level.  A
# least-squares fit of the two tones to the decoded A-law samples of every
# accept row of the clean sections (levels -3 to -25 dBm0) finds them up to
# 0.033 dB off the manifest at 8,000 Hz and 0.016 dB at 44,100 Hz, median
# 0.006 and 0.003 dB; a twist, the difference of two such levels, up to
# twice that.  The A-law limits for levels and twist leave that room on top
# of the 0.1 dB.
ACCURACY = [
    ("start", 0.5, 0.5, "ms"),
    ("end", 0.5, 0.5, "ms"),
    ("low frequency", 0.05, 0.05, "%"),
    ("high frequency", 0.05, 0.05, "%"),
    ("low level", 0.1, 0.14, "dB"),
    ("high level", 0.1, 0.14, "dB"),
    ("twist", 0.1, 0.17, "dB"),
]


class CannotRun(Exception):
    pass


def run(command, stdin=None, what=None):
    """Runs a command; returns (status, stdout bytes, stderr text)."""
    try:
        done = subprocess.run(command, input=stdin, capture_output=True, check=False)
    except OSError as error:
        raise CannotRun(f"{what or command[0]}: cannot run {command[0]}: {error}") from None
    return done.returncode, done.stdout, done.stderr.decode(errors="replace").strip()


def run_ok(command, what, stdin=None):
    status, out, err = run(command, stdin, what)
    if status != 0:
        raise CannotRun(f"{what}: {' '.join(command)} ended with status {status}: {err}")
    return out


# ---------------------------------------------------------------- receivers

def our_receiver(program, path, rate):
    """signal-dtmf's digits in a file: (detections in frames, JSON objects,
    faults of its output)."""
    status, out, err = run([program, "--decode", path, "--json"], what="signal-dtmf")
    if status != 0:
        return None, None, [f"signal-dtmf --decode {os.path.basename(path)} --json ended with "
                            f"status {status}: {err}"]
    detections, objects, faults = [], [], []
    for number, line in enumerate(out.decode(errors="replace").splitlines(), start=1):
        where = f"signal-dtmf --decode {os.path.basename(path)} --json, line {number}"
        try:
            obj = json.loads(line)
        except ValueError:
            faults.append(f"{where}: not JSON: {line!r}")
            continue
        if not isinstance(obj, dict) or sorted(obj) != sorted(JSON_KEYS):
            faults.append(f"{where}: keys {sorted(obj) if isinstance(obj, dict) else obj!r}, "
                          f"not {sorted(JSON_KEYS)}")
            continue
        numbers = [obj[k] for k in JSON_KEYS[1:]]
        if obj["digit"] not in DIGITS or not all(
                isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v)
                for v in numbers):
            faults.append(f"{where}: not a digit and finite numbers: {line}")
            continue
        objects.append(obj)
        detections.append((obj["digit"], obj["start_ms"] * rate / 1000, obj["end_ms"] * rate / 1000,
                           obj))
    faults += consistency_faults(objects, os.path.basename(path))
    return detections, objects, faults


def consistency_faults(objects, name):
    """The fields of each line that must agree with the others: duration,
    pause (since the previous digit's end, or the file's start), offsets
    from the key's nominal frequencies, and twist.  They are printed
    rounded, hence the small tolerances."""
    faults = []
    previous_end = 0.0
    for number, obj in enumerate(objects, start=1):
        low, high = nominal_hz(obj["digit"])
        checks = [
            ("duration_ms", obj["end_ms"] - obj["start_ms"], 0.01),
            ("pause_ms", obj["start_ms"] - previous_end, 0.01),
            ("low_offset_pct", (obj["low_hz"] / low - 1) * 100, 0.005),
            ("high_offset_pct", (obj["high_hz"] / high - 1) * 100, 0.005),
            ("twist_db", obj["high_dbm0"] - obj["low_dbm0"], 0.01),
        ]
        for key, expected, tolerance in checks:
            if abs(obj[key] - expected) > tolerance:
                faults.append(f"signal-dtmf on {name}, digit {number} ('{obj['digit']}' at "
                              f"{obj['start_ms']} ms): {key} is {obj[key]}, the other fields give "
                              f"{expected:.4f}")
        if obj["end_ms"] < obj["start_ms"] or obj["start_ms"] < previous_end:
            faults.append(f"signal-dtmf on {name}, digit {number}: starts at {obj['start_ms']} ms, "
                          f"ends at {obj['end_ms']} ms, after the previous end at {previous_end} ms")
        previous_end = obj["end_ms"]
    return faults


def sox_to(path, rate, kind):
    """The file averaged to one channel and resampled by sox: a 16-bit WAV
    path at 8,000 Hz (kind "spandsp"), or raw 22,050 Hz bytes ("multimon")."""
    if kind == "spandsp":
        out = path[:-4] + ".8000.wav"
        run_ok(["sox", "-D", path, "-b", "16", "-e", "signed-integer", out, "remix", "-",
                "rate", "8000"], "sox")
        return out
    return run_ok(["sox", "-D", path, "-t", "raw", "-b", "16", "-e", "signed-integer", "-",
                   "remix", "-", "rate", str(MULTIMON_RATE)], "sox")


def spandsp(tool, path, rate, section):
    """dtmf_rx's digits, in frames of the battery's rate."""
    source = path if rate == 8000 else sox_to(path, rate, "spandsp")
    options = ["--dialtone-filter"] if section == "dialtone" else []
    out = run_ok([tool] + options + [source], "spandsp_dtmf_rx")
    detections = []
    for line in out.decode().splitlines():
        digit, start, end = line.split("\t")
        detections.append((digit, int(start) * rate / 8000, int(end) * rate / 8000))
    return detections


def multimon_digits(raw):
    out = run_ok(["multimon-ng", "-q", "-a", "DTMF", "-t", "raw", "-"], "multimon-ng", stdin=raw)
    digits = []
    for line in out.decode(errors="replace").splitlines():
        if line.startswith("DTMF: "):
            digits.append(line[len("DTMF: "):].strip())
    return digits


def multimon(path, rate, rows):
    """multimon-ng's digits given to rows.  It prints a digit with no time,
    so its digits are matched to the rows by their order (align).  In a
    sweep one digit repeats row after row and the order cannot tell which of
    those rows it was heard in, so where a section holds rows of more than
    one class (accept, either, reject), each class is heard on its own: in
    a copy of the section where every other row's slot is silenced.  The
    slots are cut in the 50 ms pause, longer than the 40 ms multimon-ng
    remembers.  Returns the per-row detections and the digits heard in the
    whole section, for comparison."""
    raw = sox_to(path, rate, "multimon")
    whole = multimon_digits(raw)
    classes = sorted({row["expect"] for row in rows})
    heard = [None] * len(rows)
    if len(classes) == 1:
        for index, found in enumerate(align(rows, whole)):
            heard[index] = found
        return heard, len(whole), len(whole)
    bytes_per_frame = 2
    total = len(raw) // bytes_per_frame
    lead = SLOT_LEAD_MS * rate / 1000
    bounds = slots(rows, lead)
    in_copies = 0
    for expect in classes:
        copy = bytearray(len(raw))
        chosen = [i for i, row in enumerate(rows) if row["expect"] == expect]
        for i in chosen:
            begin, end = bounds[i]
            a = 0 if begin == float("-inf") else min(total, max(0, round(begin * MULTIMON_RATE / rate)))
            b = total if end == float("inf") else min(total, max(0, round(end * MULTIMON_RATE / rate)))
            copy[a * bytes_per_frame:b * bytes_per_frame] = raw[a * bytes_per_frame:b * bytes_per_frame]
        digits = multimon_digits(bytes(copy))
        in_copies += len(digits)
        for i, found in zip(chosen, align([rows[i] for i in chosen], digits)):
            heard[i] = found
    return heard, len(whole), in_copies


# ----------------------------------------------------------------- judging

def tally(rows, heard):
    """Counts per class: rows, rows decoded; wrong digits, extra detections."""
    counts = {e: 0 for e in EXPECTS}
    decoded = {e: 0 for e in EXPECTS}
    wrong = extra = 0
    for row, found in zip(rows, heard):
        ok, w, x = judge_row(row, found)
        counts[row["expect"]] += 1
        decoded[row["expect"]] += ok
        wrong += w
        extra += x
    return counts, decoded, wrong, extra


def strict_faults(battery, section, rows, heard):
    faults = []
    for row, found in zip(rows, heard):
        ok, wrong, extra = judge_row(row, found)
        text = ", ".join(f"'{d[0]}' at {d[3]['start_ms']:g}..{d[3]['end_ms']:g} ms"
                         for d in found) or "nothing"
        if wrong:
            what = "wrong digit"
        elif extra:
            what = "digit heard more than once"
        elif not ok and row["expect"] == "accept":
            what = "missed"
        elif ok and row["expect"] == "reject":
            what = "decoded, but marked reject"
        else:
            continue
        faults.append(f"{battery}: {section}: {describe(row)}: {what}: heard {text}")
    return faults


def sweep_parameter(section, row, rate):
    """(sweep name, distance from nominal, value text) of a row of a sweep
    section, or None."""
    digit = row["digit"]
    if section == "frequency":
        low_nominal, high_nominal = nominal_hz(digit)
        low = (row["low_hz"] / low_nominal - 1) * 100
        high = (row["high_hz"] / high_nominal - 1) * 100
        tone, value = ("low", low) if abs(low) > abs(high) else ("high", high)
        side = "-" if value < 0 else "+"
        return f"{digit} {tone} tone {side}", abs(value), f"{value:+.1f}"
    if section == "twist":
        twist = row["high_dbm0"] - row["low_dbm0"]
        kind = "normal" if twist < 0 else "reverse"
        return f"{digit} {kind}", abs(twist), f"{abs(twist):g}"
    if section == "range":
        return f"{digit}", -row["low_dbm0"], f"{row['low_dbm0']:g}"
    if section == "guard":
        ms = row["frames"] * 1000 / rate
        return f"{digit}", -ms, f"{ms:.3g}"
    return None


SWEEP_UNITS = {"frequency": "offset %", "twist": "twist dB", "range": "dBm0", "guard": "tone ms"}

# The receiver's default limits (docs/receiver.md, "The limits"), per sweep:
# (the limit as a distance of sweep_parameter, as a tester reads it).
LIMITS = {
    "frequency": (1.8, "1.8 %"),
    "twist normal": (9, "9 dB"),
    "twist reverse": (5, "5 dB"),
    "range": (40, "-40 dBm0"),
    "guard": (-30, "30 ms"),
}


def sweep_limit(section, sweep):
    """The limit that applies to a sweep of the section."""
    if section == "twist":
        return LIMITS["twist " + sweep.split()[-1]]
    return LIMITS[section]


def either_sweeps(section, rows, decoded_flags, rate):
    """The either rows of each sweep of the section, going away from the
    accepted values: {name: [(distance, value text, decoded)]}."""
    sweeps = {}
    for row, ok in zip(rows, decoded_flags):
        if row["expect"] != "either":
            continue
        name, distance, text = sweep_parameter(section, row, rate)
        sweeps.setdefault(name, []).append((distance, text, ok))
    for points in sweeps.values():
        points.sort()
    return sweeps


def either_switches(section, rows, decoded_flags, rate):
    """For each sweep of the section ({name: text}): going away from the
    accepted values over the either rows, the last value decoded and the
    first one not ("a / b"), "all" or "none", and a note when a row further
    out is decoded again."""
    result = {}
    for name, points in either_sweeps(section, rows, decoded_flags, rate).items():
        first_miss = next((i for i, p in enumerate(points) if not p[2]), None)
        if first_miss is None:
            cell = f"all to {points[-1][1]}"
        elif first_miss == 0:
            cell = f"none from {points[0][1]}"
        else:
            cell = f"{points[first_miss - 1][1]} / {points[first_miss][1]}"
        again = [p[1] for p in points[first_miss:] if p[2]] if first_miss is not None else []
        if len(again) == 1:
            cell += f", again {again[0]}"
        elif again:
            cell += f", again {len(again)} to {again[-1]}"
        result[name] = cell
    return result


def switch_faults(battery, section, rows, decoded_flags, rate):
    """A fault for each sweep of the section whose switch from decoded to
    not lies farther than one step from the limit: an either row more than
    a tenth of a step inside the limit not decoded, or one more than a tenth
    of a step outside it decoded."""
    faults = []
    switches = either_switches(section, rows, decoded_flags, rate)
    for name, points in either_sweeps(section, rows, decoded_flags, rate).items():
        limit, limit_text = sweep_limit(section, name)
        steps = [b[0] - a[0] for a, b in zip(points, points[1:]) if b[0] - a[0] > 1e-9]
        if not steps:
            continue
        step = min(steps)
        missed = [p[1] for p in points if p[0] < limit - step / 10 and not p[2]]
        heard = [p[1] for p in points if p[0] > limit + step / 10 and p[2]]
        if missed or heard:
            what = "; ".join(
                part for part in (f"missed inside it: {', '.join(missed)}" if missed else "",
                                  f"decoded outside it: {', '.join(heard)}" if heard else "")
                if part)
            faults.append(f"{battery}: {section}: sweep {name} ({SWEEP_UNITS[section]}): switches at "
                          f"{switches[name]}, more than a row ({step:.3g}) from the limit "
                          f"{limit_text} ({what})")
    return faults


def accuracy_figures(rows, heard, rate):
    """For each decoded accept row: the errors listed in ACCURACY."""
    figures = []
    for row, found in zip(rows, heard):
        ok, _, _ = judge_row(row, found)
        if not ok or row["expect"] != "accept":
            continue
        obj = found[0][3]
        start = row["first_frame"] * 1000 / rate
        end = (row["first_frame"] + row["frames"]) * 1000 / rate
        figures.append((row, {
            "start": obj["start_ms"] - start,
            "end": obj["end_ms"] - end,
            "low frequency": (obj["low_hz"] / row["low_hz"] - 1) * 100,
            "high frequency": (obj["high_hz"] / row["high_hz"] - 1) * 100,
            "low level": obj["low_dbm0"] - row["low_dbm0"],
            "high level": obj["high_dbm0"] - row["high_dbm0"],
            "twist": obj["twist_db"] - (row["high_dbm0"] - row["low_dbm0"]),
        }))
    return figures


# -------------------------------------------------------------------- main

def section_job(program, tool, directory, rate, section, rows):
    path = os.path.join(directory, section + ".wav")
    if not os.path.isfile(path):
        raise CannotRun(f"signal-dtmf --battery wrote no {section}.wav in {directory}")
    ours, _, faults = our_receiver(program, path, rate)
    lead = SLOT_LEAD_MS * rate / 1000
    ours_heard = assign(rows, ours, lead) if ours is not None else None
    spandsp_heard = assign(rows, spandsp(tool, path, rate, section), lead)
    multimon_heard, whole, in_copies = multimon(path, rate, rows)
    return {"faults": faults, "ours": ours_heard, "spandsp": spandsp_heard,
            "multimon-ng": multimon_heard, "multimon counts": (whole, in_copies)}


def print_counts(name, manifest, results):
    print(f"\n{name}: rows, and per receiver the rows decoded, wrong digits, extra detections")
    head = f"{'':<10} {'rows':^17}"
    sub = f"{'section':<10} {'acc':>5} {'eith':>5} {'rej':>5}"
    for receiver in RECEIVERS:
        head += f" | {receiver:^29}"
        sub += f" | {'acc':>5} {'eith':>5} {'rej':>5} {'wrong':>5} {'extra':>5}"
    print(head)
    print(sub)
    notes = []
    for section in SECTIONS:
        rows = manifest[section + ".wav"]
        line = None
        for receiver, key in zip(RECEIVERS, ["ours", "spandsp", "multimon-ng"]):
            heard = results[section][key]
            if heard is None:
                counts, _, _, _ = tally(rows, [[] for _ in rows])
                cells = f" | {'(did not run)':^29}"
            else:
                counts, decoded, wrong, extra = tally(rows, heard)
                cells = (f" | {decoded['accept']:>5} {decoded['either']:>5} {decoded['reject']:>5}"
                         f" {wrong:>5} {extra:>5}")
            if line is None:
                line = (f"{section:<10} {counts['accept']:>5} {counts['either']:>5}"
                        f" {counts['reject']:>5}")
            line += cells
        print(line)
        whole, in_copies = results[section]["multimon counts"]
        if whole != in_copies:
            notes.append(f"  multimon-ng heard {whole} digits in {section}.wav, {in_copies} in its "
                         f"copies with one class of rows each")
    for note in notes:
        print(note)


def our_decoded(rows, heard):
    """Whether our receiver decoded each row (none, where it did not run)."""
    return [judge_row(r, f)[0] for r, f in zip(rows, heard)] if heard else [False] * len(rows)


def print_switches(batteries, manifests, results):
    print("\nsignal-dtmf on the either rows: rows decoded; per sweep, going away from the accepted "
          "values, the last value decoded / the first not")
    names = [b[0] for b in batteries]
    width = max(24, max(len(n) for n in names))
    print(f"{'':<30}" + "".join(f" | {n:^{width}}" for n in names))
    for section in SECTIONS:
        rows = manifests[names[0]][section + ".wav"]
        if not any(row["expect"] == "either" for row in rows):
            continue
        line = f"{section + ' (either rows)':<30}"
        per_battery = []
        for (name, _, rate) in batteries:
            rows = manifests[name][section + ".wav"]
            flags = our_decoded(rows, results[name][section]["ours"])
            either = [ok for r, ok in zip(rows, flags) if r["expect"] == "either"]
            line += f" | {f'{sum(either)} of {len(either)} decoded':^{width}}"
            per_battery.append(either_switches(section, rows, flags, rate)
                               if section in SWEEP_UNITS else {})
        print(line)
        sweeps = list(per_battery[0])
        for sweep in sweeps:
            label = f"  {sweep} ({SWEEP_UNITS[section]})"
            print(f"{label:<30}" + "".join(f" | {p.get(sweep, '-'):^{width}}" for p in per_battery))


def judge_accuracy(name, rate, manifest, results, alaw):
    figures = []
    for section in CLEAN_SECTIONS:
        rows = manifest[section + ".wav"]
        heard = results[section]["ours"]
        if heard is not None:
            figures += [(section, row, f) for row, f in accuracy_figures(rows, heard, rate)]
    print(f"\nsignal-dtmf's measurements on {name}, {len(figures)} accept rows decoded in "
          f"{', '.join(CLEAN_SECTIONS)}")
    print(f"{'error':<16} {'limit':>8} {'median':>9} {'worst':>9}  worst row")
    faults = []
    for metric, pcm_limit, alaw_limit, unit in ACCURACY:
        if not figures:
            break
        limit = alaw_limit if alaw else pcm_limit
        values = [abs(f[metric]) for _, _, f in figures]
        worst = max(range(len(figures)), key=lambda i: values[i])
        section, row, f = figures[worst]
        print(f"{metric:<16} {limit:>5g} {unit:<2} {statistics.median(values):>9.4f} "
              f"{f[metric]:>+9.4f}  {section}: line {row['line']}, '{row['digit']}' "
              f"{row['low_hz']:g}+{row['high_hz']:g} Hz at {row['low_dbm0']:g}/{row['high_dbm0']:g}"
              f" dBm0, {row['frames'] * 1000 / rate:g} ms")
        for (section, row, f), value in zip(figures, values):
            if value > limit:
                faults.append(f"{name}: {section}: {describe(row)}: {metric} off by "
                              f"{f[metric]:+.4f} {unit}, more than {limit:g}")
    return faults


def main(argv):
    if len(argv) != 4:
        print("usage: decode_battery.py SIGNAL_DTMF SPANDSP_DTMF_RX WORKDIR", file=sys.stderr)
        return 2
    program, tool, work = argv[1:]
    manifests, results = {}, {}
    faults = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            jobs = {}
            for index, (name, options, rate) in enumerate(BATTERIES):
                directory = os.path.join(work, f"battery{index}")
                run_ok([program, "--battery", directory] + options, f"signal-dtmf --battery "
                       f"{' '.join(options)}")
                manifests[name] = read_manifest(directory)
                for section in SECTIONS:
                    jobs[(name, section)] = pool.submit(section_job, program, tool, directory, rate,
                                                        section, manifests[name][section + ".wav"])
            for (name, section), job in jobs.items():
                results.setdefault(name, {})[section] = job.result()
    except (CannotRun, Malformed, OSError) as error:
        print(f"decode_battery.py: {error}", file=sys.stderr)
        return 2

    print("spandsp's dtmf_rx hears the 44100 Hz files resampled to 8000 Hz by sox, multimon-ng"
          " every file resampled to 22050 Hz;\nmultimon-ng's digits are matched to rows by their"
          " order, one class of rows at a time (see multimon)")
    for name, _, rate in BATTERIES:
        print_counts(name, manifests[name], results[name])
        for section in SECTIONS:
            result = results[name][section]
            faults += [f"{name}: {fault}" for fault in result["faults"]]
            if result["ours"] is not None:
                faults += strict_faults(name, section, manifests[name][section + ".wav"],
                                        result["ours"])
    print_switches(BATTERIES, manifests, results)
    for name, _, rate in BATTERIES:
        for section in SWEEP_UNITS:
            rows = manifests[name][section + ".wav"]
            faults += switch_faults(name, section, rows,
                                    our_decoded(rows, results[name][section]["ours"]), rate)
    for name, _, rate in BATTERIES:
        faults += judge_accuracy(name, rate, manifests[name], results[name], "A-law" in name)

    print()
    for fault in faults:
        print(f"FAIL {fault}")
    print(f"{len(faults)} failures" if faults else "signal-dtmf: every row as required")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
