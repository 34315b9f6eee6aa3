#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# The rule by which an end-to-end test takes a recording again
# (retake_on_evidence in takes.sh), tried on takes that fail as told, with a
# stall witness's file and a PipeWire log written here: no display, no
# sound server.  A take is taken again only when it failed on timing
# (status 3) and a stall or a missed deadline of the graph falls inside its
# own window; at most three takes; every retake is counted, printed and
# logged.
#
#   retake_rule_test.sh
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/signal-dtmf-retake.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0

# One case: its name, the server, the statuses its takes return one after
# another, what the witness and the graph's log hold (relative to each
# take's window: "stall-in", "stall-before", "stall-after", "miss-in",
# "miss-after", "none"), then the expected outcome ("pass" or "fail") and
# the expected number of retakes.
try() {
    local name=$1 server=$2 statuses=$3 given=$4 outcome=$5 retakes=$6
    local out=$WORK/$name.out log=$WORK/$name.retakes status=0
    : >"$log"
    # The case runs with errexit on, as a test does: a helper whose pipeline
    # fails ends it, as it would end a test.
    set +e
    (
        set -e
        export E2E_SERVER=$server SIGNAL_DTMF_RETAKE_LOG=$log TMPDIR=$WORK
        # shellcheck source=session.sh
        source "$HERE/session.sh"
        # shellcheck source=takes.sh
        source "$HERE/takes.sh"
        session_init
        SESSION_TEST_NAME=retake_rule
        STALLS_FILE=$SESSION_DIR/stalls.txt
        mkdir -p "$SESSION_DIR/pipewire"
        # A graph that has not missed a deadline yet logs other things.
        echo '[I][1.000000] pw.context   | [       context.c:  259 pw_context_new()] started' \
            >"$SESSION_DIR/pipewire/pipewire.log"
        RECORDING=$SESSION_DIR/session.raw
        : >"$RECORDING"
        SESSION_MONOTONIC_OFFSET_MS=$(( $(date +%s%3N) - 1000000 ))
        read -ra results <<<"$statuses"
        taken=0
        # A take lasting 200 ms; the evidence is written at the time it
        # names, as the witness and the server write theirs.
        one_take() {
            begin_take
            local begun=$TAKE_START_MS
            sleep 0.2
            end_take take
            case $given in
                stall-in) echo "$((begun + 100)) 30.0" >>"$STALLS_FILE" ;;
                # Ended 20 ms before the take began.
                stall-before) echo "$((begun - 20)) 30.0" >>"$STALLS_FILE" ;;
                # A stall while the result was analysed, after the take.
                stall-after) sleep 0.1; echo "$(now_ms) 12.0" >>"$STALLS_FILE" ;;
                miss-in | miss-after)
                    local at=$((begun + 100))
                    [[ $given == miss-in ]] || at=$((TAKE_END_MS + 300))
                    local mono=$((at - SESSION_MONOTONIC_OFFSET_MS))
                    printf '[D][%d.%03d000] pw.node      | [     impl-node.c: 1678 node_ready()] (e2e-43) graph not finished: state:0x1 quantum:256 pending 4/6\n' \
                        $((mono / 1000)) $((mono % 1000)) >>"$SESSION_DIR/pipewire/pipewire.log" ;;
            esac
            local result=${results[taken]}
            taken=$((taken + 1))
            return "$result"
        }
        # A take outside the rule, as tests make too, with errexit in force.
        begin_take
        end_take plain
        retake_on_evidence "the take failed" one_take
        echo "takes: $taken"
    ) >"$out" 2>&1
    status=$?
    set -e
    local got=pass
    ((status == 0)) || got=fail
    local counted logged
    counted=$(sed -n 's/^retakes: \([0-9]*\),.*/\1/p' "$out")
    logged=$(wc -l <"$log")
    if [[ $got != "$outcome" || $counted != "$retakes" || $logged != "$retakes" ]]; then
        echo "FAIL: $name: expected $outcome with $retakes retake(s), got $got with" \
             "'retakes: ${counted:-(none printed)}' and $logged logged; its output:" >&2
        sed 's/^/    /' "$out" >&2
        failures=$((failures + 1))
    else
        printf '  %-44s %s, retakes: %s\n' "$name" "$got" "$counted"
    fi
}

#   name                              server     statuses  evidence      outcome retakes
try passes                            pulseaudio "0"       none          pass 0
try "bytes never retaken"             pulseaudio "1 0"     stall-in      fail 0
try "timing without evidence"         pulseaudio "3 0"     none          fail 0
try "timing, stall in the take"       pulseaudio "3 0"     stall-in      pass 1
try "timing, stall before the take"   pulseaudio "3 0"     stall-before  fail 0
try "timing, stall during analysis"   pulseaudio "3 0"     stall-after   fail 0
try "timing, graph missed in the take" pipewire  "3 0"     miss-in       pass 1
try "timing, graph missed after"      pipewire   "3 0"     miss-after    fail 0
try "graph log read on PipeWire only" pulseaudio "3 0"     miss-in       fail 0
try "PipeWire, a stall, a clean graph log" pipewire "3 0"     stall-in      pass 1
try "then bytes on the retake"        pulseaudio "3 1"     stall-in      fail 1
try "three takes at most"             pulseaudio "3 3 3 0" stall-in      fail 2

((failures == 0)) || { echo "FAIL: $failures case(s) of the retake rule" >&2; exit 1; }
echo "all checks passed"
