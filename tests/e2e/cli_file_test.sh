#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the sound files the command line writes, with no
# display and no sound server.
#
#   cli_file_test.sh <signal-dtmf> <pcm-reference>
#
# Each file must say 44,100 Hz, two channels, 16 bits, and decode (by sox,
# not by the library that wrote it) to exactly the frames pcm-reference's
# bytes give when laid out on the timeline (timeline_reference.py).  A pipe
# must receive the same file as a regular target; a replaced file keeps its
# permissions, a link stays a link; no temporary file is ever left behind.
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: $0 <signal-dtmf> <pcm-reference>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
REFERENCE=$(realpath "$2")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"

for tool in sox soxi /usr/bin/python3; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[[ -x $REFERENCE ]] || fail "pcm-reference not found: $REFERENCE"

session_init
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# Writing a file must not touch a sound server; asking for one would fail.
export PULSE_SERVER=unix:$SESSION_DIR/no-sound-server
OUT=$SESSION_DIR/files
mkdir "$OUT"
cd "$OUT"

# Runs the program, which must end with status 0 and say nothing.
run_program() {
    local status=0
    "$PROGRAM" "$@" 2>"$SESSION_DIR/stderr" || status=$?
    ((status == 0)) || fail "signal-dtmf $* ended with status $status: $(cat "$SESSION_DIR/stderr")"
    [[ ! -s $SESSION_DIR/stderr ]] || fail "signal-dtmf $* wrote to standard error: $(cat "$SESSION_DIR/stderr")"
}

# expect_file FILE "REFERENCE OPTIONS" PROGRAM OPTIONS...
expect_file() {
    local file=$1 reference=$2; shift 2
    run_program "$@" --output "$file"
    [[ -f $file ]] || fail "$file was not written"
    local format
    format="$(soxi -r "$file") $(soxi -c "$file") $(soxi -b "$file")"
    [[ $format == "44100 2 16" ]] || fail "$file: rate, channels, bits are $format, expected 44100 2 16"
    sox -D "$file" -t raw -e signed-integer -b 16 -L "$SESSION_DIR/decoded.raw"
    # shellcheck disable=SC2086 # the reference options are words
    /usr/bin/python3 "$HERE/timeline_reference.py" "$REFERENCE" $reference >"$SESSION_DIR/expected.raw"
    local got expected
    got=$(stat -c %s "$SESSION_DIR/decoded.raw")
    expected=$(stat -c %s "$SESSION_DIR/expected.raw")
    cmp -s "$SESSION_DIR/decoded.raw" "$SESSION_DIR/expected.raw" ||
        fail "$file: the frames differ from the timeline ($((got / 4)) frames, expected $((expected / 4)))"
    note "$file: $((got / 4)) frames, exact"
}

no_temporary_files() {
    local left
    left=$(find "$OUT" -name '.*' ! -name . | head -n1)
    [[ -z $left ]] || fail "a temporary file was left behind: $left"
}

note "files compared with the timeline"
# 205 ms: 9040.5 and 27121.5 frames are ties, one rounded down, one up.
expect_file sequence.wav "--volume 60 --duration 205 --digits 0123456789*#ABCD" \
    --digits '0123456789*#ABCD' --duration 205
expect_file sequence.flac "--volume 60 --duration 205 --digits 0123456789*#ABCD" \
    --digits '0123456789*#ABCD' --duration 205
# Lower-case letters are the digits A to D; the whole string repeats.
expect_file repeated.flac "--volume 70 --duration 155 --digits *72#ABCD --repeat 2" \
    --digits '*72#abcd' --duration 155 --volume 70 --repeat 2
# Tones start one duration + 500 ms apart: 31090.5 and 93271.5 are ties.
expect_file tones.wav "--volume 60 --duration 205 --tone 1000 --repeat 4" \
    --tone 1000 --duration 205 --repeat 4
expect_file tones.flac "--volume 35 --duration 15 --tone -697 --repeat 3" \
    --tone -697 --duration 15 --volume 35 --repeat 3
