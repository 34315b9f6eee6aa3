#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# End-to-end test of the packet captures the program reads and writes, with
# no display and no sound server.  Every verdict is judged by tools that
# share nothing with the program: tshark dissects the events, multimon-ng
# hears the audio, and the hostile captures are built here with struct.
#
#   captures_test.sh <signal-dtmf>
#
# - sip-tester's captures (Debian's sip-tester package): each dtmf_2833_*
#   file holds one telephone event, the key in its name, and decodes to
#   that key alone, by rfc4733, once; g711a.pcap, seven seconds of A-law
#   speech, to no digit.  --expect gives 0 for the right key, 3 for another.
# - Every event the program prints, of sip-tester's captures and of its
#   own (with --events and --events only, µ-law and A-law, * # A-D among
#   the keys, a long press of many updates), agrees with tshark's fields:
#   key, start, duration (the final duration field / 8), volume and the
#   number of end packets.  Of its own captures the events also say what
#   was asked: the keys, --on and --off.
# - Round trip: a capture without --events decodes to its digits in band
#   only; with --events each digit twice, both flagged doubled, and
#   --expect still passes; with --events only, by rfc4733 only.  The RTP
#   payloads tshark extracts, played to multimon-ng through sox, give the
#   same digits.
# - Standard input, redirected and through a pipe, gives the lines the file
#   does by name, and the capture as pcapng (editcap) the same digits.
# - Hostile captures, each under timeout: the program ends by itself with
#   status 0, 1 or 2, one line on standard error when not 0, and prints the
#   digits the capture still holds whole.
# - A press longer than the duration field holds: the events cover the
#   whole press (segments joined, as tshark shows them).
#
# Needs tshark, editcap (wireshark-common), sip-tester, sox, multimon-ng.
# About 13 s on a 2-core machine, most of it tshark starting (once a capture).
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 <signal-dtmf>" >&2; exit 2; }
PROGRAM=$(realpath "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=session.sh
source "$HERE/session.sh"
# shellcheck source=takes.sh
source "$HERE/takes.sh"
# Nothing here is a take of a recording.
SESSION_TAKES_USED=0

require_tools tshark editcap mergecap sox multimon-ng timeout
[[ -x $PROGRAM ]] || fail "program not found or not executable: $PROGRAM"
SAMPLES=/usr/share/sip-tester
[[ -r $SAMPLES/g711a.pcap && -r $SAMPLES/dtmf_2833_pound.pcap ]] ||
    fail "sip-tester's captures are missing from $SAMPLES (apt-get install sip-tester)"

session_init
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# Nothing here may need a sound server; asking for one would fail.
export PULSE_SERVER=unix:$SESSION_DIR/no-sound-server
cd "$SESSION_DIR"

# What the test works out for itself: the verdicts summed up, tshark's
# events rebuilt, payloads laid out, hostile captures built.
cat >captures.py <<'PY'
import json
import random
import struct
import sys

KEYS = "0123456789*#ABCD"


def program_lines(path):
    """The --json lines: digit objects and call summaries; anything else fails."""
    digits, calls = [], []
    for number, line in enumerate(open(path), 1):
        if not line.strip():
            continue
        try:
            item = json.loads(line)
        except ValueError:
            sys.exit("line %d is not JSON: %s" % (number, line.strip()[:200]))
        (digits if "digit" in item else calls).append(item)
    return digits, calls


def verdict(path):
    """One word per method, "method:" and its keys, each with its flags in
    brackets; "none" without a digit.  Fails when the calls' summaries do
    not count the digits printed."""
    digits, calls = program_lines(path)
    counted = sum(call["digits"] for call in calls)
    if counted != len(digits):
        sys.exit("the call summaries count %d digits, %d were printed" % (counted, len(digits)))
    methods = {}
    for d in digits:
        flags = "".join("[%s]" % f for f in sorted(d["flags"]))
        methods[d["method"]] = methods.get(d["method"], "") + d["digit"] + flags
    print(" ".join("%s:%s" % item for item in sorted(methods.items())) or "none")


def flag(text):
    return text in ("1", "True")


def tshark_events(path):
    """The telephone events in tshark's fields (time, ssrc, timestamp,
    marker, payload type, event, end, volume, duration; the types tshark
    took for events carry an event), one per press: a segment whose
    timestamp is where the last one of its key ended continues it.  Start
    in ms from the first packet, by the stream's timestamps."""
    events, last, origin, streams = [], {}, None, {}
    for line in open(path):
        time, ssrc, timestamp, marker, _, key, end, volume, duration = line.rstrip("\n").split("\t")[:9]
        if not ssrc:
            continue
        time, timestamp = float(time), int(timestamp)
        origin = time if origin is None else origin
        # A stream's first packet places its timestamps on the capture's clock.
        first_time, first_stamp = streams.setdefault(ssrc, (time, timestamp))
        if not key:
            continue
        event = last.get(ssrc)
        if event is None or event["timestamp"] != timestamp:
            if (event is not None and event["digit"] == KEYS[int(key)]
                    and timestamp == (event["timestamp"] + event["last_duration"]) & 0xFFFFFFFF):
                event["timestamp"] = timestamp
                event["joined"] += event["last_duration"]
            else:
                event = {"digit": KEYS[int(key)], "timestamp": timestamp, "marker": flag(marker),
                         "joined": 0, "end_packets": 0, "volume": int(volume),
                         "start_ms": ((first_time - origin) * 1000
                                      + ((timestamp - first_stamp) & 0xFFFFFFFF) / 8)}
                events.append(event)
                last[ssrc] = event
        event["last_duration"] = int(duration)
        event["end_packets"] += flag(end)
    for event in events:
        event["duration_ms"] = (event["joined"] + event["last_duration"]) / 8
    return events


def agree(tshark_path, program_path, asked=None):
    """Fails, naming every difference, unless the program's rfc4733 digits
    are tshark's events; with ASKED ("keys on off"), unless they are also
    the keys asked, each --on long, one every --on + --off from 0."""
    expected = tshark_events(tshark_path)
    got = [d for d in program_lines(program_path)[0] if d["method"] == "rfc4733"]
    problems = []
    if len(got) != len(expected):
        problems.append("%d events, tshark shows %d (%s)" % (
            len(got), len(expected), "".join(e["digit"] for e in expected)))
    for n, (e, g) in enumerate(zip(expected, got)):
        want = {"digit": e["digit"], "start_ms": round(e["start_ms"], 3),
                "duration_ms": round(e["duration_ms"], 3),
                "end_ms": round(e["start_ms"] + e["duration_ms"], 3),
                "volume": e["volume"], "end_packets": e["end_packets"],
                "no-marker": not e["marker"], "no-end": e["end_packets"] == 0}
        have = {k: g.get(k) for k in ("digit", "start_ms", "duration_ms", "end_ms", "volume", "end_packets")}
        have["no-marker"] = "no-marker" in g["flags"]
        have["no-end"] = "no-end" in g["flags"]
        for k in want:
            if isinstance(want[k], float) and have[k] is not None and abs(have[k] - want[k]) <= 0.0015:
                continue
            if have[k] != want[k]:
                problems.append("event %d (%s): %s is %s, tshark gives %s" % (n + 1, e["digit"], k, have[k], want[k]))
    if asked:
        keys, on, off = asked.split()
        shown = [(e["digit"], e["start_ms"], e["duration_ms"]) for e in expected]
        meant = [(k, n * (int(on) + int(off)), float(on)) for n, k in enumerate(keys)]
        if shown != meant:
            problems.append("tshark's events (key, start, duration) are %s; asked for %s" % (shown, meant))
    if problems:
        sys.exit("; ".join(problems))
    print(len(expected))


def payloads(fields_path, out_path):
    """The payloads of PCMU or PCMA packets in tshark's fields laid out as
    raw G.711 by their timestamps, silence (0xFF) where none came."""
    samples = bytearray()
    first = None
    for line in open(fields_path):
        fields = line.rstrip("\n").split("\t")
        stamp, pt, payload = fields[2], fields[4], fields[9]
        if pt not in ("0", "8"):
            continue
        first = int(stamp) if first is None else first
        at = (int(stamp) - first) & 0xFFFFFFFF
        data = bytes.fromhex(payload.replace(":", ""))
        samples[len(samples):] = b"\xff" * max(0, at + len(data) - len(samples))
        samples[at:at + len(data)] = data
    open(out_path, "wb").write(samples)


def split(fields_path, *captures):
    """Splits tshark's fields of the captures joined end to end (mergecap
    -a) into FIELDS.1, FIELDS.2, ..., a file each."""
    lines = open(fields_path).readlines()
    at = 0
    for n, capture in enumerate(captures, 1):
        count = len(records(capture))
        open("%s.%d" % (fields_path, n), "w").writelines(lines[at:at + count])
        at += count
    if at != len(lines):
        sys.exit("tshark shows %d frames, the captures hold %d" % (len(lines), at))


def records(path):
    """(offset, seconds, microseconds, bytes) of each record of a pcap file."""
    data = open(path, "rb").read()
    order = "<" if data[:4] in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
    out, at = [], 24
    while at + 16 <= len(data):
        sec, usec, caplen, _ = struct.unpack(order + "IIII", data[at:at + 16])
        out.append((at, sec, usec, data[at + 16:at + 16 + caplen]))
        at += 16 + caplen
    return out


def cut(path, frame, out_path):
    """The file cut in the middle of record FRAME (from 1)."""
    at, _, _, body = records(path)[int(frame) - 1]
    open(out_path, "wb").write(open(path, "rb").read()[:at + 16 + len(body) // 2])


def pcap_header(snaplen=65535, linktype=1):
    return struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, snaplen, linktype)


def pcap_record(sec, usec, frame):
    return struct.pack("<IIII", sec, usec, len(frame), len(frame)) + frame


def ipv4(src, dst, payload, total_length=None):
    head = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload) if total_length is None else total_length,
                       0, 0x4000, 64, 17, 0, bytes(map(int, src.split("."))), bytes(map(int, dst.split("."))))
    words = sum(struct.unpack("!10H", head))
    while words >> 16:
        words = (words & 0xFFFF) + (words >> 16)
    return head[:10] + struct.pack("!H", ~words & 0xFFFF) + head[12:] + payload


