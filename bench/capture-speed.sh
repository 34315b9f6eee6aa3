#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# The program decoding packet captures: how fast, and in how much memory.
#
# Speed: an hour of one call's G.711 RTP (the ten keys 1,000 times, 100 ms
# on and 260 ms off, PCMU in 20 ms packets, written by the program itself),
# decoded with `signal-dtmf --decode` in one hyperfine run beside
# `signal-dtmf --version`, the start-up alone.  Goal: at least 500 times
# faster than the call lasted, whole command, median.
#
# Memory: the peak resident set (/usr/bin/time -v) of decoding captures of
# many SIP calls, several dozen open at once (built here: each call INVITE,
# 200 and ACK, a few seconds of RTP both ways, the caller's with digits as
# tones and as telephone events, then BYE and 200), one of a tenth of those
# calls as many at once, the many calls one after the other (as large a
# file, one call open at a time), and the hour of one call.  What the
# program holds should follow the calls open at once, not the file's size.
#
# Prints the load average before and after, the figures and whether the
# decoding found every digit sent; never fails on a time.
#
#   bench/capture-speed.sh [--quick] <build-dir>
#
# --quick   six minutes instead of the hour, a few runs, to see that it
#           still works
set -euo pipefail
# --quick may come after the build dir too.
if [[ $# -eq 2 && $2 == --quick ]]; then set -- --quick "$1"; fi
# shellcheck source=bench/setup.sh
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
bench_setup "$@"
bench_need hyperfine capinfos /usr/bin/time
runs=10 warmup=2 repeat=1000 calls=300 rss_runs=3
if ((QUICK)); then runs=3 warmup=1 repeat=100 rss_runs=1; fi

# The call of the speed test: ten keys every 360 ms, 3,600 s at 1,000.
hour=$dir/hour.pcap
"$PROGRAM" --digits 0123456789 --on 100 --off 260 --repeat "$repeat" --output "$hour"
# One caller's stream of the many calls: five keys as tones and events.
seed=$dir/seed.pcap
"$PROGRAM" --digits 14703 --on 200 --off 500 --events --output "$seed"

# The captures of many calls: a call starts every 100 ms, each lasting its
# stream's length and some 300 ms of SIP; and the same calls one after the
# other.
/usr/bin/python3 - "$seed" "$dir" "$calls" <<'PY'
import pathlib, struct, sys

seed_path, folder, many = sys.argv[1], pathlib.Path(sys.argv[2]), int(sys.argv[3])

def read_capture(path):
    """(microseconds from the first packet, UDP payload) of a pcap file of
    Ethernet frames carrying IPv4, as the program writes them."""
    data = open(path, "rb").read()
    magic, = struct.unpack_from("<I", data, 0)
    link, = struct.unpack_from("<I", data, 20)
    assert magic == 0xA1B2C3D4 and link == 1, "not a little-endian pcap of Ethernet frames"
    packets, at = [], 24
    while at < len(data):
        seconds, micros, length, _ = struct.unpack_from("<IIII", data, at)
        frame = data[at + 16:at + 16 + length]
        at += 16 + length
        header = (frame[14] & 0x0F) * 4
        packets.append((seconds * 1_000_000 + micros, frame[14 + header + 8:]))
    first = packets[0][0]
    return [(t - first, payload) for t, payload in packets]

def checksum(header):
    total = sum(struct.unpack(f"!{len(header) // 2}H", header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF

def frame(source, source_port, destination, destination_port, payload):
    udp = struct.pack("!HHHH", source_port, destination_port, 8 + len(payload), 0) + payload
    ip = bytearray(struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                               bytes(source), bytes(destination)))
    ip[10:12] = struct.pack("!H", checksum(bytes(ip)))
    return b"\x02\x00\x00\x00\x00\x02" + b"\x02\x00\x00\x00\x00\x01" + b"\x08\x00" + bytes(ip) + udp

def sip(lines, body=""):
    head = "\r\n".join(lines + [f"Content-Length: {len(body)}"])
    return (head + "\r\n\r\n" + body).encode()

def sdp(address, port):
    return (f"v=0\r\no=- 1 1 IN IP4 {address}\r\ns=-\r\nc=IN IP4 {address}\r\nt=0 0\r\n"
            f"m=audio {port} RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
            f"a=rtpmap:101 telephone-event/8000\r\n")

seed = read_capture(seed_path)
stream_us = seed[-1][0] + 20_000
callee, callee_text = [10, 2, 0, 1], "10.2.0.1"

def call_packets(n, start):
    """The datagrams of call n, which starts at `start` (microseconds)."""
    caller = [10, 1, (n + 1) >> 8, (n + 1) & 0xFF]
    caller_text = ".".join(map(str, caller))
    caller_media, callee_media = 4000, 20000 + 2 * n
    call_id = f"bench-{n}@{caller_text}"
    dialog = [f"From: <sip:caller@{caller_text}>;tag=c{n}", f"To: <sip:ivr@{callee_text}>;tag=i{n}",
              f"Call-ID: {call_id}"]
    request = lambda method, cseq: [f"{method} sip:ivr@{callee_text} SIP/2.0",
                                    f"Via: SIP/2.0/UDP {caller_text}:5060;branch=z9hG4bK{n}{method}"] + \
        dialog + [f"CSeq: {cseq} {method}"]
    reply = lambda method, cseq: ["SIP/2.0 200 OK", f"Via: SIP/2.0/UDP {caller_text}:5060;branch=z9hG4bK{n}{method}"] + \
        dialog + [f"CSeq: {cseq} {method}"]
    forward = lambda t, payload: (t, frame(caller, 5060, callee, 5060, payload))
    back = lambda t, payload: (t, frame(callee, 5060, caller, 5060, payload))
    invite = request("INVITE", 1)
    invite[2] = f"From: <sip:caller@{caller_text}>;tag=c{n}"
    invite[3] = f"To: <sip:ivr@{callee_text}>"
    out = [forward(start, sip(invite + ["Content-Type: application/sdp"], sdp(caller_text, caller_media))),
           back(start + 15_000, sip(reply("INVITE", 1) + ["Content-Type: application/sdp"],
                                    sdp(callee_text, callee_media))),
           forward(start + 30_000, sip(request("ACK", 1)))]
    media = start + 50_000
    ssrc = struct.pack("!I", 0x10000000 + n)
    for t, payload in seed:
        out.append((media + t, frame(caller, caller_media, callee, callee_media,
                                     payload[:8] + ssrc + payload[12:])))
    # The callee's side: silence, 20 ms a packet.
    for k in range(stream_us // 20_000):
        header = struct.pack("!BBHII", 0x80, 0x80 if k == 0 else 0, k, 160 * k, 0x20000000 + n)
        out.append((media + 20_000 * k + 500, frame(callee, callee_media, caller, caller_media,
                                                    header + b"\xff" * 160)))
    bye = media + stream_us + 200_000
    out += [forward(bye, sip(request("BYE", 2))), back(bye + 15_000, sip(reply("BYE", 2)))]
    return out, (start, bye + 15_000)

def write(path, count, spacing):
    packets, spans = [], []
    base = 1_700_000_000 * 1_000_000
    for n in range(count):
        datagrams, span = call_packets(n, base + n * spacing)
        packets += datagrams
        spans.append(span)
    packets.sort(key=lambda p: p[0])
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for t, data in packets:
            out.write(struct.pack("<IIII", t // 1_000_000, t % 1_000_000, len(data), len(data)) + data)
    # The most calls open at once: starts and ends in time order.
    moments = sorted([(a, 1) for a, _ in spans] + [(b, -1) for _, b in spans])
    open_now = most = 0
    for _, step in moments:
        open_now += step
        most = max(most, open_now)
    (folder / (pathlib.Path(path).stem + ".calls")).write_text(f"{count} {most}\n")

write(folder / "many.pcap", many, 100_000)
write(folder / "tenth.pcap", many // 10, 100_000)
# The same calls one after the other: as large a file, one call at a time.
write(folder / "apart.pcap", many, stream_us + 400_000)
(folder / "seed.calls").write_text("1 1\n")
(folder / "hour.calls").write_text("1 1\n")
PY

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --style basic --warmup "$warmup" --runs "$runs" --export-json "$dir/times.json" \
    -n "signal-dtmf --version" "$PROGRAM --version" \
    -n "signal-dtmf --decode" "$PROGRAM --decode $hour"

# Peak memory: the largest resident set of each run, and what the
# decoding printed (the same every run).
for capture in seed tenth many apart hour; do
    for ((run = 0; run < rss_runs; run++)); do
        /usr/bin/time -v "$PROGRAM" --decode "$dir/$capture.pcap" --json \
            >"$dir/$capture.json" 2>"$dir/$capture.time"
        sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$dir/$capture.time" >>"$dir/$capture.rss"
    done
    capinfos -M -T -r -c -s -u "$dir/$capture.pcap" | cut -f2- >"$dir/$capture.info"
done
for ((run = 0; run < rss_runs; run++)); do
    /usr/bin/time -v "$PROGRAM" --version >/dev/null 2>"$dir/version.time"
    sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$dir/version.time" >>"$dir/version.rss"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$dir" "$repeat" <<'PY'
import json, pathlib, statistics, sys

folder, repeat = pathlib.Path(sys.argv[1]), int(sys.argv[2])

def info(name):
    packets, size, seconds = (folder / f"{name}.info").read_text().split("\t")
    return int(packets), int(size), float(seconds)

_, _, hour = info("hour")
rows = {r["command"]: sorted(r["times"]) for r in json.load(open(folder / "times.json"))["results"]}
startup = statistics.median(rows["signal-dtmf --version"])
decode = rows["signal-dtmf --decode"]
median, worst = statistics.median(decode), decode[-1]
print()
print(f"one call: {hour:.1f} s of PCMU, {info('hour')[0]:,} packets, {info('hour')[1] / 1e6:.1f} MB")
print(f"{'':22} {'median':>9} {'worst':>9} {'x real time':>12} {'worst':>8} {'net of start-up':>16}")
print(f"{'signal-dtmf --version':22} {startup * 1000:7.1f}ms {rows['signal-dtmf --version'][-1] * 1000:7.1f}ms")
print(f"{'signal-dtmf --decode':22} {median * 1000:7.1f}ms {worst * 1000:7.1f}ms {hour / median:11.0f}x "
      f"{hour / worst:7.0f}x {hour / (median - startup):15.0f}x")

def lines(name):
    return [json.loads(line) for line in open(folder / f"{name}.json") if line.strip()]

digits = [d["digit"] for d in lines("hour") if "method" in d]
sent = list("0123456789" * repeat)
print(f"digits sent: {len(sent):,}, found {len(digits):,}, "
      f"{'every one, in order' if digits == sent else 'not the digits sent'}")
verdict = "met" if hour / median >= 500 else "missed"
print(f"goal: decoded at least 500 times faster than the call lasted, whole command, median: {verdict}")

def rss(name):
    return statistics.median(int(v) for v in (folder / f"{name}.rss").read_text().split()) / 1024

print()
print(f"{'capture':22} {'calls':>6} {'at once':>8} {'packets':>9} {'size':>9} {'lasts':>9} {'peak RSS':>10} {'over start-up':>14}")
base = rss("version")
print(f"{'none (--version)':22} {'':>6} {'':>8} {'':>9} {'':>9} {'':>9} {base:7.1f}MiB")
names = {"seed": "one call's stream", "tenth": "a tenth of the calls", "many": "many calls",
         "apart": "many calls, one by one", "hour": "the hour, one call"}
for name, label in names.items():
    calls, most = map(int, (folder / f"{name}.calls").read_text().split())
    packets, size, seconds = info(name)
    print(f"{label:22} {calls:6} {most:8} {packets:9,} {size / 1e6:7.2f}MB {seconds:8.1f}s "
          f"{rss(name):7.1f}MiB {rss(name) - base:11.1f}MiB")

# Every call of the built captures: ended by its BYE, with the caller's
# five keys by both methods and nothing from the callee's silence.
for name in ("tenth", "many", "apart"):
    calls, _ = map(int, (folder / f"{name}.calls").read_text().split())
    reports = lines(name)
    ended = [r for r in reports if "ending" in r]
    good = 0
    for call in ended:
        mine = [d for d in reports if "method" in d and d["call"] == call["call"]]
        by = lambda method: "".join(d["digit"] for d in mine if d["method"] == method)
        good += call["ending"] == "bye" and by("inband") == by("rfc4733") == "14703" and len(mine) == 10
    print(f"{names[name]}: {len(ended)} calls reported of {calls}, {good} ended by BYE with the five keys by both methods")
PY
