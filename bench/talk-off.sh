#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Talk-off: digits a receiver hears in speech that holds none.  espeak-ng
# reads a fixed text of some 900 words in four voices, each about four
# minutes at 8,000 Hz; the program's receiver, spandsp's dtmf_rx and
# multimon-ng decode the same files side by side, and every digit any of
# them prints is a false one.  Synthetic speech is harder than most: its
# vowels hold steady harmonics.  Prints a table; never fails on a figure.
#
#   bench/talk-off.sh [--quick] <build-dir>
#
# --quick   one voice, a tenth of the text, to see that it still works
set -euo pipefail
# shellcheck source=bench/setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
bench_setup "$@"
bench_need espeak-ng sox multimon-ng python3
SPANDSP=$BUILD/tests/receivers/spandsp_dtmf_rx
voices="en en-us de fr" words=900
if ((QUICK)); then voices=en words=90; fi

# The same words every run: digits' names, menu phrases, sounds.
python3 - "$words" >"$dir/text.txt" <<'PY'
import random, sys
random.seed(3)
words = ("the quick brown fox jumps over the lazy dog seven eight nine zero one two three "
         "four five six please press the star key then hash to continue your call is "
         "important to us hold the line music bells whistle ringing tone alarm beep").split()
print(" ".join(random.choice(words) for _ in range(int(sys.argv[1]))))
PY

printf '%-7s %-9s %-12s %-12s %-12s\n' voice seconds signal-dtmf spandsp multimon-ng
for voice in $voices; do
    espeak-ng -v "$voice" -f "$dir/text.txt" -w "$dir/$voice.wav" 2>/dev/null
    sox -V1 "$dir/$voice.wav" -r 8000 -c 1 "$dir/$voice-8000.wav"
    file=$dir/$voice-8000.wav
    ours=$("$PROGRAM" --decode "$file" --json | wc -l)
    theirs=-
    [[ -x $SPANDSP ]] && theirs=$("$SPANDSP" "$file" | wc -l)
    multimon=$(sox -V1 "$file" -t raw -e signed -b 16 -r 22050 - |
        multimon-ng -q -c -a DTMF -t raw - 2>/dev/null | grep -c '^DTMF: ' || true)
    printf '%-7s %-9s %-12s %-12s %-12s\n' "$voice" "$(soxi -D "$file" | cut -d. -f1)" "$ours" "$theirs" "$multimon"
done
