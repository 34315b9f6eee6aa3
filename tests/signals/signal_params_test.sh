#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the options that make decoder test signals: each
# option alone (or with the one it goes with) writes a file, and
# signal_fit.py, which shares no code with the program, measures it.
#
#   signal_params_test.sh <signal-dtmf>
#
# For every case: the file's format; each digit's two tones by a
# least-squares fit (frequency within 0.01 %, level within 0.05 dB, or five
# standard deviations of the fit where noise or a weak tone make that
# larger); each tone starting on frame round(k (on + off) R / 1000) with
# phase 0 and lasting round(on R / 1000) frames (ties to even); every pause
# frame silent, or the dial tone alone; the file's length; noise power,
# whiteness and Gaussian shape.  A-law and mu-law levels are looser: the
# companding error (a decision step of up to 1/32 of the value, 1/16 near
# the bottom of a segment) acts as noise of step^2/12 per sample, which
# the fit's bounds take in; being a fixed function of the tone rather than
# independent noise, it is allowed 8 standard deviations instead of 5
# (about 0.06 dB at -4 dBm0, 0.5 dB for a -55 dBm0 tone).
# First the analysis checks itself (signal_fit.py selftest).
# Then: the same command with the same --seed gives the same bytes and
# another seed other bytes; the other containers hold the WAV file's
# samples (decoded by sox); saturation is counted on standard error.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <signal-dtmf>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=${PYTHON:-/usr/bin/python3}
export PYTHONDONTWRITEBYTECODE=1    # no __pycache__ in the source tree
FIT="$HERE/signal_fit.py"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/signal-params.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Writing a file must not touch a sound server.
unset DISPLAY WAYLAND_DISPLAY
export PULSE_SERVER=unix:$WORK/no-sound-server

failures=0
fail() { echo "FAIL  $*"; failures=$((failures + 1)); }

# Runs the program, which must end with status 0 and say nothing on
# standard error (unless ALLOW_STDERR is set).
run_program() {
    local status=0
    "$PROGRAM" "$@" 2>"$WORK/stderr" || status=$?
    if ((status != 0)); then
        fail "signal-dtmf $* ended with status $status: $(cat "$WORK/stderr")"
        return 1
    fi
    if [[ -z ${ALLOW_STDERR:-} && -s $WORK/stderr ]]; then
        fail "signal-dtmf $* wrote to standard error: $(cat "$WORK/stderr")"
        return 1
    fi
}

# The cases: NAME | the program's options | what the check adds (the
# program's defaults, spelt out: 44,100 Hz, 2 channels, -4 dBm0, and the
# 100 ms on and off that --help gives).
CASES=(
    "defaults|--digits 19 --level -4|--on 100 --off 100"
    "level-twist|--digits 159D --on 100 --off 100 --level -10 --twist 3|"
    "level-low|--digits 0*# --on 100 --off 100 --level -30|"
    "twist-down|--digits 4C --on 100 --off 100 --level -3 --twist -20|"
    "twist-up|--digits 7 --on 100 --off 100 --level -25 --twist 20|"
    "weakest|--digits 8 --on 100 --off 100 --level -55 --twist -5|"
    "offset|--digits 26B --on 100 --off 100 --offset 1.5|"
    "offset-max|--digits 3D --on 100 --off 100 --offset -10|"
    "two-offsets|--digits 147* --on 100 --off 100 --low-offset -2.4 --high-offset 3.3|"
    "on-off-8000|--digits 0123456789*#ABCD --on 40 --off 60 --rate 8000|"
    "on-off-44100|--digits 0123456789*#ABCD --on 40 --off 60 --rate 44100|"
    "ties-44100|--digits 1A2B3 --on 45 --off 60|"
    "short-tone|--digits 95 --on 10 --off 15 --rate 8000 --channels 1|"
    "pause-slot|--digits 1,,2,3 --on 50 --off 50 --rate 8000 --channels 1|"
    "rate-16000|--digits 68 --on 80 --off 20 --rate 16000 --channels 1|"
    "rate-96000|--digits 5 --on 30 --off 30 --rate 96000|"
    "alaw|--digits 1593 --on 100 --off 100 --rate 8000 --channels 1 --encoding alaw|"
    "ulaw|--digits 1593 --on 100 --off 100 --rate 8000 --channels 1 --encoding ulaw|"
    "alaw-weak|--digits 26 --on 100 --off 100 --rate 8000 --channels 1 --encoding alaw --level -40 --twist -8|"
    "noise-alone|--digits , --on 1000 --off 0 --noise -20 --seed 7|"
    "noise-alone-8000|--digits , --on 1000 --off 0 --noise -45 --seed 7 --rate 8000 --channels 1|"
    "noise-tones|--digits 1D --on 500 --off 500 --level -10 --noise -30 --seed 3 --rate 8000 --channels 1|"
    "dial-tone|--digits 123 --on 100 --off 100 --level -8 --dial-tone -20|"
    "dial-tone-alaw|--digits 45 --on 100 --off 100 --dial-tone -20 --level -10 --rate 8000 --channels 1 --encoding alaw|"
)

note() { echo "----  $*"; }

note "the analysis itself, on signals it makes"
"$PYTHON" "$FIT" selftest || fail "signal_fit.py's self-test (lines above)"

for entry in "${CASES[@]}"; do
    IFS='|' read -r name options extra <<<"$entry"
    note "$name: signal-dtmf $options"
    file=$WORK/$name.wav
    # shellcheck disable=SC2086 # the options are words
    run_program $options --output "$file" || continue
    # shellcheck disable=SC2086
    if ! "$PYTHON" "$FIT" check "$file" $options $extra; then
        fail "$name: the file does not hold what was asked (lines above)"
    fi
