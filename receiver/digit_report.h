// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// What the receiver prints: a digit as a row of a readable table or as a
// JSON object on a line of its own, a candidate it refused likewise, and
// the loop-back's verdict.  Numbers are written with a decimal point
// whatever the locale.
#pragma once

#include "playback/schedule.h"
#include "receiver/dtmf_receiver.h"

#include <optional>
#include <string>
#include <vector>

namespace receiver {

// `value` with `decimals` decimals and a point before them, whatever the
// locale; never "-0.00".
std::string Fixed(double value, int decimals);

// `text` as a JSON string, quotes and control characters escaped.
std::string JsonString(const std::string &text);

// The table's header and one row of it (no line feeds).  The columns stay
// apart whatever the values, and in line with the header for times up to
// eleven days.
std::string DigitTableHeader();
std::string DigitTableRow(const DetectedDigit &digit);
// A refused candidate as a row of the same table: the digit it looked like
// in brackets, its start, end and length in their columns, then
// "refused: " and the reason.
std::string RefusedTableRow(const RefusedDigit &refused);

// One JSON object: digit, start_ms, end_ms, duration_ms, pause_ms, low_hz,
// high_hz, low_offset_pct, high_offset_pct, low_dbm0, high_dbm0, twist_db.
std::string DigitJson(const DetectedDigit &digit);
// One JSON object: refused (the digit it looked like), start_ms, end_ms,
// duration_ms; low_hz, low_offset_pct and low_dbm0 when the low tone was
// found, the same of the high one, twist_db when both were; and reason.
std::string RefusedJson(const RefusedDigit &refused);

// The lines of digits and refused candidates reported together (each list
// in time order), in the table or as JSON, merged in time order by their
// starts; a candidate before a digit that starts with it.
std::vector<std::string> ReceiverLines(const std::vector<DetectedDigit> &digits,
                                       const std::vector<RefusedDigit> &refused, bool json);

// A digit sent in a loop-back: which, when it started on the sender's
// clock, and its tones' levels.
struct SentDigit {
    char digit = 0;
    double startMs = 0;
    double lowDbm0 = 0;
    double highDbm0 = 0;
};

// A sent digit and what came back of it.
struct LoopBackRow {
    SentDigit sent;
    std::optional<DetectedDigit> received;
    double delayMs() const { return received->startMs - sent.startMs; }
    // The change of the tones' mean level.
    double levelChangeDb() const
    {
        return (received->lowDbm0 - sent.lowDbm0 + received->highDbm0 - sent.highDbm0) / 2;
    }
};

struct LoopBackResult {
    std::vector<LoopBackRow> rows;
    std::vector<DetectedDigit> extra;
    // Exactly the sent digits came back, in order, and nothing else.
    bool exact() const;
};

// Pairs the digits heard with those sent, keeping their order: the
// longest run of digits the two have in common, in order (of equally long
// ones, that whose pairs lie closest in time); the rest of the sent digits
// are missing, the rest of those heard extra.  Both lists are in time
// order, on one clock.
LoopBackResult MatchLoopBack(const std::vector<SentDigit> &sent,
                             const std::vector<DetectedDigit> &heard);

// The same, for the digits of a run's schedule: each sounding digit sent
// at its start, at its tones' levels.
LoopBackResult MatchLoopBack(const SoundSchedule &sent, const std::vector<DetectedDigit> &heard);

// The verdict as lines: one per sent digit, one per extra digit, one per
// refused candidate (`refused`, in time order, on the same clock as the
// digits), and a summary; or as JSON objects, one a line.
std::vector<std::string> LoopBackLines(const LoopBackResult &result, bool json,
                                       const std::vector<RefusedDigit> &refused = {});

} // namespace receiver
