#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of a live SIP call on the loopback interface: sipp calls
# sipp (sip/caller.xml, sip/callee.xml), the caller plays an RTP stream the
# program wrote (sipp's play_pcap_audio sends its packets again, to the
# media address the callee's answer gives) and then sends one digit as a
# SIP INFO; tcpdump records what crosses, and the program decodes that.
#
#   sip_call_test.sh <signal-dtmf>
#
# One call per way of carrying the stream's digits: tones only, tones with
# telephone events (--events), events only (--events only).  Each verdict
# must name the call by the Call-ID that crossed (read from the capture's
# bytes, not by the program), end with the BYE, hold one stream found by
# the session descriptions with every packet the caller played, and give
# the stream's digits by the methods it carried (both flagged doubled when
# both carry them) and the INFO's digit by sip-info; --expect with the
# digits pressed ends with status 0, with others with 3.
#
# tcpdump and sipp's replay need root (or CAP_NET_RAW).  About 10 s.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <signal-dtmf>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
PYTHON=/usr/bin/python3
# shellcheck source=session.sh
source "$HERE/session.sh"

for tool in tcpdump sipp capinfos ss timeout "$PYTHON"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (tools/install-deps --test)"
done
[[ -x $PROGRAM ]] || fail "program not found or not executable: $PROGRAM"

session_init
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export PULSE_SERVER=unix:$SESSION_DIR/no-sound-server
cd "$SESSION_DIR"

# Runs the program, which must end with status `expected` and say nothing
# on standard error; its standard output goes to `out`.
run_program() {
    local expected=$1 out=$2; shift 2
    local status=0
    "$PROGRAM" "$@" >"$out" 2>stderr.txt || status=$?
    ((status == expected)) ||
        fail "signal-dtmf $* ended with status $status, expected $expected: $(cat stderr.txt)"
    [[ ! -s stderr.txt ]] || fail "signal-dtmf $* wrote to standard error: $(cat stderr.txt)"
}

# Sixteen ports from a random base none of which is bound (UDP): SIP of
# the callee and of the caller, then each one's media (sipp binds the
# port after it for video too).
pick_ports() {
    local base
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        base=$((20000 + (RANDOM % 2500) * 16))
        if [[ -z $(ss -Hanu "( sport >= :$base and sport <= :$((base + 15)) )") ]]; then
            SIP_CALLEE=$base SIP_CALLER=$((base + 2)) MEDIA_CALLEE=$((base + 4)) MEDIA_CALLER=$((base + 8))
            return 0
        fi
    done
    fail "found no sixteen free UDP ports in ten tries"
}

start_capture() {
    local file=$1
    tcpdump -i lo -U -w "$file" "udp and (port $SIP_CALLEE or port $SIP_CALLER or port $MEDIA_CALLEE or port $MEDIA_CALLER)" \
        2>tcpdump.err &
    TCPDUMP_PID=$!
    session_track_pid "$TCPDUMP_PID"
    # tcpdump says so once it captures.
    if ! retry_for 10 grep -q ': listening on ' tcpdump.err; then
        kill -0 "$TCPDUMP_PID" 2>/dev/null ||
            fail "tcpdump cannot capture on lo (it needs root or CAP_NET_RAW): $(cat tcpdump.err)"
        fail "tcpdump did not start capturing within 10 s: $(cat tcpdump.err)"
    fi
}

# Stops tcpdump once the file holds `packets` packets (it writes each as it
# comes), and checks that it lost none.
stop_capture() {
    local file=$1 packets=$2
    captured() {
        local count
        count=$(capinfos -M -c -r -T "$file" 2>/dev/null | cut -f2) || return 1
        [[ -n $count ]] && ((count >= packets))
    }
    retry_for 5 captured || note "the capture holds fewer than the $packets packets that crossed; stopping it anyway"
    kill -INT "$TCPDUMP_PID"
    local ended=0
    for _ in $(seq 50); do
        kill -0 "$TCPDUMP_PID" 2>/dev/null || { ended=1; break; }
        sleep 0.1
    done
    ((ended)) || fail "tcpdump did not end within 5 s of SIGINT"
    wait "$TCPDUMP_PID" || fail "tcpdump ended with status $?: $(cat tcpdump.err)"
    session_untrack_pid "$TCPDUMP_PID"
    grep -q '^0 packets dropped by kernel' tcpdump.err || fail "tcpdump lost packets: $(cat tcpdump.err)"
    capinfos "$file" >capinfos.txt 2>&1 || fail "capinfos cannot read $file: $(cat capinfos.txt)"
}

