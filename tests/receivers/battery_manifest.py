# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""The battery's manifest, and how a receiver's digits are matched to its rows.

Shared by the scripts that judge a receiver on the battery
(compare_manifest.py, decode_battery.py).  A detection is a tuple
(digit, start, end), its times in frames of the battery's own rate; an
untimed receiver's digits are matched by their order instead (align).
"""

import csv
import os

HEADER = ["file", "first_frame", "frames", "digit", "low_hz", "high_hz",
          "low_dbm0", "high_dbm0", "noise_dbm0", "expect"]
SECTIONS = ["decode", "frequency", "twist", "range", "guard", "noise", "dialtone"]
DIGITS = set("0123456789*#ABCD")
EXPECTS = ("accept", "either", "reject")

# The keys and their nominal row and column frequencies.
KEYS = "123A456B789C*0#D"
ROW_HZ = (697, 770, 852, 941)
COLUMN_HZ = (1209, 1336, 1477, 1633)


def nominal_hz(digit):
    """The key's nominal low and high frequency."""
    index = KEYS.index(digit)
    return ROW_HZ[index // 4], COLUMN_HZ[index % 4]


class Malformed(Exception):
    pass


def twist_db(row):
    """The high tone's level above the low one's, in dB."""
    return row["high_dbm0"] - row["low_dbm0"]


def read_manifest(directory):
    """The manifest's rows, as lists per file ("decode.wav", ...), each row a
    dict of its columns (numbers converted) and its line number."""
    path = os.path.join(directory, "manifest.tsv")
    rows = {}
    with open(path, newline="") as f:
        reader = csv.reader(f, delimiter="\t")
        header = next(reader, None)
        if header != HEADER:
            raise Malformed(f"{path}: header is {header}, not {HEADER}")
        for number, fields in enumerate(reader, start=2):
            if len(fields) != len(HEADER):
                raise Malformed(f"{path}:{number}: {len(fields)} fields, not {len(HEADER)}")
            row = dict(zip(HEADER, fields))
            try:
                row["first_frame"] = int(row["first_frame"])
                row["frames"] = int(row["frames"])
                for key in ("low_hz", "high_hz", "low_dbm0", "high_dbm0"):
                    row[key] = float(row[key])
                row["noise_dbm0"] = float(row["noise_dbm0"]) if row["noise_dbm0"] else None
            except ValueError as error:
                raise Malformed(f"{path}:{number}: {error}") from None
            if row["digit"] not in DIGITS or row["expect"] not in EXPECTS:
                raise Malformed(f"{path}:{number}: digit {row['digit']!r} or expect {row['expect']!r} unknown")
            row["line"] = number
            rows.setdefault(row["file"], []).append(row)
    for name, file_rows in rows.items():
        if file_rows[0]["first_frame"] != 0:
            raise Malformed(f"{path}: {name} starts at frame {file_rows[0]['first_frame']}, not 0")
        for a, b in zip(file_rows, file_rows[1:]):
            if b["first_frame"] < a["first_frame"] + a["frames"]:
                raise Malformed(f"{path}:{b['line']}: first_frame {b['first_frame']} inside the row before")
    if sorted(rows) != sorted(s + ".wav" for s in SECTIONS):
        raise Malformed(f"{path}: files {sorted(rows)}, not the seven sections {SECTIONS}")
    return rows


def describe(row):
    noise = "" if row["noise_dbm0"] is None else f", noise {row['noise_dbm0']:g} dBm0"
    return (f"row at frame {row['first_frame']} (manifest line {row['line']}): '{row['digit']}' "
            f"{row['low_hz']:g}+{row['high_hz']:g} Hz at {row['low_dbm0']:g}/{row['high_dbm0']:g} dBm0, "
            f"{row['frames']} frames{noise}, {row['expect']}")


def slots(rows, lead):
    """Each row's slot, [begin, end) in frames: from its first_frame to the
    next row's, both moved `lead` frames earlier (the first slot begins at
    minus infinity, the last one ends at plus infinity)."""
    bounds = [float("-inf")] + [row["first_frame"] - lead for row in rows[1:]] + [float("inf")]
    return list(zip(bounds, bounds[1:]))


def assign(rows, detections, lead):
    """Lists, for each row, the detections whose start lies in its slot
    (see slots)."""
    heard = [[] for _ in rows]
    bounds = [row["first_frame"] - lead for row in rows[1:]]
    index = 0
    for detection in sorted(detections, key=lambda d: d[1]):
        while index < len(bounds) and detection[1] >= bounds[index]:
            index += 1
        heard[index].append(detection)
    return heard


def align(rows, digits):
    """Lists, for each row, the digits of an untimed receiver that belong to
    it, by the alignment of the digits heard with the rows' digits in order
    that needs the fewest changes (a digit missed, one heard besides, one
    heard as another): a digit heard as its row's, or instead of it, goes to
    that row; a digit heard besides goes to the row before it (the first
    row, before them all).  The detections are tuples (digit, None, None)."""
    wanted = [row["digit"] for row in rows]
    n, m = len(wanted), len(digits)
    # cost[i][j]: the fewest changes that turn wanted[i:] into digits[j:].
    cost = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n - 1, -1, -1):
        cost[i][m] = n - i
    for j in range(m - 1, -1, -1):
        cost[n][j] = m - j
    for i in range(n - 1, -1, -1):
        here, below = cost[i], cost[i + 1]
        for j in range(m - 1, -1, -1):
            pair = below[j + 1] + (wanted[i] != digits[j])
            here[j] = min(pair, below[j] + 1, here[j + 1] + 1)
    heard = [[] for _ in rows]
    i = j = 0
    while j < m:
        if i < n and cost[i][j] == cost[i + 1][j + 1] + (wanted[i] != digits[j]):
            heard[i].append((digits[j], None, None))
            i, j = i + 1, j + 1
        elif i < n and cost[i][j] == cost[i + 1][j] + 1:
            i += 1
        else:
            if rows:
                heard[max(i - 1, 0)].append((digits[j], None, None))
            j += 1
    return heard


def judge_row(row, found):
    """How a row came out: (decoded, wrong, extra), decoded when its digit
    was heard exactly once and nothing else was, wrong the detections of
    another digit, extra those of its digit after the first."""
    right = sum(1 for d in found if d[0] == row["digit"])
    wrong = len(found) - right
    return right == 1 and wrong == 0, wrong, max(0, right - 1)
