// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/call_analysis.h"

#include "receiver/digit_report.h"

#include "playback/g711.h"
#include "receiver/rtp_events.h"
#include "receiver/sip_messages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <list>
#include <map>
#include <set>
#include <utility>

namespace receiver {
namespace {

// A call without a packet for this long has ended.
constexpr std::int64_t kCallSilenceMicroseconds = 30'000'000;
// After a call's end, stray packets to its addresses are let go for this
// long rather than taken for a stream of a call without SIP.
constexpr std::int64_t kAfterCallMicroseconds = 5'000'000;
// How often the calls are looked at for silence, in capture time.
constexpr std::int64_t kSweepMicroseconds = 1'000'000;
// Two methods carry one press when their digits overlap or start this
// close together.
constexpr double kDoubledWithinMs = 100;
// Audio packets held back to put reordered ones in place.
constexpr std::size_t kReorderPackets = 5;
constexpr int kAudioRate = 8000;
// A timestamp this far from where the capture time puts a packet is a
// sender that started its clock again, not silence.
constexpr std::int64_t kResyncSamples = 10 * kAudioRate;
// Silence longer than this starts the receiver again.
constexpr std::int64_t kRestartSamples = 2 * kAudioRate;
// Packets of a payload type no session description names, judged
// together; and the fewest judged when the stream ends sooner.
constexpr std::size_t kJudgedPackets = 5;
constexpr std::size_t kFewestJudged = 3;
// G.711 packets in a row whose headers agree before a stream without SIP
// is taken for RTP, and the packets looked at before giving up.
constexpr std::size_t kAudioRun = 4;
constexpr std::size_t kCandidatePackets = 16;

struct Endpoint {
    platform::IpAddress address;
    std::uint16_t port = 0;
    friend bool operator==(const Endpoint &, const Endpoint &) = default;
    friend auto operator<=>(const Endpoint &, const Endpoint &) = default;
};

struct StreamKey {
    Endpoint source;
    Endpoint destination;
    std::uint32_t ssrc = 0;
    friend bool operator==(const StreamKey &, const StreamKey &) = default;
    friend auto operator<=>(const StreamKey &, const StreamKey &) = default;
};

// A packet kept for later: a stream not yet recognised, a payload type not
// yet judged, audio waiting for its turn.
struct StoredPacket {
    RtpHeader header;
    std::vector<std::uint8_t> payload;
    std::int64_t time = 0;

    RtpPacket view() const { return {header, payload}; }
};

StoredPacket Store(const RtpPacket &packet, std::int64_t time)
{
    return {packet.header, {packet.payload.begin(), packet.payload.end()}, time};
}

std::vector<RtpPacket> Views(const std::vector<StoredPacket> &stored)
{
    std::vector<RtpPacket> views;
    for (const StoredPacket &packet : stored)
        views.push_back(packet.view());
    return views;
}

// A 16-bit or 32-bit counter carried on past its wraps, next to `near`.
std::int64_t Unwrap16(std::int64_t near, std::uint16_t value)
{
    return near + static_cast<std::int16_t>(static_cast<std::uint16_t>(value - static_cast<std::uint16_t>(near)));
}

std::int64_t Unwrap32(std::int64_t near, std::uint32_t value)
{
    return near + static_cast<std::int32_t>(static_cast<std::uint32_t>(value - static_cast<std::uint32_t>(near)));
}

// The tones of one stream's G.711 audio, heard on the stream's own clock:
// sample 0 is the first packet's timestamp, captured at `anchor`.  Packets
// are put back in sequence within a small window, and the timestamps say
// where each one's samples go: a packet lost, or the silence a sender
// leaves out, is silence here, so later digits keep their times.  After a
// long silence (a call on hold) the receiver starts again where the audio
// resumes rather than listen to the silence.
class InbandListener {
public:
    explicit InbandListener(const AcceptanceLimits &limits)
        : limits_(limits), receiver_(std::make_unique<DtmfReceiver>(kAudioRate, limits_))
    {
    }

