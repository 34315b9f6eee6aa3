// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/digit_report.h"

#include "playback/dtmf_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace receiver {
namespace {

std::string Signed(double value, int decimals)
{
    std::string s = Fixed(value, decimals);
    if (s.front() != '-')
        s.insert(0, "+");
    return s;
}

std::string Key(const std::string &name)
{
    return "\"" + name + "\":";
}


// The table's columns, each value right-aligned to its column's width,
// the name's included.  Two spaces part the columns, and a value wider than
// its column pushes the rest of its row aside rather than take them.  The
// times are wide enough for recordings of days: 999,999,999.99 ms is eleven
// and a half days.
struct Column {
    const char *name;
    std::size_t width;
};
constexpr std::size_t kTimeWidth = 12;
constexpr std::array kColumns = {
    Column{"digit", 5},   Column{"start_ms", kTimeWidth}, Column{"end_ms", kTimeWidth},
    Column{"length", 9},  Column{"pause_ms", kTimeWidth}, Column{"low_hz", 7},
    Column{"low_%", 5},   Column{"high_hz", 7},           Column{"high_%", 6},
    Column{"low_dBm0", 8}, Column{"high_dBm0", 9},        Column{"twist_dB", 8},
};
constexpr const char *kColumnGap = "  ";

// The first cells.size() columns of a row.
std::string TableCells(const std::vector<std::string> &cells)
{
    std::string row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            row += kColumnGap;
        if (cells[i].size() < kColumns[i].width)
            row.append(kColumns[i].width - cells[i].size(), ' ');
        row += cells[i];
    }
    return row;
}

// Whether the receiver found the low or the high tone of a candidate.
bool LowToneFound(const DetectedDigit &d)
{
    return d.lowHz > 0 && d.lowNominalHz > 0;
}

bool HighToneFound(const DetectedDigit &d)
{
    return d.highHz > 0 && d.highNominalHz > 0;
}

} // namespace

