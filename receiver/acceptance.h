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
// What sounds beside the pair, the pair taken away, and how the pair
// holds together.  White noise 2 dB over each tone (over the whole band)
// reaches about -5 dB of other sounds, GSM's distortion in noise about
// -6 dB (a call-progress tone is not counted at all), and a low-rate codec
// breaks a tone into two or three pieces.
struct SteadinessTest {
    // The three strongest other components together must stay this far
    // under the pair's weaker tone ...
    double otherSoundsBelowDb;
    // ... and, where they are tonal (the strongest this far over the
    // median of their spectrum, where white noise stays under 13 dB),
    // this far: a vowel's or a chord's other harmonics.
    double otherTonesBelowDb;
    // The tones in one stretch, or broken by short breaks: into at most
    // this many pieces, the longest this share of the digit at least.
    int mostPieces;
    double minLongestShare;
};
inline constexpr double kTonalResidualDb = 14;
inline constexpr SteadinessTest kSteadiness{4, 5.5, 3, 0.3};
// A candidate shorter than the shortest digit the standards have a
// receiver accept (40 ms) passes a stricter test: most of what is left of
// speech and music after the one above is short.
inline constexpr double kShortCandidateMs = 40;
inline constexpr SteadinessTest kShortSteadiness{6, 8, 2, 0.4};
// A component an octave above or below either tone must stay this far
// under that tone: an instrument's note or a voice's harmonic series has a
// neighbour there, a sender nothing.
inline constexpr double kOctaveBelowDb = 3;
// How far either tone may glide from the first half of its longest piece
// to the second.  A sender's tones hold still; noise 3 dB over them moves
// the estimate by up to some 30 Hz, GSM's distortion in noise by up to 60.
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
// it fails, e.g. "twist 9.40 dB, over 9".
std::string RefusalReason(const DetectedDigit &digit, const CandidateEvidence &evidence,
                          const AcceptanceLimits &limits);

} // namespace receiver