    void add(const RtpHeader &header, std::span<const std::uint8_t> payload, bool alaw, std::int64_t time)
    {
        if (!started_) {
            started_ = true;
            anchor_ = time;
            nextSequence_ = sequenceNear_ = header.sequence;
            base_ = timestampNear_ = header.timestamp;
        }
        const std::int64_t sequence = Unwrap16(sequenceNear_, header.sequence);
        sequenceNear_ = std::max(sequenceNear_, sequence);
        const std::int64_t timestamp = Unwrap32(timestampNear_, header.timestamp);
        timestampNear_ = std::max(timestampNear_, timestamp);
        if (sequence < nextSequence_ || waiting_.count(sequence) > 0)
            return; // too late, or a repeat
        waiting_[sequence] = {timestamp, alaw, {payload.begin(), payload.end()}, time};
        drain(false);
    }

    // The digits heard, their times on the stream's clock.
    std::vector<DetectedDigit> finish()
    {
        if (started_) {
            drain(true);
            std::vector<DetectedDigit> last;
            receiver_->finish(last);
            keep(last);
        }
        return std::move(digits_);
    }

    std::int64_t anchor() const { return anchor_; }

private:
    struct Waiting {
        std::int64_t timestamp;
        bool alaw;
        std::vector<std::uint8_t> payload;
        std::int64_t time;
    };

    void drain(bool all)
    {
        while (!waiting_.empty()
               && (all || waiting_.begin()->first == nextSequence_ || waiting_.size() > kReorderPackets)) {
            const auto first = waiting_.begin();
            play(first->second);
            nextSequence_ = first->first + 1;
            waiting_.erase(first);
        }
    }

    // Digits of the present receiver, moved onto the stream's clock.
    void keep(std::vector<DetectedDigit> &heard)
    {
        const double shiftMs = static_cast<double>(origin_) * 1000 / kAudioRate;
        for (DetectedDigit &digit : heard) {
            digit.startMs += shiftMs;
            digit.endMs += shiftMs;
            digits_.push_back(digit);
        }
        heard.clear();
    }

    void push(std::span<const float> samples)
    {
        receiver_->push(samples, heard_);
        keep(heard_);
        pushed_ += static_cast<std::int64_t>(samples.size());
    }

    void play(const Waiting &packet)
    {
        std::int64_t position = packet.timestamp - base_;
        const std::int64_t byClock = (packet.time - anchor_) * kAudioRate / 1'000'000;
        if (std::abs(position - byClock) > kResyncSamples) {
            base_ = packet.timestamp - byClock;
            position = byClock;
        }
        std::size_t skip = 0;
        if (position < pushed_) {
            if (pushed_ - position >= static_cast<std::int64_t>(packet.payload.size()))
                return;
            skip = static_cast<std::size_t>(pushed_ - position);
        }
        if (position - pushed_ > kRestartSamples) {
            receiver_->finish(heard_);
            keep(heard_);
            receiver_ = std::make_unique<DtmfReceiver>(kAudioRate, limits_);
            origin_ = pushed_ = position;
        }
        while (position > pushed_) {
            samples_.assign(static_cast<std::size_t>(std::min<std::int64_t>(position - pushed_, kAudioRate)), 0.0f);
            push(samples_);
        }
        samples_.clear();
        for (std::size_t i = skip; i < packet.payload.size(); ++i) {
            const std::int16_t linear = packet.alaw ? g711::AlawToLinear(packet.payload[i])
                                                    : g711::UlawToLinear(packet.payload[i]);
            samples_.push_back(static_cast<float>(linear) / 32768.0f);
        }
        push(samples_);
    }