def datagram(sport, dport, payload, total_length=None):
    """Ethernet, IPv4, UDP (no checksum) from 198.51.100.1 to .2."""
    return (b"\x02\0\0\0\0\x02\x02\0\0\0\0\x01\x08\x00"
            + ipv4("198.51.100.1", "198.51.100.2", struct.pack("!HHHH", sport, dport, 8 + len(payload), 0)
                   + payload, total_length))


def rtp(pt, seq, stamp, ssrc, payload, marker=False, version=2, csrc_count=0):
    return struct.pack("!BBHII", version << 6 | csrc_count, marker << 7 | pt, seq & 0xFFFF,
                       stamp & 0xFFFFFFFF, ssrc) + payload


def press(sport, dport, key, ssrc, version=2, csrc_count=0):
    """Key 9 held 200 ms, as a sender writes it: an update each 20 ms, the
    first with the marker, three end packets."""
    def event(end, duration):
        return struct.pack("!BBH", key, end << 7 | 10, duration)
    packets = [rtp(101, 100 + n, 8000, ssrc, event(0, 160 * n), n == 0, version, csrc_count) for n in range(10)]
    packets += [rtp(101, 110, 8000, ssrc, event(1, 1600), False, version, csrc_count)] * 3
    return [datagram(sport, dport, p) for p in packets]


