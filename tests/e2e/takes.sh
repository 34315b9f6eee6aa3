# Helpers both end-to-end tests share, sourced after session.sh: the tools
# they need, clicks on the window and takes of the session's recording.
#
#   require_tools TOOL...   fails unless every tool, python3 and numpy exist
#   analyse ARGS...         runs analyse.py
#   find_window_origin      sets ORIGIN_X, ORIGIN_Y (the client area's corner)
#   click_at X Y            clicks at X,Y of the client area
#   begin_take / end_take NAME
#       a take is the part of the session's recording from begin_take on;
#       end_take copies it to $SESSION_DIR/NAME.raw and sets TAKE to that file
#   wait_for_tones COUNT SECONDS
#       returns as soon as the take holds COUNT finished tones; false when
#       they are not all heard within SECONDS

PYTHON=/usr/bin/python3

require_tools() {
    local tool
    for tool in "$@" "$PYTHON"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
    "$PYTHON" -c 'import numpy' 2>/dev/null ||
        fail "numpy is missing for $PYTHON (apt-get install python3-numpy)"
}

analyse() {
    "$PYTHON" "$HERE/analyse.py" "$@"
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

begin_take() {
    TAKE_MARK=$(session_recording_mark)
}

end_take() {
    TAKE=$SESSION_DIR/$1.raw
    session_cut_take "$TAKE_MARK" "$TAKE"
}

wait_for_tones() {
    analyse wait "$RECORDING" --skip "$TAKE_MARK" --tones "$1" --timeout "$2"
}
