#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Digits as a telephone's speech codec passes them: the battery's sections
# whose rows are all marked accept (decode, noise, dialtone), each there and
# back through GSM 06.10, AMR-NB at 12.2 and 4.75 kbit/s, G.722, G.726 at
# 32 kbit/s and Opus at 12 kbit/s (sox and ffmpeg), decoded by the program's
# receiver and, side by side, by spandsp's dtmf_rx and multimon-ng.  Prints
# per codec and section the digits each heard right and those it heard
# besides (a wrong digit, or a digit heard twice).  Never fails on a figure;
# tests/receivers/codec_battery.py does the work and says how digits are
# matched to what was sent.
#
#   bench/codecs.sh [--quick] <build-dir>
#
# --quick   GSM on the decode section only, to see that it still works
set -euo pipefail
# shellcheck source=bench/setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
bench_setup "$@"
bench_need sox ffmpeg multimon-ng python3
SPANDSP=$BUILD/tests/receivers/spandsp_dtmf_rx
[[ -x $SPANDSP ]] || { echo "$0: not built: $SPANDSP" >&2; exit 1; }
only=()
if ((QUICK)); then only=(--codecs gsm --sections decode); fi

python3 "$(dirname "${BASH_SOURCE[0]}")/../tests/receivers/codec_battery.py" "${only[@]}" \
    "$PROGRAM" "$SPANDSP" "$dir"
