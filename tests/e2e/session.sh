# shellcheck shell=bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Private desktop session for the end-to-end tests: a virtual X server, a
# private PulseAudio server with one null sink, the program under test and a
# recorder on the sink's monitor.  Source this file, then call the
# session_* functions.  Everything started here is killed when the sourcing
# shell exits, whether the test passed or not.
#
#   session_init                   temp dir + exit trap (call first)
#   session_start_x                Xvfb on a free display, exports DISPLAY;
#                                  SESSION_SCREEN sets its size (1024x768x24)
#   session_start_pulse            private server, exports PULSE_SERVER, SESSION_SINK;
#                                  called again after session_kill_pulse, starts a
#                                  new server on the same socket
#   session_kill_pulse             kills the server (SIGKILL) and waits for it
#   session_signal_pulse SIGNAL    sends SIGNAL to the server (e.g. STOP, CONT)
#   session_start_program EXE      starts EXE, waits for its window: PROGRAM_PID, PROGRAM_WIN;
#                                  its standard output goes to program.log, its
#                                  standard error to program.err
#   session_start_recording FILE   parec on the sink monitor, returns once bytes flow
#   session_recording_mark         the recording's length so far (bytes)
#   session_cut_take MARK FILE     copies the recording from MARK on to FILE
#   session_stop_recording         stops the recorder
#   fail MESSAGE...                prints "FAIL: ..." and exits 1
#
# Set E2E_KEEP=1 to keep the temp dir (recordings, server logs) for a look;
# it is kept anyway when the test fails.  SESSION_SINK_ARGS adds arguments to
# the null sink (e.g. norewinds=1: the monitor then keeps every byte of a
# stream's head, but streams start on the sink's block grid, so such a run
# says nothing about timing).

SESSION_MAIN_TITLE='signal DTMF/Tone (от Tarvel)'
SESSION_SINK=e2e
SESSION_PIDS=()

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

note() {
    echo "e2e: $*"
}

