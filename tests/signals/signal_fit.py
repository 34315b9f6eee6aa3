#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""Measures the test signals the program writes, sharing none of its code.

As a library:
  read_wav(path)              -> Sound: rate, channels, encoding, frames
                                 (float64, frames x channels), decoded here
                                 from the RIFF chunks: PCM 16-bit, A-law and
                                 mu-law (G.711 decoded by its own rules).
  fit_sines(x, rate, bands)   -> Fit: a least-squares fit of one sinusoid per
                                 band (by default low 600-1060 Hz and high
                                 1060-1800 Hz: the groups with the +-10 %
                                 the offsets allow): frequency, peak, phase
                                 at n = 0, residual, and the standard
                                 deviations that a white error of a given
                                 power leaves on each parameter.
  measure_rows(sound, rows)   -> every digit of a file fitted and checked
                                 against what was asked (used by both
                                 commands below and by check_battery.py).
  dbm0 <-> peak, noise dBm0 <-> RMS, and the DTMF table.

As a command (used by signal_params_test.sh):
  signal_fit.py selftest
      checks the analysis on signals made here: G.711 by its rules, WAV
      written and read back, clean tones to 0.01 % and 0.05 dB from 10 ms
      on, noise power, the fit's deviations against their spread over many
      noisy tones, and that a tone one frame late, 0.1 dB strong or 0.02 %
      high and a click in a pause are each caught.
  signal_fit.py check FILE [the program's signal options]
      checks that FILE holds what the program was asked for: format, each
      digit's two tones (frequency within 0.01 %, level within 0.05 dB, or
      what the companding or the noise allow), each tone's first frame and
      length, silence or noise or dial tone between them, the file's
      length; prints one line per quantity, asked against measured; exits 1
      on a miss.
  signal_fit.py fit FILE FIRST FRAMES
      prints the fit of the two DTMF tones over FRAMES frames from FIRST.
"""

import argparse
import math
import os
import struct
import sys
import tempfile

import numpy as np

FULL_SCALE = 32767.0
# A sine whose peak is full scale is +3.14 dBm0 (the G.711 scale).
DBM0_OF_FULL_SCALE = 3.14

LOW_BAND = (600.0, 1060.0)
HIGH_BAND = (1060.0, 1800.0)
DIAL_BANDS = ((300.0, 395.0), (395.0, 500.0))
DIAL_HZ = (350.0, 440.0)

LOW_HZ = (697.0, 770.0, 852.0, 941.0)
HIGH_HZ = (1209.0, 1336.0, 1477.0, 1633.0)
KEYS = ("123A", "456B", "789C", "*0#D")
# digit -> (nominal low Hz, nominal high Hz)
DTMF = {KEYS[r][c]: (LOW_HZ[r], HIGH_HZ[c]) for r in range(4) for c in range(4)}

FORMAT_PCM = 1
FORMAT_ALAW = 6
FORMAT_ULAW = 7
FORMAT_EXTENSIBLE = 0xFFFE
ENCODING_OF_TAG = {FORMAT_PCM: "pcm16", FORMAT_ALAW: "alaw", FORMAT_ULAW: "ulaw"}


def peak_of_dbm0(level):
    return FULL_SCALE * 10.0 ** ((level - DBM0_OF_FULL_SCALE) / 20.0)


def dbm0_of_peak(peak):
    return DBM0_OF_FULL_SCALE + 20.0 * math.log10(peak / FULL_SCALE) if peak > 0 else -math.inf


def rms_of_noise_dbm0(level):
    """RMS of a noise of that power: that of a sine of the same level."""
    return peak_of_dbm0(level) / math.sqrt(2.0)


def noise_dbm0_of_power(power):
    """dBm0 of a noise of mean square POWER (in squared sample units)."""
    return dbm0_of_peak(math.sqrt(2.0 * power)) if power > 0 else -math.inf


def round_half_even(x):
    """Nearest integer of a non-negative rational-valued float, ties to even.
    Python's round() does exactly this."""
    return int(round(x))


# --- G.711 ---------------------------------------------------------------
# The eight-bit code word is sign, three bits of segment, four of step.
# Values here are on the 16-bit scale: the 13-bit A-law and 14-bit mu-law
# magnitudes times 8 and 4, as 16-bit files carry them.

def _alaw_levels():
    """Decoded value and decision step of each A-law code.  The even bits
    are inverted on the line (xor 0x55); sign bit 1 is positive.  In
    segment 0 the magnitude is 2*step + 1 (13-bit units), in segment s >= 1
    it is (2*step + 33) * 2^(s-1): the middle of a decision interval 2 wide
    in segments 0 and 1, 2^s in segment s."""
    code = np.arange(256) ^ 0x55
    step = code & 0x0F
    seg = (code >> 4) & 0x07
    mag13 = np.where(seg == 0, 2 * step + 1, (2 * step + 33) << np.maximum(seg - 1, 0))
    width13 = 2 << np.maximum(seg - 1, 0)
    return (np.where(code & 0x80, mag13 * 8, -mag13 * 8).astype(np.float64),
            (width13 * 8).astype(np.float64))


def _ulaw_levels():
    """Decoded value and decision step of each mu-law code.  All bits are
    inverted on the line; after inversion, sign bit 1 is negative.  The
    magnitude is (2*step + 33) * 2^seg - 33 (14-bit units): the middle of a
    decision interval 2^(seg+1) wide (for 0, the interval 0..1)."""
    code = (~np.arange(256)) & 0xFF
    step = code & 0x0F
    seg = (code >> 4) & 0x07
    mag14 = ((2 * step + 33) << seg) - 33
    width14 = 2 << seg
    return (np.where(code & 0x80, -mag14 * 4, mag14 * 4).astype(np.float64),
            (width14 * 4).astype(np.float64))