    AcceptanceLimits limits_;
    std::unique_ptr<DtmfReceiver> receiver_;
    bool started_ = false;
    std::int64_t anchor_ = 0;
    // The first packet's timestamp, and where on the stream's clock (in
    // samples from it) the present receiver started and has got to.
    std::int64_t base_ = 0;
    std::int64_t origin_ = 0;
    std::int64_t pushed_ = 0;
    std::int64_t timestampNear_ = 0;
    std::int64_t sequenceNear_ = 0;
    std::int64_t nextSequence_ = 0;
    std::map<std::int64_t, Waiting> waiting_;
    std::vector<float> samples_;
    std::vector<DetectedDigit> heard_;
    std::vector<DetectedDigit> digits_;
};

// What a stream's packets of one payload type are.
struct PayloadType {
    enum class Kind { Ulaw, Alaw, Events, Other, Undecided };
    Kind kind = Kind::Other;
    std::string name;
    // Packets of an undecided type, until they are judged.
    std::vector<StoredPacket> undecided;
    std::unique_ptr<EventAssembler> events;
};

struct Call;

struct Stream {
    StreamKey key;
    Call *call = nullptr;
    StreamReport report;
    std::map<int, PayloadType> types;
    std::unique_ptr<InbandListener> inband;
    std::vector<AssembledEvent> events;
    std::int64_t sequenceNear = 0;
    std::int64_t lowestSequence = 0;
    std::int64_t highestSequence = 0;
};

struct Call {
    std::string callId;
    bool sip = false;
    std::int64_t first = 0;
    std::int64_t last = 0;
    // Where each side receives its media, and under which payload types.
    std::map<Endpoint, SdpMedia> media;
    std::vector<std::unique_ptr<Stream>> streams;
    std::vector<CallDigit> infoDigits;
    std::set<std::uint32_t> infoSequences;
    std::pair<Endpoint, Endpoint> endpoints; // of a call without SIP
};

std::string Hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    return text;
}

bool SameMoment(const CallDigit &a, const CallDigit &b)
{
    return (a.startMs <= b.endMs && b.startMs <= a.endMs)
           || std::abs(a.startMs - b.startMs) <= kDoubledWithinMs;
}

// Sorts the digits by their starts, numbers the presses, and flags the
// digits of a press that several methods carried.
void MarkPresses(std::vector<CallDigit> &digits)
{
    std::stable_sort(digits.begin(), digits.end(),
                     [](const CallDigit &a, const CallDigit &b) { return a.startMs < b.startMs; });
    std::vector<std::set<std::string>> methods; // of each press
    for (std::size_t i = 0; i < digits.size(); ++i) {
        CallDigit &digit = digits[i];
        int press = -1;
        for (std::size_t j = i; j-- > 0 && press < 0;) {
            const CallDigit &other = digits[j];
            if (other.digit == digit.digit && methods[other.press].count(digit.method) == 0
                && SameMoment(digit, other))
                press = other.press;
        }
        if (press < 0) {
            press = static_cast<int>(methods.size());
            methods.emplace_back();
        } else {
            for (std::size_t j = 0; j <= i; ++j)
                if (digits[j].press == press || j == i)
                    if (std::find(digits[j].flags.begin(), digits[j].flags.end(), kFlagDoubled)
                        == digits[j].flags.end())
                        digits[j].flags.emplace_back(kFlagDoubled);
        }
        digit.press = press;
        methods[press].insert(digit.method);
    }
}

} // namespace

std::string StreamReport::label() const
{
    return Hex32(ssrc) + " " + EndpointText(source, sourcePort) + " -> "
           + EndpointText(destination, destinationPort);
}

struct CaptureAnalysis::State {
    ReportSink sink;
    AcceptanceLimits limits;
    std::vector<CallReport> reports;
    std::list<std::unique_ptr<Call>> calls;
    std::map<std::string, Call *> bySipId;
    std::map<Endpoint, Call *> byEndpoint;
    std::map<std::pair<Endpoint, Endpoint>, Call *> byEndpoints;
    std::map<StreamKey, Stream *> streams;
    struct Candidate {
        std::vector<StoredPacket> packets;
        std::int64_t last = 0;
        bool refused = false;
    };
    std::map<StreamKey, Candidate> candidates;
    std::map<Endpoint, std::int64_t> letGoUntil;
    std::int64_t lastSweep = 0;
    bool swept = false;

    void sweep(std::int64_t now);
    void sip(const SipMessage &message, const platform::UdpDatagram &datagram);
    void rtp(const RtpPacket &packet, const platform::UdpDatagram &datagram);
    void candidate(const StreamKey &key, const RtpPacket &packet, std::int64_t time);
    Stream &openStream(Call &call, const StreamKey &key, const char *foundBy, std::int64_t time);
    void feed(Stream &stream, const RtpPacket &packet, std::int64_t time);
    PayloadType &typeOf(Stream &stream, int pt);
    void decide(Stream &stream, PayloadType &type, bool atEnd);
    void end(Call &call, const std::string &ending);
};

CaptureAnalysis::CaptureAnalysis(ReportSink sink, const AcceptanceLimits &limits)
    : state_(std::make_unique<State>())
{
    state_->sink = std::move(sink);
    state_->limits = limits;
}

CaptureAnalysis::~CaptureAnalysis() = default;

