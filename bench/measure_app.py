#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The signal-dtmf developers
"""Turns what bench/measure-app.sh collected into a table of figures.

  measure_app.py --server NAME --format FORMAT --reference PCM_REFERENCE
                 (--startup STARTUP.tsv --clicks CLICKS.txt CLICKS.raw
                  [--held-clicks HELD.txt HELD.raw] [--peak-after-play KB]
                  | --timeline TAKES.tsv) [--check]

STARTUP.tsv: one line per run, "program mapped_ms painted_ms shown_kb
clicked_kb", the two programs taking turns.  CLICKS.txt and CLICKS.raw are
what bench/click-latency printed and recorded, the recording one of the
sink's monitor; HELD.txt and HELD.raw the same for clicks held down for
a while, each after a pause.  TAKES.tsv: one line per take of the
timeline, "run kind duration_ms file", kind "digits" (the 32 digits of
TIMELINE_DIGITS) or "loop" (the panel's tone).  FORMAT is the recordings'
format as tests/e2e/analyse.py takes it; NAME labels every figure with the
sound server it was measured on.

Tones are timed by where their first sample lies in the recording, not by
their first sound.  In the program's own format (PulseAudio) a null sink's
monitor may lose the first milliseconds of a stream when the sink rewinds
for it: each tone's recorded tail is matched byte for byte with the bytes
the program hands over (pcm-reference), and its onset is the matched
position less the length of those bytes.  In a resampled recording
(PipeWire) a stream is not rewound, and the onset is where the tone's
sound begins; on the timeline, where it correlates best with the tone
resampled.

Prints the table; exit status 0, or with --check 1 when a goal is missed.
"""

import argparse
import statistics
import sys
import textwrap
from dataclasses import dataclass
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import analyse  # noqa: E402  (the end-to-end tests' recording helpers)

VOLUME = 60            # the volume slider's initial position
DURATION_MS = 200      # the duration field's initial text
FREQUENCY = 1000       # the frequency field's initial text
TIMELINE_DIGITS = "0123456789*#ABCD" * 2
CLICKED_KEY = "5"
CALIBRATION_DIGIT = "1"  # what the click probe plays itself
# Shortest exact tail that places a tone: the monitor, recorded with a long
# latency, may lose much of a stream's head to a rewind, never its tail.
MIN_MATCH_MS = 20.0
# In a resampled recording, sound segments closer than this are one tone
# that a missed graph cycle split (a click's tone is 100 ms, then 600 ms of
# silence).
SPLIT_GAP_MS = 30.0

STARTUP_RATIO_GOAL = 1.1
MEMORY_GOAL_MIB = 3.0
TIMELINE_TOLERANCE_MS = 1.0
CLICK_LATENCY_GOAL_MS = 15.0
# Clock samples taken while the recording stream settles are left out.
CLOCK_SETTLE_US = 500_000
# Only the clock samples whose answer came quickest are used: a late answer
# is a busy server or client, and its sample is off by more.
CLOCK_QUICKEST_PERCENT = 25


class NotMeasured(Exception):
    """A recording from which a figure cannot be read: tones missing, split or
    not placeable (a server that stalled breaks a tone into pieces)."""


class Measurement:
    def __init__(self, name, unit, values, goal="", passed=None, central=None):
        self.name, self.unit, self.values = name, unit, list(values)
        self.goal, self.passed = goal, passed
        self.central = statistics.median(self.values) if central is None and self.values else central


def onsets(frames, segs, kinds, reference_tool):
    """Recording frame of each tone's first handed-over sample, in a
    recording of the program's own format.

    `segs` are the recording's tone segments, and `kinds` gives, per
    segment, the pcm-reference arguments of its bytes (kind, digit or
    frequency).  A segment that does not end in a long exact copy of its
    bytes cannot be placed and ends the run."""
    # A tone whose head the monitor lost may begin before the take: the take
    # is placed after a stretch of silence, so that its buffer fits.
    pad = analyse.RATE
    frames = np.concatenate((np.zeros((pad, 2), dtype=frames.dtype), frames))
    segs = [(start + pad, end + pad) for start, end in segs]
    result = []
    references = {}
    for seg, (kind, what) in zip(segs, kinds):
        if (kind, what) not in references:
            references[kind, what] = analyse.reference(reference_tool, what, VOLUME, DURATION_MS, kind)
        ref = references[kind, what]
        end, run = analyse.match(frames, seg, ref)
        if analyse.ms(run) < MIN_MATCH_MS:
            raise NotMeasured(f"the tone at {analyse.ms(seg[0]):.1f} ms holds only "
                              f"{analyse.ms(run):.1f} ms of its bytes: it cannot be placed")
        result.append(end - len(ref) - pad)
    return result


