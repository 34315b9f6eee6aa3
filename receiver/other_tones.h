// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// What sounds beside a pair of tones: the spectrum of what is left once
// the fitted pair is taken away (the residual), searched for the
// strongest components other than the pair.  Speech and music that happen
// to hold a row and a column tone hold further harmonics or partials of
// like strength; a digit on a line holds noise, which spreads thinly over
// the band, and at most a weaker call-progress tone or a codec's
// distortion.
#pragma once

#include <span>

namespace receiver {

struct OtherTones {
    // The three strongest components of the residual together, in dB
    // relative to the weaker tone of the pair as it reads in the same
    // spectrum.
    double strongestDb = -300;
    // The strongest component in dB over the residual spectrum's median:
    // how tonal the residual is.  White noise's stays under about 13 dB.
    double peakOverMedianDb = 0;
    // The strongest component an octave above or below either tone of the
    // pair, in dB relative to that tone.
    double octaveDb = -300;
};

// Searches the Hann-windowed spectrum of `residual` from `lowHz` to
// `highHz` (below half the rate), less the main lobe about each of the
// pair's frequencies, for its strongest components.  `lowPeak` and
// `highPeak` are the amplitudes (peaks) of the pair's tones.
OtherTones FindOtherTones(std::span<const double> residual, double rate, double lowHz, double highHz,
                          double pairLowHz, double pairHighHz, double lowPeak, double highPeak);

} // namespace receiver
