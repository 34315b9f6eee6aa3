// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// RTP packets (RFC 3550) and the telephone events they carry (RFC 4733),
// and the key presses rebuilt from those events, as a tester wants them:
// each press once, with its start, its length, its volume, and what was
// wrong with the way it was sent.
//
// A key press is sent as a train of packets that share one RTP timestamp
// (the press's start), the first with the marker bit, each with the
// duration so far, and the last three with the end bit and the final
// duration.  A press longer than 0xFFFF timestamp units (8.19 s at
// 8,000 Hz) goes as segments, each stamped where the one before ended
// (its timestamp plus 0xFFFF) and without the marker.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace receiver {

// The fixed header of an RTP packet and what it says of the rest.
struct RtpHeader {
    int payloadType = 0;
    bool marker = false;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    int csrcCount = 0;
    bool extension = false;
    // Bytes of padding at the payload's end, left out of the payload.
    int padding = 0;
};

struct RtpPacket {
    RtpHeader header;
    // The payload, after the contributing sources and the extension and
    // before the padding; points into the bytes parsed.
    std::span<const std::uint8_t> payload;
};

// The packet `bytes` hold, or nothing when they are not RTP: a version
// other than 2, a header, source list, extension or padding that the
// bytes cannot hold, or a payload type that is RTCP's (72 to 76, the
// packet types 200 to 204 with the marker bit).
std::optional<RtpPacket> ParseRtp(std::span<const std::uint8_t> bytes);

// One telephone event as a packet carries it.
struct TelephoneEvent {
    int code = 0;      // 0-9 the digits, 10 '*', 11 '#', 12-15 'A'-'D'
    bool end = false;
    int volume = 0;    // the power level, in -dBm0 (0 to 63)
    std::uint16_t duration = 0; // timestamp units since the event's start
};

// The event of a payload of four bytes or more (the first event), or
// nothing for a shorter one.
std::optional<TelephoneEvent> ParseTelephoneEvent(std::span<const std::uint8_t> payload);

// The key of event `code`, or 0 for codes that are no key.
char EventKey(int code);

// The flags of an event, by their names in the reports.
inline constexpr const char *kFlagNoMarker = "no-marker";
inline constexpr const char *kFlagNoEnd = "no-end";
inline constexpr const char *kFlagNewTimestamp = "new-timestamp";
inline constexpr const char *kFlagUnknownPayloadType = "unknown-payload-type";

// A key press rebuilt from its packets.
struct AssembledEvent {
    int code = 0;
    char key = 0;               // EventKey(code)
    std::uint32_t timestamp = 0; // the press's start, on the RTP clock
    std::uint32_t ssrc = 0;
    // The capture times of its earliest and latest packets.
    std::int64_t firstMicroseconds = 0;
    // When the press began by the earliest packet: its capture time less
    // the duration it reports (a sender's first packet says how long the
    // press has lasted when it is sent).
    std::int64_t startMicroseconds = 0;
    std::int64_t lastMicroseconds = 0;
    // The largest duration seen, segments of a long press added up.
    std::int64_t durationUnits = 0;
    double durationMs = 0;
    int volume = 0;             // of the packet with the largest duration
    int packets = 0;
    int endPackets = 0;         // end packets received, repeats counted
    int segments = 1;           // more than one for a press over 0xFFFF units
    bool noMarker = false;      // no packet of its first segment has the marker
    bool noEnd = false;         // no end packet came
    bool newTimestamp = false;  // the press went on under another timestamp
    bool unknownPayloadType = false;

    // "5", "*", or the code's number for codes that are no key.
    std::string keyText() const;
    // The names of the flags set, in a fixed order.
    std::vector<std::string> flags() const;
};

// Rebuilds the key presses of one RTP stream's telephone events.  Packets
// may come reordered or repeated: a press stays open while packets of it
// may still arrive (a second of capture time after its last one), so late
// end packets are counted; the presses come out in the order they
// started.
class EventAssembler {
public:
    // `clockRate`: the events' RTP clock, 8,000 unless the session says
    // otherwise.
    explicit EventAssembler(int clockRate = 8000);

    void setClockRate(int clockRate) { clockRate_ = clockRate > 0 ? clockRate : 8000; }
    // Marks every press of the stream as sent under a payload type the
    // session description does not list.
    void setUnknownPayloadType(bool unknown) { unknownPayloadType_ = unknown; }

    // One packet of the stream, captured at `timeMicroseconds`; appends the
    // presses no later packet can belong to any more to `done`.
    void add(const RtpHeader &header, const TelephoneEvent &event, std::int64_t timeMicroseconds,
             std::vector<AssembledEvent> &done);
    // Ends the stream: appends every press still open.
    void finish(std::vector<AssembledEvent> &done);

private:
    // A press still open.  Its packets come under one timestamp, or
    // several: the segments of a long press, or the timestamps a faulty
    // sender moved to in the middle of it.  Each such piece starts `offset`
    // units after the press and has lasted `longest` units so far.
    struct Open {
        struct Piece {
            std::uint32_t timestamp = 0;
            std::int64_t offset = 0;
            std::int64_t longest = 0;
        };
        AssembledEvent event;
        std::vector<Piece> pieces;
        bool ended = false;

        std::int64_t total() const;
    };
    void close(std::size_t index, std::vector<AssembledEvent> &done);

    int clockRate_;
    bool unknownPayloadType_ = false;
    std::vector<Open> open_;
};

// Whether the first packets of a stream, in the order captured, look like
// telephone events sent under a dynamic payload type (96-127) that no
// session description names: one payload type and source, payloads of
// four bytes, and within each timestamp one event whose duration does not
// shrink (by sequence number) and whose end packets come last; at least
// one timestamp carries several packets, as a press's train does and an
// audio stream never does.  Three packets at least are needed.
bool LooksLikeEventStream(std::span<const RtpPacket> packets);

} // namespace receiver
