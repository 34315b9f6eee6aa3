// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// A DTMF receiver that measures what it hears: each digit's start and end,
// both tones' frequencies and levels.  It works on a stream of samples fed
// in pieces of any size (a file, or a source read live) and reports each
// digit once the digit has ended.
//
// How it listens (docs/receiver.md has the reasons and the figures):
//   1. Above 16,000 Hz the samples are low-passed and decimated by a whole
//      factor to between 8,000 and 16,000 Hz, which keeps every DTMF tone
//      with a flat gain and delays nothing.
//   2. Blocks of 12.8 ms, every 6.4 ms, are tested at the eight nominal
//      frequencies: a block whose strongest row and column tones hold a
//      good share of its energy, every other row and column well below
//      them, is a candidate for that digit.
//   3. Over a run of candidate blocks of one digit (block_runs.h), the
//      tones' envelopes tell where the digit sounds, and where a break
//      parts it in two.
//   4. Each digit is measured on the samples: each tone's frequency (the
//      peak of the spectrum near its nominal frequency, then refined by the
//      phase it gains from one half of the digit to the other), both
//      tones' amplitudes and phases by least squares, and the start and
//      end to a fraction of a frame by balancing the energy about each
//      edge against that fitted model.
//   5. The measured digit is accepted only when it is a pair of steady
//      tones over whatever else the line carries, not a voice or an
//      instrument: its tones hold most of the energy in their band, what
//      sounds beside them stays well under them, they sound in one
//      stretch and hold their frequency; and it keeps within the limits
//      below (acceptance.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace receiver {

// What the receiver accepts as a digit.  The defaults lie between what the
// usual telephone standards (ITU-T Q.24, ETSI ES 201 235-3) require to be
// accepted and what they require to be rejected: frequencies within
// +-1.5 % accepted and from +-3.5 % rejected (the default, 1.8 %, keeps out
// most pairs of musical notes, which lie 1.5 to 3 % from the rows and
// columns); each tone from 0 to -25 dBm0 accepted, from -55 dBm0 down
// rejected; normal twist (the high group below the low) to 8 dB and
// reverse twist to 4 dB accepted; tones of 40 ms accepted, under 20 ms
// rejected; breaks of up to 10 ms inside a tone bridged, and 40 ms of
// pause between two digits enough to tell them apart.
struct AcceptanceLimits {
    double maxOffsetPct = 1.8;
    double minLevelDbm0 = -40;
    double maxNormalTwistDb = 9;
    double maxReverseTwistDb = 5;
    double minToneMs = 30;
    // A break in a tone up to this long is bridged; a longer one ends it.
    double maxBreakMs = 25;
};

// One digit heard.  Times are in milliseconds from the stream's first
// frame; levels on the telephone scale, where a sine whose peak is full
// scale (32,767 of 16 bits) is +3.14 dBm0.
struct DetectedDigit {
    char digit = 0;
    double startMs = 0;
    double endMs = 0;
    // Since the previous digit's end, or since the stream's start for the
    // first digit.
    double pauseMs = 0;
    double lowHz = 0;
    double highHz = 0;
    double lowNominalHz = 0;
    double highNominalHz = 0;
    double lowDbm0 = 0;
    double highDbm0 = 0;

    double durationMs() const { return endMs - startMs; }
    double lowOffsetPct() const { return (lowHz / lowNominalHz - 1) * 100; }
    double highOffsetPct() const { return (highHz / highNominalHz - 1) * 100; }
    // The high group's level less the low group's.
    double twistDb() const { return highDbm0 - lowDbm0; }
};

// A candidate the receiver heard and did not take as a digit: what it
// measured of it (the times always; the tones where they were found, 0 Hz
// where they were not) and the one reason it was refused, in words a
// tester reads ("twist 9.40 dB, over 9", "22.00 ms, shorter than 30").
struct RefusedDigit {
    DetectedDigit measured;
    std::string reason;
};

// The lowest rate the receiver takes.
inline constexpr int kMinimumRate = 8000;

class DtmfReceiver {
public:
    // `rate`, kMinimumRate or more frames per second, of one channel.
    explicit DtmfReceiver(int rate, const AcceptanceLimits &limits = {});
    ~DtmfReceiver();
    DtmfReceiver(const DtmfReceiver &) = delete;
    DtmfReceiver &operator=(const DtmfReceiver &) = delete;

    // Feeds the next samples, scaled as libsndfile reads 16-bit ones into
    // floats (a sample of 32,767 is 32767/32768); appends the digits that
    // ended within them to `digits`.  Values that are not finite count as
    // silence.
    void push(std::span<const float> samples, std::vector<DetectedDigit> &digits);
    // The same, and appends each candidate refused within them to
    // `refused`, in time order.
    void push(std::span<const float> samples, std::vector<DetectedDigit> &digits,
              std::vector<RefusedDigit> &refused);

    // Ends the stream: a digit still sounding at its end is reported, with
    // the stream's end as its end.
    void finish(std::vector<DetectedDigit> &digits);
    void finish(std::vector<DetectedDigit> &digits, std::vector<RefusedDigit> &refused);

    // Frames fed so far.
    std::int64_t frames() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace receiver