ALAW_LEVELS, ALAW_WIDTHS = _alaw_levels()
ULAW_LEVELS, ULAW_WIDTHS = _ulaw_levels()
LEVELS = {"alaw": ALAW_LEVELS, "ulaw": ULAW_LEVELS}
WIDTHS = {"alaw": ALAW_WIDTHS, "ulaw": ULAW_WIDTHS}


def _decision_table(encoding):
    """Positive reconstruction levels, ascending, the codes that carry them
    and their negatives, and the lower edge of each one's decision
    interval: the level less half its interval (0 for the first)."""
    levels = LEVELS[encoding]
    positive = np.flatnonzero(levels >= 0)
    # mu-law has two codes for 0; keep one of each magnitude
    mags, first = np.unique(levels[positive], return_index=True)
    codes = positive[first]
    negatives = np.array([np.flatnonzero(levels == (-m if m else 0))[-1] for m in mags])
    widths = WIDTHS[encoding][codes]
    edges = np.maximum(mags - widths / 2.0, 0.0)
    return mags, codes, negatives, edges, widths


def g711_encode(x, encoding):
    """Encodes 16-bit values by the G.711 decision intervals (used by the
    self-test to make companded signals; the program's files are encoded by
    libsndfile)."""
    mags, codes, negatives, edges, _ = _decision_table(encoding)
    x = np.asarray(x, dtype=np.float64)
    idx = np.searchsorted(edges, np.abs(x), side="right") - 1
    return np.where(x < 0, negatives[idx], codes[idx]).astype(np.uint8)


def g711_step(values, encoding):
    """Width of the decision interval that holds each value (16-bit scale)."""
    mags, _, _, edges, widths = _decision_table(encoding)
    idx = np.clip(np.searchsorted(edges, np.abs(np.asarray(values, dtype=np.float64)),
                                  side="right") - 1, 0, len(mags) - 1)
    return widths[idx]


# --- WAV reading ---------------------------------------------------------

class Sound:
    def __init__(self, rate, channels, encoding, frames, tag):
        self.rate = rate
        self.channels = channels
        self.encoding = encoding
        self.frames = frames      # float64, shape (count, channels)
        self.tag = tag

    def mono(self):
        """The first channel; fails unless every channel holds the same."""
        for c in range(1, self.channels):
            if not np.array_equal(self.frames[:, 0], self.frames[:, c]):
                bad = np.flatnonzero(self.frames[:, 0] != self.frames[:, c])
                raise ValueError(f"channel {c} differs from channel 0 at frame {bad[0]} "
                                 f"({len(bad)} frames)")
        return self.frames[:, 0]


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a RIFF WAVE file")
    pos = 12
    fmt = None
    payload = None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = body
        elif cid == b"data":
            payload = body
            if len(body) < size:
                raise ValueError(f"{path}: data chunk says {size} bytes, file holds {len(body)}")
        pos += 8 + size + (size & 1)   # chunks are padded to even sizes
    if fmt is None or payload is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    tag, channels, rate, byte_rate, align, bits = struct.unpack_from("<HHIIHH", fmt, 0)
    if tag == FORMAT_EXTENSIBLE and len(fmt) >= 26:
        tag = struct.unpack_from("<H", fmt, 24)[0]   # first two bytes of the sub-format
    if tag not in ENCODING_OF_TAG:
        raise ValueError(f"{path}: format tag {tag} not read here")
    encoding = ENCODING_OF_TAG[tag]
    width = 2 if encoding == "pcm16" else 1
    if bits != 8 * width or align != width * channels or byte_rate != rate * align:
        raise ValueError(f"{path}: inconsistent fmt: {bits} bits, align {align}, "
                         f"{byte_rate} bytes/s for {channels} x {rate} Hz")
    count = len(payload) // align
    raw = payload[:count * align]
    if encoding == "pcm16":
        samples = np.frombuffer(raw, dtype="<i2").astype(np.float64)
    else:
        samples = LEVELS[encoding][np.frombuffer(raw, dtype=np.uint8)]
    return Sound(rate, channels, encoding, samples.reshape(count, channels), tag)


def write_wav(path, samples, rate, channels=1, encoding="pcm16"):
    """Writes a minimal WAV file (for the self-test only)."""
    x = np.asarray(samples)
    if encoding == "pcm16":
        payload = np.asarray(x, dtype="<i2").tobytes()
        tag, width = FORMAT_PCM, 2
    else:
        payload = g711_encode(x, encoding).tobytes()
        tag, width = (FORMAT_ALAW if encoding == "alaw" else FORMAT_ULAW), 1
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * width * channels,
                      width * channels, 8 * width)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(payload)) + payload + (b"\0" if len(payload) & 1 else b"")
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


# --- the fit -------------------------------------------------------------

