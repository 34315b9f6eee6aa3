// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/rtp_events.h"

#include <algorithm>
#include <map>

namespace receiver {
namespace {

constexpr int kRtpVersion = 2;
constexpr std::size_t kFixedHeaderBytes = 12;
// RTCP packet types 200-204 read as RTP: the marker set, these types.
constexpr int kFirstRtcpType = 72;
constexpr int kLastRtcpType = 76;

// A press stays open this long after its last packet, for late and
// repeated packets of it.
constexpr std::int64_t kHoldMicroseconds = 1'000'000;
// Packets of one key this close together belong to one press, whatever
// their timestamps say.
constexpr std::int64_t kSamePressGapMicroseconds = 100'000;
// A longer gap still, when the duration carries on growing.
constexpr std::int64_t kGrowingPressGapMicroseconds = 500'000;
// The duration field's largest value; a longer press goes as segments.
constexpr std::uint32_t kSegmentUnits = 0xFFFF;

std::uint16_t ReadU16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16
           | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

} // namespace

std::optional<RtpPacket> ParseRtp(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kFixedHeaderBytes || bytes[0] >> 6 != kRtpVersion)
        return std::nullopt;
    RtpPacket packet;
    RtpHeader &h = packet.header;
    const bool padded = (bytes[0] & 0x20) != 0;
    h.extension = (bytes[0] & 0x10) != 0;
    h.csrcCount = bytes[0] & 0x0F;
    h.marker = (bytes[1] & 0x80) != 0;
    h.payloadType = bytes[1] & 0x7F;
    if (h.payloadType >= kFirstRtcpType && h.payloadType <= kLastRtcpType)
        return std::nullopt;
    h.sequence = ReadU16(bytes, 2);
    h.timestamp = ReadU32(bytes, 4);
    h.ssrc = ReadU32(bytes, 8);

    std::size_t begin = kFixedHeaderBytes + 4 * static_cast<std::size_t>(h.csrcCount);
    if (begin > bytes.size())
        return std::nullopt;
    if (h.extension) {
        if (bytes.size() - begin < 4)
            return std::nullopt;
        const std::size_t words = ReadU16(bytes, begin + 2);
        begin += 4;
        if ((bytes.size() - begin) / 4 < words)
            return std::nullopt;
        begin += 4 * words;
    }
    std::size_t end = bytes.size();
    if (padded) {
        if (end == begin)
            return std::nullopt;
        const std::size_t count = bytes[end - 1];
        if (count == 0 || count > end - begin)
            return std::nullopt;
        end -= count;
        h.padding = static_cast<int>(count);
    }
    packet.payload = bytes.subspan(begin, end - begin);
    return packet;
}

std::optional<TelephoneEvent> ParseTelephoneEvent(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    TelephoneEvent event;
    event.code = payload[0];
    event.end = (payload[1] & 0x80) != 0;
    event.volume = payload[1] & 0x3F;
    event.duration = ReadU16(payload, 2);
    return event;
}

char EventKey(int code)
{
    if (code >= 0 && code <= 9)
        return static_cast<char>('0' + code);
    switch (code) {
    case 10: return '*';
    case 11: return '#';
    case 12: case 13: case 14: case 15: return static_cast<char>('A' + code - 12);
    default: return 0;
    }
}

std::string AssembledEvent::keyText() const
{
    return key != 0 ? std::string(1, key) : std::to_string(code);
}

std::vector<std::string> AssembledEvent::flags() const
{
    std::vector<std::string> names;
    if (noMarker)
        names.emplace_back(kFlagNoMarker);
    if (noEnd)
        names.emplace_back(kFlagNoEnd);
    if (newTimestamp)
        names.emplace_back(kFlagNewTimestamp);
    if (unknownPayloadType)
        names.emplace_back(kFlagUnknownPayloadType);
    return names;
}

std::int64_t EventAssembler::Open::total() const
{
    std::int64_t longest = 0;
    for (const Piece &piece : pieces)
        longest = std::max(longest, piece.offset + piece.longest);
    return longest;
}

EventAssembler::EventAssembler(int clockRate)
{
    setClockRate(clockRate);
}

void EventAssembler::close(std::size_t index, std::vector<AssembledEvent> &done)
{
    Open &open = open_[index];
    AssembledEvent event = open.event;
    event.durationUnits = open.total();
    event.durationMs = static_cast<double>(event.durationUnits) * 1000.0 / clockRate_;
    event.segments = 1;
    for (std::size_t i = 1; i < open.pieces.size(); ++i)
        if (open.pieces[i].timestamp == open.pieces[i - 1].timestamp + kSegmentUnits)
            ++event.segments;
    event.noEnd = event.endPackets == 0;
    event.unknownPayloadType = unknownPayloadType_;
    done.push_back(event);
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
}