std::vector<CallReport> CaptureAnalysis::takeReports()
{
    return std::exchange(state_->reports, {});
}

std::size_t CaptureAnalysis::openCalls() const
{
    return state_->calls.size();
}

void CaptureAnalysis::add(const platform::UdpDatagram &datagram)
{
    State &s = *state_;
    const std::int64_t now = datagram.timeMicroseconds;
    if (!s.swept || now - s.lastSweep >= kSweepMicroseconds)
        s.sweep(now);
    const std::span<const std::uint8_t> payload = datagram.payload;
    if (payload.empty())
        return;
    if ((payload[0] >= 'A' && payload[0] <= 'Z') || (payload[0] >= 'a' && payload[0] <= 'z')) {
        if (const auto message = ParseSipMessage(payload))
            s.sip(*message, datagram);
        return;
    }
    if (const auto packet = ParseRtp(payload))
        s.rtp(*packet, datagram);
}

void CaptureAnalysis::finish()
{
    State &s = *state_;
    while (!s.calls.empty())
        s.end(*s.calls.front(), "end of capture");
    s.candidates.clear();
    s.letGoUntil.clear();
}

void CaptureAnalysis::State::sweep(std::int64_t now)
{
    swept = true;
    lastSweep = now;
    for (auto it = calls.begin(); it != calls.end();) {
        Call &call = **it++;
        if (now - call.last > kCallSilenceMicroseconds)
            end(call, "silence");
    }
    std::erase_if(candidates, [&](const auto &entry) {
        return now - entry.second.last > kCallSilenceMicroseconds;
    });
    std::erase_if(letGoUntil, [&](const auto &entry) { return entry.second < now; });
}

void CaptureAnalysis::State::sip(const SipMessage &m, const platform::UdpDatagram &datagram)
{
    static const std::set<std::string> kCallMethods = {"INVITE", "ACK", "BYE", "CANCEL",
                                                       "INFO", "PRACK", "UPDATE"};
    const std::string &method = m.request ? m.method : m.cseqMethod;
    if (m.callId.empty() || kCallMethods.count(method) == 0)
        return;
    const std::int64_t now = datagram.timeMicroseconds;
    Call *call = nullptr;
    if (const auto it = bySipId.find(m.callId); it != bySipId.end()) {
        call = it->second;
    } else {
        // A call seen only as it ends has nothing to report.
        if (method == "BYE" || method == "ACK" || method == "CANCEL")
            return;
        calls.push_back(std::make_unique<Call>());
        call = calls.back().get();
        call->callId = m.callId;
        call->sip = true;
        call->first = now;
        bySipId[m.callId] = call;
    }
    call->last = now;

    const bool sdpBody = m.contentType == "application/sdp"
                         || (m.contentType.empty() && m.body.rfind("v=", 0) == 0);
    if (!m.body.empty() && sdpBody) {
        if (const auto sdp = ParseSdp(m.body)) {
            for (const SdpMedia &media : sdp->media) {
                if (media.type != "audio" || media.port == 0 || !media.connection
                    || media.connection->bytes == std::array<std::uint8_t, 16>{})
                    continue; // on hold, or no address
                const Endpoint endpoint{*media.connection, media.port};
                call->media[endpoint] = media;
                byEndpoint[endpoint] = call;
                letGoUntil.erase(endpoint);
            }
        }
    }
    if (m.request && m.method == "INFO") {
        const auto info = ParseInfoDigit(m.contentType, m.body);
        // A request sent again over UDP carries the same CSeq.
        if (info && call->infoSequences.insert(m.cseq).second) {
            CallDigit digit;
            digit.method = kMethodSipInfo;
            digit.digit = std::string(1, info->key);
            digit.source = EndpointText(datagram.source, datagram.sourcePort);
            digit.destination = EndpointText(datagram.destination, datagram.destinationPort);
            digit.stream = digit.source + " -> " + digit.destination;
            digit.startMicroseconds = now;
            digit.startMs = static_cast<double>(now - call->first) / 1000;
            digit.endMs = digit.startMs + info->durationMs.value_or(0);
            call->infoDigits.push_back(digit);
        }
    }
    if (!m.request && m.status == 200 && m.cseqMethod == "BYE")
        end(*call, "bye");
}