class Fit:
    """Sinusoids A_k sin(w_k n + p_k), n the sample index from the span's
    first frame (or the indices given); w in radians per sample."""

    def __init__(self, rate, n, x, amps, omegas, phases):
        self.rate = rate
        self.n = n
        self.x = x
        self.amps = amps
        self.omegas = omegas
        self.phases = phases
        self.model = self.evaluate(n)
        self.residual = x - self.model

    @property
    def freqs(self):
        return self.omegas * self.rate / (2.0 * math.pi)

    @property
    def dbm0(self):
        return np.array([dbm0_of_peak(a) for a in self.amps])

    def evaluate(self, n):
        n = np.asarray(n, dtype=np.float64)
        return (self.amps[:, None] * np.sin(self.omegas[:, None] * n[None, :]
                                            + self.phases[:, None])).sum(axis=0)

    def jacobian(self):
        """d model / d (A_k, p_k, w_k), columns grouped by parameter."""
        arg = self.omegas[:, None] * self.n[None, :] + self.phases[:, None]
        s, c = np.sin(arg), np.cos(arg)
        ac = self.amps[:, None] * c
        return np.vstack([s, ac, ac * self.n[None, :]]).T

    def deviations(self, noise_power):
        """Standard deviations of (dBm0, phase at n = 0, relative frequency)
        of each tone that a white error of mean square NOISE_POWER leaves,
        and that of the start (in frames) estimated from the phases:
        sigma^2 (J'J)^-1, the fit's covariance."""
        jac = self.jacobian()
        k = len(self.amps)
        cov = noise_power * np.linalg.inv(jac.T @ jac)
        var = np.diag(cov)
        sd_amp = np.sqrt(var[0:k])
        sd_phase = np.sqrt(var[k:2 * k])
        sd_omega = np.sqrt(var[2 * k:3 * k])
        sd_db = 20.0 / math.log(10.0) * sd_amp / self.amps
        sd_rel = sd_omega / self.omegas
        # start error: the phases say the tone began d frames late, p_k = -w_k d
        w = self.omegas
        g = -w / (w @ w)
        sd_start = math.sqrt(g @ cov[k:2 * k, k:2 * k] @ g)
        return sd_db, sd_phase, sd_rel, sd_start

    def model_sd(self, noise_power):
        """Standard deviation of the fitted model at each sample that a
        white error of mean square NOISE_POWER leaves: diag(J C J')."""
        jac = self.jacobian()
        cov = noise_power * np.linalg.inv(jac.T @ jac)
        return np.sqrt(np.einsum("ij,jk,ik->i", jac, cov, jac))

    def start_offset(self):
        """Frames by which the tones began after n = 0, from their phases
        (the tones are sines from their first frame: phase 0 there)."""
        p = (self.phases + math.pi) % (2.0 * math.pi) - math.pi
        w = self.omegas
        return float(-(w @ p) / (w @ w))


def _peak(x, n, rate, band, nfft):
    """Frequency (radians per sample) of the strongest FFT peak of X in
    BAND: Hann window over the span, zero padding to NFFT, parabolic
    interpolation of the log magnitude."""
    span = int(n[-1] - n[0]) + 1
    seq = np.zeros(span)
    seq[(n - n[0]).astype(np.int64)] = x
    win = np.hanning(span + 2)[1:-1]
    mag = np.abs(np.fft.rfft(seq * win, nfft))
    lo = max(int(math.ceil(band[0] * nfft / rate)), 1)
    hi = min(int(math.floor(band[1] * nfft / rate)), len(mag) - 2)
    if hi < lo:
        raise ValueError(f"band {band[0]:g}-{band[1]:g} Hz is above the Nyquist frequency")
    i = lo + int(np.argmax(mag[lo:hi + 1]))
    a, b, c = np.log(mag[i - 1:i + 2] + 1e-300)
    den = a - 2 * b + c
    shift = 0.5 * (a - c) / den if den < 0 else 0.0
    return 2.0 * math.pi * (i + max(-0.5, min(0.5, shift))) / nfft, mag[i]


def _coarse(x, n, rate, bands):
    """A first estimate of each band's frequency.  The bands are taken
    strongest first, and each one's peak is looked for once the tones
    already found are fitted and taken out, so that the skirt of a strong
    tone near a band's edge is not taken for a weak tone beyond it; then
    each peak is looked for again with all the others taken out."""
    span = int(n[-1] - n[0]) + 1
    nfft = 1 << max(13, int(math.ceil(math.log2(span * 8))))
    strength = [_peak(x, n, rate, band, nfft)[1] for band in bands]
    order = list(np.argsort(strength)[::-1])
    omegas = np.zeros(len(bands))
    found = []
    for _ in range(2):
        for j in order:
            others = [i for i in found if i != j]
            rest = x
            if others:
                amps, phases = _linear_amplitudes(x, n, omegas[others])
                rest = x - (amps[:, None] * np.sin(omegas[others][:, None] * n[None, :]
                                                   + phases[:, None])).sum(axis=0)
            omegas[j] = _peak(rest, n, rate, bands[j], nfft)[0]
            if j not in found:
                found.append(j)
    return omegas


def _linear_amplitudes(x, n, omegas):
    """For fixed frequencies, the least-squares sine and cosine parts."""
    arg = omegas[:, None] * n[None, :]
    basis = np.vstack([np.sin(arg), np.cos(arg)]).T
    coef, *_ = np.linalg.lstsq(basis, x, rcond=None)
    k = len(omegas)
    s, c = coef[:k], coef[k:]
    # s sin + c cos = A sin(w n + p)
    return np.hypot(s, c), np.arctan2(c, s)


