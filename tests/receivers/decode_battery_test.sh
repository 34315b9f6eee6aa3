#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# signal-dtmf's receiver on the decoder test battery, judged strictly
# against the manifest, beside spandsp's dtmf_rx and multimon-ng.
#
#   decode_battery_test.sh <signal-dtmf> <spandsp_dtmf_rx>
#
# Writes the battery at 8,000 Hz (16-bit and A-law) and at 44,100 Hz
# (16-bit stereo and A-law), decodes every section with
# `signal-dtmf --decode FILE --json`, spandsp's dtmf_rx and multimon-ng, and
# prints what each heard; only signal-dtmf's digits and measurements are
# judged (decode_battery.py says what must hold).  Needs sox and multimon-ng.
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <signal-dtmf> <spandsp_dtmf_rx>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
TOOL=$(realpath "$2")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=${PYTHON:-python3}

for tool in sox multimon-ng "$PYTHON"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$PYTHON" "$HERE/decode_battery.py" "$PROGRAM" "$TOOL" "$WORK"
