// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Whether a measured candidate is a digit, and if not, the one reason why
// in a tester's words.
#pragma once

#include "receiver/dtmf_receiver.h"
#include "receiver/other_tones.h"

#include <string>

namespace receiver {

// The fixed tests a candidate passes before the limits a user sets: what
// tells a pair of tones sent as a digit from a voice or an instrument that
// happens to sound a row and a column tone.  A digit is two steady tones
// laid over whatever the line carries (noise, a call-progress tone, a
// codec's distortion), one stretch of them; a vowel or a chord brings
// further harmonics or partials of like strength, glides, and comes and
// goes.
//
// Its two fitted tones must hold this share of the energy in their band
// (500-1,800 Hz), where noise outside the band counts for nothing.
inline constexpr double kMinToneShare = 0.6;
// What sounds beside the pair, the pair taken away: its three strongest
// components together must stay this far under the pair's weaker tone.
// White noise at 3 dB under each tone (over the whole band) reaches about
// -4 dB here, a dial tone 6 dB under the digit -6 dB.
inline constexpr double kOtherSoundsBelowDb = 4;
// ... and, where what sounds beside it is tonal (its strongest component
// this far over the median of its spectrum, where white noise stays under
// 13 dB), this far under: a vowel's or a chord's other harmonics.
inline constexpr double kTonalResidualDb = 14;
inline constexpr double kOtherTonesBelowDb = 6;
// The tones in one stretch, or broken by short breaks: into at most this
// many pieces, the longest this share of the digit at least.
inline constexpr int kMostPieces = 3;
inline constexpr double kMinLongestShare = 0.3;
// How far either tone may glide from the first half of its longest piece
// to the second.  A sender's tones hold still; noise at 3 dB under them
// moves the estimate by some 10 Hz, a low-rate codec by up to 30 Hz.
inline constexpr double kMostGlideHz = 50;

// What the acceptance weighs besides the digit's own measures.
struct CandidateEvidence {
    // The share of the band's energy the fitted tones hold.
    double toneShare = 0;
    OtherTones otherTones;
    // The stretches of tone the digit is made of, and the longest one's
    // length over the digit's.
    int pieces = 1;
    double longestShare = 1;
    // The larger of the two tones' glides, in Hz.
    double glideHz = 0;
};

// Empty when `digit` is a digit within `limits`; otherwise the first test
// it fails, e.g. "twist 9.4 dB, over 9".
std::string RefusalReason(const DetectedDigit &digit, const CandidateEvidence &evidence,
                          const AcceptanceLimits &limits);

} // namespace receiver