void CaptureAnalysis::State::rtp(const RtpPacket &packet, const platform::UdpDatagram &datagram)
{
    const std::int64_t now = datagram.timeMicroseconds;
    const StreamKey key{{datagram.source, datagram.sourcePort},
                        {datagram.destination, datagram.destinationPort},
                        packet.header.ssrc};
    if (const auto it = streams.find(key); it != streams.end()) {
        it->second->call->last = now;
        feed(*it->second, packet, now);
        return;
    }
    auto owner = byEndpoint.find(key.destination);
    if (owner == byEndpoint.end())
        owner = byEndpoint.find(key.source);
    if (owner != byEndpoint.end()) {
        Call &call = *owner->second;
        call.last = now;
        feed(openStream(call, key, kFoundBySdp, now), packet, now);
        return;
    }
    for (const Endpoint &endpoint : {key.destination, key.source})
        if (const auto it = letGoUntil.find(endpoint); it != letGoUntil.end() && it->second >= now)
            return;
    candidate(key, packet, now);
}

// Whether the G.711 packets of `packets` make a run whose headers agree:
// sequence numbers that go up by one (or a few, for losses), timestamps
// that go up by as many samples as the packets between hold (more where
// the marker starts a talk spurt after silence), payloads of one size.
bool LooksLikeAudio(const std::vector<StoredPacket> &packets, int pt)
{
    const StoredPacket *before = nullptr;
    std::size_t run = 0;
    for (const StoredPacket &packet : packets) {
        if (packet.header.payloadType != pt)
            continue;
        if (packet.payload.size() < 8 || packet.payload.size() > 1600)
            return false;
        if (before) {
            const int steps = static_cast<std::int16_t>(packet.header.sequence - before->header.sequence);
            const std::int64_t advance = static_cast<std::int32_t>(packet.header.timestamp - before->header.timestamp);
            const std::int64_t expected = steps * static_cast<std::int64_t>(before->payload.size());
            if (steps < 1 || steps > 3 || packet.payload.size() != before->payload.size()
                || !(advance == expected || (packet.header.marker && advance > expected)))
                return false;
        }
        before = &packet;
        ++run;
    }
    return run >= kAudioRun;
}

void CaptureAnalysis::State::candidate(const StreamKey &key, const RtpPacket &packet, std::int64_t time)
{
    Candidate &c = candidates[key];
    c.last = time;
    if (c.refused)
        return;
    c.packets.push_back(Store(packet, time));
    std::set<int> types;
    for (const StoredPacket &stored : c.packets)
        types.insert(stored.header.payloadType);
    bool found = false;
    for (const int pt : types) {
        if (pt == 0 || pt == 8) {
            found = found || LooksLikeAudio(c.packets, pt);
        } else if (pt >= 96 && pt <= 127) {
            std::vector<RtpPacket> ofType;
            for (const StoredPacket &stored : c.packets)
                if (stored.header.payloadType == pt)
                    ofType.push_back(stored.view());
            found = found || (ofType.size() >= kJudgedPackets && LooksLikeEventStream(ofType));
        }
    }
    if (!found) {
        if (c.packets.size() >= kCandidatePackets) {
            c.refused = true;
            c.packets = {};
        }
        return;
    }
    const std::vector<StoredPacket> held = std::move(c.packets);
    candidates.erase(key);
    const std::pair<Endpoint, Endpoint> between = std::minmax(key.source, key.destination);
    Call *call = nullptr;
    if (const auto it = byEndpoints.find(between); it != byEndpoints.end()) {
        call = it->second;
    } else {
        calls.push_back(std::make_unique<Call>());
        call = calls.back().get();
        call->first = held.front().time;
        call->endpoints = between;
        byEndpoints[between] = call;
    }
    call->last = time;
    Stream &stream = openStream(*call, key, kFoundByHeuristic, held.front().time);
    for (const StoredPacket &stored : held)
        feed(stream, stored.view(), stored.time);
}

Stream &CaptureAnalysis::State::openStream(Call &call, const StreamKey &key, const char *foundBy,
                                           std::int64_t time)
{
    auto stream = std::make_unique<Stream>();
    stream->key = key;
    stream->call = &call;
    StreamReport &r = stream->report;
    r.ssrc = key.ssrc;
    r.source = key.source.address;
    r.sourcePort = key.source.port;
    r.destination = key.destination.address;
    r.destinationPort = key.destination.port;
    r.foundBy = foundBy;
    r.firstMicroseconds = time;
    call.first = std::min(call.first, time);
    streams[key] = stream.get();
    call.streams.push_back(std::move(stream));
    return *call.streams.back();
}