def timeline_rows(path, reference_tool):
    """Per sequence duration and for the loop: every tone's deviation from
    its frame on the timeline, over all runs, and the pauses between
    tones.  Returns the rows and a few lines on each run's worst tone and
    any jump (a new timeline, or a server that held a tone up)."""
    takes = {}
    for line in Path(path).read_text().splitlines():
        run, kind, duration, stall, take = line.split(maxsplit=4)
        takes.setdefault((kind == "loop", int(duration)), []).append((int(run), float(stall), take))
    rows, notes = [], []
    for (loop, duration), runs in sorted(takes.items()):
        if loop:
            label, period = f"loop at {duration} ms", duration + analyse.LOOP_REST_MS
            refs = [analyse.reference(reference_tool, str(FREQUENCY), VOLUME, duration, "tone")]
        else:
            label, period = f"{len(TIMELINE_DIGITS)} digits at {duration} ms", duration
            refs = [analyse.reference(reference_tool, d, VOLUME, duration) for d in TIMELINE_DIGITS]
        deviations, pauses, worst = [], [], []
        stalls = [stall for _, stall, _ in runs]
        for run, stall, take in runs:
            stalled = f" (the machine stalled up to {stall:.0f} ms during the take)" if stall else ""
            frames = analyse.load(take)
            segments = analyse.segments(frames)
            lengths = [analyse.ms(end - start) for start, end in segments]
            tone_ms = 1000 * len(refs[0]) / analyse.PROGRAM_RATE
            if loop:
                broken = not lengths or min(lengths) < tone_ms - 1
            else:
                broken = len(segments) != len(refs)
            if broken:
                # Tones split by gaps, or missing: no place to measure.
                what = f"{len(refs)} digits" if not loop else f"tones of {tone_ms:.1f} ms"
                notes.append(f"{label}, run {run}: {len(segments)} sound segments for {what}, "
                             f"left out (lengths, ms: {' '.join(f'{n:.1f}' for n in lengths)})"
                             + stalled)
                continue
            tones = refs if not loop else refs * len(segments)
            figures = analyse.timeline_figures(frames, tones, duration, period)
            if len(figures["onsets"]) != len(tones) or figures["failures"]:
                problems = figures["failures"] or [f"{len(figures['onsets'])} tone(s) heard"]
                notes.append(f"{label}, run {run}: " + "; ".join(problems) + stalled)
            if not figures["deviations"]:
                continue
            deviations += figures["deviations"]
            pauses += figures["pauses"]
            k = max(range(len(figures["deviations"])), key=lambda i: abs(figures["deviations"][i]))
            worst.append(figures["deviations"][k])
            jumps = ", ".join(f"tone {tone} {jump:+.2f} ms" for tone, jump in figures["jumps"])
            notes.append(f"{label}, run {run}: {len(figures['onsets'])} tones, worst tone {k} "
                         f"{figures['deviations'][k]:+.3f} ms"
                         + (f"; later than the one before: {jumps}" if jumps else "") + stalled)
        if not pauses:
            notes.append(f"{label}: no two tones heard in any run")
            continue
        rows.append(Measurement(f"timeline, {label}: deviation", "ms", deviations,
                                f"+-{TIMELINE_TOLERANCE_MS:g}",
                                all(abs(d) <= TIMELINE_TOLERANCE_MS for d in deviations)))
        rows.append(Measurement(f"timeline, {label}: worst deviation per run", "ms", worst))
        shortest = duration / 2 - 1
        rows.append(Measurement(f"timeline, {label}: pause between tones", "ms", pauses,
                                f">= {shortest:g}", min(pauses) >= shortest))
        rows.append(Measurement(f"timeline, {label}: machine stall, longest per run", "ms",
                                stalls))
    return rows, notes