void EventAssembler::add(const RtpHeader &header, const TelephoneEvent &event,
                         std::int64_t timeMicroseconds, std::vector<AssembledEvent> &done)
{
    for (std::size_t i = 0; i < open_.size();) {
        if (timeMicroseconds - open_[i].event.lastMicroseconds > kHoldMicroseconds)
            close(i, done);
        else
            ++i;
    }

    Open *press = nullptr;
    Open::Piece *piece = nullptr;
    // A packet of a piece already known: its timestamp says which.
    for (auto it = open_.rbegin(); it != open_.rend() && !press; ++it) {
        if (it->event.code != event.code)
            continue;
        for (Open::Piece &p : it->pieces)
            if (p.timestamp == header.timestamp) {
                press = &*it;
                piece = &p;
                break;
            }
    }
    // The next segment of a long press, or the same press carried on under
    // a new timestamp.
    if (!press && !open_.empty() && open_.back().event.code == event.code && !open_.back().ended) {
        Open &last = open_.back();
        const Open::Piece &latest = last.pieces.back();
        const std::int64_t gap = timeMicroseconds - last.event.lastMicroseconds;
        if (header.timestamp == latest.timestamp + kSegmentUnits) {
            last.pieces.push_back({header.timestamp, latest.offset + kSegmentUnits, 0});
        } else if (gap <= kSamePressGapMicroseconds
                   || (event.duration > latest.longest && gap <= kGrowingPressGapMicroseconds)) {
            const std::int64_t sofar = last.total();
            // A duration that carries on counts from the press's start; one
            // that starts again, from where the press had got to, or from
            // the new timestamp when that lies within the press.
            const auto moved = static_cast<std::int32_t>(header.timestamp - last.pieces.front().timestamp);
            std::int64_t offset = 0;
            if (event.duration <= latest.longest)
                offset = moved > 0 && moved <= sofar ? moved : sofar;
            last.pieces.push_back({header.timestamp, offset, 0});
            last.event.newTimestamp = true;
        }
        if (last.pieces.back().timestamp == header.timestamp) {
            press = &last;
            piece = &last.pieces.back();
        }
    }
    if (!press) {
        Open fresh;
        fresh.event.code = event.code;
        fresh.event.key = EventKey(event.code);
        fresh.event.timestamp = header.timestamp;
        fresh.event.ssrc = header.ssrc;
        fresh.event.firstMicroseconds = timeMicroseconds;
        fresh.event.lastMicroseconds = timeMicroseconds;
        fresh.event.noMarker = true;
        fresh.event.volume = event.volume;
        fresh.pieces.push_back({header.timestamp, 0, 0});
        open_.push_back(fresh);
        press = &open_.back();
        piece = &press->pieces.back();
    }

    AssembledEvent &e = press->event;
    if (header.marker && piece == &press->pieces.front())
        e.noMarker = false;
    ++e.packets;
    if (event.end) {
        ++e.endPackets;
        press->ended = true;
    }
    if (timeMicroseconds <= e.firstMicroseconds || e.packets == 1)
        e.startMicroseconds = timeMicroseconds
                              - (piece->offset + event.duration) * 1'000'000 / clockRate_;
    e.firstMicroseconds = std::min(e.firstMicroseconds, timeMicroseconds);
    e.lastMicroseconds = std::max(e.lastMicroseconds, timeMicroseconds);
    if (piece->offset + event.duration >= press->total())
        e.volume = event.volume;
    piece->longest = std::max<std::int64_t>(piece->longest, event.duration);
}

void EventAssembler::finish(std::vector<AssembledEvent> &done)
{
    while (!open_.empty())
        close(0, done);
}

bool LooksLikeEventStream(std::span<const RtpPacket> packets)
{
    if (packets.size() < 3)
        return false;
    const RtpHeader &first = packets.front().header;
    if (first.payloadType < 96 || first.payloadType > 127)
        return false;
    struct Seen {
        int order; // sequence number, counted from the first packet's
        TelephoneEvent event;
    };
    std::map<std::uint32_t, std::vector<Seen>> byTimestamp;
    for (const RtpPacket &packet : packets) {
        const RtpHeader &h = packet.header;
        if (h.payloadType != first.payloadType || h.ssrc != first.ssrc || packet.payload.size() != 4)
            return false;
        const int order = static_cast<std::int16_t>(h.sequence - first.sequence);
        if (order < -static_cast<int>(packets.size()) || order > 4 * static_cast<int>(packets.size()))
            return false;
        byTimestamp[h.timestamp].push_back({order, *ParseTelephoneEvent(packet.payload)});
    }
    bool train = false;
    for (auto &[timestamp, seen] : byTimestamp) {
        std::sort(seen.begin(), seen.end(), [](const Seen &a, const Seen &b) { return a.order < b.order; });
        train = train || seen.size() > 1;
        for (std::size_t i = 1; i < seen.size(); ++i) {
            const TelephoneEvent &before = seen[i - 1].event, &now = seen[i].event;
            if (now.code != before.code || now.duration < before.duration || (before.end && !now.end))
                return false;
        }
    }
    return train;
}

} // namespace receiver