# The fields' forms: leading spaces and hexadecimal.
# shellcheck disable=SC2016 # "$3E8" is for the program, not the shell
expect_file one-tone.aiff "--volume 60 --duration 205 --tone 1000" \
    --tone '$3E8' --duration ' 205'
expect_file silent.caf "--volume 0 --duration 5 --digits 5" --digits 5 --duration 5 --volume 0
expect_file empty.wav "--volume 60 --duration 0 --digits 5" --digits 5 --duration 0
no_temporary_files

note "a pipe receives the file a regular target gets, in every format"
# libsndfile ends each format by rewriting its header; a pipe must get the
# final header first and then the frames, as one stream.
for extension in wav flac aiff aif au snd caf w64 rf64; do
    options=(--digits '*72#abcd' --duration 155 --volume 70 --repeat 2)
    run_program "${options[@]}" --output "regular.$extension"
    mkfifo "pipe.$extension"
    cat "pipe.$extension" >"piped.$extension" &
    reader=$!
    session_track_pid "$reader"
    run_program "${options[@]}" --output "pipe.$extension"
    wait "$reader" || fail "the reader of pipe.$extension failed"
    session_untrack_pid "$reader"
    [[ -p pipe.$extension ]] || fail "pipe.$extension was replaced; it must be written in place"
    cmp -s "piped.$extension" "regular.$extension" ||
        fail "pipe.$extension did not receive the bytes of regular.$extension"
done
cmp -s regular.flac repeated.flac || fail "regular.flac differs from repeated.flac, written the same way"
no_temporary_files

note "a decoder signal through a pipe: the bytes of a regular file, noise included"
# The pipe's two passes must render the same noise and dial tone.
options=(--digits '1,5#' --on 40 --off 60 --level -10 --noise -30 --seed 3 --dial-tone -20 --rate 8000
         --channels 1 --encoding alaw)
run_program "${options[@]}" --output signal.wav
mkfifo signal-pipe.wav
cat signal-pipe.wav >signal-piped.wav &
reader=$!
session_track_pid "$reader"
run_program "${options[@]}" --output signal-pipe.wav
wait "$reader" || fail "the reader of signal-pipe.wav failed"
session_untrack_pid "$reader"
cmp -s signal-piped.wav signal.wav || fail "signal-pipe.wav did not receive the bytes of signal.wav"
[[ $(soxi -r signal.wav) == 8000 && $(soxi -c signal.wav) == 1 && $(soxi -e signal.wav) == "A-law" ]] ||
    fail "signal.wav is not 8,000 Hz mono A-law: $(soxi signal.wav)"
no_temporary_files

note "standard output: the bytes of the file, in every format; raw samples are the file's frames"
# Run through a pipe, whose reader cannot seek, as sox or aplay would be.
for format in wav flac aiff au caf w64 rf64; do
    options=(--digits '*72#abcd' --duration 155 --volume 70 --repeat 2)
    status=0
    "$PROGRAM" "${options[@]}" --output - --format "$format" 2>"$SESSION_DIR/stderr" | cat >"stdout.$format" ||
        status=$?
    ((status == 0)) && [[ ! -s $SESSION_DIR/stderr ]] ||
        fail "--output - --format $format: status $status, said: $(cat "$SESSION_DIR/stderr")"
    cmp -s "stdout.$format" "regular.$format" ||
        fail "--output - --format $format did not write the bytes of regular.$format"
done
"$PROGRAM" --digits '*72#abcd' --duration 155 --volume 70 --repeat 2 --output - --format raw | cat >stdout.raw
sox -D regular.wav -t raw -e signed-integer -b 16 -L regular-frames.raw
cmp -s stdout.raw regular-frames.raw || fail "--format raw did not write the frames of regular.wav"
# A decoder signal in A-law, raw: sox reads it back as the file's samples.
options=(--digits '1,5#' --on 40 --off 60 --level -10 --noise -30 --seed 3 --dial-tone -20 --rate 8000
         --channels 1 --encoding alaw)
