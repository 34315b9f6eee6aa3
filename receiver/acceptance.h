// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Whether a measured candidate is a digit, and if not, the one reason why
// in a tester's words.
#pragma once

#include "receiver/dtmf_receiver.h"
#include "receiver/other_tones.h"

#include <string>

namespace receiver {

// The fixed tests a candidate passes before the limits a user sets.
//
// Its two fitted tones must hold this share of the energy in their band
// (500-1,800 Hz), where noise outside the band counts for nothing.
inline constexpr double kMinToneShare = 0.6;
// Voice-like: what sounds beside the pair is tonal (its strongest
// component this far over the residual's median, where white noise stays
// under 13 dB) and strong (its three strongest components together no
// more than this far below the pair's weaker tone).  A vowel or a chord
// whose harmonics happen to include a row and a column tone brings others
// of like strength; a dial tone 6 dB under the digit, or a low-rate
// codec's distortion, stays further down.
inline constexpr double kTonalResidualDb = 14;
inline constexpr double kVoiceLikeWithinDb = 2;

// What the acceptance weighs besides the digit's own measures.
struct CandidateEvidence {
    // The share of the band's energy the fitted tones hold.
    double toneShare = 0;
    OtherTones otherTones;
};

// Empty when `digit` is a digit within `limits`; otherwise the first test
// it fails, e.g. "twist 9.4 dB, over 9".
std::string RefusalReason(const DetectedDigit &digit, const CandidateEvidence &evidence,
                          const AcceptanceLimits &limits);

} // namespace receiver