def fit_sines(x, rate, bands=(LOW_BAND, HIGH_BAND), n=None, omegas=None, max_iter=40):
    """Least-squares fit of one sinusoid per band to the samples X at
    indices N (default 0..len-1).  The coarse frequencies come from the FFT
    peak in each band (or OMEGAS), the amplitudes and phases from a linear
    fit at those; then Gauss-Newton iterations on all parameters at once,
    the step halved whenever it would not lower the squared error
    (Levenberg-style safeguard)."""
    x = np.asarray(x, dtype=np.float64)
    n = np.arange(len(x), dtype=np.float64) if n is None else np.asarray(n, dtype=np.float64)
    if omegas is None:
        omegas = _coarse(x, n, rate, bands)
    omegas = np.array(omegas, dtype=np.float64)
    k = len(omegas)
    # Work in a centred time m = n - c: its phase and frequency errors
    # are nearly independent, which keeps the normal equations well
    # conditioned.  Parameters (s_k, c_k, w_k) of s sin(w m) + c cos(w m).
    centre = 0.5 * (n[0] + n[-1])
    m = n - centre
    arg = omegas[:, None] * m[None, :]
    basis = np.vstack([np.sin(arg), np.cos(arg)]).T
    coef, *_ = np.linalg.lstsq(basis, x, rcond=None)
    s, c = coef[:k].copy(), coef[k:].copy()
    scale = max(abs(m[0]), abs(m[-1]), 1.0)

    def residual(s, c, w):
        a = w[:, None] * m[None, :]
        return x - (s[:, None] * np.sin(a) + c[:, None] * np.cos(a)).sum(axis=0)

    r = residual(s, c, omegas)
    cost = r @ r
    for _ in range(max_iter):
        a = omegas[:, None] * m[None, :]
        sn, cs = np.sin(a), np.cos(a)
        dw = (s[:, None] * cs - c[:, None] * sn) * m[None, :] / scale
        jac = np.vstack([sn, cs, dw]).T
        step, *_ = np.linalg.lstsq(jac, r, rcond=None)
        # Converged: the phase the frequency step moves over the span, and
        # the amplitude steps, are at the level of rounding in doubles.
        tiny = (np.max(np.abs(step[2 * k:])) < 1e-12
                and np.max(np.abs(step[:2 * k])) < 1e-12 * max(1.0, float(np.max(np.hypot(s, c)))))
        lam = 1.0
        improved = False
        for _ in range(12):
            s2 = s + lam * step[:k]
            c2 = c + lam * step[k:2 * k]
            w2 = omegas + lam * step[2 * k:] / scale
            r2 = residual(s2, c2, w2)
            cost2 = r2 @ r2
            if cost2 <= cost:
                improved = True
                break
            lam *= 0.5
        if not improved:
            break
        small = lam == 1.0 and np.max(np.abs(step[2 * k:])) < 1e-9
        s, c, omegas, r, cost = s2, c2, w2, r2, cost2
        if tiny or small:
            break
    amps = np.hypot(s, c)
    phases = np.arctan2(c, s) - omegas * centre      # phase at n = 0
    phases = (phases + math.pi) % (2.0 * math.pi) - math.pi
    return Fit(rate, n, x, amps, omegas, phases)


# --- the command line check ----------------------------------------------

def quantisation_power(values, encoding):
    """Mean square error that quantising VALUES adds: step^2 / 12 per
    sample, as for a uniform quantiser whose steps are small beside the
    signal's swing; 1/12 for 16-bit integers, each sample's own decision
    interval for A-law and mu-law."""
    if encoding == "pcm16":
        return 1.0 / 12.0
    return float(np.mean(g711_step(values, encoding) ** 2) / 12.0)


# The fit's error bounds, in standard deviations: white noise (and the
# rounding to integers, which is close to it) is allowed 5, so that a few
# thousand rows stay clear of false alarms (5 sd: 6e-7 each).  A-law and
# mu-law errors are a fixed function of the tone, not independent from
# sample to sample (at 44,100 Hz neighbours share their decision interval),
# so the white-noise deviation understates them: synthetic batteries show
# errors up to 4.7 of those deviations; 8 are allowed.
SD_BOUND = {"pcm16": 5.0, "alaw": 8.0, "ulaw": 8.0}


def tolerances(fit, error_power, encoding):
    """Level (dB), relative frequency and start (frames) bounds for each
    tone: 0.05 dB, 0.01 % and 0.05 frames, or SD_BOUND standard deviations
    of the fit under a white error of mean square ERROR_POWER when that
    is larger (noise, companding, a weak tone over few samples)."""
    sd_db, _, sd_rel, sd_start = fit.deviations(error_power)
    k = SD_BOUND[encoding]
    return (np.maximum(0.05, k * sd_db), np.maximum(1e-4, k * sd_rel),
            max(0.05, k * sd_start))


class Row:
    """One digit as asked: its tone's first frame and length, the digit,
    the two frequencies and levels, the noise under it (dBm0, or None)."""

    def __init__(self, first, frames, digit, low_hz, high_hz, low_dbm0, high_dbm0,
                 noise=None, label=None):
        self.first = first
        self.frames = frames
        self.digit = digit
        self.low_hz = low_hz
        self.high_hz = high_hz
        self.low_dbm0 = low_dbm0
        self.high_dbm0 = high_dbm0
        self.noise = noise
        self.label = label
        self.m = {}          # what was measured, and the bounds

    def name(self):
        return self.label or f"digit {self.digit} at frame {self.first}"


