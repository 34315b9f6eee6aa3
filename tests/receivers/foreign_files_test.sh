#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# signal-dtmf's receiver on sound files made by sox, not by signal-dtmf: the
# digits made must come back, at their times, frequencies and levels
# (foreign_files.py says what must hold), and unreadable files and refused
# channels must end with their exit status.
#
#   foreign_files_test.sh <signal-dtmf>
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <signal-dtmf>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=${PYTHON:-python3}

for tool in sox "$PYTHON"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$PYTHON" "$HERE/foreign_files.py" "$PROGRAM" "$WORK"
