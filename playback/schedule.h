// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// A run's schedule: which digit or tone sounds where, worked out once from
// what is asked, then played, written to a file, or compared with what a
// receiver heard.  Two kinds of run share it: the window's digits and
// tones (the synthesis of synthesis.h, laid out on the 44.1 kHz timeline of
// timeline.h), and decoder signals (every sample from the formula of
// decoder_signal.h, the slots placed by DigitPlacer's rule).
#pragma once

#include "platform/sound_file.h"
#include "playback/decoder_signal.h"
#include "playback/pcm_output.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// How a decoder signal sounds: every value checked.
struct SignalRequest {
    std::int64_t onMicroseconds = 100'000;
    std::int64_t offMicroseconds = 100'000;
    double levelDbm0 = -4;   // the low group's tone, or the single tone
    double twistDb = 0;      // the high group's tone above the low
    double lowOffsetPct = 0;
    double highOffsetPct = 0;
    std::optional<double> noiseDbm0;
    std::uint32_t seed = 0;
    std::optional<double> dialToneDbm0;
    int rate = 44100;
    int channels = 2;
    // How a file stores the samples; what is played is always 16-bit.
    platform::SampleEncoding encoding = platform::SampleEncoding::Pcm16;
};

// What a run sounds: DTMF digits or one tone, repeated.
struct SoundRequest {
    // The DTMF digits (a comma is a silent one); empty for a tone.
    std::string digits;
    // The tone's frequency in hertz, when there are no digits.
    int frequency = 0;
    // How many times the digits or the tone sound; 0 until interrupted.
    int repeat = 1;
    int durationMs = 200;
    int volume = 60;
    // Set for a decoder signal, which then replaces the duration and volume.
    std::optional<SignalRequest> signal;
};

// One digit, silent slot or tone of a run, where it lies.
struct ScheduledItem {
    std::int64_t index = 0;
    // The digit as given, ',' for a silent slot; 0 for a tone.
    char digit = 0;
    // Its first frame on the run's timeline, and the same moment in ms
    // after the first item's start, exact.
    std::int64_t firstFrame = 0;
    double startMs = 0;
    // A decoder signal's item: its whole slot, tone and pause, and the
    // levels of its tones.
    testsignal::Slot slot;
    double lowDbm0 = 0;
    double highDbm0 = 0;
};

class SoundSchedule {
public:
    explicit SoundSchedule(SoundRequest request);

    const SoundRequest &request() const { return request_; }
    // The frames' format: the window's (44,100 Hz, two channels) or the
    // decoder signal's.
    const PcmFormat &format() const { return format_; }
    bool isSignal() const { return request_.signal.has_value(); }

    bool endless() const { return request_.repeat == 0; }
    // Items in all, for a run that ends.
    std::int64_t count() const;

    // Items start one period apart: digits one duration, as in a sequence;
    // tones in the repeat loop's rhythm, a duration and a rest; a decoder
    // signal's slots one after the other.
    int periodMs() const;
    // The rest after each tone of the repeat loop, 0 for everything else.
    int pauseMs() const;

    ScheduledItem item(std::int64_t k) const;
    // What mixers show while the item plays: "DTMF 5", "Tone 1000 Hz".
    std::string title(const ScheduledItem &item) const;

    // The frame at which a run that ends ends: after the last item's
    // duration, or after its slot.
    std::int64_t endFrame() const;

private:
    bool isTone() const { return request_.digits.empty(); }
    std::int64_t perRound() const;
    std::int64_t slotMicroseconds() const;

    SoundRequest request_;
    PcmFormat format_;
};

// Renders the items of a schedule in order, each into a buffer of
// interleaved 16-bit little-endian frames.  Stateful: a decoder signal's
// noise and dial tone run on from item to item.
class ScheduleRenderer {
public:
    explicit ScheduleRenderer(const SoundSchedule &schedule);

    // Renders `item` into buffer(); returns how many of its bytes are
    // handed over: the synthesis's byte count for the window's digits and
    // tones (a partial last frame included, as the window hands it over),
    // whole frames for a decoder signal, 0 for a silent slot.
    int render(const ScheduledItem &item);
    std::span<const std::uint8_t> buffer() const { return buffer_; }

    // Samples that a decoder signal's sum pushed past full scale so far.
    std::int64_t saturated() const { return signal_ ? signal_->saturated() : 0; }

private:
    const SoundSchedule &schedule_;
    std::vector<std::uint8_t> buffer_;
    bool toneReady_ = false;
    std::optional<testsignal::SignalRenderer> signal_;
    std::vector<std::int16_t> samples_;
};