def measure_rows(snd, rows, dial_dbm0=None, label="", noisy=False):
    """Fits every row of one file and checks it sample by sample.  Returns
    the failures (one line each, naming the row) and what was measured of
    the file as a whole:
      - each row's two tones by the fit: frequency, level, start;
      - where nothing random is added, every sample of a tone within
        rounding (one decision step for A-law and mu-law) of the fitted
        sines, and every sample of a pause exactly silent, or the dial
        tone alone;
      - with noise, its power over the tone's residual and the pause;
      - with DIAL_DBM0, the dial tone: fitted over the pauses (where it is
        alone), checked, and taken out before the rows are fitted.
    NOISY says noise runs under the whole file (the rows' noise says so
    too), so that the pauses are not silent."""
    fails = []
    info = {"rate": snd.rate, "encoding": snd.encoding, "frames": len(snd.frames),
            "channels": snd.channels}
    try:
        x = snd.mono()
    except ValueError as e:
        return [f"{label}: {e}"], info
    rate, enc = snd.rate, snd.encoding
    rows = sorted(rows, key=lambda r: r.first)
    tone = np.zeros(len(x), dtype=bool)
    pauses = []                          # (row or None, first, end)
    pauses.append((None, 0, rows[0].first if rows else len(x)))
    for i, r in enumerate(rows):
        end = r.first + r.frames
        nxt = rows[i + 1].first if i + 1 < len(rows) else len(x)
        if r.frames <= 0 or end > nxt:
            fails.append(f"{r.name()}: its tone ({r.frames} frames) runs past the next row's "
                         f"first frame or the file's end ({nxt})")
            end = min(end, nxt)
        tone[r.first:end] = True
        pauses.append((r, end, nxt))
    info["pause_mask"] = ~tone
    zero = 8.0 if enc == "alaw" else 0.0      # A-law has no 0: its smallest code is +-8
    y = x
    dial = None
    dial_sd = 0.0
    if dial_dbm0 is not None:
        where = np.flatnonzero(~tone)
        if len(where) < rate // 10:
            where = np.arange(len(x))
        dial = fit_sines(x[where], rate, DIAL_BANDS, n=where,
                         omegas=2 * math.pi * np.array(DIAL_HZ) / rate)
        y = x - dial.evaluate(np.arange(len(x)))
        # The dial tone repeats every R / gcd(R, 10) frames, and so do its
        # rounding and companding: the pauses hold only that many
        # different errors, which is what the fit's own error depends on.
        period = rate // math.gcd(rate, 10)
        inflate = len(where) / len(np.unique(where % period))
        err = quantisation_power(dial.model, enc) * inflate
        dial_sd = float(np.max(dial.model_sd(err)))
        tol_db, tol_rel, _ = tolerances(dial, err, enc)
        _, sd_phase, _, _ = dial.deviations(err)
        info["dial"] = []
        for j, hz in enumerate(DIAL_HZ):
            rel = dial.freqs[j] / hz - 1.0
            dl = dial.dbm0[j] - dial_dbm0
            ph_bound = max(1e-3, SD_BOUND[enc] * sd_phase[j])
            info["dial"].append((hz, dial.freqs[j], dial.dbm0[j], dial.phases[j],
                                 tol_rel[j], tol_db[j], ph_bound))
            if abs(rel) > tol_rel[j] or abs(dl) > tol_db[j] or abs(dial.phases[j]) > ph_bound:
                fails.append(f"{label}: dial tone asked {hz:g} Hz at {dial_dbm0:g} dBm0, phase 0 at "
                             f"frame 0; measured {dial.freqs[j]:.4f} Hz ({100 * rel:+.5f} %, bound "
                             f"{100 * tol_rel[j]:.4f} %), {dial.dbm0[j]:.3f} dBm0 ({dl:+.3f} dB, bound "
                             f"{tol_db[j]:.3f}), phase {dial.phases[j]:+.5f} rad (bound {ph_bound:.5f})")
    residual = y.copy()
    for r in rows:
        seg = y[r.first:r.first + r.frames]
        bad = []
        try:
            fit = fit_sines(seg, rate)
        except (ValueError, np.linalg.LinAlgError) as e:
            fails.append(f"{r.name()}: no fit: {e}")
            continue
        residual[r.first:r.first + r.frames] = fit.residual
        under = dial.evaluate(np.arange(r.first, r.first + r.frames)) if dial is not None else 0.0
        noise_power = 0.0 if r.noise is None else rms_of_noise_dbm0(r.noise) ** 2
        err = noise_power + quantisation_power(fit.model + under, enc)
        tol_db, tol_rel, tol_start = tolerances(fit, err, enc)
        asked_hz = np.array([r.low_hz, r.high_hz])
        asked_db = np.array([r.low_dbm0, r.high_dbm0])
        rel = fit.freqs / asked_hz - 1.0
        dl = fit.dbm0 - asked_db
        start = fit.start_offset()
        r.m.update(fit=fit, rel=rel, db=dl, start=start, tol_rel=tol_rel, tol_db=tol_db,
                   tol_start=tol_start)
        for j, g in enumerate(("low", "high")):
            if not abs(rel[j]) <= tol_rel[j]:
                bad.append(f"{g} tone asked {asked_hz[j]:.4f} Hz, measured {fit.freqs[j]:.4f} Hz "
                           f"({100 * rel[j]:+.5f} %, bound {100 * tol_rel[j]:.4f} %)")
            if not abs(dl[j]) <= tol_db[j]:
                bad.append(f"{g} tone asked {asked_db[j]:.3f} dBm0, measured {fit.dbm0[j]:.3f} dBm0 "
                           f"({dl[j]:+.4f} dB, bound {tol_db[j]:.3f} dB)")
        if not abs(start) <= tol_start:
            bad.append(f"the tones start {start:+.3f} frames after the row's first frame "
                       f"(bound {tol_start:.3f})")
        if r.noise is None:
            sd = fit.model_sd(err)
            if enc == "pcm16":
                # rounding, and what the fits themselves may be off by
                allowed = 0.5 + 5.0 * sd + 5.0 * dial_sd
            else:
                # one decision step of the companding around the sines
                allowed = g711_step(fit.model + under, enc) + SD_BOUND[enc] * (sd + dial_sd)
            dev = np.abs(fit.residual)
            # largest departure: in units for 16-bit, against its bound
            # (at most 1) for A-law and mu-law
            r.m["res"] = float(np.max(dev if enc == "pcm16" else dev / allowed))
            worst = int(np.argmax(dev - allowed))
            if dev[worst] > allowed[worst]:
                bad.append(f"frame {r.first + worst} is {x[r.first + worst]:g}, {dev[worst]:.3f} "
                           f"from the fitted sines (bound {allowed[worst]:.3f})")
        fails.extend(f"{r.name()}: {b}" for b in bad)
    # The pauses, sample by sample where nothing random is added.
    noisy = noisy or any(r.noise is not None for r in rows)
    for r, p0, p1 in pauses:
        if p1 <= p0 or noisy:
            continue
        who = r.name() if r is not None else f"{label}: before the first digit"
        if dial is None:
            quiet = x[p0:p1]
            off = np.flatnonzero(np.abs(quiet) != zero)
            if len(off):
                fails.append(f"{who}: the pause {p0}..{p1 - 1} holds {len(off)} frames other than "
                             f"{zero:g}, first at frame {p0 + off[0]} ({quiet[off[0]]:g})")
        else:
            quiet = y[p0:p1]
            if enc == "pcm16":
                lim = 0.5 + 5.0 * dial_sd
            else:
                lim = g711_step(dial.evaluate(np.arange(p0, p1)), enc) + SD_BOUND[enc] * dial_sd
            over = np.flatnonzero(np.abs(quiet) > lim)
            if len(over):
                fails.append(f"{who}: the pause {p0}..{p1 - 1} departs from the dial tone at "
                             f"{len(over)} frames, first at frame {p0 + over[0]} by {quiet[over[0]]:+.2f}")
    # Noise, row by row: the tone's residual and the pause after it.  With
    # A-law or mu-law, the pause alone: under a tone the companding error
    # (steps of up to 1024) outweighs weak noise, and no estimate of it is
    # good to a tenth of a dB.
    for r, p0, p1 in pauses:
        if r is None or r.noise is None or "fit" not in r.m:
            continue
        if enc == "pcm16":
            resid = np.concatenate([r.m["fit"].residual, y[p0:p1]])
            count = len(resid) - 6
            quant = 1.0 / 12.0
        else:
            resid = y[p0:p1]
            count = len(resid)
            quant = quantisation_power(resid, enc)
        if count < 2:
            continue
        measured = noise_dbm0_of_power(float(resid @ resid) / count - quant)
        bound = 5.0 * 10.0 / math.log(10.0) * math.sqrt(2.0 / count)
        r.m.update(noise=measured - r.noise, tol_noise=bound,
                   noise_sum=(float(resid @ resid), count, quant * count))
        if not abs(measured - r.noise) <= bound:
            fails.append(f"{r.name()}: noise asked {r.noise:.2f} dBm0, measured {measured:.3f} dBm0 "
                         f"over {count} frames (bound {bound:.3f} dB)")
    info["residual"] = residual
    info["y"] = y
    return fails, info