@dataclass
class ClickFigures:
    calibration: list      # ms, the probe's own tones
    latencies: list        # ms, the clicks
    round_trip: float      # ms, the longest click round trip
    graph_clock: bool      # each onset timed from its graph cycle's start
    split_gaps: list       # ms, gaps that split a tone of a resampled recording
    # With the server's clock samples: how far the relation of recording
    # and clock can be trusted (5th and 95th percentile of the samples about
    # it, ms), their number, and how far the sink's frames ran off the
    # clock, ppm.
    low: float = 0.0
    high: float = 0.0
    samples: int = 0
    ppm: float = 0.0


def click_latencies(stamps, recording, reference_tool):
    """Latencies from the click probe's calibration tones and clicks to
    their first samples in the sink's timeline, as ClickFigures."""
    clocks, written, clicks = [], [], []
    for line in Path(stamps).read_text().splitlines():
        kind, *fields = line.split()
        {"clock": clocks, "written": written, "click": clicks}[kind].append(tuple(map(int, fields)))
    if not clicks or not clocks:
        raise SystemExit("measure_app: the click probe recorded no clicks or no clock")
    # A PipeWire graph's own clock comes with no round trip: one line per
    # buffer, the start of the cycle that filled it.
    graph_clock = all(round_trip == 0 for _, _, round_trip in clocks)

    frames = analyse.load(recording)
    segs = analyse.segments(frames)
    split_gaps = []
    if not analyse.EXACT:
        # A graph cycle that the server's stream missed leaves a gap of one
        # period inside a tone.  The tone still began where its first piece
        # begins; the tones are far further apart than such a gap.
        gaps = [analyse.ms(after[0] - before[1]) for before, after in zip(segs, segs[1:])]
        split_gaps = [gap for gap in gaps if gap < SPLIT_GAP_MS]
        segs = analyse.segments(frames, SPLIT_GAP_MS)
    if len(segs) != len(written) + len(clicks):
        raise NotMeasured(f"{len(segs)} tone(s) recorded for {len(written)} calibration "
                          f"tone(s) and {len(clicks)} click(s)")
    if analyse.EXACT:
        tones = onsets(frames, segs, [("dtmf", CALIBRATION_DIGIT)] * len(written)
                       + [("dtmf", CLICKED_KEY)] * len(clicks), reference_tool)
    else:
        tones = [start for start, _ in segs]
    positions = np.array([onset * 1e6 / analyse.RATE for onset in tones])
    figures = ClickFigures([], [], max(acked - sent for sent, acked in clicks) / 1000, graph_clock,
                           split_gaps)

    if graph_clock:
        # The graph's period changes with the streams that run, and a cycle
        # may hold fewer frames than it lasted: each onset is timed from the
        # start of the cycle whose buffer held it.
        times = np.array([now for now, _, _ in clocks], dtype=np.float64)
        starts = np.array([position for _, position, _ in clocks], dtype=np.float64)
        cycle = np.searchsorted(starts, positions, side="right") - 1
        if (cycle < 0).any():
            raise NotMeasured("a tone lies before the first buffer's clock")
        heard = times[cycle] + (positions - starts[cycle])
    else:
        start = clocks[0][0]
        settled = [c for c in clocks if c[0] - start >= CLOCK_SETTLE_US]
        quick = np.percentile([round_trip for _, _, round_trip in settled], CLOCK_QUICKEST_PERCENT)
        samples = np.array([(now - start, position) for now, position, round_trip in settled
                            if round_trip <= quick], dtype=np.float64)
        # The recording position played at clock time t (both in us from the
        # first sample): a line, since the sink's frames need not keep
        # exactly to the clock's rate.
        slope, intercept = np.polyfit(samples[:, 0], samples[:, 1], 1)
        residuals = samples[:, 1] - (slope * samples[:, 0] + intercept)
        low, high = np.percentile(residuals, [5, 95])
        heard = (positions - intercept) / slope + start
        # A position late by `residual` places a tone early by as much.
        figures.low, figures.high = -high / 1000, -low / 1000
        figures.samples, figures.ppm = len(samples), (slope - 1) * 1e6

    latencies = [(at - stamp[0]) / 1000 for stamp, at in zip(written + clicks, heard)]
    figures.calibration, figures.latencies = latencies[:len(written)], latencies[len(written):]
    return figures


