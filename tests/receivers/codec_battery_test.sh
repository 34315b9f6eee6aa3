#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# signal-dtmf's receiver on the battery's digits after the speech codecs of
# telephones (GSM, AMR-NB, G.722, G.726, Opus): in every case it must hear
# at least as many digits right as the better of spandsp's dtmf_rx and
# multimon-ng, and no digit wrong or twice (codec_battery.py says how).
#
#   codec_battery_test.sh <signal-dtmf> <spandsp_dtmf_rx>
#
# Needs sox (with its AMR-NB format), ffmpeg and multimon-ng.
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <signal-dtmf> <spandsp_dtmf_rx>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
TOOL=$(realpath "$2")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=${PYTHON:-python3}

for tool in sox ffmpeg multimon-ng "$PYTHON"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$PYTHON" "$HERE/codec_battery.py" --judge "$PROGRAM" "$TOOL" "$WORK"