def noise_check(values, count, asked, quant, bound_db=0.2):
    """Noise power over COUNT degrees of freedom of VALUES against ASKED
    dBm0: within BOUND_DB, or five standard deviations of a power estimate
    over that many Gaussian samples (10/ln 10 * sqrt(2/count) dB each)
    when that is larger.  Also white (correlation at lags 1-3 within five
    standard deviations, 1/sqrt(n)) and Gaussian (kurtosis 3 within five
    standard deviations, sqrt(24/n))."""
    measured = noise_dbm0_of_power(float(values @ values) / count - quant)
    sd_db = 10.0 / math.log(10.0) * math.sqrt(2.0 / count)
    bound = max(bound_db, 5.0 * sd_db)
    z = values - values.mean()
    var = float(z @ z) / len(z)
    rho = [float(z[:-lag] @ z[lag:]) / (len(z) * var) for lag in (1, 2, 3)]
    kurt = float(np.mean(z ** 4)) / var ** 2
    return {"measured": measured, "bound": bound, "sd_db": sd_db, "rho": rho, "kurt": kurt,
            "ok_power": abs(measured - asked) <= bound,
            "ok_white": max(abs(v) for v in rho) <= 5.0 / math.sqrt(len(z)),
            "ok_gauss": abs(kurt - 3.0) <= 5.0 * math.sqrt(24.0 / len(z)),
            "lim_rho": 5.0 / math.sqrt(len(z)), "lim_kurt": 5.0 * math.sqrt(24.0 / len(z))}


# --- the command line check ----------------------------------------------

def check_file(args):
    """Checks one file against the options that made it; prints one line
    per quantity, asked against measured.  Returns the failures."""
    fails = []

    def line(ok, text):
        print(("ok    " if ok else "FAIL  ") + text)
        if not ok:
            fails.append(text)

    name = os.path.basename(args.file)
    snd = read_wav(args.file)
    rate = args.rate
    line(snd.rate == rate and snd.channels == args.channels and snd.encoding == args.encoding,
         f"{name}: format asked {rate} Hz, {args.channels} ch, {args.encoding}; "
         f"measured {snd.rate} Hz, {snd.channels} ch, {snd.encoding}")
    if snd.rate != rate:
        return fails
    # Digit k begins at round(k (on + off) R / 1000), its tone lasts
    # round(on R / 1000) frames (ties to even); the file ends with the
    # last slot; a comma is a silent slot.
    on = round_half_even(args.on * rate / 1000.0)
    starts = [round_half_even(k * (args.on + args.off) * rate / 1000.0)
              for k in range(len(args.digits) + 1)]
    line(len(snd.frames) == starts[-1],
         f"{name}: length asked {starts[-1]} frames ({len(args.digits)} slots of "
         f"{args.on + args.off:g} ms), measured {len(snd.frames)}")
    low_off = args.offset if args.low_offset is None else args.low_offset
    high_off = args.offset if args.high_offset is None else args.high_offset
    rows = []
    for k, d in enumerate(args.digits):
        if d == ",":
            continue
        lo, hi = DTMF[d.upper()]
        rows.append(Row(starts[k], on, d.upper(), lo * (1 + low_off / 100.0), hi * (1 + high_off / 100.0),
                        args.level, args.level + args.twist, args.noise,
                        label=f"{name}: digit {k} '{d}' (frames {starts[k]}..{starts[k] + on - 1})"))
    row_fails, info = measure_rows(snd, rows, args.dial_tone, name, noisy=args.noise is not None)
    for hz, f, lvl, ph, trel, tdb, tph in info.get("dial", []):
        line(not any(f"{hz:g} Hz at" in x for x in row_fails),
             f"{name}: dial tone asked {hz:.3f} Hz {args.dial_tone:.2f} dBm0 phase 0; measured "
             f"{f:.4f} Hz ({100 * (f / hz - 1):+.5f} %) {lvl:.3f} dBm0 ({lvl - args.dial_tone:+.3f} dB) "
             f"phase {ph:+.5f} rad (bounds {100 * trel:.4f} %, {tdb:.3f} dB, {tph:.4f} rad)")
    for r in rows:
        if "fit" not in r.m:
            continue
        fit = r.m["fit"]
        mine = [x for x in row_fails if x.startswith(r.name() + ":")]
        extra = f", largest departure {r.m['res']:.3f}" if "res" in r.m else ""
        if "noise" in r.m:
            extra += f", noise {r.m['noise']:+.3f} dB (bound {r.m['tol_noise']:.3f})"
        line(not mine,
             f"{r.name()}: asked {r.low_hz:.3f} Hz {r.low_dbm0:.2f} dBm0 + {r.high_hz:.3f} Hz "
             f"{r.high_dbm0:.2f} dBm0; measured {fit.freqs[0]:.4f} Hz {fit.dbm0[0]:.3f} dBm0 + "
             f"{fit.freqs[1]:.4f} Hz {fit.dbm0[1]:.3f} dBm0; errors {100 * r.m['rel'][0]:+.5f} % "
             f"{r.m['db'][0]:+.4f} dB, {100 * r.m['rel'][1]:+.5f} % {r.m['db'][1]:+.4f} dB, start "
             f"{r.m['start']:+.4f} frames{extra} (bounds {100 * r.m['tol_rel'].max():.4f} %, "
             f"{r.m['tol_db'].max():.3f} dB, {r.m['tol_start']:.3f} frames)")
        for x in mine:
            print("      " + x)
    others = [x for x in row_fails
              if not any(x.startswith(r.name() + ":") for r in rows) and "Hz at" not in x]
    for x in others:
        line(False, x)
    if args.noise is None and not others:
        what = "the dial tone alone" if args.dial_tone is not None else (
            "A-law's 0 (+-8)" if args.encoding == "alaw" else "0")
        line(True, f"{name}: every pause frame is {what}")
    if args.noise is not None:
        # Over the whole file, the tones' fits taken out; with A-law or
        # mu-law, over the pauses only (see measure_rows).
        if args.encoding == "pcm16":
            values = info["residual"]
            count = len(values) - 6 * len(rows) - (6 if args.dial_tone is not None else 0)
            quant = 1.0 / 12.0
        else:
            values = info["y"][info["pause_mask"]]
            count = len(values)
            quant = quantisation_power(values, args.encoding)
        n = noise_check(values, count, args.noise, quant)
        line(n["ok_power"], f"{name}: noise over {count} frames asked {args.noise:.2f} dBm0, measured "
                            f"{n['measured']:.3f} dBm0 ({n['measured'] - args.noise:+.3f} dB, bound "
                            f"{n['bound']:.3f} dB, one standard deviation {n['sd_db']:.3f} dB)")
        line(n["ok_white"] and n["ok_gauss"],
             f"{name}: noise white and Gaussian: correlation at lags 1-3 {n['rho'][0]:+.4f} "
             f"{n['rho'][1]:+.4f} {n['rho'][2]:+.4f} (bound {n['lim_rho']:.4f}), kurtosis "
             f"{n['kurt']:.3f} (asked 3 +- {n['lim_kurt']:.3f})")
    return fails


