#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the DTMF receiver given what it cannot use, with no
# display.  Every row runs under `timeout` and must end by itself, not by a
# signal (no crash, no core dump), with exactly the digits the row expects;
# a row that fails names its refusal in refusals.tsv, which gives the one
# exit status and the one line on standard error, and a row that decodes
# ends with status 0 and nothing on standard error.
#
#   receiver_hostile_test.sh <signal-dtmf> files
#   receiver_hostile_test.sh <signal-dtmf> server    (E2E_SERVER picks it)
#
# files, with no sound server: --decode of a missing file, a text file (by
# name and on standard input), an empty file, a WAV whose header promises
# more than it holds (what it holds is decoded), a WAV at 4,000 Hz,
# --channel 3 of a stereo WAV, each beside a good file that decodes (the
# WAVs are written here with numpy, not by the program); --listen and a
# loop-back with no server.  Through a pipe also a WAV whose header gives
# no length (read to its end), a CAF file (refused: libsndfile cannot
# decode it as it comes), and a good file whose second half is held back
# until the first digit's line has come out.
# server, on a private server: --listen from a source that does not exist
# (by --source, by PULSE_SOURCE and for a loop-back), and the server killed
# while the program listens and while it plays a loop-back.
set -euo pipefail

[[ $# -eq 2 && ($2 == files || $2 == server) ]] || { echo "usage: $0 <signal-dtmf> files|server" >&2; exit 2; }
PROGRAM=$(realpath "$1")
PART=$2
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"
# shellcheck source=takes.sh
source "$HERE/takes.sh"
# shellcheck source=refusals.sh
source "$HERE/refusals.sh"

require_tools timeout
[[ -x $PROGRAM ]] || fail "program not found or not executable: $PROGRAM"

session_init
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# The digits of --json lines on standard input, one character each.
json_digits() {
    "$PYTHON" -c '
import json, sys
print("".join(json.loads(line)["digit"] for line in sys.stdin if line.strip()))'
}

# row STDIN DIGITS REFUSAL [VALUE...] -- OPTIONS...
#   STDIN     the file fed to standard input through a pipe
#   DIGITS    what --json must print ("-": nothing)
#   REFUSAL   "-" for a row that decodes: status 0, nothing on standard
#             error; else the name in refusals.tsv of what the program
#             refuses or fails at, the VALUEs its varying parts
row() {
    local input=$1 digits=$2 refusal=$3 values=()
    shift 3
    refusal_split_row "row $refusal" "$@"
    values=("${ROW_VALUES[@]}")
    set -- "${ROW_OPTIONS[@]}"
    [[ $digits == - ]] && digits=
    local what="signal-dtmf $*" status=0 began ended
    began=$(now_ms)
    # Standard input is a pipe, as in `sox ... | signal-dtmf --decode -`.
    timeout -k 2 20 "$PROGRAM" "$@" < <(cat "$input") >"$SESSION_DIR/stdout" 2>"$SESSION_DIR/stderr" || status=$?
    ended=$(now_ms)
    ((status != 124 && status != 137)) || fail "$what: still running after 20 s"
    ((status < 128)) || fail "$what: ended by signal $((status - 128)) ($(cat "$SESSION_DIR/stderr"))"
    local printed line
    printed=$(json_digits <"$SESSION_DIR/stdout") ||
        fail "$what: standard output is not --json lines: $(head -c 300 "$SESSION_DIR/stdout")"
    line=$(cat "$SESSION_DIR/stderr")
    if [[ $refusal == - ]]; then
        ((status == 0)) || fail "$what: status $status, expected 0 ($line)"
        [[ -z $line ]] || fail "$what: status 0 but wrote to standard error: $line"
        line="(decoded \"$printed\")"
    else
        refusal_judge "$what" "$status" "$SESSION_DIR/stderr" "$refusal" "${values[@]}"
    fi
    [[ $printed == "$digits" ]] || fail "$what: decoded '$printed', expected '$digits'"
    printf '  %d %5d ms  %-52s %s\n' "$status" $((ended - began)) "$*" "$line"
}

files_part() {
    # No sound server: nothing here may need one.
    export PULSE_SERVER=unix:$SESSION_DIR/no-sound-server
    local dir=$SESSION_DIR/files
    mkdir "$dir"
    cd "$dir"
    # DTMF digits of 100 ms, 100 ms apart after 100 ms of silence, each tone
    # at -7 dBm0 (a sine of 32,767 peak being +3.14 dBm0), 16-bit PCM.
    "$PYTHON" - <<'PY'
import wave
import numpy as np

ROWS, COLUMNS = ("123A", "456B", "789C", "*0#D"), ("147*", "2580", "369#", "ABCD")
LOW = {d: hz for hz, row in zip((697, 770, 852, 941), ROWS) for d in row}
HIGH = {d: hz for hz, column in zip((1209, 1336, 1477, 1633), COLUMNS) for d in column}


def digits(text, rate):
    amplitude = 32767 * 10 ** ((-7 - 3.14) / 20)
    n = np.arange(rate // 10)
    parts = [np.zeros(rate // 10)]
    for d in text:
        parts += [amplitude * (np.sin(2 * np.pi * LOW[d] * n / rate) + np.sin(2 * np.pi * HIGH[d] * n / rate)),
                  np.zeros(rate // 10)]
    return np.round(np.concatenate(parts)).astype("<i2")


def write(name, rate, *channels):
    with wave.open(name, "wb") as out:
        out.setnchannels(len(channels))
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(np.stack(channels, axis=1).tobytes())


write("good.wav", 8000, digits("123", 8000))
write("stereo.wav", 8000, digits("1", 8000), digits("2", 8000))
write("slow.wav", 4000, digits("1", 4000))
# The header of good.wav, with the data cut 50 ms into the pause after
# digit 2: 44 bytes of header, then 16-bit frames.
whole = open("good.wav", "rb").read()
open("truncated.wav", "wb").write(whole[:44 + 2 * 8000 * 450 // 1000])
# good.wav as a writer to a pipe leaves it: RIFF and data sizes of the
# header alone.
open("nolength.wav", "wb").write(whole[:4] + (36).to_bytes(4, "little") + whole[8:40]
                                  + bytes(4) + whole[44:])
open("notsound.txt", "w").write("These are words, not sound.\n" * 40)
open("empty.wav", "wb").close()
PY

    note "--decode: good files, then what is not one"
    row /dev/null 123 - -- --decode good.wav --json
    row good.wav 123 - -- --decode - --json
    # A pipe by name, as a shell's <(...) gives, is opened once and read on
    # from the bytes looked at to tell a sound file from a capture.
    row good.wav 123 - -- --decode /dev/stdin --json
    row /dev/null 2 - -- --decode stereo.wav --channel 2 --json
    row /dev/null - cannot-read "'no-such-file.wav'" 'System error : No such file or directory.' \
        -- --decode no-such-file.wav --json
    row /dev/null - cannot-read "'notsound.txt'" 'Format not recognised.' -- --decode notsound.txt --json
    row notsound.txt - cannot-read 'standard input' 'Format not recognised.' -- --decode - --json
    row notsound.txt - cannot-read "'/dev/stdin'" 'Format not recognised.' -- --decode /dev/stdin --json
    row /dev/null - cannot-read "'empty.wav'" 'Format not recognised.' -- --decode empty.wav --json
    # libsndfile takes the data chunk to end where the file does (its log
    # says "data : 11200 (should be 7200)", and no error): the program
    # decodes the digits the file holds and says nothing of the rest.
    row /dev/null 12 - -- --decode truncated.wav --json
    row /dev/null - rate-too-low "'slow.wav'" 4000 -- --decode slow.wav --json
    row /dev/null - no-such-channel 3 "'stereo.wav'" 2 -- --decode stereo.wav --channel 3 --json

    note "--decode -: streams"
    row nolength.wav 123 - -- --decode - --json
    "$PROGRAM" --digits 1 --rate 8000 --channels 1 --output stream.caf
    row stream.caf - not-streamable 'CAF (Apple Core Audio File)' -- --decode - --json
    streamed_row
    unwritten_fifo_row
    closed_input_row

    note "--listen and a loop-back with no sound server"
    row /dev/null - cannot-listen 'the default source' 'Connection refused' -- --listen --json
    row /dev/null - cannot-listen 'the default source' 'Connection refused' -- --digits 1 --listen --json
}

# --decode - started with standard input closed: it reads nothing, and says
# so, rather than whatever file the program opened first.
closed_input_row() {
    local status=0
    timeout -k 2 20 "$PROGRAM" --decode - --json <&- >"$SESSION_DIR/stdout" 2>"$SESSION_DIR/stderr" || status=$?
    ((status != 124 && status != 137)) || fail "--decode - with standard input closed: still running after 20 s"
    [[ ! -s $SESSION_DIR/stdout ]] || fail "--decode - with standard input closed: printed $(head -c 200 "$SESSION_DIR/stdout")"
    refusal_judge "--decode - with standard input closed" "$status" "$SESSION_DIR/stderr" \
        cannot-read 'standard input' 'Format not recognised.'
    printf '  %d           %-52s %s\n' "$status" "--decode - --json (standard input closed)" "$(cat "$SESSION_DIR/stderr")"
}

# good.wav through a pipe, its second half held back until the first
# digit's line has come out: a stream is decoded as it comes.  The wait is
# bounded only so that a program that reads to the end first fails rather
# than hangs.
streamed_row() {
    local fifo=$SESSION_DIR/stream.fifo out=$SESSION_DIR/stream.out half status=0 writer
    half=$(($(stat -c %s good.wav) / 2))
    mkfifo "$fifo"
    timeout -k 2 30 "$PROGRAM" --decode - --json <"$fifo" >"$out" 2>"$SESSION_DIR/stderr" &
    local pid=$!
    exec {writer}>"$fifo"
    head -c "$half" good.wav >&"$writer"
    local first=held
    retry_for 10 grep -q '"digit"' "$out" || first="not out before the second half"
    tail -c +"$((half + 1))" good.wav >&"$writer"
    exec {writer}>&-
    wait "$pid" || status=$?
    ((status == 0)) || fail "--decode - of a held-back stream: status $status ($(cat "$SESSION_DIR/stderr"))"
    [[ $first == held ]] || fail "--decode - of a held-back stream: the first digit's line was $first"
    local printed
    printed=$(json_digits <"$out")
    [[ $printed == 123 ]] || fail "--decode - of a held-back stream: decoded '$printed', expected '123'"
    printf '  %d           %-52s %s\n' "$status" "--decode - (second half held back)" "(first digit out before the second half; decoded \"$printed\")"
}

# A FIFO by name that no one opens for writing: the program waits for its
# writer, and an interrupt ends the wait and the run, at once and quietly.
unwritten_fifo_row() {
    local fifo=$SESSION_DIR/unwritten.fifo status=0 sent ended
    mkfifo "$fifo"
    timeout -k 2 10 "$PROGRAM" --decode "$fifo" --json >"$SESSION_DIR/stdout" 2>"$SESSION_DIR/stderr" &
    local pid=$!
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || fail "--decode FIFO with no writer: ended before the interrupt: $(cat "$SESSION_DIR/stderr")"
    sent=$(now_ms)
    kill -INT "$pid"
    wait "$pid" || status=$?
    ended=$(now_ms)
    ((status == 0)) || fail "--decode FIFO with no writer, interrupted: status $status ($(cat "$SESSION_DIR/stderr"))"
    [[ ! -s $SESSION_DIR/stderr ]] || fail "--decode FIFO with no writer, interrupted: wrote $(cat "$SESSION_DIR/stderr")"
    ((ended - sent < 1000)) || fail "--decode FIFO with no writer: ended $((ended - sent)) ms after the interrupt"
    printf '  %d           %-52s %s\n' "$status" "--decode FIFO (no writer, interrupted)" "(ended $((ended - sent)) ms after the interrupt)"
}

# has_stream record|playback PID: the program's stream of that kind is at
# the server.
has_stream() {
    local list='source-outputs'
    [[ $1 == record ]] || list='sink-inputs'
    pactl list "$list" 2>/dev/null | grep -q "application.process.id = \"$2\""
}

# killed_row STREAM SECONDS REFUSAL [VALUE...] -- OPTIONS...: starts the
# program, waits for its STREAM (record or playback) at the server and
# SECONDS more, kills the server, and expects the program to end with
# REFUSAL (refusals.tsv); the server is started again for the next row.
killed_row() {
    local stream=$1 seconds=$2 refusal=$3 values=()
    shift 3
    refusal_split_row "killed_row $refusal" "$@"
    values=("${ROW_VALUES[@]}")
    set -- "${ROW_OPTIONS[@]}"
    local what="signal-dtmf $*"
    "$PROGRAM" "$@" >"$SESSION_DIR/stdout" 2>"$SESSION_DIR/stderr" &
    local pid=$!
    session_track_pid "$pid"
    retry_for 10 has_stream "$stream" "$pid" ||
        fail "$what: no $stream stream at the server within 10 s: $(cat "$SESSION_DIR/stderr")"
    sleep "$seconds"
    kill -0 "$pid" 2>/dev/null || fail "$what: ended before the server was killed: $(cat "$SESSION_DIR/stderr")"
    local killed ended
    session_kill_server
    killed=$(now_ms)
    local deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2>/dev/null; do
        ((SECONDS < deadline)) || fail "$what: still running 10 s after the server was killed"
        sleep 0.02
    done
    ended=$(now_ms)
    local status=0
    wait "$pid" || status=$?
    session_untrack_pid "$pid"
    ((status < 128)) || fail "$what: ended by signal $((status - 128)) after the server was killed"
    refusal_judge "$what (server killed)" "$status" "$SESSION_DIR/stderr" "$refusal" "${values[@]}"
    printf '  %d %5d ms after the kill  %-36s %s\n' "$status" $((ended - killed)) "$*" "$(cat "$SESSION_DIR/stderr")"
    session_start_server
    pactl set-default-source "$SESSION_SINK.monitor"
}

server_part() {
    SESSION_PULSE_OUTPUT=null
    session_start_server
    pactl set-default-source "$SESSION_SINK.monitor"

    note "--listen from a source that does not exist: by --source, by PULSE_SOURCE, for a loop-back"
    row /dev/null - cannot-listen "'no-such-source'" 'No such entity' -- --listen --source no-such-source --json
    PULSE_SOURCE=no-such-source row /dev/null - cannot-listen "'no-such-source'" 'No such entity' -- --listen --json
    row /dev/null - cannot-listen "'no-such-source'" 'No such entity' \
        -- --digits 1 --listen --source no-such-source --json

    note "the server killed while the program listens, while a loop-back plays, and as digits play out"
    killed_row record 0.5 listening-lost 'the default source' 'Connection terminated' -- --listen --json
    # The loop-back plays once its source delivers sound (on PulseAudio the
    # null sink's monitor first does about 2 s after the record stream is
    # there): killed 0.5 s into its 2 s of digits, the player is the one
    # that says so, when it connects again for the next digit.
    killed_row playback 0.5 no-sound-output 'Connection refused' -- --digits 0123456789 --listen
    # Killed during the last digit or the silence after it, while the last
    # tone plays out: the run did not play whole, and says so.
    killed_row playback 1.85 no-sound-output '*' -- --digits 0123456789
}

"${PART}_part"
note "all checks passed"