done

note "the same seed gives the same bytes, another seed others"
seeded=(--digits 5 --on 200 --off 100 --noise -30 --rate 8000 --channels 1)
if run_program "${seeded[@]}" --seed 7 --output "$WORK/seed7a.wav" &&
    run_program "${seeded[@]}" --seed 7 --output "$WORK/seed7b.wav" &&
    run_program "${seeded[@]}" --seed 8 --output "$WORK/seed8.wav" &&
    run_program "${seeded[@]}" --output "$WORK/seed-default.wav"; then
    if cmp -s "$WORK/seed7a.wav" "$WORK/seed7b.wav"; then
        echo "ok    --seed 7 twice: identical files ($(stat -c %s "$WORK/seed7a.wav") bytes)"
    else
        fail "--seed 7 twice: the files differ ($(cmp "$WORK/seed7a.wav" "$WORK/seed7b.wav" || true))"
    fi
    if cmp -s "$WORK/seed7a.wav" "$WORK/seed8.wav"; then
        fail "--seed 7 and --seed 8 give identical files"
    else
        # differing only in the noise: at most as many frames as the noise covers
        echo "ok    --seed 7 and --seed 8 differ"
    fi
    if cmp -s "$WORK/seed-default.wav" "$WORK/seed7a.wav" || cmp -s "$WORK/seed-default.wav" "$WORK/seed8.wav"; then
        fail "no --seed gives the same file as --seed 7 or 8"
    fi
fi

note "containers: each holds the WAV file's samples (decoded by sox)"
same=(--digits 3A --on 60 --off 40 --level -12 --twist 2 --offset 0.7 --rate 8000 --channels 1)
if run_program "${same[@]}" --output "$WORK/ref.wav"; then
    sox -D "$WORK/ref.wav" -t raw -e signed-integer -b 16 -L "$WORK/ref.raw"
    for ext in flac aiff au caf w64 rf64; do
        out=$WORK/c.$ext
        run_program "${same[@]}" --output "$out" || continue
        # (sox warns that libsndfile's 24-byte .au header is short: it is the minimum)
        if ! sox -D "$out" -t raw -e signed-integer -b 16 -L "$WORK/c.raw" 2>"$WORK/sox.err"; then
            fail ".$ext: sox cannot read it: $(head -c 300 "$WORK/sox.err")"
            continue
        fi
        if cmp -s "$WORK/ref.raw" "$WORK/c.raw"; then
            echo "ok    .$ext: $(soxi -r "$out" 2>/dev/null) Hz, $(soxi -c "$out" 2>/dev/null) ch, the WAV file's $(($(stat -c %s "$WORK/ref.raw") / 2)) samples"
        else
            fail ".$ext: the samples differ from the WAV file's ($(stat -c %s "$WORK/c.raw") bytes against $(stat -c %s "$WORK/ref.raw"))"
        fi
    done
    # A-law in .au: the same codes as in the WAV file
    if run_program "${same[@]}" --encoding alaw --output "$WORK/a.wav" &&
        run_program "${same[@]}" --encoding alaw --output "$WORK/a.au"; then
        sox -D "$WORK/a.wav" -t raw -e signed-integer -b 16 -L "$WORK/a-wav.raw"
        sox -D "$WORK/a.au" -t raw -e signed-integer -b 16 -L "$WORK/a-au.raw" 2>/dev/null
        if [[ $(soxi -e "$WORK/a.au" 2>/dev/null) == *A-law* ]] && cmp -s "$WORK/a-wav.raw" "$WORK/a-au.raw"; then
            echo "ok    .au A-law: the WAV file's samples"
        else
            fail ".au A-law: encoding '$(soxi -e "$WORK/a.au" 2>/dev/null)', or samples other than the WAV file's"
        fi
    fi
fi

note "saturation: counted on standard error, samples held at +-32767"
if ALLOW_STDERR=1 run_program --digits 1 --on 1000 --off 0 --level -3 --noise -10 --seed 1 \
    --rate 8000 --channels 1 --output "$WORK/saturated.wav"; then
    said=$(grep -Eo '[0-9]+ samples? saturated' "$WORK/stderr" | grep -Eo '^[0-9]+' || true)
    lines=$(wc -l <"$WORK/stderr")
    counted=$("$PYTHON" - "$WORK/saturated.wav" "$FIT" <<'EOF'
import sys, os
sys.path.insert(0, os.path.dirname(sys.argv[2]))
import numpy as np, signal_fit as sf
x = sf.read_wav(sys.argv[1]).mono()
print(int(np.sum(np.abs(x) == 32767)), int(np.sum(x < -32767)))
EOF
)
    read -r held beyond <<<"$counted"
    if [[ -n $said && $lines -eq 1 && $said -eq $held && $held -gt 0 && $beyond -eq 0 ]]; then
        echo "ok    saturation: the program says $said samples, the file holds $held at +-32767, none beyond"
    else
        fail "saturation: standard error '$(cat "$WORK/stderr")' ($lines lines), the file holds $held at +-32767 and $beyond below -32767"
    fi
fi
# Without saturation, nothing on standard error (run_program checks it).
run_program --digits 1 --on 1000 --off 0 --level -3 --rate 8000 --channels 1 --output "$WORK/full.wav" &&
    echo "ok    two tones at -3 dBm0 (a peak of 32,304): nothing saturated, nothing said"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "every case lands as asked"