# Starts the callee; fails (status 1) when it is not listening within 5 s.
start_callee() {
    sipp -sf "$HERE/sip/callee.xml" -i 127.0.0.1 -p "$SIP_CALLEE" -mp "$MEDIA_CALLEE" -m 1 \
        -nostdin -timeout 30s >callee.log 2>&1 &
    CALLEE_PID=$!
    session_track_pid "$CALLEE_PID"
    listening() { [[ -n $(ss -Hlnu "sport = :$SIP_CALLEE") ]]; }
    retry_for 5 listening && return 0
    session_end_pid "$CALLEE_PID"
    session_untrack_pid "$CALLEE_PID"
    return 1
}

# live_call NAME DIGITS INFO-DIGIT OPTION...: writes DIGITS with OPTIONs
# as a capture, plays it in a call that also sends INFO-DIGIT, and judges
# the program's verdict on the call's capture.
live_call() {
    local name=$1 digits=$2 info=$3; shift 3
    local played=$SESSION_DIR/$name-played.pcap call=$SESSION_DIR/$name-call.pcap
    run_program 0 /dev/null --digits "$digits" "$@" --output "$played"
    local rtp duration_ms
    rtp=$(capinfos -M -c -T -r "$played" | cut -f2)
    duration_ms=$(capinfos -M -u -T -r "$played" | cut -f2 | awk '{ printf "%d", $1 * 1000 }')
    ((rtp > 0)) || fail "$name: the program wrote no packets to $played"

    local attempt
    for attempt in 1 2 3; do
        pick_ports
        start_capture "$call"
        start_callee && break
        note "the callee could not listen on $SIP_CALLEE ($(tail -n 3 callee.log | tr '\n' ' ')); other ports"
        session_end_pid "$TCPDUMP_PID"
        session_untrack_pid "$TCPDUMP_PID"
        ((attempt < 3)) || fail "the callee could not listen in three tries"
    done

    # The caller's pause lasts the stream and half a second more, so that
    # the INFO comes after the stream's last packet.
    local status=0
    timeout 40 sipp -sf "$HERE/sip/caller.xml" -i 127.0.0.1 -p "$SIP_CALLER" -mp "$MEDIA_CALLER" -m 1 \
        -nostdin -timeout 30s -key capture "$played" -d $((duration_ms + 500)) -key info "$info" \
        "127.0.0.1:$SIP_CALLEE" >caller.log 2>&1 || status=$?
    ((status == 0)) || { tail -n 30 caller.log >&2; fail "$name: the caller's sipp ended with status $status"; }
    status=0
    wait "$CALLEE_PID" || status=$?
    session_untrack_pid "$CALLEE_PID"
    ((status == 0)) || { tail -n 30 callee.log >&2; fail "$name: the callee's sipp ended with status $status"; }
    # INVITE, 200, ACK, INFO, 200, BYE, 200 and the stream.
    stop_capture "$call" $((rtp + 7))

    run_program 0 "$name.json" --decode "$call" --json
    local methods
    case $* in
        "") methods=inband ;;
        --events) methods=inband,rfc4733 ;;
        "--events only") methods=rfc4733 ;;
        *) fail "live_call: no methods known for options '$*'" ;;
    esac
    "$PYTHON" - "$call" "$name.json" "$digits" "$info" "$methods" "$rtp" "$MEDIA_CALLEE" \
        "$SIP_CALLER" "$SIP_CALLEE" <<'PY' || fail "$name: the verdict on the call is wrong (above)"
