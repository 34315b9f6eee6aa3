#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""Writes to standard output the frames a sound file of the command line must
hold, raw s16le, 2 channels, 44,100 frames per second:

  timeline_reference.py TOOL --volume V --duration D (--digits S | --tone F)
                        [--repeat N]

TOOL is pcm-reference, which gives the bytes a player hands over for one
digit or tone.  They are laid out as the file's timeline says, here with
exact fractions: item k begins at frame round(k * P * 44.1), P the duration
for digits and the duration + 500 ms for tones; it holds the item's bytes
trimmed to whole 4-byte frames; every other frame is silence; the file ends
at frame round(((n - 1) * P + D) * 44.1).  round() is half to even.
"""

import argparse
import subprocess
import sys
from fractions import Fraction

FRAME_BYTES = 4
REPEAT_PAUSE_MS = 500


def frame_at(milliseconds):
    return round(Fraction(milliseconds) * Fraction(441, 10))


def item_bytes(tool, kind, what, volume, duration):
    data = subprocess.run([tool, kind, what, str(volume), str(duration)],
                          check=True, stdout=subprocess.PIPE).stdout
    return data[:len(data) - len(data) % FRAME_BYTES]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--volume", type=int, required=True)
    parser.add_argument("--duration", type=int, required=True)
    what = parser.add_mutually_exclusive_group(required=True)
    what.add_argument("--digits")
    what.add_argument("--tone", type=int)
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()

    if args.digits is not None:
        items = [item_bytes(args.tool, "dtmf", d, args.volume, args.duration)
                 for d in args.digits] * args.repeat
        period = args.duration
    else:
        items = [item_bytes(args.tool, "tone", str(args.tone), args.volume, args.duration)] * args.repeat
        period = args.duration + REPEAT_PAUSE_MS

    end = frame_at((len(items) - 1) * period + args.duration)
    out = bytearray(end * FRAME_BYTES)
    for k, data in enumerate(items):
        start = frame_at(k * period) * FRAME_BYTES
        out[start:start + len(data)] = data
    if len(out) != end * FRAME_BYTES:
        sys.exit("timeline_reference.py: an item runs past the end of the file")
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()
