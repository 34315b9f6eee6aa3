# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Helpers both end-to-end tests share, sourced after session.sh: the tools
# they need, clicks on the window and takes of the session's recording.
#
#   require_tools TOOL...   fails unless every tool, python3 and numpy exist
#   require_xlib            fails unless python3-xlib (for xwindow.py) exists
#   analyse ARGS...         runs analyse.py
#   start_window_session EXE
#                           a whole session for takes of EXE's window: the X
#                           server, the sound server, the window and its
#                           origin, and the recording
#   find_window_origin      sets ORIGIN_X, ORIGIN_Y (the client area's corner)
#   click_at X Y            clicks at X,Y of the client area
#   control_xy NAME         the client-area point a click on a control aims at:
#                           a keypad key by its caption, or sequence, play,
#                           stop, loop-box, sequence-field, duration-field
#   click_key KEY, click_sequence_button, click_play, click_stop,
#   click_loop_box          click that control
#   set_sequence_text TEXT, set_duration_text TEXT
#                           replace the text of Edit1, Edit3
#   begin_take / end_take NAME
#       a take is the part of the session's recording from begin_take on;
#       end_take copies it to $SESSION_DIR/NAME.raw and sets TAKE to that
#       file, and writes the machine's stalls and the graph's missed
#       deadlines during the take to NAME.evidence, which analyse then
#       passes on: a tone cut just where one of them lies is excused
#   retake_on_evidence WHAT FUNCTION [ARGS...]
#       runs FUNCTION, which makes a take and checks it, returning 0 when it
#       passed, TIMING_FAILED (3) when it failed on timing or length alone (a
#       tone cut, early or late), any other status when it failed on anything
#       else (bytes, a wrong or missing digit, an exit status, a message);
#       it returns rather than calling fail.  A take that failed on timing
#       while the machine stalled, or on PipeWire while the server's graph
#       missed its deadline, within the take's own recording window, is
#       taken again, three takes in all; each retake is noted with its
#       evidence and counted (session_note_retake).  Fails with WHAT on any
#       other failure, at once.
#   wait_for_tones COUNT SECONDS
#       returns as soon as the take holds COUNT finished tones; false when
#       they are not all heard within SECONDS
#   wait_until_idle SECONDS returns once the program's main thread has waited
#                           for events in its event loop for half a second
#                           on end (playing, it sleeps or waits for the
#                           server instead); false when it is not idle
#                           within SECONDS
#   now_ms                  wall-clock milliseconds, for elapsed times
#   xwindow ARGS...         runs xwindow.py (ping, close) on the program's window
#   start_watch / stop_watch
#       pings the window all along in the background; stop_watch sets
#       WATCH_PINGS and WATCH_LONGEST_MS, the longest the window took to answer
#   close_program SECONDS
#       stops the watch, if one runs (a closed window is gone and answers no
#       more pings), asks the window to close, as a window manager's close
#       button does, and waits up to SECONDS for the program to end; sets
#       PROGRAM_STATUS,
#       PROGRAM_END_MS (now_ms at its end) and CLOSE_MS, the time from the
#       request to the end

PYTHON=/usr/bin/python3
# A test that takes has its retakes counted and printed at its end.
SESSION_TAKES_USED=1

require_tools() {
    local tool
    for tool in "$@" "$PYTHON"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
    "$PYTHON" -c 'import numpy' 2>/dev/null ||
        fail "numpy is missing for $PYTHON (apt-get install python3-numpy)"
}

require_xlib() {
    "$PYTHON" -c 'import Xlib' 2>/dev/null ||
        fail "python3-xlib is missing for $PYTHON (apt-get install python3-xlib)"
}

# analyse.py on the session's recordings; after end_take, with the take's
# evidence, so that a tone the server cut is excused rather than failed.
analyse() {
    local evidence=()
    [[ -z ${TAKE_EVIDENCE:-} ]] || evidence=(--evidence "$TAKE_EVIDENCE")
    [[ -z ${TAKE_DRY:-} ]] || evidence+=(--dry "$TAKE_DRY")
    "$PYTHON" "$HERE/analyse.py" --format "$SESSION_RECORD_FORMAT" "${evidence[@]}" "$@"
}

start_window_session() {
    session_init
    session_start_x
    session_start_server
    session_start_program "$1"
    find_window_origin
    session_start_recording "$SESSION_DIR/session.raw"
}

find_window_origin() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$PROGRAM_WIN")"
    ORIGIN_X=$X ORIGIN_Y=$Y
    WINDOW_SIZE=${WIDTH}x$HEIGHT
}

click_at() {
    xdotool mousemove --sync $((ORIGIN_X + $1)) $((ORIGIN_Y + $2)) click 1
}