PayloadType &CaptureAnalysis::State::typeOf(Stream &stream, int pt)
{
    if (const auto it = stream.types.find(pt); it != stream.types.end())
        return it->second;
    PayloadType &type = stream.types[pt];
    const Call &call = *stream.call;
    // The payload types are those of the side that receives the stream;
    // failing that, of the side that sends it, or of any side.
    std::optional<RtpMap> map;
    for (const Endpoint &endpoint : {stream.key.destination, stream.key.source})
        if (const auto media = call.media.find(endpoint); media != call.media.end() && !map)
            map = media->second.encoding(pt);
    for (auto it = call.media.begin(); it != call.media.end() && !map; ++it)
        map = it->second.encoding(pt);
    if (!map && (pt == 0 || pt == 8))
        map = RtpMap{pt, pt == 0 ? "PCMU" : "PCMA", kAudioRate};

    std::string lower = map ? map->encoding : std::string();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (map && lower == "pcmu") {
        type.kind = PayloadType::Kind::Ulaw;
    } else if (map && lower == "pcma") {
        type.kind = PayloadType::Kind::Alaw;
    } else if (map && lower == "telephone-event") {
        type.kind = PayloadType::Kind::Events;
        type.events = std::make_unique<EventAssembler>(map->clockRate);
    } else if (!map && pt >= 96 && pt <= 127) {
        type.kind = PayloadType::Kind::Undecided;
        return type;
    } else {
        type.kind = PayloadType::Kind::Other;
    }
    type.name = map ? map->encoding : "PT " + std::to_string(pt);
    stream.report.encodings.push_back(type.name);
    return type;
}

void CaptureAnalysis::State::decide(Stream &stream, PayloadType &type, bool atEnd)
{
    const std::size_t count = type.undecided.size();
    if (count < (atEnd ? kFewestJudged : kJudgedPackets)) {
        if (atEnd)
            type.undecided.clear();
        return;
    }
    const std::vector<StoredPacket> held = std::exchange(type.undecided, {});
    const int pt = held.front().header.payloadType;
    if (LooksLikeEventStream(Views(held))) {
        type.kind = PayloadType::Kind::Events;
        type.name = "telephone-event";
        type.events = std::make_unique<EventAssembler>();
        // Unknown to the session, when there is one.
        type.events->setUnknownPayloadType(stream.call->sip && !stream.call->media.empty());
    } else {
        type.kind = PayloadType::Kind::Other;
        type.name = "PT " + std::to_string(pt);
    }
    stream.report.encodings.push_back(type.name);
    for (const StoredPacket &packet : held)
        feed(stream, packet.view(), packet.time);
}

void CaptureAnalysis::State::feed(Stream &stream, const RtpPacket &packet, std::int64_t time)
{
    StreamReport &r = stream.report;
    const RtpHeader &h = packet.header;
    PayloadType &type = typeOf(stream, h.payloadType);
    if (type.kind != PayloadType::Kind::Undecided) {
        // Counted once, when its type is known: packets held while it was
        // judged come through here again.
        const std::int64_t sequence = r.packets == 0 ? h.sequence : Unwrap16(stream.sequenceNear, h.sequence);
        if (r.packets == 0)
            stream.lowestSequence = stream.highestSequence = sequence;
        stream.sequenceNear = std::max(stream.sequenceNear, sequence);
        stream.lowestSequence = std::min(stream.lowestSequence, sequence);
        stream.highestSequence = std::max(stream.highestSequence, sequence);
        ++r.packets;
    }
    switch (type.kind) {
    case PayloadType::Kind::Ulaw:
    case PayloadType::Kind::Alaw:
        if (!stream.inband)
            stream.inband = std::make_unique<InbandListener>(limits);
        stream.inband->add(h, packet.payload, type.kind == PayloadType::Kind::Alaw, time);
        break;
    case PayloadType::Kind::Events:
        if (const auto event = ParseTelephoneEvent(packet.payload))
            type.events->add(h, *event, time, stream.events);
        break;
    case PayloadType::Kind::Undecided:
        type.undecided.push_back(Store(packet, time));
        decide(stream, type, false);
        break;
    case PayloadType::Kind::Other:
        break;
    }
}

