#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""Checks a decoder test battery against its manifest, row by row.

  check_battery.py [--bursts N] DIR

DIR holds manifest.tsv and the seven section files it names.  Every row is
measured by a least-squares fit of its two tones (signal_fit.py), which
shares nothing with the program, and must agree with what the row says:

  - frequencies within 0.01 % and levels within 0.05 dB of the row, or
    within five standard deviations of the fit where noise or a weak tone
    make that larger (the fit's covariance under the known error power:
    the noise the row names plus the quantisation's); eight for A-law and
    mu-law, whose error is not independent from sample to sample (see
    signal_fit.SD_BOUND).  At the worst noise (-16 dBm0 under tones at
    -10 dBm0, 50 ms) that is about 1.1 dB and 0.2 %;
  - each noise step (all its rows together, 2 s at 8,000 Hz) within
    0.2 dB of its power, or five standard deviations of a power measured
    over that many samples (0.24 dB over 15,880 frames);
  - the tone starts on its first frame (its phases are 0 there) and lasts
    exactly its frames: between its end and the next row's first frame
    every sample is silence (0, or the A-law code of 0), or the dial tone
    alone, or noise of the row's power; a clean tone is its two sines
    rounded (no sample further than half a unit, plus the fit's error;
    one decision step for A-law and mu-law);
  - the digit is the one whose table frequencies the row's are offsets of
    (within the +-10 % the options allow);
  - `expect` is what the manifest's rule (signal-dtmf(1), THE BATTERY)
    gives from the row's own values;
  - the rows begin at frame 0, do not overlap and end inside their file;
    sections of equal tones are one run: digit k at round(k slot R / 1000),
    the file ending with the last slot; every section file is named and
    no other; each section holds what the manual page describes (digits,
    steps, levels, counts; the dial tone at -16 dBm0 each, phase 0 at frame 0).

Prints, per section, the worst error of each parameter against its
bound, and one line per failing row (file, row, asked against measured).
Exits 1 when anything fails, 2 on a usage error.
"""

import argparse
import math
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True      # leave no __pycache__ in the source tree
import signal_fit as sf  # noqa: E402

HEADER = ["file", "first_frame", "frames", "digit", "low_hz", "high_hz",
          "low_dbm0", "high_dbm0", "noise_dbm0", "expect"]
SECTIONS = ["decode", "frequency", "twist", "range", "guard", "noise", "dialtone"]
DIAL_TONE_DBM0 = -16.0


class Row(sf.Row):
    """A manifest row: a digit as sf.Row has it, with where it was read."""

    def __init__(self, line_no, fields):
        super().__init__(int(fields[1]), int(fields[2]), fields[3], float(fields[4]),
                         float(fields[5]), float(fields[6]), float(fields[7]),
                         float(fields[8]) if fields[8] != "" else None)
        self.line_no = line_no
        self.file = fields[0]
        self.expect = fields[9]

    def name(self):
        return f"{self.file} line {self.line_no} (digit {self.digit}, frame {self.first})"


def read_manifest(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or lines[0].split("\t") != HEADER:
        raise ValueError(f"{path}: header is {lines[0]!r} if any, expected {chr(9).join(HEADER)!r}")
    rows = []
    for i, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) != len(HEADER):
            raise ValueError(f"{path} line {i}: {len(fields)} fields, expected {len(HEADER)}")
        try:
            rows.append(Row(i, fields))
        except ValueError as e:
            raise ValueError(f"{path} line {i}: {e}") from None
    return rows


def offset_pct(hz, nominal):
    """The row's offset from the table in percent, to 0.01 %: the manifest's
    frequencies carry a few decimals, the battery steps 0.1 %."""
    return round(100.0 * (hz / nominal - 1.0), 2)


def expected_verdict(row, rate):
    nominal = sf.DTMF[row.digit]
    off = max(abs(offset_pct(row.low_hz, nominal[0])), abs(offset_pct(row.high_hz, nominal[1])))
    low, high = round(row.low_dbm0, 6), round(row.high_dbm0, 6)
    twist = round(high - low, 6)
    # durations in ms are frames * 1000 / rate; compared in integers
    if off >= 3.5 or min(low, high) <= -55.0 or row.frames * 1000 < 20 * rate:
        return "reject"
    if (off <= 1.5 and -25.0 <= low <= 0.0 and -25.0 <= high <= 0.0
            and -8.0 <= twist <= 4.0 and row.frames * 1000 >= 40 * rate):
        return "accept"
    return "either"


class Report:
    def __init__(self):
        self.failures = []

    def fail(self, text):
        self.failures.append(text)


def measure_file(path, rows, report, section):
    """Fits and checks every row of one file (sf.measure_rows), then what
    only a battery's rows carry: the digit, the verdict, the noise steps."""
    snd = sf.read_wav(path)
    rows.sort(key=lambda r: r.first)
    if rows[0].first != 0:
        report.fail(f"{rows[0].name()}: the file's first row starts at frame {rows[0].first}, asked 0")
    dial = DIAL_TONE_DBM0 if section == "dialtone" else None
    fails, info = sf.measure_rows(snd, rows, dial, path)
    for f in fails:
        report.fail(f)
    for r in rows:
        nominal = sf.DTMF.get(r.digit)
        if nominal is None:
            report.fail(f"{r.name()}: digit {r.digit!r} is not a DTMF key")
            continue
        for j, (g, hz) in enumerate((("low", r.low_hz), ("high", r.high_hz))):
            pct = offset_pct(hz, nominal[j])
            if abs(pct) > 10.0:
                report.fail(f"{r.name()}: {g} {hz:g} Hz is {pct:+.2f} % from digit {r.digit}'s "
                            f"{nominal[j]:g} Hz (the options allow 10 %)")
        verdict = expected_verdict(r, snd.rate)
        r.m["verdict"] = verdict
        if r.expect != verdict:
            report.fail(f"{r.name()}: expect is {r.expect!r}, the rule gives {verdict!r}")
    # Noise power per step of the sweep: all the rows at one level.
    noise_rows = [r for r in rows if "noise_sum" in r.m]
    if noise_rows:
        info["noise_steps"] = []
        for level in sorted({r.noise for r in noise_rows}):
            rs = [r for r in noise_rows if r.noise == level]
            total = sum(r.m["noise_sum"][0] for r in rs)
            count = sum(r.m["noise_sum"][1] for r in rs)
            quant = sum(r.m["noise_sum"][2] for r in rs)
            measured = sf.noise_dbm0_of_power((total - quant) / count)
            sd_db = 10.0 / math.log(10.0) * math.sqrt(2.0 / count)
            bound = max(0.2, 5.0 * sd_db)
            info["noise_steps"].append((level, measured, count, bound))
            if abs(measured - level) > bound:
                report.fail(f"{path}: noise step {level:g} dBm0 over {len(rs)} rows, {count} frames: "
                            f"measured {measured:.3f} dBm0 ({measured - level:+.3f} dB, bound {bound:.3f} dB)")
    return info


def frames_of_ms(ms, rate):
    return sf.round_half_even(ms * rate / 1000.0)


def check_timing(name, rows, info, report):
    """Sections of equal tones are one run: digit k begins at frame
    round(k * slot * R / 1000), and the file ends with the last slot."""
    rate = info["rate"]
    if len({r.frames for r in rows}) != 1 or len(rows) < 2:
        return None
    firsts = np.array([r.first for r in rows])
    k = np.arange(len(rows))
    slot_ms = round(firsts[-1] * 1000.0 / (rate * (len(rows) - 1)), 3)
    want = np.array([sf.round_half_even(i * slot_ms * rate / 1000.0) for i in k])
    bad = np.flatnonzero(want != firsts)
    if len(bad):
        report.fail(f"{name}: row {bad[0]} starts at frame {firsts[bad[0]]}, a run of {slot_ms:g} ms "
                    f"slots puts it at {want[bad[0]]} ({len(bad)} rows off)")
    end = sf.round_half_even(len(rows) * slot_ms * rate / 1000.0)
    if info["frames"] != end:
        report.fail(f"{name}: the file has {info['frames']} frames, {len(rows)} slots of {slot_ms:g} ms "
                    f"end at {end}")
    return slot_ms


def check_section(name, rows, info, report, bursts):
    """What the manual page says each section holds."""
    rate = info["rate"]
    def nominal(r):
        return sf.DTMF.get(r.digit, (math.nan, math.nan))

    def offs(r):
        n = nominal(r)
        return offset_pct(r.low_hz, n[0]), offset_pct(r.high_hz, n[1])

    def need(cond, text):
        if not cond:
            report.fail(f"{name}: {text}")

    levels = [(round(r.low_dbm0, 6), round(r.high_dbm0, 6)) for r in rows]
    at_nominal = all(o == (0.0, 0.0) for o in map(offs, rows))
    if name in ("decode", "dialtone"):
        level = -4.0 if name == "decode" else -10.0
        counts = {d: sum(1 for r in rows if r.digit == d) for d in sf.DTMF}
        need(len(rows) == 160 and all(c == 10 for c in counts.values()),
             f"{len(rows)} rows, digit counts {counts}; asked all 16 digits ten times")
        need(all(r.frames == frames_of_ms(50, rate) for r in rows),
             f"tones of {sorted({r.frames for r in rows})} frames, asked 50 ms = {frames_of_ms(50, rate)}")
        need(all(lv == (level, level) for lv in levels), f"levels {sorted(set(levels))}, asked {level:g} dBm0")
        need(at_nominal, "frequencies off the table")
        need(all(r.noise is None for r in rows), "rows with noise")
        firsts = [r.first for r in rows]
        need(firsts == [frames_of_ms(100 * k, rate) for k in range(len(rows))],
             "digits not 100 ms apart (50 ms on, 50 ms off)")
    elif name == "frequency":
        need({r.digit for r in rows} == set("159D"), f"digits {sorted({r.digit for r in rows})}, asked 1 5 9 D")
        steps = {round(-6.0 + 0.1 * i, 2) for i in range(121)}
        for d in "159D":
            o = [offs(r) for r in rows if r.digit == d]
            low = {a for a, b in o if b == 0.0}
            high = {b for a, b in o if a == 0.0}
            need(low == steps and high == steps,
                 f"digit {d}: low offsets {min(low, default=0):+g}..{max(low, default=0):+g} % "
                 f"({len(low)} values), high {min(high, default=0):+g}..{max(high, default=0):+g} % "
                 f"({len(high)}), asked -6..+6 % in 0.1 % steps, one tone at a time")
        need(all(a == 0.0 or b == 0.0 for a, b in map(offs, rows)), "rows with both tones moved")
    elif name == "twist":
        want = {(-3.0, -3.0 - s) for s in range(21)} | {(-3.0 - s, -3.0) for s in range(21)}
        need(set(levels) == want, f"level pairs {sorted(set(levels))[:4]}...; asked one tone at -3 dBm0, "
                                  f"the other 0..20 dB below, both groups")
        need(at_nominal, "frequencies off the table")
    elif name == "range":
        want = {(-3.0 - s, -3.0 - s) for s in range(53)}
        need(set(levels) == want, f"levels {sorted(set(levels))[:3]}...{sorted(set(levels))[-3:]}; "
                                  f"asked both tones -3..-55 dBm0 in 1 dB steps")
        need(at_nominal, "frequencies off the table")
    elif name == "guard":
        want = {frames_of_ms(ms, rate) for ms in range(10, 51)}
        need({r.frames for r in rows} == want,
             f"tones of {sorted({r.frames for r in rows})} frames; asked 10..50 ms in 1 ms steps")
        need(at_nominal, "frequencies off the table")
    elif name == "noise":
        need(all(lv == (-10.0, -10.0) for lv in levels), f"levels {sorted(set(levels))}, asked -10 dBm0")
        steps = sorted({r.noise for r in rows if r.noise is not None})
        need(all(r.noise is not None for r in rows) and steps == [float(v) for v in range(-50, -15)],
             f"noise levels {steps[:2]}...{steps[-2:]}, asked -50..-16 dBm0 in 1 dB steps")
        counts = {v: sum(1 for r in rows if r.noise == v) for v in steps}
        need(set(counts.values()) == {bursts}, f"digits per noise step {sorted(set(counts.values()))}, "
                                               f"asked {bursts}")
        need(at_nominal, "frequencies off the table")
    if name != "noise":
        need(all(r.noise is None for r in rows), "rows with noise")


def table(sections, rows_of, infos):
    head = ("section", "rows", "low Hz %", "high Hz %", "low dB", "high dB", "start fr",
            "clean res", "noise dB", "acc/eith/rej", "bounds (Hz %, dB)")
    out = [head]
    for name in sections:
        rows = [r for r in rows_of[name] if "rel" in r.m]
        if not rows:
            continue
        rel = np.array([np.abs(r.m["rel"]) for r in rows]) * 100
        db = np.array([np.abs(r.m["db"]) for r in rows])
        tr = np.array([r.m["tol_rel"] for r in rows]) * 100
        td = np.array([r.m["tol_db"] for r in rows])
        st = max(abs(r.m["start"]) for r in rows)
        res = [r.m["res"] for r in rows if "res" in r.m]
        nz = [abs(r.m["noise"]) for r in rows if "noise" in r.m]
        ex = [r.expect for r in rows]
        out.append((name, str(len(rows)), f"{rel[:, 0].max():.5f}", f"{rel[:, 1].max():.5f}",
                    f"{db[:, 0].max():.4f}", f"{db[:, 1].max():.4f}", f"{st:.4f}",
                    f"{max(res):.3f}" if res else "-", f"{max(nz):.3f}" if nz else "-",
                    f"{ex.count('accept')}/{ex.count('either')}/{ex.count('reject')}",
                    f"{tr.min():.4f}..{tr.max():.4f}, {td.min():.3f}..{td.max():.3f}"))
    widths = [max(len(r[i]) for r in out) for i in range(len(head))]
    for r in out:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)))


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    p.add_argument("dir")
    p.add_argument("--bursts", type=int, default=20, help="digits per noise step (default 20)")
    args = p.parse_args(argv[1:])
    began = time.monotonic()
    report = Report()
    try:
        rows = read_manifest(os.path.join(args.dir, "manifest.tsv"))
    except (OSError, ValueError) as e:
        print(f"FAIL {e}")
        return 1
    files = []
    for r in rows:
        if r.file not in files:
            files.append(r.file)
    want = [s + ".wav" for s in SECTIONS]
    if sorted(files) != sorted(want):
        report.fail(f"manifest names files {files}, asked {want}")
    on_disk = sorted(f for f in os.listdir(args.dir) if f != "manifest.tsv")
    if on_disk != sorted(want):
        report.fail(f"{args.dir} holds {on_disk}, asked {sorted(want)} and manifest.tsv")
    rows_of = {}
    infos = {}
    for f in files:
        name = f[:-4] if f.endswith(".wav") else f
        rows_of[name] = [r for r in rows if r.file == f]
        try:
            infos[name] = measure_file(os.path.join(args.dir, f), rows_of[name], report, name)
        except (OSError, ValueError) as e:
            report.fail(f"{f}: {e}")
            continue
        check_timing(name, rows_of[name], infos[name], report)
        check_section(name, rows_of[name], infos[name], report, args.bursts)
    formats = {(i["rate"], i["channels"], i["encoding"]) for i in infos.values()}
    if len(formats) != 1:
        report.fail(f"the files differ in format: {sorted(formats)}")
    names = [s for s in SECTIONS if s in rows_of] + [s for s in rows_of if s not in SECTIONS]
    fmt = ", ".join(f"{r} Hz {c} ch {e}" for r, c, e in sorted(formats))
    total = sum(i["frames"] / i["rate"] for i in infos.values())
    print(f"battery {args.dir}: {len(rows)} rows, {len(infos)} files, {fmt}, {total:.1f} s of sound")
    print("worst |asked - measured| per section (frequencies in %, levels in dB, start in frames;")
    print("clean res: largest sample departure from the fitted sines, in units for 16-bit files,")
    print("rounding alone gives 0.5; for A-law and mu-law, against its bound of one decision step)")
    table(names, rows_of, infos)
    for name, info in infos.items():
        for hz, f, lvl, ph, *_ in info.get("dial", []):
            print(f"{name}: dial tone {hz:g} Hz at {DIAL_TONE_DBM0:g} dBm0: measured {f:.4f} Hz, "
                  f"{lvl:.4f} dBm0, phase at frame 0 {ph:+.6f} rad")
        if "noise_steps" in info:
            worst = max(info["noise_steps"], key=lambda s: abs(s[1] - s[0]))
            print(f"{name}: noise per step ({len(info['noise_steps'])} steps): worst "
                  f"{worst[0]:g} dBm0 measured {worst[1]:.3f} ({worst[1] - worst[0]:+.3f} dB over "
                  f"{worst[2]} frames, bound {worst[3]:.3f} dB)")
    print(f"checked in {time.monotonic() - began:.1f} s")
    if report.failures:
        for f in report.failures:
            print("FAIL " + f)
        print(f"{len(report.failures)} failure(s)")
        return 1
    print("every row agrees")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
