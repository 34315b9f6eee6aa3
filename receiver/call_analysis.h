// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The digits that cross SIP calls, from the UDP datagrams of a capture:
// as RTP telephone events (RFC 4733), as tones in G.711 audio, and as SIP
// INFO requests; one verdict per call.
//
// SIP is followed on any port: the Call-ID names a call, and the session
// descriptions of its offer and answer say where each side receives its
// audio and under which payload types.  RTP sent to or from those
// addresses belongs to the call ("sdp").  RTP that no session description
// names is recognised by its headers ("heuristic"): version 2, G.711 (0
// PCMU, 8 PCMA) whose timestamps advance by its payloads, or a dynamic
// payload type whose packets have the shape of telephone events
// (LooksLikeEventStream); the streams between the same two addresses and
// ports make one call without SIP.
//
// Memory follows the calls and streams open at once: a call ends with the
// 200 OK to its BYE, or after 30 s of capture time without a packet of
// it, and its report then comes out and its state goes.
#pragma once

#include "platform/packet_capture.h"
#include "receiver/dtmf_receiver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace receiver {

// How a digit crossed, by its name in the reports.
inline constexpr const char *kMethodRfc4733 = "rfc4733";
inline constexpr const char *kMethodInband = "inband";
inline constexpr const char *kMethodSipInfo = "sip-info";
// A flag of a digit that two methods carried at the same time (their
// times overlap, or they start within 100 ms of each other).  The event
// flags are those of rtp_events.h: no-marker, no-end, new-timestamp,
// unknown-payload-type.
inline constexpr const char *kFlagDoubled = "doubled";

// How a stream was found.
inline constexpr const char *kFoundBySdp = "sdp";
inline constexpr const char *kFoundByHeuristic = "heuristic";

// One RTP stream of a call: one source (SSRC) from one address and port
// to another.
struct StreamReport {
    std::uint32_t ssrc = 0;
    platform::IpAddress source;
    platform::IpAddress destination;
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::string foundBy; // kFoundBySdp or kFoundByHeuristic
    // The encodings its packets came under, in the order first seen
    // ("PCMU", "telephone-event", or "PT 97" for one not known).
    std::vector<std::string> encodings;
    std::int64_t packets = 0;
    // Sequence numbers between its first and last that never came.
    std::int64_t lostPackets = 0;
    std::int64_t firstMicroseconds = 0;

    // "0x1234abcd 192.0.2.1:4000 -> 192.0.2.2:5000".
    std::string label() const;
};

struct CallDigit {
    std::string method; // kMethodRfc4733, kMethodInband or kMethodSipInfo
    // The key ("5", "*"), or an event's number when it is no key.
    std::string digit;
    // The stream's label, or for SIP INFO "192.0.2.1:5060 -> 192.0.2.2:5060".
    std::string stream;
    std::optional<std::uint32_t> ssrc; // none for SIP INFO
    std::string source;      // "192.0.2.1:4000"
    std::string destination;
    // Capture time of its start, and its start and end in milliseconds
    // from the call's first datagram.  An event starts with its first
    // packet and lasts its duration; a tone is where the receiver heard it
    // in the stream, whose first packet's capture time is its time zero; a
    // SIP INFO starts when it was captured and lasts its Duration, if any.
    std::int64_t startMicroseconds = 0;
    double startMs = 0;
    double endMs = 0;
    std::optional<int> volume;      // of an event, in -dBm0
    std::optional<int> endPackets;  // of an event
    std::vector<std::string> flags;
    // A tone as the receiver measured it (its times on the stream's own
    // clock).
    std::optional<DetectedDigit> tones;
    // Digits of one key press carried by several methods share the
    // number; it counts the presses of the call from 0, in time order.
    int press = 0;

    double durationMs() const { return endMs - startMs; }
};

struct CallReport {
    std::string callId; // empty for streams without SIP
    std::int64_t firstMicroseconds = 0;
    std::int64_t lastMicroseconds = 0;
    // Why it ended: "bye", "silence" or "end of capture".
    std::string ending;
    std::vector<StreamReport> streams;
    // All its digits, all methods, in the order they started.
    std::vector<CallDigit> digits;
};

// The report as lines: in the table, its header, one row per digit and a
// line for the call (its Call-ID or "(no SIP)", the streams and how they
// were found); as JSON, one object per digit (call, method, stream, ssrc,
// source, destination, digit, start_ms, end_ms, duration_ms, then volume
// and end_packets for an event, flags, then low_hz, high_hz, low_dbm0 and
// high_dbm0 for a tone), and one for the call (call, ending, digits,
// streams).  Numbers have a decimal point whatever the locale.
std::vector<std::string> CallLines(const CallReport &report, bool json);

// Whether the call carried exactly `digits`: each key press once, in
// order, one carried by several methods at once counted once.
bool CarriesExactly(const CallReport &report, const std::string &digits);

// Follows the calls of a capture, datagram by datagram.
class CaptureAnalysis {
public:
    using ReportSink = std::function<void(CallReport &&)>;

    // Each call's report goes to `sink` as the call ends; without a sink
    // the reports wait for takeReports().  In-band digits are heard within
    // `limits`.
    explicit CaptureAnalysis(ReportSink sink = {}, const AcceptanceLimits &limits = {});
    ~CaptureAnalysis();
    CaptureAnalysis(const CaptureAnalysis &) = delete;
    CaptureAnalysis &operator=(const CaptureAnalysis &) = delete;

    // The next datagram, in capture order.
    void add(const platform::UdpDatagram &datagram);
    // Ends the capture: every call still open ends ("end of capture").
    void finish();

    // The reports of the calls ended so far that no sink took.
    std::vector<CallReport> takeReports();
    // Calls open now.
    std::size_t openCalls() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace receiver