void CaptureAnalysis::State::end(Call &call, const std::string &ending)
{
    CallReport report;
    report.callId = call.callId;
    report.firstMicroseconds = call.first;
    report.lastMicroseconds = call.last;
    report.ending = ending;
    const auto msOfCall = [&](std::int64_t micro) { return static_cast<double>(micro - call.first) / 1000; };

    for (const auto &owned : call.streams) {
        Stream &stream = *owned;
        for (auto &[pt, type] : stream.types)
            if (type.kind == PayloadType::Kind::Undecided)
                decide(stream, type, true);
        for (auto &[pt, type] : stream.types)
            if (type.events)
                type.events->finish(stream.events);
        StreamReport &r = stream.report;
        if (r.packets > 0)
            r.lostPackets = std::max<std::int64_t>(
                0, stream.highestSequence - stream.lowestSequence + 1 - r.packets);
        const std::string label = r.label();
        const std::string source = EndpointText(r.source, r.sourcePort);
        const std::string destination = EndpointText(r.destination, r.destinationPort);
        const auto digitOf = [&](const char *method) {
            CallDigit digit;
            digit.method = method;
            digit.stream = label;
            digit.ssrc = r.ssrc;
            digit.source = source;
            digit.destination = destination;
            return digit;
        };
        for (const AssembledEvent &event : stream.events) {
            CallDigit digit = digitOf(kMethodRfc4733);
            digit.digit = event.keyText();
            digit.startMicroseconds = event.startMicroseconds;
            digit.startMs = msOfCall(event.startMicroseconds);
            digit.endMs = digit.startMs + event.durationMs;
            digit.volume = event.volume;
            digit.endPackets = event.endPackets;
            digit.flags = event.flags();
            report.digits.push_back(digit);
        }
        if (stream.inband) {
            const std::vector<DetectedDigit> heard = stream.inband->finish();
            const double anchorMs = msOfCall(stream.inband->anchor());
            for (const DetectedDigit &tone : heard) {
                CallDigit digit = digitOf(kMethodInband);
                digit.digit = std::string(1, tone.digit);
                digit.startMicroseconds = stream.inband->anchor() + std::llround(tone.startMs * 1000);
                digit.startMs = anchorMs + tone.startMs;
                digit.endMs = anchorMs + tone.endMs;
                digit.tones = tone;
                report.digits.push_back(digit);
            }
        }
        report.streams.push_back(r);
        streams.erase(stream.key);
    }
    for (CallDigit &digit : call.infoDigits)
        report.digits.push_back(std::move(digit));
    MarkPresses(report.digits);

    for (auto it = byEndpoint.begin(); it != byEndpoint.end();) {
        if (it->second == &call) {
            letGoUntil[it->first] = call.last + kAfterCallMicroseconds;
            it = byEndpoint.erase(it);
        } else {
            ++it;
        }
    }
    if (call.sip)
        bySipId.erase(call.callId);
    else
        byEndpoints.erase(call.endpoints);
    calls.remove_if([&](const std::unique_ptr<Call> &owned) { return owned.get() == &call; });

    if (sink)
        sink(std::move(report));
    else
        reports.push_back(std::move(report));
}

namespace {

struct Column {
    const char *name;
    std::size_t width;
};
constexpr std::array kCallColumns = {
    Column{"digit", 5},    Column{"method", 8},  Column{"start_ms", 12},  Column{"end_ms", 12},
    Column{"length", 9},   Column{"volume", 6},  Column{"low_hz", 7},     Column{"high_hz", 7},
    Column{"low_dBm0", 8}, Column{"high_dBm0", 9},
};

std::string Cells(const std::vector<std::string> &cells)
{
    std::string row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            row += "  ";
        if (cells[i].size() < kCallColumns[i].width)
            row.append(kCallColumns[i].width - cells[i].size(), ' ');
        row += cells[i];
    }
    return row;
}

std::string Joined(const std::vector<std::string> &items, const char *separator)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

} // namespace