def selftest():
    """Checks the analysis itself on signals made here, with the formula
    the program is asked to follow; returns the failures."""
    fails = []
    rng = np.random.default_rng(19)

    def need(ok, text):
        print(("ok    " if ok else "FAIL  ") + "self-test: " + text)
        if not ok:
            fails.append(text)

    # G.711 by its rules: a few known code words, every code word back to
    # itself, every 16-bit value within half its decision step.
    known = {("alaw", 0xD5): 8, ("alaw", 0x55): -8, ("alaw", 0xAA): 32256, ("alaw", 0x2A): -32256,
             ("ulaw", 0xFF): 0, ("ulaw", 0x7F): 0, ("ulaw", 0x80): 32124, ("ulaw", 0x00): -32124}
    need(all(LEVELS[e][c] == v for (e, c), v in known.items()), "G.711 code words decode to their values")
    values = np.arange(-32767, 32768, dtype=np.float64)
    for enc in ("alaw", "ulaw"):
        codes = np.arange(256)
        back = g711_encode(LEVELS[enc][codes], enc)
        same = (back == codes) | (LEVELS[enc][codes] == 0)
        err = np.abs(LEVELS[enc][g711_encode(values, enc)] - values)
        inside = np.abs(values) < np.max(LEVELS[enc])
        need(bool(np.all(same)) and bool(np.all(err[inside] <= g711_step(values[inside], enc) / 2 + 1e-9)),
             f"{enc}: every code word encodes back to itself, every value lands within half a step")
    # WAV written and read back.
    with tempfile.TemporaryDirectory() as tmp:
        x = np.round(rng.uniform(-32767, 32767, 1000))
        for enc, channels in (("pcm16", 2), ("alaw", 1), ("ulaw", 1)):
            path = os.path.join(tmp, f"t-{enc}.wav")
            write_wav(path, np.repeat(x, channels), 8000, channels, enc)
            snd = read_wav(path)
            want = x if enc == "pcm16" else LEVELS[enc][g711_encode(x, enc)]
            need(snd.rate == 8000 and snd.encoding == enc and np.array_equal(snd.mono(), want),
                 f"{enc}, {channels} ch: WAV written and read back")
    # Clean tones, rounded to integers: 0.01 %, 0.05 dB, start 0.05 frames,
    # from 10 ms on, at 8,000 and 44,100 Hz, either group's tone at -3 to
    # -30 dBm0, frequencies up to 10 % off the table.  (Weaker and shorter
    # than that the rounding alone sets the fit's error above those: at
    # -55 dBm0 and 10 ms one standard deviation is 0.009 %.)
    worst = [0.0, 0.0, 0.0]
    for rate in (8000, 44100):
        for ms in (10, 23, 50):
            n = np.arange(round_half_even(ms * rate / 1000))
            for _ in range(40):
                d = "123A456B789C*0#D"[rng.integers(16)]
                hz = np.array(DTMF[d]) * (1 + rng.uniform(-0.10, 0.10, 2))
                lv = np.array([rng.uniform(-30, -3), 0.0])
                lv[1] = min(-3.0, max(-30.0, lv[0] + rng.uniform(-8, 4)))
                amp = np.array([peak_of_dbm0(v) for v in lv])
                x = np.round((amp[:, None] * np.sin(2 * np.pi * hz[:, None] * n / rate)).sum(axis=0))
                fit = fit_sines(x, rate)
                worst = [max(worst[0], float(np.max(np.abs(fit.freqs / hz - 1)))),
                         max(worst[1], float(np.max(np.abs(fit.dbm0 - lv)))),
                         max(worst[2], abs(fit.start_offset()))]
    need(worst[0] <= 1e-4 and worst[1] <= 0.05 and worst[2] <= 0.05,
         f"240 clean tones of 10 to 50 ms: worst {100 * worst[0]:.5f} %, {worst[1]:.4f} dB, "
         f"start {worst[2]:.4f} frames")
    # Noise: its power over one second, and the fit's deviations against
    # what they are over many tones in noise.
    noise = np.round(rng.normal(0, rms_of_noise_dbm0(-20), 44100))
    n_chk = noise_check(noise, len(noise), -20.0, 1.0 / 12.0)
    need(n_chk["ok_power"] and n_chk["ok_white"] and n_chk["ok_gauss"],
         f"noise at -20 dBm0 over 44,100 frames measures {n_chk['measured']:.3f} dBm0")
    n = np.arange(400)
    power = rms_of_noise_dbm0(-30) ** 2
    errs, sds = [], None
    for _ in range(300):
        x = (peak_of_dbm0(-10) * (np.sin(2 * np.pi * 697 * n / 8000) + np.sin(2 * np.pi * 1209 * n / 8000))
             + rng.normal(0, math.sqrt(power), len(n)))
        fit = fit_sines(np.round(x), 8000)
        errs.append(np.r_[fit.dbm0 + 10.0, fit.freqs / [697, 1209] - 1])
        if sds is None:
            sd_db, _, sd_rel, _ = fit.deviations(power + 1.0 / 12.0)
            sds = np.r_[sd_db, sd_rel]
    ratio = np.std(errs, axis=0) / sds
    need(bool(np.all(np.abs(ratio - 1) < 0.2)),
         "300 tones in noise: the spread of levels and frequencies over the fit's deviation: "
         + " ".join(f"{r:.2f}" for r in ratio))
    # The checks catch a tone one frame late, 0.1 dB off, 0.02 % off, and
    # a click in a pause; and pass the same file unharmed.
    rate = 8000
    rows = [Row(k * 800, 400, d, *DTMF[d], -4.0, -4.0) for k, d in enumerate("159D")]

    def render(shift=0, gain_db=0.0, rel=0.0, click=False):
        x = np.zeros(3200)
        for k, r in enumerate(rows):
            m = np.arange(400)
            a = peak_of_dbm0(-4.0) * 10 ** ((gain_db if k == 1 else 0.0) / 20)
            f = r.low_hz * (1 + (rel if k == 2 else 0.0))
            s = r.first + (shift if k == 3 else 0)
            x[s:s + 400] = np.round(a * np.sin(2 * np.pi * f * m / rate)
                                    + peak_of_dbm0(-4.0) * np.sin(2 * np.pi * r.high_hz * m / rate))
        if click:
            x[1500] = 1.0
        return Sound(rate, 1, "pcm16", x[:, None], FORMAT_PCM)

    for what, snd, want in (("an unharmed file", render(), 0), ("a tone one frame late", render(shift=1), 1),
                            ("a tone 0.1 dB strong", render(gain_db=0.1), 1),
                            ("a tone 0.02 % high", render(rel=2e-4), 1), ("a click in a pause", render(click=True), 1)):
        got = measure_rows(snd, [Row(r.first, r.frames, r.digit, r.low_hz, r.high_hz, r.low_dbm0, r.high_dbm0)
                                 for r in rows])[0]
        need(bool(got) == bool(want), f"{what}: {len(got)} failure(s)" + (f", first: {got[0]}" if got else ""))
    return fails


