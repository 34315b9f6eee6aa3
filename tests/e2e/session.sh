# shellcheck shell=bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Private desktop session for the end-to-end tests: a virtual X server, a
# private sound server with one sink, the program under test and a recorder
# of what the sink plays.  Source this file, then call the session_*
# functions.  Everything started here is killed when the sourcing shell
# exits, whether the test passed or not.
#
# E2E_SERVER picks the sound server: "pulseaudio" (the default) or
# "pipewire" (pipewire, wireplumber and pipewire-pulse on a private session
# bus).  The program talks to either through the PulseAudio protocol.
#
#   session_init                   temp dir + exit trap (call first)
#   session_start_x                Xvfb on a free display, exports DISPLAY;
#                                  SESSION_SCREEN sets its size (1024x768x24)
#   session_start_server           private server, exports PULSE_SERVER, SESSION_SINK;
#                                  sets SESSION_SERVER_NAME (as the server names
#                                  itself); called again after session_kill_server,
#                                  starts a new server on the same socket
#   session_kill_server            kills the server (SIGKILL) and waits for it
#   session_signal_server SIGNAL   sends SIGNAL to the server (e.g. STOP, CONT)
#   session_program_streams [PID]  the program's streams at the server
#   session_start_program EXE      starts EXE, waits for its window: PROGRAM_PID, PROGRAM_WIN;
#                                  its standard output goes to program.log, its
#                                  standard error to program.err
#   session_start_recording FILE   records what the sink plays, returns once bytes flow
#   session_recording_mark         the recording's length so far (bytes)
#   session_cut_take MARK FILE     copies the recording from MARK on to FILE
#   session_stop_recording         stops the recorder
#   session_stalls_since MS        the machine's stalls since wall-clock MS (now_ms),
#                                  one "<at ms> <length ms>" line each; nothing
#                                  when it ran smoothly
#   session_stalls_within FROM TO  the stalls that overlap wall-clock FROM..TO (ms)
#   session_graph_misses_within FROM TO
#                                  on PipeWire, the deadlines the server's graph
#                                  missed within FROM..TO, one line each
#                                  ("<at ms> <the server's log line>")
#   session_program_dry_within FROM TO
#                                  on PipeWire, the server's cycles within
#                                  FROM..TO in which a stream of the program
#                                  had less than a period to give, one
#                                  "<at ms>" line each; fails elsewhere, where
#                                  the server does not say
#   session_note_retake WHAT       counts a take taken again, WHAT saying which
#                                  and why; a test that takes prints "retakes:
#                                  N, tones excused: M" and each reason at its
#                                  end (analyse.py names the tones it excused
#                                  in $E2E_EXCUSED_LOG), and appends them to
#                                  $SIGNAL_DTMF_RETAKE_LOG if set
#   fail MESSAGE...                prints "FAIL: ..." and exits 1
#
# SESSION_RECORD_FORMAT is the recording's format as analyse.py's --format
# takes it: s16le-44100 (PulseAudio: the program's own bytes) or
# float32le-48000 (PipeWire: the graph's format).
#
# SESSION_PULSE_OUTPUT=null gives PulseAudio a null sink instead of the pipe
# sink, recorded from its monitor with a long latency: a null sink is timed
# and rewound like a desktop's sound card, so the place of a stream's first
# sample in its timeline shows how soon the server plays it (the monitor
# may lose the head of a stream to a rewind; the place is found from the
# tail).  bench/measure-app.sh times clicks that way.
#
# Set E2E_KEEP=1 to keep the temp dir (recordings, server logs) for a look;
# it is kept anyway when the test fails.

SESSION_SERVER=${E2E_SERVER:-pulseaudio}
# SESSION_RECORDER_DELAY_MS: how long after it played the recording may hold
# a moment, at most: the pipe sink's block and the reader's, or parec's
# 200 ms latency, with room to spare.
case $SESSION_SERVER in
    pulseaudio) SESSION_RECORD_FORMAT=s16le-44100 SESSION_FRAME_BYTES=4 SESSION_RECORDER_DELAY_MS=100 ;;
    pipewire) SESSION_RECORD_FORMAT=float32le-48000 SESSION_FRAME_BYTES=8 SESSION_RECORDER_DELAY_MS=300 ;;
    *) echo "FAIL: E2E_SERVER is '$SESSION_SERVER', expected pulseaudio or pipewire" >&2; exit 1 ;;
