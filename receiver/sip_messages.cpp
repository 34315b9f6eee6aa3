// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/sip_messages.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace receiver {
namespace {

constexpr std::string_view kSipVersion = "SIP/2.0";

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s)
{
    std::string lower(s);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && Lower(a) == Lower(b);
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view s)
{
    Number value{};
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size() || s.empty())
        return std::nullopt;
    return value;
}

// A token of RFC 3261: the characters a method's name may hold.
bool IsToken(std::string_view s)
{
    if (s.empty())
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
               || std::strchr("-.!%*_+`'~", c) != nullptr;
    });
}

// Splits `text` at the first `separator`; `rest` is empty when there is
// none.
std::string_view Cut(std::string_view &text, char separator)
{
    const std::size_t at = text.find(separator);
    const std::string_view head = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    return head;
}

// Reads the first line of a message into `m`.
bool ParseStartLine(std::string_view line, SipMessage &m)
{
    if (line.substr(0, kSipVersion.size()) == kSipVersion) {
        std::string_view rest = line.substr(kSipVersion.size());
        if (rest.empty() || rest.front() != ' ')
            return false;
        rest.remove_prefix(1);
        const std::string_view code = Cut(rest, ' ');
        const auto status = ParseNumber<int>(code);
        if (code.size() != 3 || !status || *status < 100)
            return false;
        m.status = *status;
        m.reason = std::string(Trim(rest));
        return true;
    }
    std::string_view rest = line;
    const std::string_view method = Cut(rest, ' ');
    const std::string_view uri = Cut(rest, ' ');
    if (!IsToken(method) || uri.find(':') == std::string_view::npos || Trim(rest) != kSipVersion)
        return false;
    m.request = true;
    m.method = std::string(method);
    m.uri = std::string(uri);
    return true;
}

void ReadHeader(std::string_view name, std::string_view value, SipMessage &m)
{
    if (EqualNoCase(name, "call-id") || EqualNoCase(name, "i")) {
        m.callId = std::string(value);
    } else if (EqualNoCase(name, "cseq")) {
        std::string_view rest = value;
        const auto number = ParseNumber<std::uint32_t>(Trim(Cut(rest, ' ')));
        if (number) {
            m.cseq = *number;
            m.cseqMethod = std::string(Trim(rest));
        }
    } else if (EqualNoCase(name, "content-type") || EqualNoCase(name, "c")) {
        std::string_view rest = value;
        m.contentType = Lower(Trim(Cut(rest, ';')));
    } else if (EqualNoCase(name, "content-length") || EqualNoCase(name, "l")) {
        if (const auto length = ParseNumber<std::size_t>(value))
            m.contentLength = *length;
    }
}

} // namespace

std::optional<SipMessage> ParseSipMessage(std::span<const std::uint8_t> payload)
{
    const std::string_view text(reinterpret_cast<const char *>(payload.data()), payload.size());
    // Line ends are CRLF; a bare LF is taken too.
    std::size_t at = 0;
    const auto nextLine = [&](std::string_view &line) {
        if (at >= text.size())
            return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at = end + 1;
        return true;
    };

    std::string_view line;
    SipMessage m;
    if (!nextLine(line) || !ParseStartLine(line, m))
        return std::nullopt;

    // Headers up to the empty line; a line that starts with white space
    // carries on the header before it.
    std::string name, value;
    bool bodyFollows = false;
    const auto flush = [&] {
        if (!name.empty())
            ReadHeader(name, Trim(value), m);
        name.clear();
        value.clear();
    };
    while (nextLine(line)) {
        if (line.empty()) {
            bodyFollows = true;
            break;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            value += ' ';
            value += Trim(line);
            continue;
        }
        flush();
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        name = std::string(Trim(line.substr(0, colon)));
        value = std::string(line.substr(colon + 1));
        if (!IsToken(name))
            return std::nullopt;
    }
    flush();
    if (bodyFollows && at < text.size()) {
        std::size_t length = text.size() - at;
        if (m.contentLength)
            length = std::min(length, *m.contentLength);
        m.body = std::string(text.substr(at, length));
    }
    return m;
}

std::optional<RtpMap> SdpMedia::encoding(int pt) const
{
    for (const RtpMap &map : rtpMaps)
        if (map.payloadType == pt)
            return map;
    if (pt == 0)
        return RtpMap{0, "PCMU", 8000};
    if (pt == 8)
        return RtpMap{8, "PCMA", 8000};
    return std::nullopt;
}

