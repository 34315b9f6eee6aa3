#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""Notes every moment the machine kept this process from running.

A machine that stalls as a whole (a paused virtual machine, a host taking
the CPUs away for tens of milliseconds) stalls the sound server and the
recorder with it.  A PipeWire graph then catches up in a burst of cycles
that its clients miss, and the recording loses time: the tones after a stall
come early in it, or cut.  Such a recording does not show what the program
played, and the tests take it again.

The witness sleeps a millisecond at a time and writes one line for every
wake-up that came later than the threshold:

    <wall-clock ms at the wake-up> <ms since the previous wake-up>

Ordinary scheduling, even with both cores busy, wakes it within about 5 ms.

    stall_witness.py --out FILE [--threshold-ms MS]
"""

import argparse
import signal
import sys
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--threshold-ms", type=float, default=10.0)
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    threshold = args.threshold_ms / 1000
    with open(args.out, "w", buffering=1) as out:
        last = time.monotonic()
        while True:
            time.sleep(0.001)
            now = time.monotonic()
            if now - last > threshold:
                out.write(f"{time.time() * 1000:.0f} {(now - last) * 1000:.1f}\n")
            last = now


if __name__ == "__main__":
    main()
