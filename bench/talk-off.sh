#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Talk-off: digits a receiver hears in recordings that hold none.  The
# talk-off corpus (tests/receivers/talk_off_corpus.sh: speech in several
# voices and languages and music of several kinds, some eight hours of it
# from Debian packages, see docs/talk-off-corpus.md) is decoded part by
# part by the program's receiver, spandsp's dtmf_rx and multimon-ng side by
# side; every digit one of them prints is a false one.  Prints, per part
# and in all, the length and each receiver's false digits and digits per
# hour; then, apart from the totals, the same for espeak-ng's synthetic
# speech, whose vowels hold steadier harmonics than a voice does.  Never
# fails on a figure.
#
#   bench/talk-off.sh [--quick] <build-dir>
#
# --quick   the corpus's quick part only (6.1 minutes), no espeak-ng
#
# The corpus is made on the first run (414 MB of packages fetched
# with apt-get download, and a few minutes) and kept in
# $SIGNAL_DTMF_CORPUS, by default ~/.cache/signal-dtmf/talk-off.
set -euo pipefail
# shellcheck source=bench/setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
bench_setup "$@"
bench_need sox multimon-ng apt-get dpkg-deb python3
((QUICK)) || bench_need espeak-ng
SPANDSP=$BUILD/tests/receivers/spandsp_dtmf_rx
[[ -x $SPANDSP ]] || { echo "$0: not built: $SPANDSP" >&2; exit 1; }
CORPUS=${SIGNAL_DTMF_CORPUS:-$HOME/.cache/signal-dtmf/talk-off}
MAKE_CORPUS=$(dirname "${BASH_SOURCE[0]}")/../tests/receivers/talk_off_corpus.sh

# name and kind of each part to decode
if ((QUICK)); then
    parts=$'quick\tmixed'
else
    parts=$("$MAKE_CORPUS" --list | awk -F '\t' '$1 != "quick"')
fi
echo "Making the corpus in $CORPUS ..." >&2
mapfile -t names < <(cut -f1 <<<"$parts")
"$MAKE_CORPUS" "$CORPUS" "${names[@]}" >/dev/null

# The same words every run for espeak-ng: digits' names, menu phrases,
# sounds, in four voices, one file.
synthetic() {
    local voice
    python3 - 900 >"$dir/text.txt" <<'PY'
import random, sys
random.seed(3)
words = ("the quick brown fox jumps over the lazy dog seven eight nine zero one two three "
         "four five six please press the star key then hash to continue your call is "
         "important to us hold the line music bells whistle ringing tone alarm beep").split()
print(" ".join(random.choice(words) for _ in range(int(sys.argv[1]))))
PY
    for voice in en en-us de fr; do
        espeak-ng -v "$voice" -f "$dir/text.txt" -w "$dir/$voice.wav" 2>/dev/null
        sox -V1 "$dir/$voice.wav" -r 8000 -c 1 -e signed-integer -b 16 "$dir/$voice-8000.raw"
    done
    cat "$dir"/{en,en-us,de,fr}-8000.raw |
        sox -V1 -t raw -r 8000 -c 1 -e signed-integer -b 16 - "$dir/espeak-ng.wav"
}

# One line per file: name, kind, seconds, and the digits each receiver
# printed.
count() {
    local file=$1 ours theirs multimon
    ours=$("$PROGRAM" --decode "$file" --json | wc -l)
    theirs=$("$SPANDSP" "$file" | wc -l)
    multimon=$(sox -V1 "$file" -t raw -e signed -b 16 -r 22050 - |
        multimon-ng -q -c -a DTMF -t raw - 2>/dev/null | grep -c '^DTMF: ' || true)
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$2" "$3" "$(soxi -D "$file")" "$ours" "$theirs" "$multimon"
}

{
    while IFS=$'\t' read -r name kind; do
        count "$CORPUS/parts/$name.wav" "$name" "$kind"
    done <<<"$parts"
    if ((!QUICK)); then
        synthetic
        count "$dir/espeak-ng.wav" "espeak-ng, 4 voices" synthetic
    fi
} >"$dir/counts.tsv"

python3 - "$dir/counts.tsv" <<'PY'
import sys

rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
receivers = ("signal-dtmf", "spandsp", "multimon-ng")
print(f"{'':30} {'':9} {'':>8}" + "".join(f"  {r:>15}" for r in receivers))
print(f"{'part':30} {'kind':9} {'minutes':>8}" + "  {:>6} {:>8}".format("digits", "per hour") * 3)

def line(name, kind, seconds, counts):
    cells = "".join(f"  {c:6d} {c * 3600 / seconds:8.1f}" for c in counts)
    print(f"{name:30} {kind:9} {seconds / 60:8.1f}{cells}")

def total(name, kind, chosen):
    if chosen:
        line(name, kind, sum(float(r[2]) for r in chosen),
             [sum(int(r[3 + i]) for r in chosen) for i in range(3)])

real = [r for r in rows if r[1] != "synthetic"]
for r in real:
    line(r[0], r[1], float(r[2]), [int(c) for c in r[3:]])
kinds = sorted({r[1] for r in real})
if len(kinds) > 1:
    for kind in kinds:
        total(f"all {kind}", kind, [r for r in real if r[1] == kind])
total("all recordings", "", real)
for r in rows:
    if r[1] == "synthetic":
        line(r[0], r[1], float(r[2]), [int(c) for c in r[3:]])
PY