def startup_figures(path):
    runs = {}
    for line in Path(path).read_text().splitlines():
        program, *fields = line.split()
        runs.setdefault(program, []).append(tuple(map(float, fields)))
    if set(runs) != {"baseline", "signal-dtmf"} or len(runs["baseline"]) != len(runs["signal-dtmf"]):
        raise SystemExit(f"measure_app: {path} must hold as many runs of each program")
    base, app = np.array(runs["baseline"]), np.array(runs["signal-dtmf"])
    rows = []
    for column, what in ((0, "mapped"), (1, "painted")):
        rows.append(Measurement(f"start-up to window {what}, baseline", "ms", base[:, column]))
        rows.append(Measurement(f"start-up to window {what}, signal-dtmf", "ms", app[:, column]))
        ratio = statistics.median(app[:, column]) / statistics.median(base[:, column])
        rows.append(Measurement(f"start-up ratio, {what} (signal-dtmf / baseline)", "",
                                app[:, column] / base[:, column], f"<= {STARTUP_RATIO_GOAL}",
                                ratio <= STARTUP_RATIO_GOAL, ratio))
    for column, what in ((2, "shown"), (3, "after a click")):
        rows.append(Measurement(f"peak memory {what}, baseline", "MiB", base[:, column] / 1024))
        rows.append(Measurement(f"peak memory {what}, signal-dtmf", "MiB", app[:, column] / 1024))
        difference = (statistics.median(app[:, column]) - statistics.median(base[:, column])) / 1024
        rows.append(Measurement(f"peak memory difference, {what}", "MiB",
                                (app[:, column] - base[:, column]) / 1024,
                                f"<= +{MEMORY_GOAL_MIB:g}", difference <= MEMORY_GOAL_MIB, difference))
    return rows