INVITE = ("INVITE sip:bob@198.51.100.2 SIP/2.0\r\n"
          "Via: SIP/2.0/UDP 198.51.100.1:5060;branch=z9hG4bK-{call}\r\n"
          "From: <sip:alice@198.51.100.1>;tag=1\r\nTo: <sip:bob@198.51.100.2>\r\n"
          "Call-ID: {call}@198.51.100.1\r\nCSeq: 1 INVITE\r\n"
          "Contact: <sip:alice@198.51.100.1>\r\n{type}Content-Length: {length}\r\n\r\n{body}")
SDP = ("v=0\r\no=- 1 1 IN IP4 198.51.100.1\r\ns=-\r\nc=IN IP4 198.51.100.1\r\nt=0 0\r\n"
       "m=audio 30000 RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\n")


def hostile_frames(kind):
    rng = random.Random(kind)
    if kind == "huge-ip-length":
        # IPv4 headers that promise 65,535 bytes, over µ-law packets of 200
        # (tshark takes them for RTP all the same, with an error noted).
        return [datagram(30000, 30002, rtp(0, n, 160 * n, 0x1111, b"\xff" * 160, n == 0), total_length=65535)
                for n in range(20)]
    if kind in ("rtp-version-1", "rtp-version-3"):
        return press(30000, 30002, 9, 0x2222, version=int(kind[-1]))
    if kind == "absurd-csrc-counts":
        # Every count of contributing sources but none: the list runs over
        # the event that follows the fixed header, most of them past the
        # datagram's end.
        return [f for count in range(1, 16) for f in press(30000 + 2 * count, 31000, 9, 0x3300 + count,
                                                               csrc_count=count)]
    if kind == "sip-invite-without-sdp":
        return [datagram(5060, 5060, INVITE.format(call="no-sdp", type="", length=0, body="").encode())]
    if kind == "sip-content-length-beyond":
        sdp = "Content-Type: application/sdp\r\n"
        return [datagram(5060, 5060, INVITE.format(call="long", type=sdp, length=100000, body=SDP).encode()),
                datagram(5060, 5060, INVITE.format(call="huge", type=sdp, length=4294967296,
                                                   body=SDP[:40]).encode())]
    if kind == "thousand-streams":
        # A thousand µ-law streams of silence, five packets each, from as
        # many ports.
        return [datagram(20000 + 2 * (n % 20000), 40000 + 2 * (n % 10000),
                         rtp(0, k, 160 * k, 0x10000 + n, b"\xff" * 160, k == 0))
                for n in range(1000) for k in range(5)]
    if kind == "garbage-udp":
        frames = []
        for _ in range(600):
            payload = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 300)))
            if rng.random() < 0.3:
                # What looks like RTP at first and SIP at first.
                payload = rng.choice((b"\x80\x65", b"\x80\xe5", b"INVITE sip:", b"SIP/2.0 200")) + payload
            frames.append(datagram(rng.randrange(1024, 65536), rng.choice((5060, 10000, 30000, 40000)), payload))
        return frames
    sys.exit("no hostile capture " + kind)


