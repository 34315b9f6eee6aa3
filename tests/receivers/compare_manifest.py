#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""Compares a receiver's digits with the battery's manifest, row by row.

    compare_manifest.py DIR RESULTS...

DIR holds the battery and its manifest.tsv; each RESULTS file is what
spandsp_dtmf_rx printed for one section (digit<TAB>start<TAB>end per line)
and is named after it: decode.txt (any extension) holds the digits heard in
decode.wav.  Every file of the manifest needs its results.

Each detection goes to the row whose slot holds its start (assign, in
battery_manifest.py): a row's slot runs from its first_frame to the next
row's first_frame (the last one to the end of the file), both moved
SLOT_LEAD frames earlier (see below).  A row is then decoded (its digit,
once), missed, doubled (its digit more than once) or has a wrong digit.  A
table per section gives the rows marked accept, either and reject, how many
of each were decoded, the wrong digits and the extra detections (a second
one or more in a row).

Exit status 1 when
  - in decode and dialtone, any row is not decoded exactly once, or any
    detection is extra or a wrong digit;
  - in any section, a row marked accept is not decoded (unless a named case
    of TOLERATED covers it, which the output then says), or any wrong digit
    is heard;
status 2 for a malformed manifest or results file.  Every failure is a line
naming the file, the row (its first_frame and what it asks for) and what was
heard.
"""

import math
import os
import sys

from battery_manifest import (DIGITS, EXPECTS, SECTIONS, Malformed, assign, describe,
                              read_manifest, twist_db)

# Sections a receiver must decode without a single error.
EXACT_SECTIONS = {"decode", "dialtone"}

# spandsp_dtmf_rx dates a digit to the start of the first 102-sample block in
# which dtmf_rx heard it, and dtmf_rx hears a block once the tone fills about
# four fifths of it: the start it prints can precede the tone's first frame by
# up to about a fifth of a block (20 frames).  Slots therefore begin half a
# block (51 frames at 8,000 Hz) before their row's first_frame, so that such
# a start still falls in its own row and not in the pause before it.
SLOT_LEAD = 51


def tones_over_noise_db(row):
    """The weaker tone's level above the noise's, in dB."""
    return min(row["low_dbm0"], row["high_dbm0"]) - row["noise_dbm0"]


# Rows marked accept that spandsp's dtmf_rx is known to miss now and then,
# each case with the reason measured.  A case only excuses a row that is
# missed outright (never a wrong digit or a doubled one, never a row of
# decode or dialtone), at most the given share of the rows it covers, and
# the output lists every row it excused.  Keep this list short and each case
# narrow.  (name, section, covers(row), most, reason)
TOLERATED = [
    ("twist at the limit", "twist",
     lambda row: abs(twist_db(row) - 4) < 0.005 or abs(twist_db(row) + 8) < 0.005,
     1.0,
     "dtmf_rx's limits are exactly 4 dB reverse and 8 dB normal twist (power "
     "ratios 2.512 and 6.309), and its 102-sample filters read a pair's twist "
     "up to 1 dB off by where the block falls on the tones: at exactly the limit "
     "about half of the blocks pass, and a digit, which needs two in a row, is "
     "heard about half of the time"),
    ("noise within 8 dB of each tone", "noise",
     lambda row: row["noise_dbm0"] is not None and tones_over_noise_db(row) <= 8 + 0.005,
     0.1,
     "dtmf_rx hears a block only if its two tone filters hold 82 % (-0.85 dB) "
     "of the block's energy; tones 6 dB over the noise (-10 dBm0 each over "
     "-16 dBm0) hold 89 %, and in a 102-sample block each tone leaks into the "
     "other's filter, taking up to 0.47 dB more off for * (941 + 1209 Hz), "
     "0.03 dB for 0: over 3,000 digits each, * is missed 19.8 % of the time at "
     "-16 dBm0, 6.2 % at -17, 0.6 % at -18, and no digit at -19"),
]


def read_results(path):
    detections = []
    with open(path) as f:
        for number, line in enumerate(f, start=1):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 3 or fields[0] not in DIGITS:
                raise Malformed(f"{path}:{number}: not digit<TAB>start<TAB>end: {line.rstrip()!r}")
            try:
                detections.append((fields[0], int(fields[1]), int(fields[2])))
            except ValueError:
                raise Malformed(f"{path}:{number}: not digit<TAB>start<TAB>end: {line.rstrip()!r}") from None
    return detections


def tolerated_case(section, row):
    for name, case_section, covers, _, _ in TOLERATED:
        if section == case_section and section not in EXACT_SECTIONS and covers(row):
            return name
    return None


def compare(section, rows, detections):
    """Prints the section's table; returns its failure lines, its excused rows
    (case name, line), the number of rows each case covers, and notes."""
    failures = []
    excused = []
    covered = {}
    notes = []
    counts = {e: 0 for e in EXPECTS}
    decoded = {e: 0 for e in EXPECTS}
    wrong = extra = 0
    for row, found in zip(rows, assign(rows, detections, SLOT_LEAD)):
        counts[row["expect"]] += 1
        case = tolerated_case(section, row) if row["expect"] == "accept" else None
        if case:
            covered[case] = covered.get(case, 0) + 1
        right = [d for d in found if d[0] == row["digit"]]
        others = [d for d in found if d[0] != row["digit"]]
        wrong += len(others)
        extra += max(0, len(right) - 1)
        ok = len(right) == 1 and not others
        if ok:
            decoded[row["expect"]] += 1
        heard = ", ".join(f"'{d}' at {s}..{e}" for d, s, e in found) or "nothing"
        if others:
            failures.append(f"{section}: {describe(row)}: wrong digit: heard {heard}")
        elif not ok and (section in EXACT_SECTIONS or row["expect"] == "accept"):
            what = "missed" if not found else "doubled"
            if case and not found:
                excused.append((case, f"{section}: {describe(row)}: missed"))
            else:
                failures.append(f"{section}: {describe(row)}: {what}: heard {heard}")
        elif ok and row["expect"] == "reject":
            notes.append(f"{section}: {describe(row)}: heard {heard}")
    print(f"{section:<10} {counts['accept']:>6} {counts['either']:>6} {counts['reject']:>6}"
          f" {decoded['accept']:>8} {decoded['either']:>8} {decoded['reject']:>8} {wrong:>6} {extra:>6}")
    return failures, excused, covered, notes


def main(argv):
    if len(argv) < 3:
        print("usage: compare_manifest.py DIR RESULTS...", file=sys.stderr)
        return 2
    try:
        manifest = read_manifest(argv[1])
        results = {}
        for path in argv[2:]:
            section = os.path.splitext(os.path.basename(path))[0]
            if section not in SECTIONS or section in results:
                raise Malformed(f"{path}: not the results of one of the sections {SECTIONS} (or given twice)")
            results[section] = read_results(path)
        missing = [s for s in SECTIONS if s not in results]
        if missing:
            raise Malformed(f"no results for {', '.join(missing)}")
    except (Malformed, OSError) as error:
        print(f"compare_manifest.py: {error}", file=sys.stderr)
        return 2

    print(f"{'':<10} {'rows':^20} {'decoded rows':^26} {'wrong':>6} {'extra':>6}")
    print(f"{'section':<10} {'accept':>6} {'either':>6} {'reject':>6}"
          f" {'accept':>8} {'either':>8} {'reject':>8} {'digits':>6} {'hits':>6}")
    failures = []
    excused = []
    covered = {}
    notes = []
    for section in SECTIONS:
        f, e, c, n = compare(section, manifest[section + ".wav"], results[section])
        failures += f
        excused += e
        notes += n
        for name, count in c.items():
            covered[name] = covered.get(name, 0) + count
    for name, section, _, most, reason in TOLERATED:
        mine = [line for case, line in excused if case == name]
        allowed = math.floor(most * covered.get(name, 0) + 1e-9)
        print(f"tolerated in {section}, {name}: {len(mine)} of {covered.get(name, 0)} accept rows"
              f" missed (at most {allowed}): {reason}")
        for line in mine:
            print(f"  excused: {line}")
        if len(mine) > allowed:
            failures.append(f"{section}: {len(mine)} rows missed under '{name}', more than {allowed}")
    for line in notes:
        print(f"note, a row marked reject was heard: {line}")
    for line in failures:
        print(f"FAIL {line}")
    print(f"{len(failures)} failures" if failures else "all rows as required")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