def print_table(rows, server):
    print(f"{'server':<10} {'measurement':<58} {'unit':>4} {'goal':>10} {'median':>9} {'min':>9} "
          f"{'max':>9} {'n':>4}  result")
    for r in rows:
        result = "" if r.passed is None else ("pass" if r.passed else "MISSED")
        print(f"{server:<10} {r.name:<58} {r.unit:>4} {r.goal:>10} {r.central:9.3f} "
              f"{min(r.values):9.3f} {max(r.values):9.3f} {len(r.values):4d}  {result}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True, help="the sound server, to label the figures")
    parser.add_argument("--format", default="s16le-44100", help="the recordings' format")
    parser.add_argument("--reference", required=True, help="path of pcm-reference")
    parser.add_argument("--startup")
    parser.add_argument("--clicks", nargs=2, metavar=("STAMPS", "RECORDING"))
    parser.add_argument("--held-clicks", nargs=2, metavar=("STAMPS", "RECORDING"))
    parser.add_argument("--timeline", help="the takes of the timeline, one per line")
    parser.add_argument("--peak-after-play", type=float, help="signal-dtmf's VmHWM (kB) after all the playing")
    parser.add_argument("--check", action="store_true", help="exit status 1 when a goal is missed")
    args = parser.parse_args()
    if not args.timeline and not (args.startup and args.clicks):
        parser.error("either --timeline, or --startup and --clicks")
    analyse.set_format(args.format)

    if args.timeline:
        rows, run_notes = timeline_rows(args.timeline, args.reference)
        print_table(rows, args.server)
        notes = [
            ("Deviation: of each tone's onset from its frame on the timeline, "
             "round(k * P * 44.1) frames after the first tone's onset (P the duration, or the "
             "duration + 500 ms for the loop), over all runs; worst per run: the deviation "
             "farthest from 0 in each run.  Pause: from a tone's last sample to the next "
             "one's first.  Stall: the longest time the machine kept a witness process that "
             "wakes every millisecond from running (over 10 ms counts, 0 otherwise); it holds "
             "up the server and the program together.  ") + (
             "Onsets: each tone's first handed-over byte in the pipe sink's output, exact to "
             "one frame (0.023 ms)." if analyse.EXACT else
             "Onsets: in the recording resampled by the server, where it correlates best with "
             "the tone resampled to its rate, to well under one of its frames (0.02 ms)."),
        ]
        print()
        print("\n".join(textwrap.fill(note, 78) for note in notes))
        print("\n".join(run_notes))
        missed = [r.name for r in rows if r.passed is False]
        return 1 if args.check and missed else 0

    rows = startup_figures(args.startup)
    if args.peak_after_play is not None:
        rows.append(Measurement("peak memory after the click runs, signal-dtmf", "MiB",
                                [args.peak_after_play / 1024]))

    try:
        clicks = click_latencies(*args.clicks, args.reference)
    except NotMeasured as reason:
        # The start-up and memory figures stand; the clicks say why they
        # have none, and count as missed.
        print_table(rows, args.server)
        print(f"\nclick to first sample: not measured: {reason}")
        return 1 if args.check else 0
    calibration, latencies = clicks.calibration, clicks.latencies
    if calibration:
        rows.append(Measurement("written to first sample, the probe's own tones", "ms", calibration))
    rows.append(Measurement("click to first sample at the sound server", "ms", latencies,
                            f"<= {CLICK_LATENCY_GOAL_MS:g}", max(latencies) <= CLICK_LATENCY_GOAL_MS))
    held = held_unmeasured = None
    if args.held_clicks:
        try:
            held = click_latencies(*args.held_clicks, args.reference)
        except NotMeasured as reason:
            held_unmeasured = reason
        else:
            rows.append(Measurement("held click after a pause, to first sample", "ms", held.latencies,
                                    f"<= {CLICK_LATENCY_GOAL_MS:g}",
                                    max(held.latencies) <= CLICK_LATENCY_GOAL_MS))

    print_table(rows, args.server)
    notes = [
        "Start-up: from just before the program is started to the X server's MapNotify for its "
        "window (mapped) and the first drawing into it after that (painted, DAMAGE).  Peak "
        "memory: VmHWM after 0.5 s shown, and again after one click and 0.6 s (signal-dtmf: "
        f"key {CLICKED_KEY} plays a digit).  The two programs took turns, each first every "
        "other round; ratio and difference: of the medians, with min/max over the rounds.",
        ("Onsets: where each tone's first handed-over sample lies in the recording, placed by "
         "its byte-identical tail (exact to one frame, 0.023 ms)." if analyse.EXACT else
         "Onsets: where each tone's sound begins in the recording, resampled by the server "
         "(good to a frame or two, 0.02 ms each)."),
        "Click: the release handed to the X server (its round trip took at most "
        f"{clicks.round_trip:.2f} ms) to the first sample's place in the sink's timeline.  "
        + ("Each onset is timed from the start of the graph cycle whose buffer held it, plus "
           "its place in that buffer." if clicks.graph_clock else
           f"The recording is related to the clock by a line through the {clicks.samples} "
           f"quickest of the probe's clock samples (the sink's frames ran {clicks.ppm:+.0f} ppm "
           f"off the clock; the samples scatter {clicks.low:+.2f}/{clicks.high:+.2f} ms about it, "
           "5th/95th percentile)."),
    ]
    in_order = "  In order, ms: " + " ".join(f"{latency:.1f}" for latency in calibration)
    if calibration and clicks.graph_clock:
        notes.append(
            "The probe's own tones, each on a new stream, land "
            f"{min(calibration):.2f} to {max(calibration):.2f} ms after their bytes were "
            "written: mostly the time the graph takes to start a new stream.  A cycle's start is "
            "read in that cycle, so an onset is good to one period of the graph, unless the "
            "recorder fell a cycle behind." + in_order)
    elif calibration:
        notes.append(
            "The probe's own tones, timed from just before their bytes were written, check the "
            f"whole method: they land {min(calibration):.2f} to {max(calibration):.2f} ms "
            "later, which is the hand-over to a local server and the method's error together "
            "(no tone can land before it is written), so a click's latency is good to about "
            "that much." + in_order)
    if clicks.split_gaps:
        notes.append(f"{len(clicks.split_gaps)} tone(s) arrived split by a gap of "
                     + ", ".join(f"{gap:.1f}" for gap in clicks.split_gaps)
                     + " ms (a graph cycle the server's stream missed), each timed by its first piece.")
    notes.append("Clicks in order, ms: " + " ".join(f"{latency:.1f}" for latency in latencies))
    if held:
        notes.append("Held clicks: the button held down a while, each click after a pause long enough "
                     "for the program to have closed its idle stream (the run's notes say how long); "
                     "timed from the release.  In order, ms: "
                     + " ".join(f"{latency:.1f}" for latency in held.latencies))
    print()
    print("\n".join(textwrap.fill(note, 78) for note in notes))
    if held_unmeasured:
        print(f"\nheld click after a pause: not measured: {held_unmeasured}")
    missed = [r.name for r in rows if r.passed is False]
    return 1 if args.check and (missed or held_unmeasured) else 0


if __name__ == "__main__":
    sys.exit(main())
