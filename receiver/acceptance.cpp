// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/acceptance.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace receiver {
namespace {

template <typename... Args>
std::string Format(const char *format, Args... args)
{
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

} // namespace

std::string RefusalReason(const DetectedDigit &digit, const CandidateEvidence &evidence,
                          const AcceptanceLimits &limits)
{
    if (evidence.toneShare < kMinToneShare)
        return Format("tones hold %.0f %% of their band's energy, under %.0f", 100 * evidence.toneShare,
                      100 * kMinToneShare);
    const OtherTones &other = evidence.otherTones;
    const SteadinessTest &test = digit.durationMs() < kShortCandidateMs ? kShortSteadiness : kSteadiness;
    if (other.strongestDb > -test.otherSoundsBelowDb)
        return Format("voice-like: other sounds at %+.1f dB of its weaker tone, over %+g", other.strongestDb,
                      -test.otherSoundsBelowDb);
    if (other.peakOverMedianDb >= kTonalResidualDb && other.strongestDb > -test.otherTonesBelowDb)
        return Format("voice-like: other tones at %+.1f dB of its weaker tone, over %+g", other.strongestDb,
                      -test.otherTonesBelowDb);
    if (evidence.pieces > test.mostPieces)
        return Format("voice-like: its tones come and go, %d pieces, over %d", evidence.pieces, test.mostPieces);
    if (evidence.longestShare < test.minLongestShare)
        return Format("voice-like: its longest steady stretch is %.0f %% of it, under %.0f",
                      100 * evidence.longestShare, 100 * test.minLongestShare);
    if (other.octaveDb > -kOctaveBelowDb)
        return Format("voice-like: an octave from a tone sounds at %+.1f dB of it, over %+g", other.octaveDb,
                      -kOctaveBelowDb);
    if (evidence.glideHz > kMostGlideHz)
        return Format("voice-like: a tone glides %.0f Hz, over %g", evidence.glideHz, kMostGlideHz);
    for (const auto &[name, offset] :
         {std::pair{"low", digit.lowOffsetPct()}, std::pair{"high", digit.highOffsetPct()}})
        if (std::abs(offset) > limits.maxOffsetPct)
            return Format("%s tone %.2f %% off, over %g", name, std::abs(offset), limits.maxOffsetPct);
    for (const auto &[name, level] : {std::pair{"low", digit.lowDbm0}, std::pair{"high", digit.highDbm0}})
        if (level < limits.minLevelDbm0)
            return Format("%s tone at %.2f dBm0, under %g", name, level, limits.minLevelDbm0);
    const double twist = digit.twistDb();
    if (twist > limits.maxReverseTwistDb)
        return Format("reverse twist %.2f dB, over %g", twist, limits.maxReverseTwistDb);
    if (-twist > limits.maxNormalTwistDb)
        return Format("twist %.2f dB, over %g", -twist, limits.maxNormalTwistDb);
    if (digit.durationMs() < limits.minToneMs)
        return Format("%.2f ms, shorter than %g", digit.durationMs(), limits.minToneMs);
    return {};
}

} // namespace receiver
