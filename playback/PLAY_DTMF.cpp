// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback/PLAY_DTMF.h"

#include "platform/int_conversion.h"
#include "platform/sleep.h"
#include "playback/pcm_output.h"
#include "playback/synthesis.h"
#include "ui/Unit1.h"

#include <array>

namespace {

PcmFormat Format;
std::array<std::uint8_t, kSampleBufferSize> SampleBuffer;

} // namespace

void PlayDtmf(std::string_view Digits)
{
    FillPcmFormat(Format);
    for (const char c : Digits) {
        const std::optional<DtmfTones> tones = LookupDtmf(c);
        if (!tones)
            return;

        const int duration = platform::StrToInt(Form1->Edit3->text().toStdString());
        CheckDuration(duration);
        const int count = SampleCount(duration);
        const int volume = Form1->TrackBar1->value();

        // A click handled here may play other digits through the same
        // buffer.  This digit is therefore synthesised after the events,
        // from the settings read before them, so it sounds as it would have
        // without the interruption.
        platform::ProcessEvents();

        SynthesiseDtmf(SampleBuffer, count, *tones, volume, Format.nSamplesPerSec);
        PlayBuffer(Format, SampleBuffer, count, duration, DtmfTitle(c));
    }
}
