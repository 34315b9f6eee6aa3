// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// SIP messages (RFC 3261) as UDP carries them, and what a call's digits
// need of them: who the message belongs to (Call-ID, CSeq), its body, the
// session description in that body (RFC 4566: where each side wants its
// audio, under which payload types), and the digit a SIP INFO carries.
//
// A message is known by its first line, whatever the port: a request
// ("INVITE sip:bob@example.com SIP/2.0") or a status line ("SIP/2.0 200
// OK").  Nothing is read past the bytes given, and what does not parse is
// nothing.
#pragma once

#include "platform/packet_capture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace receiver {

struct SipMessage {
    bool request = false;
    std::string method;  // of a request
    std::string uri;     // of a request
    int status = 0;      // of a response
    std::string reason;  // of a response
    std::string callId;
    std::uint32_t cseq = 0;
    std::string cseqMethod;
    // The media type, in lower case, without its parameters.
    std::string contentType;
    std::optional<std::size_t> contentLength;
    // The body: Content-Length bytes after the headers, or as many as the
    // payload holds when it holds fewer.
    std::string body;
};

// The message `payload` holds, or nothing when it holds none.  Header
// names are read in any case and in their compact forms (i: Call-ID,
// c: Content-Type, l: Content-Length).
std::optional<SipMessage> ParseSipMessage(std::span<const std::uint8_t> payload);

// An a=rtpmap line: the payload type, the encoding's name as written
// ("PCMU", "telephone-event") and its clock rate.
struct RtpMap {
    int payloadType = 0;
    std::string encoding;
    int clockRate = 0;
};

// An m= line and what goes with it.
struct SdpMedia {
    std::string type;    // "audio", "video"...
    std::uint16_t port = 0;
    std::vector<int> payloadTypes;
    // The media level's c= line, or else the session's; nothing when
    // neither holds an address this program can read.
    std::optional<platform::IpAddress> connection;
    std::vector<RtpMap> rtpMaps;

    // The encoding of payload type `pt`: its rtpmap, or for the static
    // types 0 and 8, PCMU and PCMA at 8,000 Hz; nothing otherwise.
    std::optional<RtpMap> encoding(int pt) const;
};

struct SessionDescription {
    std::optional<platform::IpAddress> connection; // the session level's c=
    std::vector<SdpMedia> media;
};

// The session description of `body`, or nothing when it is none (no m=
// and no c= line, or lines that do not parse).
std::optional<SessionDescription> ParseSdp(std::string_view body);

// "192.0.2.1" or "2001:db8::1" as an address.
std::optional<platform::IpAddress> ParseIpAddress(std::string_view text);
// An address as text, without help from the capture library: "192.0.2.1",
// "2001:db8::1".
std::string AddressText(const platform::IpAddress &address);
// "192.0.2.1:5060", "[2001:db8::1]:5060".
std::string EndpointText(const platform::IpAddress &address, std::uint16_t port);

// The digit of a SIP INFO: application/dtmf-relay ("Signal=5" and
// "Duration=160", in milliseconds) or application/dtmf (the key alone).
// Keys are 0-9, *, #, A-D (a-d read as A-D); the numbers 10 and 11 read
// as * and #, as some phones send them.
struct InfoDigit {
    char key = 0;
    std::optional<int> durationMs;
};

std::optional<InfoDigit> ParseInfoDigit(std::string_view contentType, std::string_view body);

} // namespace receiver