control_xy() {
    case $1 in
        sequence) echo $((135 + 21)) $((10 + 11)) ;;              # BitBtn1 at 135,10, 42x23
        play) echo $((192 + 16 + 37)) $((144 + 12)) ;;           # Button17 at 16,144 in Panel2 (192,0), 75x25
        stop) echo $((192 + 96 + 37)) $((144 + 12)) ;;           # Button18 at 96,144 in Panel2, 75x25
        loop-box) echo $((192 + 32 + 7)) $((88 + 8)) ;;          # CheckBox1 at 32,88 in Panel2: its indicator
        sequence-field) echo $((9 + 60)) $((9 + 10)) ;;          # Edit1 at 9,9, 121x21
        duration-field) echo $((143 + 24)) $((224 + 10)) ;;     # Edit3 at 143,224, 49x21
        ?)
            # The 41x41 keys: 1 2 3 A / 4 5 6 B / 7 8 9 C / * 0 # D.
            local keypad='123A456B789C*0#D' lefts=(9 49 89 137) tops=(43 83 123 163)
            local before=${keypad%%"$1"*}
            ((${#before} < ${#keypad})) || fail "no keypad key '$1'"
            echo $((lefts[${#before} % 4] + 20)) $((tops[${#before} / 4] + 20))
            ;;
        *) fail "no control named '$1'" ;;
    esac
}

click_control() {
    local xy
    xy=$(control_xy "$1")
    # shellcheck disable=SC2086 # "X Y"
    click_at $xy
}

click_key() { click_control "$1"; }
click_sequence_button() { click_control sequence; }
click_play() { click_control play; }
click_stop() { click_control stop; }
click_loop_box() { click_control loop-box; }

replace_text() {   # control, text
    click_control "$1"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$2"
}

set_sequence_text() { replace_text sequence-field "$1"; }
set_duration_text() { replace_text duration-field "$1"; }

begin_take() {
    TAKE_START_MS=$(now_ms) TAKE_END_MS= TAKE_EVIDENCE= TAKE_DRY=
    TAKE_RECORDING_FROM_MS=$TAKE_START_MS
    TAKE_MARK=$(session_recording_mark)
}

# Starts the take's recording later, at byte MARK (a take that keeps only
# what follows some event); its evidence then counts from there.
move_take_mark() {
    TAKE_MARK=$1
    TAKE_RECORDING_FROM_MS=$(recording_wall_clock_at "$1")
}

# The status a take's check returns when the take failed on timing or
# length alone (analyse.py's exit status for that).
TIMING_FAILED=3

retake_on_evidence() {
    # Prefixed: the take function runs in this function's scope and may set
    # variables of its own named "take" or "status".
    local retake_what=$1 retake_take retake_status retake_evidence
    shift
    for retake_take in 1 2 3; do
        TAKE_START_MS=$(now_ms) TAKE_END_MS=
        retake_status=0
        "$@" || retake_status=$?
        ((retake_status != 0)) || return 0
        ((retake_status == TIMING_FAILED)) || fail "$retake_what"
        retake_evidence=$(take_evidence "$TAKE_START_MS" "${TAKE_END_MS:-$(now_ms)}")
        [[ -n $retake_evidence ]] ||
            fail "$retake_what (on timing, while the machine and the server ran smoothly)"
        ((retake_take < 3)) || break
        session_note_retake "$retake_what: take $retake_take failed on timing during $retake_evidence"
        note "$retake_what, on timing during $retake_evidence; taking it again"
        sleep 1
    done
    fail "$retake_what (each of three takes failed on timing, the last during $retake_evidence)"
}

# What happened to the machine and the server between wall-clock FROM and
# TO (ms), on one line: its stalls, and on PipeWire its graph's missed
# deadlines; nothing when both ran smoothly.
take_evidence() {
    local stalls misses
    stalls=$(session_stalls_within "$1" "$2" |
        awk '{ printf "%s%.0f ms", (NR > 1 ? ", " : ""), $2 }')
    misses=$(session_graph_misses_within "$1" "$2" | wc -l)
    [[ -z $stalls ]] || printf 'a stall of the machine (%s)' "$stalls"
    [[ -z $stalls || $misses == 0 ]] || printf ' and '
    ((misses == 0)) || printf '%d missed deadline(s) of the server'"'"'s graph' "$misses"
}

end_take() {
    TAKE_END_MS=$(now_ms)
    TAKE=$SESSION_DIR/$1.raw
    session_cut_take "$TAKE_MARK" "$TAKE"
    TAKE_EVIDENCE=$SESSION_DIR/$1.evidence
    # From where the take's recording starts, so that the evidence lies
    # where it lies in what is checked (move_take_mark).
    take_evidence_spans "$TAKE_RECORDING_FROM_MS" "$TAKE_END_MS" >"$TAKE_EVIDENCE"
    TAKE_DRY=$SESSION_DIR/$1.dry
    take_dry_spans "$TAKE_RECORDING_FROM_MS" "$TAKE_END_MS" >"$TAKE_DRY" || TAKE_DRY=
}

# The stalls and missed deadlines between wall-clock FROM and TO (ms) as
# spans of the take's recording (ms from its start at FROM), for
# analyse.py's --evidence: a moment at wall-clock W lies in the recording
# at W - FROM, later by as much as the recorder's delay
# (SESSION_RECORDER_DELAY_MS), or up to 50 ms earlier (the take's mark is
# read a little after FROM, and a stall is seen only when it ends).
take_evidence_spans() {
    session_stalls_within "$1" "$2" |
        awk -v from="$1" -v delay="$SESSION_RECORDER_DELAY_MS" '
            { printf "%.0f %.0f a stall of the machine of %.0f ms, %.0f ms into the take\n",
                     $1 - $2 - from - 50, $1 - from + delay, $2, $1 - $2 - from }'
    session_graph_misses_within "$1" "$2" |
        awk -v from="$1" -v delay="$SESSION_RECORDER_DELAY_MS" '
            { printf "%.0f %.0f a missed deadline of the graph, %.0f ms into the take\n",
                     $1 - from - 50, $1 - from + delay, $1 - from }'
}

# Where the program's stream had less than a period to give the server
# between wall-clock FROM and TO (ms), as spans of the take's recording in
# the manner of take_evidence_spans, for analyse.py's --dry; fails where the
# server does not say.
take_dry_spans() {
    local cycles
    cycles=$(session_program_dry_within "$1" "$2") || return 1
    [[ -z $cycles ]] ||
        awk -v from="$1" -v delay="$SESSION_RECORDER_DELAY_MS" '
            { printf "%.0f %.0f the program'"'"'s stream ran short, %.0f ms into the take\n",
                     $1 - from - 50, $1 - from + delay, $1 - from }' <<<"$cycles"
}

# The wall-clock time (ms) at which byte MARK of the recording was recorded:
# now, less the time the recording has grown since.  A new recorder's first
# bytes come late and in one burst, so the time a tone was seen to end says
# little; the recorder's own delay is left to the evidence's margin.
recording_wall_clock_at() {
    local now length rate=${SESSION_RECORD_FORMAT##*-}
    now=$(now_ms)
    length=$(session_recording_mark)
    echo $((now - (length - $1) * 1000 / (SESSION_FRAME_BYTES * rate)))
}

wait_for_tones() {
    analyse wait "$RECORDING" --skip "$TAKE_MARK" --tones "$1" --timeout "$2"
}

# Whether the main thread waits in poll() with a timeout, as the event loop
# does when there is nothing to do (processing events between digits polls
# with none).
program_waits_for_events() {
    local number timeout _
    read -r number _ _ timeout _ <"/proc/$PROGRAM_PID/syscall" || return 1
    [[ $number == 7 && $timeout != 0x0 ]]
}

wait_until_idle() {
    local deadline=$((SECONDS + $1)) idle=0
    while ((idle < 25)); do
        ((SECONDS < deadline)) || return 1
        if program_waits_for_events; then
            idle=$((idle + 1))
        else
            idle=0
        fi
        sleep 0.02
    done
}

now_ms() {
    date +%s%3N
}

xwindow() {
    "$PYTHON" "$HERE/xwindow.py" "$1" "$PROGRAM_WIN" "${@:2}"
}

start_watch() {
    WATCH_FILE=$SESSION_DIR/watch.$RANDOM
    "$PYTHON" "$HERE/xwindow.py" watch "$PROGRAM_WIN" --out "$WATCH_FILE" &
    WATCH_PID=$!
    session_track_pid "$WATCH_PID"
}

watching() {
    [[ -n ${WATCH_PID:-} ]]
}

stop_watch() {
    kill -TERM "$WATCH_PID" 2>/dev/null || true
    wait "$WATCH_PID" || fail "the window watch failed"
    session_untrack_pid "$WATCH_PID"
    WATCH_PID=
    local _ unanswered
    read -r _ WATCH_PINGS _ WATCH_LONGEST_MS _ unanswered <"$WATCH_FILE" ||
        fail "the window watch wrote no summary"
    # A ping still waiting when the watch ended counts as well.
    ((unanswered > WATCH_LONGEST_MS)) && WATCH_LONGEST_MS=$unanswered
    return 0
}

close_program() {
    local seconds=$1 start
    if watching; then
        stop_watch
    fi
    start=$(now_ms)
    xwindow close || fail "could not ask the window to close"
    local deadline=$((SECONDS + seconds))
    while kill -0 "$PROGRAM_PID" 2>/dev/null; do
        if ((SECONDS >= deadline)); then
            fail "the program did not end within $seconds s of the close request"
        fi
        sleep 0.02
    done
    PROGRAM_END_MS=$(now_ms)
    CLOSE_MS=$((PROGRAM_END_MS - start))
    PROGRAM_STATUS=0
    wait "$PROGRAM_PID" || PROGRAM_STATUS=$?
    session_untrack_pid "$PROGRAM_PID"
}

# Fails unless the program ended on its own with status 0: 128 + n is death
# by signal n (141: SIGPIPE, 134: abort), 1 or 23 a sanitizer's report.
expect_clean_exit() {
    ((PROGRAM_STATUS == 0)) ||
        fail "$1: the program ended with status $PROGRAM_STATUS$( ((PROGRAM_STATUS > 128)) &&
            echo " (signal $((PROGRAM_STATUS - 128)))")"
}