# Runs "$@" until it succeeds or `seconds` pass; returns its last status.
retry_for() {
    local seconds=$1; shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

session_track_pid() {
    SESSION_PIDS+=("$1")
}

session_untrack_pid() {
    local i
    for i in "${!SESSION_PIDS[@]}"; do
        [[ ${SESSION_PIDS[i]} == "$1" ]] && unset 'SESSION_PIDS[i]'
    done
    SESSION_PIDS=("${SESSION_PIDS[@]}")
}

session_cleanup() {
    local status=$?
    local i pid
    set +e
    # Stop in reverse start order: recorder and program before the servers.
    for ((i = ${#SESSION_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${SESSION_PIDS[i]}
        kill "$pid" 2>/dev/null || continue
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    SESSION_PIDS=()
    if [[ $status -ne 0 ]]; then
        for log in program.log program.err; do
            [[ -s ${SESSION_DIR:-}/$log ]] || continue
            echo "e2e: the program's $log:" >&2
            tail -n 20 "$SESSION_DIR/$log" >&2
        done
    fi
    if [[ -n ${SESSION_DIR:-} && -d $SESSION_DIR ]]; then
        if [[ ${E2E_KEEP:-0} == 1 || $status -ne 0 ]]; then
            echo "e2e: session files kept in $SESSION_DIR" >&2
        else
            rm -rf "$SESSION_DIR"
        fi
    fi
    return "$status"
}

session_init() {
    SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/signal-dtmf-e2e.XXXXXX") || fail "cannot create a temp dir"
    mkdir -m 700 "$SESSION_DIR/xdg-runtime"
    export XDG_RUNTIME_DIR=$SESSION_DIR/xdg-runtime
    trap session_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

session_start_x() {
    command -v Xvfb >/dev/null || fail "Xvfb is not installed (apt-get install xvfb)"
    local fifo=$SESSION_DIR/displayfd
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${SESSION_SCREEN:-1024x768x24}" -nolisten tcp -noreset \
        3>"$fifo" >"$SESSION_DIR/xvfb.log" 2>&1 &
    session_track_pid $!
    local display
    # Xvfb writes its display number once it accepts connections.
    if ! read -r -t 20 display <"$fifo" || [[ -z $display ]]; then
        cat "$SESSION_DIR/xvfb.log" >&2
        fail "Xvfb did not start"
    fi
    export DISPLAY=:$display
    unset XAUTHORITY WAYLAND_DISPLAY
    note "Xvfb on $DISPLAY"
}

session_start_pulse() {
    command -v pulseaudio >/dev/null || fail "pulseaudio is not installed (apt-get install pulseaudio)"
    local dir=$SESSION_DIR/pulse
    if [[ -n ${SESSION_PULSE_PID:-} ]]; then
        session_restart_pulse
        return
    fi
    mkdir -p "$dir/runtime" "$dir/state"
    chmod 700 "$dir/runtime"
    # Only this daemon.conf and script are read: no system or user config,
    # so no stream-restore, no suspend-on-idle, no hardware sinks.
    cat >"$dir/daemon.conf" <<EOF
daemonize = no
exit-idle-time = -1
flat-volumes = no
default-sample-format = s16le
default-sample-rate = 44100
alternate-sample-rate = 44100
default-sample-channels = 2
avoid-resampling = yes
EOF
    cat >"$dir/server.pa" <<EOF
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=$SESSION_SINK format=s16le rate=44100 channels=2 ${SESSION_SINK_ARGS:-}
set-default-sink $SESSION_SINK
set-sink-volume $SESSION_SINK 65536
set-sink-mute $SESSION_SINK 0
EOF
    printf 'autospawn = no\n' >"$dir/client.conf"

    export PULSE_RUNTIME_PATH=$dir/runtime
    export PULSE_STATE_PATH=$dir/state
    export PULSE_CONFIG=$dir/daemon.conf
    export PULSE_CLIENTCONFIG=$dir/client.conf
    export PULSE_SERVER=unix:$dir/native
    unset PULSE_SINK PULSE_SOURCE PULSE_COOKIE

    session_launch_pulse
    note "PulseAudio on $PULSE_SERVER, sink $SESSION_SINK"
}

# Starts the server with the configuration session_start_pulse wrote and
# waits until it answers.
session_launch_pulse() {
    local dir=$SESSION_DIR/pulse
    pulseaudio --daemonize=no --system=false --disallow-exit --exit-idle-time=-1 \
        --use-pid-file=no -n -F "$dir/server.pa" --log-target=stderr \
        >>"$dir/server.log" 2>&1 &
    SESSION_PULSE_PID=$!
    session_track_pid "$SESSION_PULSE_PID"
    if ! retry_for 15 pactl info >/dev/null 2>&1; then
        cat "$dir/server.log" >&2
        kill -0 "$SESSION_PULSE_PID" 2>/dev/null || fail "the private PulseAudio server exited at start-up"
        fail "the private PulseAudio server does not answer on $PULSE_SERVER"
    fi
    [[ $(pactl get-default-sink) == "$SESSION_SINK" ]] ||
        fail "the private PulseAudio server's default sink is not $SESSION_SINK"
}

session_restart_pulse() {
    kill -0 "$SESSION_PULSE_PID" 2>/dev/null && fail "session_start_pulse: a server is running already"
    # A killed server leaves its socket behind; the new one replaces it.
    session_launch_pulse
    note "PulseAudio restarted on $PULSE_SERVER"
}

session_kill_pulse() {
    kill -KILL "$SESSION_PULSE_PID"
    wait "$SESSION_PULSE_PID" 2>/dev/null || true
    session_untrack_pid "$SESSION_PULSE_PID"
    # The recorder loses its server too.
    if [[ -n ${RECORDER_PID:-} ]]; then
        wait "$RECORDER_PID" 2>/dev/null || true
        session_untrack_pid "$RECORDER_PID"
        RECORDER_PID=
    fi
}

session_signal_pulse() {
    kill -"$1" "$SESSION_PULSE_PID"
}

# The window id of the program's main window, or nothing.
session_find_main_window() {
    xdotool search --onlyvisible --pid "$PROGRAM_PID" --name "^${SESSION_MAIN_TITLE//[()]/.}\$" 2>/dev/null | head -n1 || true
}

session_start_program() {
    local exe=$1; shift
    [[ -x $exe ]] || fail "program not found or not executable: $exe"
    "$exe" "$@" >"$SESSION_DIR/program.log" 2>"$SESSION_DIR/program.err" &
    PROGRAM_PID=$!
    session_track_pid "$PROGRAM_PID"
    PROGRAM_WIN=
    local deadline=$((SECONDS + 20))
    while [[ -z $PROGRAM_WIN ]]; do
        if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
            cat "$SESSION_DIR/program.log" "$SESSION_DIR/program.err" >&2
            fail "the program exited before showing its window"
        fi
        ((SECONDS < deadline)) || fail "no window titled '$SESSION_MAIN_TITLE' appeared within 20 s"
        PROGRAM_WIN=$(session_find_main_window)
        [[ -n $PROGRAM_WIN ]] || sleep 0.1
    done
    note "program window $PROGRAM_WIN (pid $PROGRAM_PID)"
}

# One recorder runs for the whole session and takes are cut from its file
# (session_recording_mark, session_cut_take): a new recorder's first bytes
# come only a second or more after it connects, once the idle null sink
# wakes from its long default block.
session_start_recording() {
    RECORDING=$1
    parec --latency-msec=5 --format=s16le --rate=44100 --channels=2 \
        -d "$SESSION_SINK.monitor" --raw >"$RECORDING" 2>"$RECORDING.log" &
    RECORDER_PID=$!
    session_track_pid "$RECORDER_PID"
    # The null sink's monitor streams silence all the time, so a growing file
    # means the recorder is connected and writing.
    retry_for 10 test -s "$RECORDING" ||
        { cat "$RECORDING.log" >&2; fail "the recorder on $SESSION_SINK.monitor wrote nothing"; }
}

# The recording's current length in bytes, on a frame boundary.
session_recording_mark() {
    local size
    size=$(stat -c %s "$RECORDING")
    echo $((size - size % 4))
}

# Copies the recording from byte `mark` on to `file`.
session_cut_take() {
    tail -c +$(($1 + 1)) "$RECORDING" >"$2"
}

session_stop_recording() {
    kill -INT "$RECORDER_PID" 2>/dev/null || true
    wait "$RECORDER_PID" 2>/dev/null || true
    session_untrack_pid "$RECORDER_PID"
}