esac
SESSION_MAIN_TITLE='signal DTMF/Tone (от Tarvel)'
SESSION_SINK=e2e
SESSION_PIDS=()

fail() {
    echo "FAIL ($SESSION_SERVER): $*" >&2
    exit 1
}

note() {
    echo "e2e ($SESSION_SERVER): $*"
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

# Ends a process started here: SIGTERM, and SIGKILL a second later if it
# has not ended by then.
session_end_pid() {
    local pid=$1
    if kill "$pid" 2>/dev/null; then
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

session_cleanup() {
    local status=$?
    local i
    set +e
    # Stop in reverse start order: recorder and program before the servers.
    for ((i = ${#SESSION_PIDS[@]} - 1; i >= 0; i--)); do
        session_end_pid "${SESSION_PIDS[i]}"
    done
    SESSION_PIDS=()
    session_report_retakes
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

session_note_retake() {
    SESSION_RETAKES+=("$1")
}

session_report_retakes() {
    ((${SESSION_TAKES_USED:-0})) || return 0
    local excused=() line
    [[ ! -s $E2E_EXCUSED_LOG ]] || mapfile -t excused <"$E2E_EXCUSED_LOG"
    echo "retakes: ${#SESSION_RETAKES[@]}, tones excused: ${#excused[@]}"
    for line in "${SESSION_RETAKES[@]/#/retake: }" "${excused[@]/#/excused: }"; do
        echo "  $line"
        [[ -z ${SIGNAL_DTMF_RETAKE_LOG:-} ]] ||
            printf '%s (%s): %s\n' "$SESSION_TEST_NAME" "$SESSION_SERVER" "$line" >>"$SIGNAL_DTMF_RETAKE_LOG"
    done
}

session_init() {
    SESSION_RETAKES=()
    SESSION_TEST_NAME=$(basename "$0" .sh)
    SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/signal-dtmf-e2e.XXXXXX") || fail "cannot create a temp dir"
    mkdir -m 700 "$SESSION_DIR/xdg-runtime"
    # analyse.py names here every tone it excused.
    export E2E_EXCUSED_LOG=$SESSION_DIR/excused.txt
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

# --- The sound server -----------------------------------------------------------

session_start_server() {
    if [[ -n ${SESSION_SERVER_PID:-} ]]; then
        kill -0 "$SESSION_SERVER_PID" 2>/dev/null && fail "session_start_server: a server is running already"
        # A killed server leaves its socket behind; the new one replaces it.
        "session_launch_$SESSION_SERVER"
        note "$SESSION_SERVER_NAME restarted on $PULSE_SERVER"
        return
    fi
    "session_prepare_$SESSION_SERVER"
    printf 'autospawn = no\n' >"$SESSION_DIR/client.conf"
    export PULSE_CLIENTCONFIG=$SESSION_DIR/client.conf
    unset PULSE_SINK PULSE_SOURCE PULSE_COOKIE
    "session_launch_$SESSION_SERVER"
    note "$SESSION_SERVER_NAME on $PULSE_SERVER, sink $SESSION_SINK"
}

# Fails unless the server answers on PULSE_SERVER within 15 s.
session_await_server() {
    local log=$1
    if ! retry_for 15 pactl info >/dev/null 2>&1; then
        cat "$log" >&2
        kill -0 "$SESSION_SERVER_PID" 2>/dev/null || fail "the private $SESSION_SERVER server exited at start-up"
        fail "the private $SESSION_SERVER server does not answer on $PULSE_SERVER"
    fi
}

session_default_sink_is_ours() {
    [[ $(pactl get-default-sink 2>/dev/null) == "$SESSION_SINK" ]]
}

# PulseAudio: its output is a pipe sink timed by the system clock, which
# writes exactly what the server mixes for its output device into a FIFO
# (or, with SESSION_PULSE_OUTPUT=null, a null sink).  Only this daemon.conf
# and script are read: no system or user config, so no
# stream-restore, no suspend-on-idle, no hardware sinks.
session_prepare_pulseaudio() {
    command -v pulseaudio >/dev/null || fail "pulseaudio is not installed (apt-get install pulseaudio)"
    local dir=$SESSION_DIR/pulse
    mkdir -p "$dir/runtime" "$dir/state"
    chmod 700 "$dir/runtime"
    SESSION_OUTPUT_FIFO=$dir/output.fifo
    local sink="module-pipe-sink file=$SESSION_OUTPUT_FIFO use_system_clock_for_timing=yes"
    case ${SESSION_PULSE_OUTPUT:-pipe} in
        pipe) ;;
        null) sink=module-null-sink ;;
        *) fail "SESSION_PULSE_OUTPUT is '$SESSION_PULSE_OUTPUT', expected pipe or null" ;;
    esac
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
load-module $sink sink_name=$SESSION_SINK format=s16le rate=44100 channels=2
set-default-sink $SESSION_SINK
set-sink-volume $SESSION_SINK 65536
set-sink-mute $SESSION_SINK 0
EOF
    export PULSE_RUNTIME_PATH=$dir/runtime
    export PULSE_STATE_PATH=$dir/state
    export PULSE_CONFIG=$dir/daemon.conf
    export PULSE_SERVER=unix:$dir/native
}

session_launch_pulseaudio() {
    local dir=$SESSION_DIR/pulse
    pulseaudio --daemonize=no --system=false --disallow-exit --exit-idle-time=-1 \
        --use-pid-file=no -n -F "$dir/server.pa" --log-target=stderr \
        >>"$dir/server.log" 2>&1 &
    SESSION_SERVER_PID=$!
    session_track_pid "$SESSION_SERVER_PID"
    session_await_server "$dir/server.log"
    session_default_sink_is_ours ||
        fail "the private PulseAudio server's default sink is not $SESSION_SINK"
    SESSION_SERVER_NAME=$(pactl info | sed -n 's/^Server Name: //p')" $(pactl info | sed -n 's/^Server Version: //p')"
    # The pipe sink must always have a reader, or it drops what it renders:
    # until a recording starts, its output is read and thrown away.
    session_drain_output
}

session_pipe_output() {
    [[ $SESSION_SERVER == pulseaudio && ${SESSION_PULSE_OUTPUT:-pipe} == pipe ]]
}

session_drain_output() {
    session_pipe_output || return 0
    cat "$SESSION_OUTPUT_FIFO" >/dev/null &
    SESSION_DRAIN_PID=$!
    session_track_pid "$SESSION_DRAIN_PID"
}

session_stop_drain() {
    [[ -n ${SESSION_DRAIN_PID:-} ]] || return 0
    session_end_pid "$SESSION_DRAIN_PID"
    session_untrack_pid "$SESSION_DRAIN_PID"
    SESSION_DRAIN_PID=
}

# PipeWire with its PulseAudio server, as a desktop runs them: pipewire,
# the session manager wireplumber (which needs a session bus) and
# pipewire-pulse, each with the configuration its package installs and
# nothing of the machine's: private runtime, config, state and data
# directories, a private session bus and no system bus.
session_prepare_pipewire() {
    local tool
    for tool in pipewire pipewire-pulse wireplumber dbus-daemon pw-cli; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (apt-get install pipewire pipewire-pulse wireplumber dbus)"
    done
    local dir=$SESSION_DIR/pipewire
    mkdir -p "$dir/config" "$dir/state" "$dir/data"
    export XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state XDG_DATA_HOME=$dir/data
    export PIPEWIRE_RUNTIME_DIR=$XDG_RUNTIME_DIR
    unset PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR PIPEWIRE_CONFIG_NAME PULSE_RUNTIME_PATH PULSE_CONFIG PULSE_STATE_PATH
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/no-system-bus
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/session-bus
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    dbus-daemon --session --nofork --nosyslog --address="$DBUS_SESSION_BUS_ADDRESS" \
        >"$dir/dbus.log" 2>&1 &
    session_track_pid $!
    retry_for 10 test -S "$dir/session-bus" || { cat "$dir/dbus.log" >&2; fail "the private session bus did not start"; }
    # The graph's log at debug level for its nodes, which names every cycle
    # that missed its deadline ("graph not finished"): the evidence a take
    # needs to be taken again (session_graph_misses_within).  Its lines are
    # stamped with the monotonic clock; SESSION_MONOTONIC_OFFSET_MS turns
    # them into wall-clock ms.
    SESSION_MONOTONIC_OFFSET_MS=$("${PYTHON:-/usr/bin/python3}" -c \
        'import time; print(round(time.time() * 1000 - time.monotonic() * 1000))')
    PIPEWIRE_DEBUG="3,pw.node:4" pipewire >"$dir/pipewire.log" 2>&1 &
    session_track_pid $!
    retry_for 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" || { cat "$dir/pipewire.log" >&2; fail "pipewire did not start"; }
    wireplumber >"$dir/wireplumber.log" 2>&1 &
    SESSION_WIREPLUMBER_PID=$!
    session_track_pid "$SESSION_WIREPLUMBER_PID"
    # The session manager is up once it is a client of the graph.
    retry_for 10 session_wireplumber_connected ||
        { cat "$dir/wireplumber.log" >&2; fail "wireplumber did not connect to pipewire"; }
}

session_wireplumber_connected() {
    kill -0 "$SESSION_WIREPLUMBER_PID" 2>/dev/null || { cat "$SESSION_DIR/pipewire/wireplumber.log" >&2; fail "wireplumber exited"; }
    pw-cli ls Client 2>/dev/null | grep -q 'application.name = "WirePlumber"'
}

# pipewire-pulse is the server the program and the recorder talk to: it is
# what session_kill_server kills and session_signal_server stops; pipewire
# and wireplumber stay.  Its null sink goes with it, so every launch loads
# one and makes it the default.
session_launch_pipewire() {
    local dir=$SESSION_DIR/pipewire
    # The PulseAudio server's log at debug level for its protocol, which
    # names every cycle in which a client's stream had less than a period
    # to give ("[CLIENT] underrun"): the evidence that a period cut from a
    # tone was lost by the server with the program's bytes in hand
    # (session_program_dry_within).  It logs nothing for a stream that
    # keeps up.
    PIPEWIRE_DEBUG="2,mod.protocol-pulse:4" pipewire-pulse >>"$dir/pipewire-pulse.log" 2>&1 &
    SESSION_SERVER_PID=$!
    session_track_pid "$SESSION_SERVER_PID"
    session_await_server "$dir/pipewire-pulse.log"
    SESSION_SERVER_NAME=$(pactl info | sed -n 's/^Server Name: //p')
    [[ $SESSION_SERVER_NAME =~ ^PulseAudio\ \(on\ PipeWire\ [0-9.]+\)$ ]] ||
        fail "the server on $PULSE_SERVER is '$SESSION_SERVER_NAME', not PipeWire's PulseAudio server"
    pactl load-module module-null-sink sink_name="$SESSION_SINK" >/dev/null ||
        fail "pipewire-pulse could not load a null sink"
    pactl set-default-sink "$SESSION_SINK"
    retry_for 5 session_default_sink_is_ours ||
        fail "$SESSION_SINK did not become the default sink (it is '$(pactl get-default-sink)')"
    pactl set-sink-volume "$SESSION_SINK" 65536
    pactl set-sink-mute "$SESSION_SINK" 0
}

session_kill_server() {
    kill -KILL "$SESSION_SERVER_PID"
    wait "$SESSION_SERVER_PID" 2>/dev/null || true
    session_untrack_pid "$SESSION_SERVER_PID"
    # The recorder loses its server too.
    if [[ -n ${RECORDER_PID:-} ]]; then
        wait "$RECORDER_PID" 2>/dev/null || true
        session_untrack_pid "$RECORDER_PID"
        RECORDER_PID=
    fi
    if [[ -n ${SESSION_DRAIN_PID:-} ]]; then
        wait "$SESSION_DRAIN_PID" 2>/dev/null || true
        session_untrack_pid "$SESSION_DRAIN_PID"
        SESSION_DRAIN_PID=
    fi
}

session_signal_server() {
    kill -"$1" "$SESSION_SERVER_PID"
}

# The number of the program's streams at the server (sink inputs whose
# client is process PID, the program by default).
session_program_streams() {
    pactl list sink-inputs 2>/dev/null |
        grep -c "application.process.id = \"${1:-$PROGRAM_PID}\"" || true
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
# may come late, once the sink wakes from an idle block.
#
# Neither recorder sets the server's latency.  On PulseAudio the recording
# is what the pipe sink hands to its output, byte for byte.  On PipeWire it
# is the null sink's monitor, recorded in the graph's own format (48 kHz,
# float) with a long latency of its own, as a desktop's level meter would:
# a recorder asking for a short one would shrink the graph's quantum for
# every stream.
session_start_recording() {
    RECORDING=$1
    if session_pipe_output; then
        session_stop_drain
        cat "$SESSION_OUTPUT_FIFO" >"$RECORDING" 2>"$RECORDING.log" &
    else
        local format=(--format=s16le --rate=44100)
        [[ $SESSION_SERVER == pulseaudio ]] || format=(--format=float32le --rate=48000)
        parec --latency-msec=200 "${format[@]}" --channels=2 \
            -d "$SESSION_SINK.monitor" --raw >"$RECORDING" 2>"$RECORDING.log" &
    fi
    RECORDER_PID=$!
    session_track_pid "$RECORDER_PID"
    # The sink renders silence all the time, so a growing file means the
    # recorder is connected and writing.
    retry_for 10 test -s "$RECORDING" ||
        { cat "$RECORDING.log" >&2; fail "the recorder of $SESSION_SINK wrote nothing"; }
    if [[ -z ${STALLS_PID:-} ]]; then
        STALLS_FILE=$SESSION_DIR/stalls.txt
        "${PYTHON:-/usr/bin/python3}" "$HERE/stall_witness.py" --out "$STALLS_FILE" &
        STALLS_PID=$!
        session_track_pid "$STALLS_PID"
    fi
}

# A recording is only as good as the machine that made it: one that stalled
# as a whole took the server and the recorder with it (stall_witness.py).
session_stalls_since() {
    [[ -n ${STALLS_FILE:-} && -s $STALLS_FILE ]] || return 0
    awk -v since="$1" '$1 >= since' "$STALLS_FILE"
}

session_stalls_within() {
    [[ -n ${STALLS_FILE:-} && -s $STALLS_FILE ]] || return 0
    # A line is the wake-up that ended a stall and the stall's length.
    awk -v from="$1" -v to="$2" '$1 >= from && $1 - $2 <= to' "$STALLS_FILE"
}

session_program_dry_within() {
    [[ $SESSION_SERVER == pipewire ]] || return 1
    local log=$SESSION_DIR/pipewire/pipewire-pulse.log
    [[ -e $log ]] || return 1
    # The program's client is named as the program is.
    { grep -a '\[signal-dtmf\] underrun' "$log" || true; } |
        awk -v from="$1" -v to="$2" -v offset="$SESSION_MONOTONIC_OFFSET_MS" '
            match($0, /^\[[A-Z]\]\[[0-9]+\.[0-9]+\]/) {
                at = substr($0, 5, RLENGTH - 5) * 1000 + offset
                if (at >= from && at <= to) printf "%.0f\n", at
            }'
}

session_graph_misses_within() {
    [[ $SESSION_SERVER == pipewire ]] || return 0
    local log=$SESSION_DIR/pipewire/pipewire.log
    [[ -s $log ]] || return 0
    # grep finds nothing in a log of a graph that never missed.
    { grep -a 'graph not finished' "$log" || true; } |
        awk -v from="$1" -v to="$2" -v offset="$SESSION_MONOTONIC_OFFSET_MS" '
            match($0, /^\[[A-Z]\]\[[0-9]+\.[0-9]+\]/) {
                stamp = substr($0, 5, RLENGTH - 5)
                at = stamp * 1000 + offset
                if (at >= from && at <= to) printf "%.0f %s\n", at, $0
            }'
}

# The recording's current length in bytes, on a frame boundary.
session_recording_mark() {
    local size
    size=$(stat -c %s "$RECORDING")
    echo $((size - size % SESSION_FRAME_BYTES))
}

# Copies the recording from byte `mark` on to `file`.
session_cut_take() {
    tail -c +$(($1 + 1)) "$RECORDING" >"$2"
}

session_stop_recording() {
    session_end_pid "$RECORDER_PID"
    session_untrack_pid "$RECORDER_PID"
    RECORDER_PID=
    ! kill -0 "$SESSION_SERVER_PID" 2>/dev/null || session_drain_output
}