def hostile(kind, good_path, out_path):
    """KIND's frames, 20 ms apart, then the records of GOOD after them."""
    good = records(good_path)
    frames = hostile_frames(kind)
    sec = good[0][1] - len(frames) // 50 - 2
    data = [pcap_header()]
    data += [pcap_record(sec + n // 50, n % 50 * 20000, f) for n, f in enumerate(frames)]
    data += [pcap_record(s, u, body) for _, s, u, body in good]
    open(out_path, "wb").write(b"".join(data))


def not_a_capture(kind, out_path):
    """Words after the first bytes of a capture: pcap's magic, its magic
    and version, or pcapng's first block type and byte-order magic."""
    head = {"magic": struct.pack("<I", 0xA1B2C3D4), "version": struct.pack("<IHH", 0xA1B2C3D4, 2, 4),
            "pcapng": struct.pack("<III", 0x0A0D0D0A, 28, 0x1A2B3C4D)}[kind]
    open(out_path, "wb").write(head + b"These are words after the magic, not records.\n" * 20)


def streams(path):
    """How many streams the calls' summaries name."""
    print(sum(len(call["streams"]) for call in program_lines(path)[1]))


commands = {"verdict": verdict, "agree": agree, "payloads": payloads, "split": split, "cut": cut,
            "hostile": hostile, "streams": streams,
            "not-a-capture": not_a_capture}
commands[sys.argv[1]](*sys.argv[2:])
PY

helper() {
    "$PYTHON" captures.py "$@"
}

# decode NAME OPTIONS...: runs the program (under timeout) into NAME.out
# and NAME.err and sets STATUS; fails when it did not end by itself.
decode() {
    local name=$1
    shift
    STATUS=0
    timeout -k 2 20 "$PROGRAM" "$@" >"$name.out" 2>"$name.err" || STATUS=$?
    ((STATUS != 124 && STATUS != 137)) || fail "signal-dtmf $*: still running after 20 s"
    ((STATUS < 128)) || fail "signal-dtmf $*: ended by signal $((STATUS - 128)) ($(head -c 300 "$name.err"))"
}

# decoded_clean NAME OPTIONS...: decode, which must end with status 0 and
# nothing on standard error.
decoded_clean() {
    decode "$@"
    local name=$1
    shift
    ((STATUS == 0)) || fail "signal-dtmf $*: status $STATUS ($(head -c 300 "$name.err"))"
    [[ ! -s $name.err ]] || fail "signal-dtmf $*: wrote to standard error: $(head -c 300 "$name.err")"
}

# expect_verdict NAME WANT: the verdict of NAME.out (--json lines) is WANT.
expect_verdict() {
    local got
    got=$(helper verdict "$1.out" 2>&1) || fail "$1: $got"
    [[ $got == "$2" ]] || fail "$1: decoded '$got', expected '$2'"
}

# write_capture FILE OPTIONS...: the program writes FILE, saying nothing.
write_capture() {
    local file=$1
    shift
    "$PROGRAM" "$@" --output "$file" 2>write.err || fail "signal-dtmf $* --output $file: $(cat write.err)"
    [[ ! -s write.err ]] || fail "signal-dtmf $* --output $file: wrote to standard error: $(cat write.err)"
}

# tshark_fields FILE PORT OUT: one line a frame, UDP to PORT read as RTP
# and payload type 101 as telephone events.  tshark takes most of the
# test's time, so each capture is read once.
tshark_fields() {
    tshark -r "$1" -o rtpevent.event_payload_type_value:101 -d "udp.port==$2,rtp" -T fields -E occurrence=f \
        -e frame.time_epoch -e rtp.ssrc -e rtp.timestamp -e rtp.marker -e rtp.p_type -e rtpevent.event_id \
        -e rtpevent.end_of_event -e rtpevent.volume -e rtpevent.duration -e rtp.payload >"$3" 2>tshark.err ||
        fail "tshark cannot read $1: $(grep -v 'Running as user' tshark.err | head -n 3)"
}

# agrees_with_tshark NAME FILE FIELDS [ASKED]: the rfc4733 digits of
# NAME.out are the events in FIELDS, tshark's of FILE (see agree in
# captures.py for ASKED).
AGREED=0
agrees_with_tshark() {
    local name=$1 file=$2 fields=$3 asked=${4:-} got
    got=$(helper agree "$fields" "$name.out" "$asked" 2>&1) ||
        fail "$file: the program's events differ from tshark's: $got"
    AGREED=$((AGREED + got))
}

key_name() {
    case $1 in
        '*') echo star ;;
        '#') echo pound ;;
        *) echo "$1" ;;
    esac
}

