# shellcheck shell=bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# What the command-line benchmarks share.  Source it, then:
#
#   bench_setup "$@"     reads [--quick] <build-dir>: sets QUICK (0 or 1),
#                        BUILD and PROGRAM (the build's signal-dtmf, which
#                        must be there), and `dir`, a temp dir removed on
#                        exit; runs the program as a script would, with no
#                        display and no sound server to look for
#   bench_need TOOL...   ends the script with one line unless every TOOL
#                        is installed

bench_usage() {
    echo "usage: $0 [--quick] <build-dir>" >&2
    exit 2
}

# QUICK, BUILD, PROGRAM and dir are for the script that sources this.
# shellcheck disable=SC2034
bench_setup() {
    QUICK=0
    if [[ ${1:-} == --quick ]]; then
        QUICK=1
        shift
    fi
    [[ $# -eq 1 ]] || bench_usage
    BUILD=$(realpath "$1")
    PROGRAM=$BUILD/signal-dtmf
    [[ -x $PROGRAM ]] || { echo "$0: not built: $PROGRAM" >&2; exit 1; }
    dir=$(mktemp -d "${TMPDIR:-/tmp}/signal-dtmf-bench.XXXXXX")
    # shellcheck disable=SC2064 # the folder is known now
    trap "rm -rf '$dir'" EXIT
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    export PULSE_SERVER=unix:$dir/no-sound-server
}

bench_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$0: $tool is not installed (apt-get install $tool)" >&2; exit 1; }
    done
}