"$PROGRAM" "${options[@]}" --output - --format raw | cat >signal-alaw.raw
sox -D -t raw -r 8000 -c 1 -e a-law signal-alaw.raw -t raw -e signed-integer -b 16 -L from-raw.raw
sox -D signal.wav -t raw -e signed-integer -b 16 -L from-wav.raw
cmp -s from-raw.raw from-wav.raw || fail "--format raw --encoding alaw did not write the samples of signal.wav"
# A reader that goes away: one line and status 1, no signal death.
status=0
"$PROGRAM" --digits 0123456789 --repeat 50 --output - --format wav 2>"$SESSION_DIR/stderr" | head -c 100 >/dev/null ||
    status=${PIPESTATUS[0]}
((status == 1)) || fail "standard output closed early: status $status, expected 1"
grep -qx "signal-dtmf: cannot write standard output: Broken pipe" "$SESSION_DIR/stderr" ||
    fail "standard output closed early, the program said: $(cat "$SESSION_DIR/stderr")"
no_temporary_files

note "saturation: the samples counted in one line, the file written"
status=0
"$PROGRAM" --tone 1000 --level 3.14 --dial-tone 0 --on 100 --off 0 --output saturated.wav \
    2>"$SESSION_DIR/stderr" || status=$?
((status == 0)) || fail "a saturating signal ended with status $status"
grep -qxE 'signal-dtmf: [0-9]+ samples saturated at full scale' "$SESSION_DIR/stderr" ||
    fail "a saturating signal said: $(cat "$SESSION_DIR/stderr")"
[[ -s saturated.wav ]] || fail "saturated.wav was not written"

note "the battery: seven sections and the manifest, the same bytes every time"
run_program --battery battery
run_program --battery battery-again
for file in decode frequency twist range guard noise dialtone; do
    [[ $(soxi -r "battery/$file.wav") == 8000 && $(soxi -c "battery/$file.wav") == 1 ]] ||
        fail "battery/$file.wav is not 8,000 Hz mono"
done
diff -r battery battery-again >/dev/null || fail "two batteries written the same way differ"
[[ $(ls battery | wc -l) == 8 ]] || fail "the battery holds $(ls battery)"
no_temporary_files

note "a replaced file: complete, with its permissions"
printf 'old contents\n' >replaced.wav
chmod 640 replaced.wav
run_program --digits '0123456789*#ABCD' --duration 205 --output replaced.wav
cmp -s replaced.wav sequence.wav || fail "replaced.wav does not hold the new sound"
[[ $(stat -c %a replaced.wav) == 640 ]] || fail "replaced.wav lost its permissions: $(stat -c %a replaced.wav)"
no_temporary_files

note "through a link: the file it names is replaced, the link stays"
printf 'old contents\n' >linked.wav
ln -s linked.wav link.wav
run_program --digits '0123456789*#ABCD' --duration 205 --output link.wav
[[ -L link.wav && $(readlink link.wav) == linked.wav ]] || fail "link.wav is no longer a link to linked.wav"
cmp -s linked.wav sequence.wav || fail "linked.wav does not hold the new sound"
no_temporary_files

note "an interrupt while the pipe has no reader: status 1, the pipe untouched"
mkfifo unread.wav
"$PROGRAM" --digits 1 --output unread.wav 2>"$SESSION_DIR/stderr" &
writer=$!
session_track_pid "$writer"
sleep 1
kill -INT "$writer"
status=0
wait "$writer" || status=$?
session_untrack_pid "$writer"
((status == 1)) || fail "interrupted while waiting for a reader: status $status, expected 1"
[[ $(cat "$SESSION_DIR/stderr") == "signal-dtmf: interrupted; 'unread.wav' was not written" ]] ||
    fail "interrupted while waiting for a reader, the program said: $(cat "$SESSION_DIR/stderr")"
[[ -p unread.wav ]] || fail "unread.wav is no longer a pipe"
no_temporary_files

note "all checks passed"