std::optional<platform::IpAddress> ParseIpAddress(std::string_view text)
{
    if (text.empty() || text.size() > 45)
        return std::nullopt;
    const std::string zeroEnded(text);
    platform::IpAddress address;
    if (inet_pton(AF_INET, zeroEnded.c_str(), address.bytes.data()) == 1) {
        address.version = 4;
        return address;
    }
    if (inet_pton(AF_INET6, zeroEnded.c_str(), address.bytes.data()) == 1) {
        address.version = 6;
        return address;
    }
    return std::nullopt;
}

std::string AddressText(const platform::IpAddress &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(address.version == 6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

std::string EndpointText(const platform::IpAddress &address, std::uint16_t port)
{
    const std::string host = AddressText(address);
    return (address.version == 6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<SessionDescription> ParseSdp(std::string_view body)
{
    SessionDescription sdp;
    bool any = false;
    // "IN IP4 192.0.2.1" or "IN IP4 233.252.0.1/127".
    const auto connection = [](std::string_view value) -> std::optional<platform::IpAddress> {
        std::string_view rest = value;
        if (Trim(Cut(rest, ' ')) != "IN")
            return std::nullopt;
        const std::string_view type = Cut(rest, ' ');
        if (type != "IP4" && type != "IP6")
            return std::nullopt;
        return ParseIpAddress(Trim(Cut(rest, '/')));
    };
    std::string_view rest = body;
    while (!rest.empty()) {
        const std::string_view line = Trim(Cut(rest, '\n'));
        if (line.empty())
            continue;
        if (line.size() < 2 || line[1] != '=')
            return std::nullopt;
        const std::string_view value = line.substr(2);
        switch (line[0]) {
        case 'c':
            any = true;
            if (sdp.media.empty())
                sdp.connection = connection(value);
            else
                sdp.media.back().connection = connection(value);
            break;
        case 'm': {
            any = true;
            SdpMedia media;
            std::string_view fields = value;
            media.type = std::string(Cut(fields, ' '));
            std::string_view portText = Cut(fields, ' ');
            const auto port = ParseNumber<std::uint16_t>(Cut(portText, '/'));
            if (!port)
                return std::nullopt;
            media.port = *port;
            Cut(fields, ' '); // the transport
            while (!fields.empty())
                if (const auto pt = ParseNumber<int>(Trim(Cut(fields, ' '))); pt && *pt >= 0 && *pt < 128)
                    media.payloadTypes.push_back(*pt);
            sdp.media.push_back(media);
            break;
        }
        case 'a': {
            if (sdp.media.empty() || value.substr(0, 7) != "rtpmap:")
                break;
            std::string_view map = value.substr(7);
            const auto pt = ParseNumber<int>(Trim(Cut(map, ' ')));
            const std::string_view name = Cut(map, '/');
            const auto rate = ParseNumber<int>(Trim(Cut(map, '/')));
            if (pt && rate && !name.empty())
                sdp.media.back().rtpMaps.push_back({*pt, std::string(Trim(name)), *rate});
            break;
        }
        default:
            break;
        }
    }
    if (!any)
        return std::nullopt;
    for (SdpMedia &media : sdp.media)
        if (!media.connection)
            media.connection = sdp.connection;
    return sdp;
}

std::optional<InfoDigit> ParseInfoDigit(std::string_view contentType, std::string_view body)
{
    const auto key = [](std::string_view text) -> char {
        text = Trim(text);
        if (text.size() == 1) {
            const char c = text.front();
            if ((c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D'))
                return c;
            if (c >= 'a' && c <= 'd')
                return static_cast<char>(c - 'a' + 'A');
            return 0;
        }
        const auto number = ParseNumber<int>(text);
        if (!number || *number < 10 || *number > 15)
            return 0;
        return "*#ABCD"[*number - 10];
    };
    const std::string type = Lower(Trim(contentType));
    InfoDigit digit;
    if (type == "application/dtmf") {
        std::string_view rest = body;
        digit.key = key(Cut(rest, '\n'));
    } else if (type == "application/dtmf-relay") {
        std::string_view rest = body;
        while (!rest.empty()) {
            std::string_view value = Trim(Cut(rest, '\n'));
            const std::string name = Lower(Trim(Cut(value, '=')));
            if (name == "signal")
                digit.key = key(value);
            else if (name == "duration")
                if (const auto ms = ParseNumber<int>(Trim(value)); ms && *ms >= 0)
                    digit.durationMs = *ms;
        }
    }
    if (digit.key == 0)
        return std::nullopt;
    return digit;
}

} // namespace receiver