std::string Fixed(double value, int decimals)
{
    char text[64];
    if (value == 0 || std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0; // no "-0.00"
    const auto result = std::to_chars(std::begin(text), std::end(text), value,
                                      std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

std::string JsonString(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string DigitTableHeader()
{
    std::vector<std::string> names;
    for (const Column &column : kColumns)
        names.emplace_back(column.name);
    return TableCells(names);
}

std::string DigitTableRow(const DetectedDigit &d)
{
    return TableCells({std::string(1, d.digit), Fixed(d.startMs, 2), Fixed(d.endMs, 2),
                       Fixed(d.durationMs(), 2), Fixed(d.pauseMs, 2), Fixed(d.lowHz, 2),
                       Signed(d.lowOffsetPct(), 2), Fixed(d.highHz, 2), Signed(d.highOffsetPct(), 2),
                       Fixed(d.lowDbm0, 2), Fixed(d.highDbm0, 2), Signed(d.twistDb(), 2)});
}

std::string RefusedTableRow(const RefusedDigit &refused)
{
    const DetectedDigit &d = refused.measured;
    return TableCells({"(" + std::string(1, d.digit) + ")", Fixed(d.startMs, 2), Fixed(d.endMs, 2),
                       Fixed(d.durationMs(), 2)})
           + kColumnGap + "refused: " + refused.reason;
}

std::string DigitJson(const DetectedDigit &d)
{
    return "{" + Key("digit") + "\"" + d.digit + "\"," + Key("start_ms") + Fixed(d.startMs, 3)
           + "," + Key("end_ms") + Fixed(d.endMs, 3) + "," + Key("duration_ms")
           + Fixed(d.durationMs(), 3) + "," + Key("pause_ms") + Fixed(d.pauseMs, 3) + ","
           + Key("low_hz") + Fixed(d.lowHz, 3) + "," + Key("high_hz") + Fixed(d.highHz, 3) + ","
           + Key("low_offset_pct") + Fixed(d.lowOffsetPct(), 4) + "," + Key("high_offset_pct")
           + Fixed(d.highOffsetPct(), 4) + "," + Key("low_dbm0") + Fixed(d.lowDbm0, 3) + ","
           + Key("high_dbm0") + Fixed(d.highDbm0, 3) + "," + Key("twist_db")
           + Fixed(d.twistDb(), 3) + "}";
}

std::string RefusedJson(const RefusedDigit &refused)
{
    const DetectedDigit &d = refused.measured;
    std::string json = "{" + Key("refused") + "\"" + d.digit + "\"," + Key("start_ms")
                       + Fixed(d.startMs, 3) + "," + Key("end_ms") + Fixed(d.endMs, 3) + ","
                       + Key("duration_ms") + Fixed(d.durationMs(), 3) + ",";
    if (LowToneFound(d))
        json += Key("low_hz") + Fixed(d.lowHz, 3) + "," + Key("low_offset_pct")
                + Fixed(d.lowOffsetPct(), 4) + "," + Key("low_dbm0") + Fixed(d.lowDbm0, 3) + ",";
    if (HighToneFound(d))
        json += Key("high_hz") + Fixed(d.highHz, 3) + "," + Key("high_offset_pct")
                + Fixed(d.highOffsetPct(), 4) + "," + Key("high_dbm0") + Fixed(d.highDbm0, 3) + ",";
    if (LowToneFound(d) && HighToneFound(d))
        json += Key("twist_db") + Fixed(d.twistDb(), 3) + ",";
    return json + Key("reason") + JsonString(refused.reason) + "}";
}

std::vector<std::string> ReceiverLines(const std::vector<DetectedDigit> &digits,
                                       const std::vector<RefusedDigit> &refused, bool json)
{
    std::vector<std::string> lines;
    auto candidate = refused.begin();
    for (const DetectedDigit &digit : digits) {
        for (; candidate != refused.end() && candidate->measured.startMs <= digit.startMs; ++candidate)
            lines.push_back(json ? RefusedJson(*candidate) : RefusedTableRow(*candidate));
        lines.push_back(json ? DigitJson(digit) : DigitTableRow(digit));
    }
    for (; candidate != refused.end(); ++candidate)
        lines.push_back(json ? RefusedJson(*candidate) : RefusedTableRow(*candidate));
    return lines;
}

bool LoopBackResult::exact() const
{
    return extra.empty()
           && std::all_of(rows.begin(), rows.end(), [](const LoopBackRow &row) { return row.received.has_value(); });
}

LoopBackResult MatchLoopBack(const SoundSchedule &sent, const std::vector<DetectedDigit> &heard)
{
    std::vector<SentDigit> digits;
    for (std::int64_t k = 0; k < sent.count(); ++k) {
        const ScheduledItem item = sent.item(k);
        if (LookupDtmf(item.digit))
            digits.push_back({DtmfKey(item.digit), item.startMs, item.lowDbm0, item.highDbm0});
    }
    return MatchLoopBack(digits, heard);
}

LoopBackResult MatchLoopBack(const std::vector<SentDigit> &sent,
                             const std::vector<DetectedDigit> &heard)
{
    // The longest common subsequence, the pairs' spread in time breaking
    // ties: the delay of each pair is compared with the first pair's.
    const std::size_t n = sent.size(), m = heard.size();
    struct Cell {
        int length = 0;
        double spread = 0;
    };
    std::vector<std::vector<Cell>> best(n + 1, std::vector<Cell>(m + 1));
    const auto better = [](const Cell &a, const Cell &b) {
        return a.length != b.length ? a.length > b.length : a.spread < b.spread;
    };
    // The delay expected: that of the earliest plausible pair.
    double typicalDelay = 0;
    for (std::size_t i = 0; i < n && m > 0; ++i)
        if (sent[i].digit == heard[0].digit) {
            typicalDelay = heard[0].startMs - sent[i].startMs;
            break;
        }
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;) {
            Cell cell = better(best[i + 1][j], best[i][j + 1]) ? best[i + 1][j] : best[i][j + 1];
            if (sent[i].digit == heard[j].digit) {
                Cell pair = best[i + 1][j + 1];
                pair.length += 1;
                pair.spread += std::abs(heard[j].startMs - sent[i].startMs - typicalDelay);
                if (better(pair, cell))
                    cell = pair;
            }
            best[i][j] = cell;
        }

    LoopBackResult result;
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && sent[i].digit == heard[j].digit) {
            Cell pair = best[i + 1][j + 1];
            pair.length += 1;
            pair.spread += std::abs(heard[j].startMs - sent[i].startMs - typicalDelay);
            if (pair.length == best[i][j].length && pair.spread == best[i][j].spread) {
                result.rows.push_back({sent[i], heard[j]});
                ++i;
                ++j;
                continue;
            }
        }
        if (i < n && (j == m || (best[i][j].length == best[i + 1][j].length
                                     && best[i][j].spread == best[i + 1][j].spread))) {
            result.rows.push_back({sent[i], std::nullopt});
            ++i;
        } else {
            result.extra.push_back(heard[j]);
            ++j;
        }
    }
    return result;
}

std::vector<std::string> LoopBackLines(const LoopBackResult &result, bool json,
                                       const std::vector<RefusedDigit> &refused)
{
    std::vector<std::string> lines;
    std::size_t received = 0;
    for (const LoopBackRow &row : result.rows) {
        const std::string digit(1, row.sent.digit);
        if (!row.received) {
            lines.push_back(json ? "{\"sent\":\"" + digit + "\",\"received\":false,\"sent_ms\":"
                                       + Fixed(row.sent.startMs, 3) + "}"
                                 : digit + " missing (sent at " + Fixed(row.sent.startMs, 1)
                                       + " ms)");
            continue;
        }
        ++received;
        lines.push_back(json ? "{\"sent\":\"" + digit + "\",\"received\":true,\"sent_ms\":"
                                   + Fixed(row.sent.startMs, 3) + ",\"delay_ms\":"
                                   + Fixed(row.delayMs(), 3) + ",\"level_change_db\":"
                                   + Fixed(row.levelChangeDb(), 3) + ",\"heard\":"
                                   + DigitJson(*row.received) + "}"
                             : digit + " received  delay " + Fixed(row.delayMs(), 1)
                                   + " ms  level " + Signed(row.levelChangeDb(), 2) + " dB");
    }
    for (const DetectedDigit &extra : result.extra)
        lines.push_back(json ? "{\"extra\":\"" + std::string(1, extra.digit) + "\",\"start_ms\":"
                                   + Fixed(extra.startMs, 3) + ",\"heard\":" + DigitJson(extra) + "}"
                             : "extra " + std::string(1, extra.digit) + " at "
                                   + Fixed(extra.startMs, 1) + " ms");
    for (const RefusedDigit &candidate : refused) {
        const DetectedDigit &d = candidate.measured;
        lines.push_back(json ? RefusedJson(candidate)
                             : "refused " + std::string(1, d.digit) + " at " + Fixed(d.startMs, 1)
                                   + " ms, " + Fixed(d.durationMs(), 1) + " ms long: " + candidate.reason);
    }
    const std::size_t sent = result.rows.size();
    if (!json) {
        if (result.exact())
            lines.push_back("all " + std::to_string(sent) + " digits came back");
        else
            lines.push_back(std::to_string(received) + " of " + std::to_string(sent)
                            + " digits came back, " + std::to_string(sent - received)
                            + " missing, " + std::to_string(result.extra.size()) + " extra");
    }
    return lines;
}

} // namespace receiver