import json, re, sys

capture, verdict, digits, info, methods, rtp, media, sip_caller, sip_callee = sys.argv[1:]
methods = methods.split(",")
lines = [json.loads(line) for line in open(verdict) if line.strip()]
calls = [line for line in lines if "ending" in line]
digit_lines = [line for line in lines if "method" in line]
for line in open(verdict):
    print("  " + line.rstrip())
problems = []

# The Call-ID that crossed, as the capture's bytes hold it.
ids = set(re.findall(rb"^Call-ID:[ \t]*(\S+)", open(capture, "rb").read(), re.M | re.I))
if len(ids) != 1:
    problems.append(f"the capture holds {len(ids)} Call-IDs, expected one")
if len(calls) != 1:
    problems.append(f"{len(calls)} calls in the verdict, expected one")
else:
    call = calls[0]
    if ids and call["call"] != next(iter(ids)).decode():
        problems.append(f"call {call['call']!r}, but {next(iter(ids)).decode()!r} crossed")
    if call["ending"] != "bye":
        problems.append(f"the call ended by {call['ending']!r}, expected the BYE")
    if call["digits"] != len(digit_lines):
        problems.append(f"the call counts {call['digits']} digits, {len(digit_lines)} given")
    streams = call["streams"]
    if len(streams) != 1:
        problems.append(f"{len(streams)} streams, expected one")
    else:
        s = streams[0]
        if s["found"] != "sdp" or s["destination"] != f"127.0.0.1:{media}":
            problems.append(f"the stream was found by {s['found']} to {s['destination']}, "
                            f"expected by sdp to the callee's 127.0.0.1:{media}")
        if s["packets"] != int(rtp) or s["lost"] != 0:
            problems.append(f"the stream has {s['packets']} packets, {s['lost']} lost; the caller played "
                            f"{rtp} (sipp sends them from a raw socket: root or CAP_NET_RAW)")
        if ("telephone-event" in s["encodings"]) != ("rfc4733" in methods):
            problems.append(f"the stream's encodings are {s['encodings']}")
    if any(d["call"] != call["call"] for d in digit_lines):
        problems.append("digits of another call")

for method in ("inband", "rfc4733", "sip-info"):
    got = [d for d in digit_lines if d["method"] == method]
    want = info if method == "sip-info" else digits if method in methods else ""
    if "".join(d["digit"] for d in got) != want:
        problems.append(f"{method}: {''.join(d['digit'] for d in got)!r}, expected {want!r}")
    doubled = method != "sip-info" and len(methods) == 2
    for d in got:
        if ("doubled" in d["flags"]) != doubled:
            problems.append(f"{method} {d['digit']}: flags {d['flags']}, "
                            f"{'expected doubled' if doubled else 'expected no doubled'}")
    if method == "sip-info" and got:
        d = got[0]
        if (d["source"], d["destination"]) != (f"127.0.0.1:{sip_caller}", f"127.0.0.1:{sip_callee}"):
            problems.append(f"the INFO went {d['source']} -> {d['destination']}, "
                            f"expected the caller's {sip_caller} to the callee's {sip_callee}")

for problem in problems:
    print("  " + problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

    # What was pressed, each press once; then what was not.
    run_program 0 /dev/null --decode "$call" --expect "$digits$info"
    run_program 3 /dev/null --decode "$call" --expect "$digits"
    run_program 3 /dev/null --decode "$call" --expect "$info$digits"
    # Each press twice, as two methods carried it.
    if [[ $methods == *,* ]]; then
        local twice="" k
        for ((k = 0; k < ${#digits}; k++)); do twice+=${digits:k:1}${digits:k:1}; done
        run_program 3 /dev/null --decode "$call" --expect "$twice$info"
    fi
    note "$name: call of $(sed -n 's/^Capture duration: *//p' capinfos.txt), $(sed -n 's/^Number of packets: *//p' capinfos.txt) packets, decoded as sent"
}

live_call tones 159 4
live_call events '*370' '#' --events
live_call events-only 2580 6 --events only
