// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback/PLAY_TONE.h"

#include "playback/pcm_output.h"
#include "playback/synthesis.h"
#include "ui/Unit1.h"

#include <array>

namespace {

// Separate from the DTMF player's, so that a tone started from a click
// handled inside a playing sequence cannot touch the sequence's buffer.
PcmFormat Format;
std::array<std::uint8_t, kSampleBufferSize> SampleBuffer;

} // namespace

void PlayTone(int Frequency, int Duration)
{
    CheckDuration(Duration);
    const int count = SampleCount(Duration);
    FillPcmFormat(Format);
    SynthesiseTone(SampleBuffer, count, Frequency, Form1->TrackBar1->value(), Format.nSamplesPerSec);
    PlayBuffer(Format, SampleBuffer, count, Duration, ToneTitle(Frequency));
}