note "sip-tester's captures: one event each, and speech with none"
sample_keys=(0 1 2 3 4 5 6 7 8 9 '*' '#')
samples=()
for key in "${sample_keys[@]}"; do samples+=("$SAMPLES/dtmf_2833_$(key_name "$key").pcap"); done
# tshark reads them all at once, joined end to end, and its lines are
# dealt back to each.
mergecap -a -w samples.pcap "${samples[@]}"
tshark_fields samples.pcap 10000 samples.tshark
helper split samples.tshark "${samples[@]}"
for i in "${!sample_keys[@]}"; do
    key=${sample_keys[i]} file=${samples[i]}
    decoded_clean sample --decode "$file" --json
    expect_verdict sample "rfc4733:$key"
    agrees_with_tshark sample "$file" "samples.tshark.$((i + 1))"
    decode expect-right --decode "$file" --expect "$key"
    ((STATUS == 0)) || fail "$file --expect '$key': status $STATUS, expected 0"
    wrong=$([[ $key == 5 ]] && echo 6 || echo 5)
    decode expect-wrong --decode "$file" --expect "$wrong"
    ((STATUS == 3)) || fail "$file --expect '$wrong': status $STATUS, expected 3"
done
decoded_clean speech --decode "$SAMPLES/g711a.pcap" --json
expect_verdict speech none
decode speech-expect --decode "$SAMPLES/g711a.pcap" --expect 1
((STATUS == 3)) || fail "g711a.pcap --expect 1: status $STATUS, expected 3"
note "  12 keys, each by rfc4733 once, $AGREED events as tshark dissects them; g711a.pcap no digit"
AGREED=0

