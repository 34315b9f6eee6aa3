#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
# Writes the seeds of the receiver's fuzz targets, byte for byte as they are
# kept in corpus/: for receiver_samples, inputs in the layout its check
# reads (receiver_samples_check.cpp says how), and for sound_file_read,
# tiny sound files of the formats and flaws a reader meets, each built
# here from its header's fields, with no sound library.  Every seed stays
# under 4 KB.
#
#   fuzz/make_seeds.py [<corpus-dir>]      (default: fuzz/corpus)
import math
import os
import random
import struct
import sys

CORPUS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
KEYS = "123A456B789C*0#D"
ROWS, COLUMNS = (697, 770, 852, 941), (1209, 1336, 1477, 1633)


def write(folder, name, data):
    assert len(data) < 4096, name
    path = os.path.join(CORPUS, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as out:
        out.write(data)


# --- receiver_samples ---------------------------------------------------------
RATES = [8000, 8001, 11025, 12000, 15999, 16000, 16001, 22050, 24000, 24001,
         32000, 44100, 47999, 48000, 64000, 88200, 96000, 176400, 191999, 192000]


def piece(frames):
    """The byte of a piece of `frames` frames: 6 bits times 16 to a power."""
    for power in range(4):
        unit = 1 << (4 * power)
        if frames % unit == 0 and frames // unit < 64:
            return power << 6 | frames // unit
    raise ValueError(f"no byte gives a piece of {frames} frames")


def header(source, rate, pieces, every=0, rounded=False, wide=False, odd=0):
    if rate in RATES:
        form, rate1, rate2 = 0, RATES.index(rate), 0
    else:
        place = round((rate - 8000) * 65535 / 184000)
        form, rate1, rate2 = 2, place >> 8, place & 255
    mode = source | (4 if rounded else 0) | (8 if wide else 0) | odd << 4 | form << 6
    return bytes([mode, rate1, rate2] + [piece(p) for p in pieces] + [every])


def tone(key, on_ms, off_ms, level=-10, twist=0, low_pct=0, high_pct=0, only=None):
    k = KEYS.index(key) | {None: 0, "low": 0x10, "high": 0x20}[only]
    return bytes([k, on_ms // 2, off_ms // 2, round((3 - level) * 4), round(twist * 8) & 255,
                  (round(low_pct / 0.5) + 8) << 4 | (round(high_pct / 0.5) + 8)])


def receiver_samples():
    folder = "receiver_samples"
    write(folder, "empty", b"")
    write(folder, "keypad-8000", header(2, 8000, [160, 1, 0, 4096]) +
          b"".join(tone(k, 60, 60) for k in KEYS))
    write(folder, "noisy-44100-rounded", header(3, 44100, [448, 1024, 7, 0], every=60, rounded=True) +
          b"".join(tone(k, 50, 50, level=-20, twist=t, low_pct=o, high_pct=-o)
                   for k, t, o in zip("159D*#", [-8, 4, 0, 3, -6, 0], [0, 1.5, -2, 2, 0, 0.5])))
    write(folder, "odd-rate-nan", header(2, 11025, [63, 48, 1, 2], every=40, odd=1) +
          tone("7", 100, 40) + tone("8", 80, 20))
    write(folder, "infinities", header(2, 24001, [17, 3, 1008, 5], every=90, odd=2) +
          tone("0", 90, 60) + tone("#", 60, 10))
    write(folder, "huge-values-192000", header(2, 192000, [4096, 1, 1008, 16128], every=200, odd=3) +
          tone("A", 44, 30) + tone("B", 40, 0))
    write(folder, "digit-to-the-end", header(2, 16001, [1, 2, 3, 5]) + tone("6", 30, 30) + tone("3", 100, 0))
    write(folder, "breaks-48000", header(2, 48000, [480, 512, 48, 1]) +
          tone("2", 40, 4) + tone("2", 40, 60) + tone("2", 40, 30) + tone("2", 40, 0))
    write(folder, "single-tones-and-edges", header(2, 8000, [80, 80, 80, 80], wide=True) +
          tone("4", 60, 40, only="low") + tone("4", 60, 40, only="high") + tone("C", 18, 40) +
          tone("C", 30, 40, level=-45) + tone("D", 60, 40, low_pct=-4, high_pct=3.5) + tone("3", 60, 40, level=3))
    floats = [0.0, math.nan, math.inf, -math.inf, 3.4e38, -3.4e38, 1e-45, 1.0, -1.0] + [
        0.3 * math.sin(2 * math.pi * 770 * n / 8000) + 0.3 * math.sin(2 * math.pi * 1477 * n / 8000)
        for n in range(400)]
    write(folder, "floats-8000", header(0, 8000, [96, 0, 33, 1]) + struct.pack(f"<{len(floats)}f", *floats))
    noise = random.Random(1)
    ints = [round(8000 * (math.sin(2 * math.pi * 852 * n / 22050) + math.sin(2 * math.pi * 1209 * n / 22050)))
            + noise.randint(-300, 300) for n in range(1500)]
    write(folder, "int16-22050", header(1, 22050, [1008, 3, 2, 1]) + struct.pack(f"<{len(ints)}h", *ints))


# --- sound_file_read ----------------------------------------------------------
def dtmf(key, rate, ms, level=0.4, then_ms=0):
    """A key's two tones, each of peak `level`, then silence."""
    low, high = ROWS[KEYS.index(key) // 4], COLUMNS[KEYS.index(key) % 4]
    n = rate * ms // 1000
    return [level * (math.sin(2 * math.pi * low * i / rate) + math.sin(2 * math.pi * high * i / rate))
            for i in range(n)] + [0.0] * (rate * then_ms // 1000)


def pcm16(samples):
    return struct.pack(f"<{len(samples)}h", *(max(-32768, min(32767, round(s * 32768))) for s in samples))


def alaw(sample):
    """One sample to G.711 A-law (the reference coder's steps)."""
    value = max(-32768, min(32767, round(sample * 32768))) >> 3
    mask = 0xD5 if value >= 0 else 0x55
    value = value if value >= 0 else -value - 1
    segment = next((i for i, end in enumerate((0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF))
                    if value <= end), 8)
    if segment == 8:
        return 0x7F ^ mask
    return (segment << 4 | (value >> (1 if segment < 2 else segment)) & 0x0F) ^ mask


def ulaw(sample):
    """One sample to G.711 µ-law (the reference coder's steps)."""
    value = max(-32768, min(32767, round(sample * 32768))) >> 2
    mask = 0x7F if value < 0 else 0xFF
    value = min(abs(value), 8159) + (0x84 >> 2)
    segment = next((i for i, end in enumerate((0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF))
                    if value <= end), 8)
    if segment == 8:
        return 0x7F ^ mask
    return (segment << 4 | (value >> (segment + 1)) & 0x0F) ^ mask


def wav(rate, channels, data, tag=1, bits=16, extra=b"", declared=None):
    """A RIFF WAVE file: fmt chunk of format `tag`, then the data chunk
    (its size `declared` if given, whatever follows)."""
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits) + extra
    size = len(data) if declared is None else declared
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", size) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def au(rate, channels, encoding, data):
    """A Sun/NeXT .au file, big-endian, with a header of 24 bytes."""
    return struct.pack(">4sIIIII", b".snd", 24, len(data), encoding, rate, channels) + data


def sound_file_read():
    folder = "sound_file_read"
    write(folder, "empty", b"")
    five = dtmf("5", 8000, 40, then_ms=5)
    write(folder, "wav-pcm16-8000", wav(8000, 1, pcm16(five)))
    write(folder, "wav-alaw-8000", wav(8000, 1, bytes(alaw(s) for s in dtmf("9", 8000, 45)), tag=6, bits=8,
                                         extra=struct.pack("<H", 0)))
    write(folder, "au-ulaw-8000", au(8000, 1, 1, bytes(ulaw(s) for s in dtmf("#", 8000, 45))))
    write(folder, "au-pcm16-11025-two-channels",
          au(11025, 2, 3, struct.pack(f">{2 * 330}h", *(round(s * 30000) for pair in
                                                           zip(dtmf("1", 11025, 30), dtmf("D", 11025, 30))
                                                           for s in pair))))
    write(folder, "wav-truncated", wav(8000, 1, pcm16(five)[:300], declared=len(five) * 2))
    write(folder, "wav-no-frames", wav(8000, 1, b""))
    stereo = [s for pair in zip(dtmf("*", 16000, 30), dtmf("*", 16000, 30, level=0.2)) for s in pair]
    write(folder, "wav-pcm16-16000-two-channels", wav(16000, 2, pcm16(stereo)))
    odd = [math.nan, math.inf, -math.inf, 1e30, -1e30, 0.0]
    floats = odd + dtmf("0", 8000, 40) + odd
    write(folder, "wav-float-odd-values", wav(8000, 1, struct.pack(f"<{len(floats)}f", *floats), tag=3, bits=32))
    write(folder, "wav-pcm16-192000", wav(192000, 1, pcm16(dtmf("B", 192000, 5))))
    write(folder, "wav-pcm16-4000", wav(4000, 1, pcm16(dtmf("2", 4000, 50))))
    write(folder, "wav-pcm16-three-channels", wav(8000, 3, pcm16([0.3, -0.3, 0.1] * 400)))


receiver_samples()
sound_file_read()