def parse_check(argv):
    p = argparse.ArgumentParser(prog="signal_fit.py check")
    p.add_argument("file")
    p.add_argument("--digits", required=True)
    p.add_argument("--on", type=float, required=True)
    p.add_argument("--off", type=float, required=True)
    p.add_argument("--level", type=float, default=-4.0)
    p.add_argument("--twist", type=float, default=0.0)
    p.add_argument("--offset", type=float, default=0.0)
    p.add_argument("--low-offset", type=float)
    p.add_argument("--high-offset", type=float)
    p.add_argument("--noise", type=float)
    p.add_argument("--dial-tone", type=float)
    p.add_argument("--seed", help="taken and not used: the noise is measured, not re-made")
    p.add_argument("--rate", type=int, default=44100)
    p.add_argument("--channels", type=int, default=2)
    p.add_argument("--encoding", default="pcm16", choices=("pcm16", "alaw", "ulaw"))
    return p.parse_args(argv)


def main(argv):
    if len(argv) == 2 and argv[1] == "selftest":
        return 1 if selftest() else 0
    if len(argv) >= 2 and argv[1] == "check":
        args = parse_check(argv[2:])
        try:
            fails = check_file(args)
        except (OSError, ValueError) as e:
            print(f"FAIL  {args.file}: {e}")
            return 1
        return 1 if fails else 0
    if len(argv) == 5 and argv[1] == "fit":
        snd = read_wav(argv[2])
        x = snd.mono()
        first, frames = int(argv[3]), int(argv[4])
        fit = fit_sines(x[first:first + frames], snd.rate)
        for j in range(len(fit.amps)):
            print(f"tone {j}: {fit.freqs[j]:.5f} Hz {fit.dbm0[j]:.4f} dBm0 phase {fit.phases[j]:+.5f} rad")
        print(f"residual RMS {math.sqrt(np.mean(fit.residual ** 2)):.4f}, "
              f"start {fit.start_offset():+.4f} frames")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