note "the program's captures: the methods, tshark's events, multimon-ng's tones"
# capture NAME OPTIONS...: writes NAME.pcap, decodes it to NAME.out and
# has tshark read it into NAME.tshark.
capture() {
    local name=$1
    shift
    write_capture "$name.pcap" "$@"
    decoded_clean "$name" --decode "$name.pcap" --json
    tshark_fields "$name.pcap" 16386 "$name.tshark"
}

# Each digit of KEYS with FLAGS after it.
flagged() {
    local keys=$1 flags=$2 out='' i
    for ((i = 0; i < ${#keys}; i++)); do out+=${keys:i:1}$flags; done
    echo "$out"
}

capture tones --digits '159*#' --on 80 --off 120
expect_verdict tones "inband:159*#"
agrees_with_tshark tones tones.pcap tones.tshark
capture both --digits '1*#' --events
expect_verdict both "inband:$(flagged '1*#' '[doubled]') rfc4733:$(flagged '1*#' '[doubled]')"
agrees_with_tshark both both.pcap both.tshark '1*# 100 100'
decode both-expect --decode both.pcap --expect '1*#'
((STATUS == 0)) || fail "both.pcap --expect '1*#': status $STATUS, expected 0 (a key by two methods counts once)"
capture events-alaw --digits ABCD --events only --encoding alaw
expect_verdict events-alaw "rfc4733:ABCD"
agrees_with_tshark events-alaw events-alaw.pcap events-alaw.tshark 'ABCD 100 100'
# 730 ms on: fourteen updates and three end packets.
capture long-alaw --digits '0#D' --events --encoding alaw --on 730 --off 120 --level -12
expect_verdict long-alaw "inband:$(flagged '0#D' '[doubled]') rfc4733:$(flagged '0#D' '[doubled]')"
agrees_with_tshark long-alaw long-alaw.pcap long-alaw.tshark '0#D 730 120'
note "  tones in band only, events beside tones doubled, events only; $AGREED events as tshark shows them"

# multimon-ng hears the in-band audio of capture NAME (µ-law, or A-law
# with al), the payloads tshark extracted, as the digits KEYS.
independent_ear() {
    local name=$1 keys=$2 law=${3:-ul}
    helper payloads "$name.tshark" "$name.g711"
    sox -t "$law" -r 8000 -c 1 "$name.g711" -t raw -r 22050 -e signed -b 16 -c 1 "$name.raw"
    local heard
    heard=$(multimon-ng -q -a DTMF -t raw "$name.raw" 2>/dev/null | sed -n 's/^DTMF: //p' | tr -d '\n')
    [[ $heard == "$keys" ]] || fail "$name.pcap: multimon-ng hears '$heard' in the payloads, expected '$keys'"
}
independent_ear tones '159*#'
independent_ear both '1*#'
independent_ear long-alaw '0#D' al
note "  multimon-ng hears the same digits in the payloads"

note "standard input and pcapng"
decoded_clean by-name --decode both.pcap
decoded_clean redirected --decode - <both.pcap
cmp -s by-name.out redirected.out || fail "--decode - < both.pcap printed other lines than --decode both.pcap"
# shellcheck disable=SC2002 # a pipe, which cannot seek, on purpose
cat both.pcap | decoded_clean piped --decode -
cmp -s by-name.out piped.out || fail "cat both.pcap | --decode - printed other lines than --decode both.pcap"
# A pipe by name, as a shell's <(...) gives: opened once, and read on from
# the bytes looked at to tell a capture.
decoded_clean substituted --decode <(cat both.pcap)
cmp -s by-name.out substituted.out || fail "--decode <(cat both.pcap) printed other lines than --decode both.pcap"
editcap -F pcapng both.pcap both.pcapng
decoded_clean pcapng --decode both.pcapng --json
expect_verdict pcapng "inband:$(flagged '1*#' '[doubled]') rfc4733:$(flagged '1*#' '[doubled]')"
# shellcheck disable=SC2002
cat both.pcapng | decoded_clean pcapng-piped --decode - --json
cmp -s pcapng.out pcapng-piped.out || fail "cat both.pcapng | --decode - printed other lines than by name"
editcap -F pcapng "$SAMPLES/dtmf_2833_star.pcap" star.pcapng
decoded_clean star --decode star.pcapng --json
expect_verdict star 'rfc4733:*'

note "hostile captures"
# hostile NAME WANT OPTIONS...: decode ends by itself with status 0, 1 or
# 2, exactly one line on standard error unless 0 (then none), and the
# verdict WANT.
hostile() {
    local name=$1 want=$2
    shift 2
    decode "$name" "$@"
    ((STATUS <= 2)) || fail "$name: signal-dtmf $*: status $STATUS, expected 0, 1 or 2"
    if ((STATUS == 0)); then
        [[ ! -s $name.err ]] || fail "$name: status 0 but wrote to standard error: $(head -c 300 "$name.err")"
    else
        local lines
        lines=$(wc -l <"$name.err")
        [[ $lines == 1 && $(cat "$name.err") == 'signal-dtmf: '* ]] ||
            fail "$name: status $STATUS with $lines lines on standard error, expected one 'signal-dtmf: ' line: $(head -c 300 "$name.err")"
    fi
    expect_verdict "$name" "$want"
    printf '  %d  %-28s %s\n' "$STATUS" "$name" "$(cat "$name.err")"
}
good=$SAMPLES/dtmf_2833_5.pcap
for kind in huge-ip-length rtp-version-1 rtp-version-3 absurd-csrc-counts sip-invite-without-sdp \
    sip-content-length-beyond thousand-streams garbage-udp; do
    helper hostile "$kind" "$good" "$kind.pcap"
    hostile "$kind" rfc4733:5 --decode "$kind.pcap" --json
done
streams=$(helper streams thousand-streams.out)
((streams == 1001)) || fail "thousand-streams: the summaries name $streams streams, expected 1000 and sip-tester's"
for kind in magic version pcapng; do
    helper not-a-capture "$kind" "not-a-capture-$kind.pcap"
    hostile "words-after-$kind" none --decode "not-a-capture-$kind.pcap" --json
done
editcap -s 30 both.pcap snapped.pcap
hostile snap-30-bytes none --decode snapped.pcap --json

# Cut in the middle of the record after the last end packet of the second
# of three presses: the first two are whole.
write_capture apart.pcap --digits '159' --events only --on 100 --off 400
tshark_fields apart.pcap 16386 apart.tshark
second_end=$(awk -F'\t' '$7 == "1" || $7 == "True" { if (!($6 in seen)) keys++; seen[$6] = 1; if (keys == 2) last = NR } END { print last }' apart.tshark)
[[ -n $second_end ]] || fail "tshark shows no end packet of a second event in apart.pcap"
helper cut apart.pcap $((second_end + 1)) cut.pcap
hostile cut-mid-record rfc4733:15 --decode cut.pcap --json
# shellcheck disable=SC2002
cat cut.pcap | hostile cut-mid-record-piped rfc4733:15 --decode - --json
hostile cut-mid-record-substituted rfc4733:15 --decode <(cat cut.pcap) --json
# Refused once the head is read, the rest of a large capture still coming
# through the program's own pipe: one line, status 2.
hostile refused-substituted none --decode <(cat thousand-streams.pcap) --channel 1 --json

note "a press longer than the duration field holds"
# 9 s is 72,000 samples, past the field's 65,535: the events must still
# say 9 s, in segments tshark shows and the test joins.
capture very-long --digits 7 --events only --on 9000
agrees_with_tshark very-long very-long.pcap very-long.tshark '7 9000 0'
expect_verdict very-long rfc4733:7

note "all captures agree"