std::vector<std::string> CallLines(const CallReport &report, bool json)
{
    std::vector<std::string> lines;
    const std::string callName = report.callId.empty() ? "(no SIP)" : report.callId;
    const std::string callJson = report.callId.empty() ? "null" : JsonString(report.callId);
    if (!json) {
        std::vector<std::string> names;
        for (const Column &column : kCallColumns)
            names.emplace_back(column.name);
        lines.push_back(Cells(names) + "  stream");
    }
    for (const CallDigit &d : report.digits) {
        const bool tones = d.tones.has_value();
        if (json) {
            std::string line = "{\"call\":" + callJson + ",\"method\":" + JsonString(d.method)
                               + ",\"stream\":" + JsonString(d.stream) + ",\"ssrc\":"
                               + (d.ssrc ? std::to_string(*d.ssrc) : "null") + ",\"source\":"
                               + JsonString(d.source) + ",\"destination\":" + JsonString(d.destination)
                               + ",\"digit\":" + JsonString(d.digit) + ",\"start_ms\":"
                               + Fixed(d.startMs, 3) + ",\"end_ms\":" + Fixed(d.endMs, 3)
                               + ",\"duration_ms\":" + Fixed(d.durationMs(), 3);
            if (d.volume)
                line += ",\"volume\":" + std::to_string(*d.volume);
            if (d.endPackets)
                line += ",\"end_packets\":" + std::to_string(*d.endPackets);
            std::vector<std::string> flags;
            for (const std::string &flag : d.flags)
                flags.push_back(JsonString(flag));
            line += ",\"flags\":[" + Joined(flags, ",") + "]";
            if (tones)
                line += ",\"low_hz\":" + Fixed(d.tones->lowHz, 3) + ",\"high_hz\":"
                        + Fixed(d.tones->highHz, 3) + ",\"low_dbm0\":" + Fixed(d.tones->lowDbm0, 3)
                        + ",\"high_dbm0\":" + Fixed(d.tones->highDbm0, 3);
            lines.push_back(line + "}");
            continue;
        }
        std::string row = Cells({d.digit, d.method, Fixed(d.startMs, 2), Fixed(d.endMs, 2),
                                 Fixed(d.durationMs(), 2), d.volume ? std::to_string(*d.volume) : "",
                                 tones ? Fixed(d.tones->lowHz, 2) : "", tones ? Fixed(d.tones->highHz, 2) : "",
                                 tones ? Fixed(d.tones->lowDbm0, 2) : "",
                                 tones ? Fixed(d.tones->highDbm0, 2) : ""})
                          + "  " + d.stream;
        if (!d.flags.empty())
            row += "  [" + Joined(d.flags, ", ") + "]";
        lines.push_back(row);
    }
    std::vector<std::string> streams;
    for (const StreamReport &s : report.streams) {
        if (json) {
            std::vector<std::string> encodings;
            for (const std::string &e : s.encodings)
                encodings.push_back(JsonString(e));
            streams.push_back("{\"ssrc\":" + std::to_string(s.ssrc) + ",\"source\":"
                              + JsonString(EndpointText(s.source, s.sourcePort)) + ",\"destination\":"
                              + JsonString(EndpointText(s.destination, s.destinationPort))
                              + ",\"found\":" + JsonString(s.foundBy) + ",\"encodings\":["
                              + Joined(encodings, ",") + "],\"packets\":" + std::to_string(s.packets)
                              + ",\"lost\":" + std::to_string(s.lostPackets) + "}");
        } else {
            streams.push_back(s.label() + " " + (s.encodings.empty() ? "-" : Joined(s.encodings, "+"))
                              + " (" + s.foundBy + ", " + std::to_string(s.packets) + " packets, "
                              + std::to_string(s.lostPackets) + " lost)");
        }
    }
    if (json)
        lines.push_back("{\"call\":" + callJson + ",\"ending\":" + JsonString(report.ending)
                        + ",\"digits\":" + std::to_string(report.digits.size()) + ",\"streams\":["
                        + Joined(streams, ",") + "]}");
    else
        lines.push_back("call " + callName + " (" + report.ending + "): "
                        + std::to_string(report.digits.size())
                        + (report.digits.size() == 1 ? " digit; " : " digits; ")
                        + (streams.empty() ? "no streams" : "streams " + Joined(streams, "; ")));
    return lines;
}

bool CarriesExactly(const CallReport &report, const std::string &digits)
{
    std::string carried;
    std::set<int> presses;
    for (const CallDigit &digit : report.digits)
        if (presses.insert(digit.press).second)
            carried += digit.digit.size() == 1 ? digit.digit : "?";
    return carried == digits;
}

} // namespace receiver
