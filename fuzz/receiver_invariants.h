// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// What the DTMF receiver must make of any stream, however odd its samples:
// checks shared by the fuzz targets that feed it.  A check that fails
// prints one line saying which digit broke what, seen against expected,
// and aborts, which libFuzzer records as a crash with its input.
#pragma once

#include "receiver/dtmf_receiver.h"

#include <cstdint>
#include <span>
#include <vector>

namespace fuzzcheck {

// Feeds `samples` to `receiver` in pieces of the sizes `pieces` gives in
// turn (0 is an empty piece; an empty list, or one of zeros only, means one piece), checks that
// every digit a piece gives has ended within the frames fed so far, and
// returns every digit, those of finish() included.
std::vector<receiver::DetectedDigit> Receive(receiver::DtmfReceiver &receiver, int rate,
                                             std::span<const float> samples,
                                             std::span<const std::size_t> pieces);

// Checks the digits a receiver gave for a whole stream of `frames` frames
// at `rate` under `limits`: known digits, finite numbers, in order, each
// within the stream, its pause the time since the previous digit, its
// nominal frequencies the digit's own, and its measured tones within the
// limits.  `what` names the run in the message.
void CheckDigits(std::span<const receiver::DetectedDigit> digits, std::int64_t frames, int rate,
                 const receiver::AcceptanceLimits &limits, const char *what);

// Checks that two runs over the same samples gave the same digits, every
// number equal to the bit.
void CheckSame(std::span<const receiver::DetectedDigit> expected, const char *expectedWhat,
               std::span<const receiver::DetectedDigit> seen, const char *seenWhat);

} // namespace fuzzcheck
