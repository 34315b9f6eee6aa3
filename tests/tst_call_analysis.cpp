// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Calls built here datagram by datagram, SIP text, session descriptions,
// RTP audio with tones and RTP events, and what the analysis makes of
// them: which call each digit crossed in, by which method, when (the
// times the test put them at), which were carried twice; the lines it
// prints.  The SIP and session parsers are checked on their own first.

#include "receiver/call_analysis.h"
#include "playback/g711.h"
#include "receiver/sip_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <clocale>
#include <cmath>
#include <numbers>
#include <random>

using namespace receiver;
using namespace g711;

namespace {

using Bytes = std::vector<std::uint8_t>;

platform::IpAddress V4(int a, int b, int c, int d)
{
    platform::IpAddress address;
    address.bytes[0] = static_cast<std::uint8_t>(a);
    address.bytes[1] = static_cast<std::uint8_t>(b);
    address.bytes[2] = static_cast<std::uint8_t>(c);
    address.bytes[3] = static_cast<std::uint8_t>(d);
    return address;
}

struct Point {
    platform::IpAddress address;
    std::uint16_t port;
};

// Alice calls Bob: signalling on 5060, Alice receives audio on 40000, Bob
// on 50000.
const Point kAliceSip{V4(192, 0, 2, 10), 5060};
const Point kBobSip{V4(192, 0, 2, 20), 5060};
const Point kAliceMedia{V4(192, 0, 2, 10), 40000};
const Point kBobMedia{V4(192, 0, 2, 20), 50000};
// The capture's clock when the call starts: some day in 2026.
constexpr std::int64_t kT0 = 1'780'000'000'000'000;

void Send(CaptureAnalysis &analysis, std::int64_t micro, const Point &from, const Point &to,
          const Bytes &payload)
{
    platform::UdpDatagram datagram;
    datagram.timeMicroseconds = micro;
    datagram.source = from.address;
    datagram.sourcePort = from.port;
    datagram.destination = to.address;
    datagram.destinationPort = to.port;
    datagram.payload = payload;
    analysis.add(datagram);
}

Bytes B(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

std::span<const std::uint8_t> Span(const std::string &text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// A SIP message with a Call-ID, a CSeq and, when given, a body.
std::string Sip(const std::string &startLine, const std::string &callId, const std::string &cseq,
                const std::string &contentType = {}, const std::string &body = {})
{
    std::string m = startLine + "\r\nVia: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK776\r\n"
                    + "From: <sip:alice@example.com>;tag=1\r\nTo: <sip:bob@example.com>\r\n"
                    + "Call-ID: " + callId + "\r\nCSeq: " + cseq + "\r\n";
    if (!contentType.empty())
        m += "Content-Type: " + contentType + "\r\n";
    return m + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Sdp(const std::string &address, int port, const std::string &pts,
                const std::string &maps, bool mediaLevelConnection)
{
    const std::string c = "c=IN IP4 " + address + "\r\n";
    return "v=0\r\no=- 1 1 IN IP4 " + address + "\r\ns=-\r\n" + (mediaLevelConnection ? "" : c)
           + "t=0 0\r\nm=audio " + std::to_string(port) + " RTP/AVP " + pts + "\r\n"
           + (mediaLevelConnection ? c : "") + maps;
}

const std::string kMaps = "a=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\n";

// Sets up the call: INVITE with Alice's offer at kT0, Bob's answer 50 ms
// later, the ACK.
void StartCall(CaptureAnalysis &analysis, const std::string &callId, const std::string &pts = "0 101",
               const std::string &maps = kMaps)
{
    Send(analysis, kT0, kAliceSip, kBobSip,
         B(Sip("INVITE sip:bob@example.com SIP/2.0", callId, "1 INVITE", "application/sdp",
               Sdp("192.0.2.10", 40000, pts, maps, false))));
    Send(analysis, kT0 + 50'000, kBobSip, kAliceSip,
         B(Sip("SIP/2.0 200 OK", callId, "1 INVITE", "application/sdp",
               Sdp("192.0.2.20", 50000, pts, maps, true))));
    Send(analysis, kT0 + 60'000, kAliceSip, kBobSip, B(Sip("ACK sip:bob@example.com SIP/2.0", callId, "1 ACK")));
}

void EndCall(CaptureAnalysis &analysis, const std::string &callId, std::int64_t micro)
{
    Send(analysis, micro, kAliceSip, kBobSip, B(Sip("BYE sip:bob@example.com SIP/2.0", callId, "2 BYE")));
    Send(analysis, micro + 20'000, kBobSip, kAliceSip, B(Sip("SIP/2.0 200 OK", callId, "2 BYE")));
}

Bytes RtpBytes(int pt, bool marker, std::uint16_t seq, std::uint32_t ts, std::uint32_t ssrc, const Bytes &payload)
{
    Bytes b = {0x80, static_cast<std::uint8_t>((marker ? 0x80 : 0) | pt), static_cast<std::uint8_t>(seq >> 8),
               static_cast<std::uint8_t>(seq)};
    for (const std::uint32_t word : {ts, ssrc})
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<std::uint8_t>(word >> shift));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A tone pair at 8,000 Hz: each tone -10 dBm0 (peak 32,767 * 10^(-13.14 / 20)),
// its sines starting at zero phase on the tone's first sample.
struct Tone {
    char key;
    double startMs;
    double lengthMs;
};

std::vector<std::int16_t> Audio(double totalMs, const std::vector<Tone> &tones)
{
    const auto frequencies = [](char key) -> std::pair<double, double> {
        const char *keys = "123A456B789C*0#D";
        const int at = static_cast<int>(std::strchr(keys, key) - keys);
        const double rows[] = {697, 770, 852, 941}, columns[] = {1209, 1336, 1477, 1633};
        return {rows[at / 4], columns[at % 4]};
    };
    const double peak = 32767 * std::pow(10.0, (-10 - 3.14) / 20);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(totalMs * 8));
    for (const Tone &tone : tones) {
        const auto [low, high] = frequencies(tone.key);
        const auto first = static_cast<std::size_t>(tone.startMs * 8);
        const auto count = static_cast<std::size_t>(tone.lengthMs * 8);
        for (std::size_t n = 0; n < count; ++n) {
            const double t = static_cast<double>(n) / 8000;
            samples[first + n] = static_cast<std::int16_t>(std::lround(
                peak * (std::sin(2 * std::numbers::pi * low * t) + std::sin(2 * std::numbers::pi * high * t))));
        }
    }
    return samples;
}

// A packet as the tests send it, before it is put into bytes.
struct Packet {
    std::int64_t micro;
    int pt;
    bool marker;
    std::uint16_t seq;
    std::uint32_t ts;
    Bytes payload;
};

// G.711 audio in packets of 20 ms, captured every 20 ms from `startMicro`.
std::vector<Packet> Packetise(const std::vector<std::int16_t> &samples, std::int64_t startMicro, bool alaw,
                              std::uint16_t firstSeq, std::uint32_t firstTs)
{
    std::vector<Packet> packets;
    for (std::size_t k = 0; 160 * (k + 1) <= samples.size(); ++k) {
        Bytes payload;
        for (std::size_t n = 160 * k; n < 160 * (k + 1); ++n)
            payload.push_back(alaw ? LinearToAlaw(samples[n]) : LinearToUlaw(samples[n]));
        packets.push_back({startMicro + 20'000 * static_cast<std::int64_t>(k), alaw ? 8 : 0, k == 0,
                           static_cast<std::uint16_t>(firstSeq + k), static_cast<std::uint32_t>(firstTs + 160 * k),
                           payload});
    }
    return packets;
}

// A key press as RTP events: every 20 ms from `startMicro`, durations
// 160, 320... up to `units`, then three end packets.
std::vector<Packet> EventPackets(char key, std::int64_t startMicro, std::uint32_t ts, int units, int pt = 101)
{
    const int code = key == '*' ? 10 : key == '#' ? 11 : key - '0';
    std::vector<Packet> packets;
    // As a sender sends them: each packet once the duration it reports has
    // passed, the press having begun at `startMicro`.
    int k = 1;
    for (int d = 160; d <= units; d += 160, ++k)
        packets.push_back({startMicro + 20'000 * k, pt, k == 1, 0, ts,
                           {static_cast<std::uint8_t>(code), 10, static_cast<std::uint8_t>(d >> 8),
                            static_cast<std::uint8_t>(d)}});
    for (int i = 0; i < 3; ++i, ++k)
        packets.push_back({startMicro + 20'000 * k, pt, false, 0, ts,
                           {static_cast<std::uint8_t>(code), 0x80 | 10, static_cast<std::uint8_t>(units >> 8),
                            static_cast<std::uint8_t>(units)}});
    return packets;
}

// Sends packets in capture order, numbering them from `firstSeq` in that
// order when `numberThem`.
void SendRtp(CaptureAnalysis &analysis, std::vector<Packet> packets, const Point &from, const Point &to,
             std::uint32_t ssrc, bool numberThem = false, std::uint16_t firstSeq = 1000)
{
    std::stable_sort(packets.begin(), packets.end(),
                     [](const Packet &a, const Packet &b) { return a.micro < b.micro; });
    for (Packet &p : packets) {
        if (numberThem)
            p.seq = firstSeq++;
        Send(analysis, p.micro, from, to, RtpBytes(p.pt, p.marker, p.seq, p.ts, ssrc, p.payload));
    }
}

// "method digit start end [flags]", times to the millisecond.
QStringList Describe(const CallReport &report)
{
    QStringList lines;
    for (const CallDigit &d : report.digits) {
        QStringList flags;
        for (const std::string &f : d.flags)
            flags << QString::fromStdString(f);
        lines << QStringLiteral("%1 %2 %3 %4%5")
                     .arg(QString::fromStdString(d.method), QString::fromStdString(d.digit))
                     .arg(d.startMs, 0, 'f', 0)
                     .arg(d.endMs, 0, 'f', 0)
                     .arg(flags.isEmpty() ? QString() : " [" + flags.join(',') + "]");
    }
    return lines;
}

std::string Encodings(const StreamReport &s)
{
    std::string text;
    for (const std::string &e : s.encodings)
        text += (text.empty() ? "" : "+") + e;
    return text;
}

} // namespace

class TestCallAnalysis : public QObject {
    Q_OBJECT

private slots:
    void sipMessage_data()
    {
        QTest::addColumn<QString>("text");
        // "request METHOD | call-id | cseq METHOD | type | body", or
        // "response STATUS ..."; "none" when nothing parses.
        QTest::addColumn<QString>("parsed");
        QTest::newRow("request, long headers")
            << QString::fromStdString(Sip("INFO sip:bob@example.com SIP/2.0", "abc@host", "7 INFO",
                                          "application/dtmf-relay", "Signal=5\r\nDuration=160\r\n"))
            << "request INFO | abc@host | 7 INFO | application/dtmf-relay | Signal=5\r\nDuration=160\r\n";
        QTest::newRow("response, compact headers, folded line")
            << "SIP/2.0 180 Ringing\r\ni: x1\r\nCSeq: 3\r\n  INVITE\r\nc: Application/SDP;charset=x\r\n"
               "l: 3\r\n\r\nv=0 and more"
            << "response 180 | x1 | 3 INVITE | application/sdp | v=0";
        QTest::newRow("bare line feeds") << "BYE sip:a@b SIP/2.0\ni: z\nCSeq: 2 BYE\n\n"
                                         << "request BYE | z | 2 BYE |  | ";
        QTest::newRow("body shorter than its length")
            << "SIP/2.0 200 OK\r\nCall-ID: q\r\nContent-Length: 500\r\n\r\nabc"
            << "response 200 | q | 0  |  | abc";
        QTest::newRow("no version") << "INVITE sip:bob@example.com\r\n\r\n" << "none";
        QTest::newRow("other version") << "SIP/3.0 200 OK\r\n\r\n" << "none";
        QTest::newRow("status not three digits") << "SIP/2.0 20 OK\r\n\r\n" << "none";
        QTest::newRow("no scheme in the URI") << "INVITE bob SIP/2.0\r\n\r\n" << "none";
        QTest::newRow("header without colon") << "SIP/2.0 200 OK\r\nCall-ID q\r\n\r\n" << "none";
        QTest::newRow("HTTP") << "HTTP/1.1 200 OK\r\n\r\n" << "none";
        QTest::newRow("empty") << "" << "none";
    }

    void sipMessage()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const std::string bytes = text.toStdString();
        const auto m = ParseSipMessage(Span(bytes));
        if (parsed == "none") {
            QVERIFY(!m);
            return;
        }
        QVERIFY(m);
        const QString got = QStringLiteral("%1 %2 | %3 | %4 %5 | %6 | %7")
                                .arg(m->request ? "request" : "response")
                                .arg(m->request ? QString::fromStdString(m->method) : QString::number(m->status))
                                .arg(QString::fromStdString(m->callId))
                                .arg(m->cseq)
                                .arg(QString::fromStdString(m->cseqMethod), QString::fromStdString(m->contentType),
                                     QString::fromStdString(m->body));
        QCOMPARE(got, parsed);
    }

    void truncatedMessages()
    {
        // Every prefix of a message parses or not, and never reads past
        // itself (the sanitizers' builds watch that).
        const std::string full = Sip("INVITE sip:bob@example.com SIP/2.0", "c@d", "1 INVITE",
                                     "application/sdp", Sdp("192.0.2.10", 40000, "0 101", kMaps, false));
        int parsed = 0;
        for (std::size_t n = 0; n <= full.size(); ++n) {
            const std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            if (const auto m = ParseSipMessage(prefix)) {
                ++parsed;
                QVERIFY(m->body.size() <= n);
                ParseSdp(m->body);
            }
        }
        QVERIFY(parsed > 0);
    }

    void sdp_data()
    {
        QTest::addColumn<QString>("body");
        // Each audio medium: "address:port pts [pt name/rate...]".
        QTest::addColumn<QStringList>("media");
        QTest::newRow("session-level address")
            << QString::fromStdString(Sdp("192.0.2.10", 40000, "0 8 101", kMaps, false))
            << QStringList{"192.0.2.10:40000 0,8,101 [0 PCMU/8000, 8 PCMA/8000, 101 telephone-event/8000]"};
        QTest::newRow("media level overrides the session")
            << "v=0\r\nc=IN IP4 198.51.100.1\r\nm=audio 4000 RTP/AVP 96\r\nc=IN IP4 203.0.113.5/127\r\n"
               "a=rtpmap:96 telephone-event/48000\r\nm=audio 4002 RTP/AVP 0\r\n"
            << QStringList{"203.0.113.5:4000 96 [96 telephone-event/48000]",
                           "198.51.100.1:4002 0 [0 PCMU/8000]"};
        QTest::newRow("IPv6") << "v=0\r\nm=audio 7078 RTP/AVP 8\r\nc=IN IP6 2001:db8::7\r\n"
                              << QStringList{"[2001:db8::7]:7078 8 [8 PCMA/8000]"};
        QTest::newRow("no address") << "v=0\r\nm=audio 7078 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\n"
                                    << QStringList{"none:7078 9 [9 G722/8000]"};
        QTest::newRow("not a description") << "Signal=5\r\nDuration=160\r\n" << QStringList{"none"};
        QTest::newRow("bad port") << "v=0\r\nm=audio 99999 RTP/AVP 0\r\n" << QStringList{"none"};
    }

    void sdp()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, media);
        const auto sdp = ParseSdp(body.toStdString());
        QStringList got;
        if (!sdp)
            got << "none";
        else
            for (const SdpMedia &m : sdp->media) {
                QStringList pts, maps;
                for (const int pt : m.payloadTypes) {
                    pts << QString::number(pt);
                    if (const auto map = m.encoding(pt))
                        maps << QStringLiteral("%1 %2/%3").arg(pt).arg(QString::fromStdString(map->encoding)).arg(map->clockRate);
                }
                got << QStringLiteral("%1 %2 [%3]")
                           .arg(QString::fromStdString(m.connection ? EndpointText(*m.connection, m.port)
                                                                    : "none:" + std::to_string(m.port)))
                           .arg(pts.join(','), maps.join(", "));
            }
        QCOMPARE(got, media);
    }

    void infoDigit_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("digit"); // "key duration", "key -" or "none"
        QTest::newRow("dtmf-relay") << "application/dtmf-relay" << "Signal=5\r\nDuration=160\r\n" << "5 160";
        QTest::newRow("dtmf-relay, spaces, lower case")
            << "Application/DTMF-Relay" << "signal= #\r\nduration = 250" << "# 250";
        QTest::newRow("dtmf-relay, number 10") << "application/dtmf-relay" << "Signal=10\r\n" << "* -";
        QTest::newRow("dtmf-relay, letter") << "application/dtmf-relay" << "Signal=d\r\n" << "D -";
        QTest::newRow("dtmf") << "application/dtmf" << "7" << "7 -";
        QTest::newRow("dtmf, 11") << "application/dtmf" << "11\r\n" << "# -";
        QTest::newRow("no signal") << "application/dtmf-relay" << "Duration=160\r\n" << "none";
        QTest::newRow("not a key") << "application/dtmf-relay" << "Signal=X\r\n" << "none";
        QTest::newRow("other type") << "text/plain" << "5" << "none";
    }

    void infoDigit()
    {
        QFETCH(QString, type);
        QFETCH(QString, body);
        QFETCH(QString, digit);
        const auto info = ParseInfoDigit(type.toStdString(), body.toStdString());
        const QString got = !info ? "none"
                                  : QStringLiteral("%1 %2").arg(QChar(info->key)).arg(
                                      info->durationMs ? QString::number(*info->durationMs) : "-");
        QCOMPARE(got, digit);
    }

    void sipCall()
    {
        CaptureAnalysis analysis;
        StartCall(analysis, "call-1@example.com");
        // Alice's audio (silence) to Bob from 200 ms for 3 s, and 1 as
        // events at 1000 ms, 100 ms long: its packets follow the audio's
        // sequence numbers.
        std::vector<Packet> packets = Packetise(Audio(3000, {}), kT0 + 200'000, false, 0, 8000);
        const std::vector<Packet> events = EventPackets('1', kT0 + 1'000'000, 8000 + 6400, 800);
        packets.insert(packets.end(), events.begin(), events.end());
        SendRtp(analysis, packets, kAliceMedia, kBobMedia, 0x5EED0001, true);
        // 7 by INFO at 2000 ms, sent twice (the first went unanswered).
        const std::string info = Sip("INFO sip:bob@example.com SIP/2.0", "call-1@example.com", "5 INFO",
                                     "application/dtmf-relay", "Signal=7\r\nDuration=160\r\n");
        Send(analysis, kT0 + 2'000'000, kAliceSip, kBobSip, B(info));
        Send(analysis, kT0 + 2'500'000, kAliceSip, kBobSip, B(info));
        QCOMPARE(analysis.openCalls(), std::size_t{1});
        QVERIFY(analysis.takeReports().empty());

        // The report comes out with the 200 OK to the BYE.
        EndCall(analysis, "call-1@example.com", kT0 + 3'300'000);
        QCOMPARE(analysis.openCalls(), std::size_t{0});
        std::vector<CallReport> reports = analysis.takeReports();
        QCOMPARE(reports.size(), std::size_t{1});
        const CallReport &r = reports[0];
        QCOMPARE(r.callId, std::string("call-1@example.com"));
        QCOMPARE(r.ending, std::string("bye"));
        QCOMPARE(Describe(r), (QStringList{"rfc4733 1 1000 1100", "sip-info 7 2000 2160"}));
        QCOMPARE(r.digits[0].volume, std::optional<int>(10));
        QCOMPARE(r.digits[0].endPackets, std::optional<int>(3));
        QCOMPARE(r.digits[0].stream, std::string("0x5eed0001 192.0.2.10:40000 -> 192.0.2.20:50000"));
        QCOMPARE(r.digits[1].stream, std::string("192.0.2.10:5060 -> 192.0.2.20:5060"));
        QVERIFY(!r.digits[1].ssrc);
        QCOMPARE(r.streams.size(), std::size_t{1});
        QCOMPARE(r.streams[0].foundBy, std::string("sdp"));
        QCOMPARE(Encodings(r.streams[0]), std::string("PCMU+telephone-event"));
        QCOMPARE(r.streams[0].packets, std::int64_t{150 + 8});
        QCOMPARE(r.streams[0].lostPackets, std::int64_t{0});
        QVERIFY(CarriesExactly(r, "17"));
        QVERIFY(!CarriesExactly(r, "177"));
        QVERIFY(!CarriesExactly(r, "71"));
        analysis.finish();
        QVERIFY(analysis.takeReports().empty());
    }

    void inbandTimes_data()
    {
        QTest::addColumn<bool>("alaw");
        // Packets (by index, 20 ms each) left out, and pairs swapped.
        QTest::addColumn<QList<int>>("lost");
        QTest::addColumn<QList<int>>("swapped");
        // Talk spurts: the packets of silence between the digits left out,
        // and the next one marked, as a sender with silence suppression
        // does.
        QTest::addColumn<bool>("spurts");
        // A pause (on hold) this long before the packet at 1200 ms, the
        // timestamps and sequence running on as with silence left out.
        QTest::addColumn<int>("holdMs");
        QTest::newRow("clean") << false << QList<int>{} << QList<int>{} << false << 0;
        QTest::newRow("A-law") << true << QList<int>{} << QList<int>{} << false << 0;
        QTest::newRow("a packet lost before the second digit")
            << false << QList<int>{50} << QList<int>{} << false << 0;
        QTest::newRow("three packets lost before the first")
            << false << QList<int>{10, 11, 12} << QList<int>{} << false << 0;
        QTest::newRow("packets swapped, in a digit and before one")
            << false << QList<int>{} << QList<int>{27, 60} << false << 0;
        QTest::newRow("silence left out") << false << QList<int>{} << QList<int>{} << true << 0;
        QTest::newRow("on hold for 25 s") << false << QList<int>{} << QList<int>{} << false << 25000;
    }

    void inbandTimes()
    {
        QFETCH(bool, alaw);
        QFETCH(QList<int>, lost);
        QFETCH(QList<int>, swapped);
        QFETCH(bool, spurts);
        QFETCH(int, holdMs);
        // 3 at 500 ms for 100 ms, 9 at 1500 ms for 80 ms, in 2.5 s of a
        // stream no SIP names, from 192.0.2.30:4000 to 192.0.2.40:6000.
        std::vector<Packet> packets = Packetise(Audio(2500, {{'3', 500, 100}, {'9', 1500, 80}}), kT0, alaw,
                                                65000, 4'294'960'000u); // both counters wrap
        if (spurts) {
            std::vector<Packet> kept;
            for (std::size_t k = 0; k < packets.size(); ++k)
                if (k <= 35 || k >= 70) {
                    kept.push_back(packets[k]);
                    kept.back().marker = k == 0 || k == 70;
                    kept.back().seq = static_cast<std::uint16_t>(65000 + kept.size() - 1);
                }
            packets = kept;
        }
        for (std::size_t k = 60; k < packets.size(); ++k) {
            packets[k].micro += 1000 * std::int64_t{holdMs};
            packets[k].ts += 8 * holdMs;
            packets[k].marker = holdMs > 0 && k == 60;
        }
        std::vector<Packet> sent;
        for (std::size_t k = 0; k < packets.size(); ++k)
            if (!lost.contains(int(k)))
                sent.push_back(packets[k]);
        for (const int k : swapped)
            std::swap(sent[k].micro, sent[k + 1].micro);
        CaptureAnalysis analysis;
        const Point from{V4(192, 0, 2, 30), 4000}, to{V4(192, 0, 2, 40), 6000};
        SendRtp(analysis, sent, from, to, 77);
        analysis.finish();
        const std::vector<CallReport> reports = analysis.takeReports();
        QCOMPARE(reports.size(), std::size_t{1});
        const CallReport &r = reports[0];
        QVERIFY(r.callId.empty());
        QCOMPARE(r.streams.size(), std::size_t{1});
        QCOMPARE(r.streams[0].foundBy, std::string("heuristic"));
        QCOMPARE(Encodings(r.streams[0]), std::string(alaw ? "PCMA" : "PCMU"));
        QCOMPARE(r.streams[0].lostPackets, std::int64_t(lost.size()));
        QCOMPARE(r.digits.size(), std::size_t{2});
        struct {
            char key;
            double start, end, low, high;
        } expected[] = {{'3', 500, 600, 697, 1477}, {'9', 1500, 1580, 852, 1477}};
        expected[1].start += holdMs;
        expected[1].end += holdMs;
        for (int i = 0; i < 2; ++i) {
            const CallDigit &d = r.digits[i];
            QCOMPARE(d.method, std::string("inband"));
            QCOMPARE(d.digit, std::string(1, expected[i].key));
            QVERIFY2(std::abs(d.startMs - expected[i].start) < 1, qPrintable(QString::number(d.startMs)));
            QVERIFY2(std::abs(d.endMs - expected[i].end) < 1, qPrintable(QString::number(d.endMs)));
            QVERIFY(d.tones);
            QVERIFY(std::abs(d.tones->lowHz - expected[i].low) < 2);
            QVERIFY(std::abs(d.tones->highHz - expected[i].high) < 2);
            QVERIFY2(std::abs(d.tones->lowDbm0 + 10) < 0.3, qPrintable(QString::number(d.tones->lowDbm0)));
            QVERIFY(std::abs(d.tones->highDbm0 + 10) < 0.3);
            QVERIFY(d.flags.empty());
        }
    }

    void doubledDigits()
    {
        CaptureAnalysis analysis;
        StartCall(analysis, "call-2");
        // Bob's audio to Alice from 200 ms: 5 as tones at 600 ms (call
        // time) for 100 ms; 5 as events at 610 ms, 100 ms long; 8 as
        // events only at 1500 ms.  One source, one sequence.
        std::vector<Packet> packets = Packetise(Audio(2000, {{'5', 400, 100}}), kT0 + 200'000, false, 0, 0);
        for (const auto &[key, micro, ts] : {std::tuple{'5', 610'000, 3280u}, std::tuple{'8', 1'500'000, 10400u}}) {
            const std::vector<Packet> events = EventPackets(key, kT0 + micro, ts, 800);
            packets.insert(packets.end(), events.begin(), events.end());
        }
        SendRtp(analysis, packets, kBobMedia, kAliceMedia, 0xB0B, true);
        analysis.finish();
        const std::vector<CallReport> reports = analysis.takeReports();
        QCOMPARE(reports.size(), std::size_t{1});
        const CallReport &r = reports[0];
        QCOMPARE(r.ending, std::string("end of capture"));
        QCOMPARE(Describe(r), (QStringList{"inband 5 600 700 [doubled]", "rfc4733 5 610 710 [doubled]",
                                           "rfc4733 8 1500 1600"}));
        QCOMPARE(r.digits[0].press, r.digits[1].press);
        QVERIFY(CarriesExactly(r, "58"));
        QVERIFY(!CarriesExactly(r, "558"));
        QVERIFY(!CarriesExactly(r, "5"));
    }

    void unknownPayloadType()
    {
        // The session names PCMU only; events come under 101 all the same.
        CaptureAnalysis analysis;
        StartCall(analysis, "call-3", "0", "a=rtpmap:0 PCMU/8000\r\n");
        SendRtp(analysis, EventPackets('#', kT0 + 300'000, 1234, 640), kAliceMedia, kBobMedia, 9, true);
        EndCall(analysis, "call-3", kT0 + 1'000'000);
        const std::vector<CallReport> reports = analysis.takeReports();
        QCOMPARE(reports.size(), std::size_t{1});
        QCOMPARE(Describe(reports[0]), QStringList{"rfc4733 # 300 380 [unknown-payload-type]"});
        QCOMPARE(Encodings(reports[0].streams[0]), std::string("telephone-event"));
    }

    void callWithoutSip()
    {
        // Audio one way, events the other, between the same two ports: one
        // call without SIP, two streams, both found by their headers.
        CaptureAnalysis analysis;
        const Point a{V4(198, 51, 100, 1), 30000}, b{V4(198, 51, 100, 2), 31000};
        SendRtp(analysis, Packetise(Audio(1000, {}), kT0, false, 10, 0), a, b, 1);
        SendRtp(analysis, EventPackets('4', kT0 + 400'000, 5000, 480, 96), b, a, 2, true);
        // A stream of other packets between them is no stream.
        for (int k = 0; k < 30; ++k)
            Send(analysis, kT0 + 20'000 * k, b, a, RtpBytes(96, false, static_cast<std::uint16_t>(k * 7), k, 3, Bytes(4, 1)));
        QCOMPARE(analysis.openCalls(), std::size_t{1});
        // 30 s without a packet ends the call.
        Send(analysis, kT0 + 31'500'000, {V4(10, 0, 0, 1), 53}, {V4(10, 0, 0, 2), 53}, B("not a call"));
        QCOMPARE(analysis.openCalls(), std::size_t{0});
        const std::vector<CallReport> reports = analysis.takeReports();
        QCOMPARE(reports.size(), std::size_t{1});
        const CallReport &r = reports[0];
        QCOMPARE(r.ending, std::string("silence"));
        QCOMPARE(Describe(r), QStringList{"rfc4733 4 400 460"});
        QCOMPARE(r.streams.size(), std::size_t{2});
        for (const StreamReport &s : r.streams)
            QCOMPARE(s.foundBy, std::string("heuristic"));
        QCOMPARE(Encodings(r.streams[0]), std::string("PCMU"));
        QCOMPARE(Encodings(r.streams[1]), std::string("telephone-event"));
        QVERIFY(CarriesExactly(r, "4"));
    }

    void garbage()
    {
        // Random datagrams, half of them with RTP's version bits, and SIP
        // without a Call-ID: no call.
        CaptureAnalysis analysis;
        std::mt19937 random(20260101);
        for (int i = 0; i < 3000; ++i) {
            Bytes bytes(random() % 300);
            for (std::uint8_t &b : bytes)
                b = static_cast<std::uint8_t>(random());
            if (!bytes.empty() && i % 2 == 0)
                bytes[0] = static_cast<std::uint8_t>(0x80 | (bytes[0] & 0x3F));
            Send(analysis, kT0 + 1000 * i, {V4(10, 0, 0, random() % 4), 5000}, {V4(10, 0, 0, 9), 6000}, bytes);
        }
        Send(analysis, kT0 + 4'000'000, kAliceSip, kBobSip, B("INVITE sip:x@y SIP/2.0\r\nCSeq: 1 INVITE\r\n\r\n"));
        analysis.finish();
        QCOMPARE(analysis.takeReports().size(), std::size_t{0});
    }

    void lines()
    {
        // A decimal comma in the locale changes nothing.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        CaptureAnalysis analysis;
        StartCall(analysis, "call-4");
        std::vector<Packet> packets = Packetise(Audio(1000, {{'0', 300, 100}}), kT0 + 100'000, false, 0, 0);
        const std::vector<Packet> events = EventPackets('0', kT0 + 400'000, 2400, 800);
        packets.insert(packets.end(), events.begin(), events.end());
        SendRtp(analysis, packets, kAliceMedia, kBobMedia, 0xABCDEF01u, true);
        analysis.finish();
        const CallReport r = analysis.takeReports().at(0);
        std::setlocale(LC_ALL, "C");

        const std::vector<std::string> table = CallLines(r, false);
        QCOMPARE(table.size(), std::size_t{1 + 2 + 1});
        QVERIFY(QString::fromStdString(table[0]).simplified().startsWith("digit method start_ms end_ms length"));
        // The tone's row: digit, method, start, end, length, no volume,
        // the tones and their levels, the stream, the flag.
        const QStringList row = QString::fromStdString(table[1]).simplified().split(' ');
        QCOMPARE(row.size(), 14);
        QCOMPARE(row.mid(0, 2), (QStringList{"0", "inband"}));
        QVERIFY(std::abs(row[2].toDouble() - 400) < 1 && std::abs(row[3].toDouble() - 500) < 1);
        QCOMPARE(row[4], QString::number(row[3].toDouble() - row[2].toDouble(), 'f', 2));
        QVERIFY(std::abs(row[5].toDouble() - 941) < 2 && std::abs(row[6].toDouble() - 1336) < 2);
        QVERIFY(std::abs(row[7].toDouble() + 10) < 0.3 && std::abs(row[8].toDouble() + 10) < 0.3);
        QCOMPARE(row.mid(9), (QStringList{"0xabcdef01", "192.0.2.10:40000", "->", "192.0.2.20:50000", "[doubled]"}));
        QCOMPARE(QString::fromStdString(table[2]).simplified(),
                 QStringLiteral("0 rfc4733 400.00 500.00 100.00 10 0xabcdef01 192.0.2.10:40000 -> "
                                "192.0.2.20:50000 [doubled]"));
        QVERIFY(table[3].rfind("call call-4 (end of capture): 2 digits; streams 0xabcdef01 192.0.2.10:40000 -> "
                               "192.0.2.20:50000 PCMU+telephone-event (sdp", 0) == 0);

        const std::vector<std::string> json = CallLines(r, true);
        QCOMPARE(json.size(), std::size_t{2 + 1});
        QJsonObject objects[3];
        for (int i = 0; i < 3; ++i) {
            QJsonParseError error;
            objects[i] = QJsonDocument::fromJson(QByteArray::fromStdString(json[i]), &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
        }
        const QJsonObject &tone = objects[0], &event = objects[1];
        QCOMPARE(tone["call"].toString(), QStringLiteral("call-4"));
        QCOMPARE(tone["method"].toString(), QStringLiteral("inband"));
        QCOMPARE(tone["digit"].toString(), QStringLiteral("0"));
        QCOMPARE(tone["ssrc"].toDouble(), double(0xABCDEF01u));
        QCOMPARE(tone["source"].toString(), QStringLiteral("192.0.2.10:40000"));
        QCOMPARE(tone["destination"].toString(), QStringLiteral("192.0.2.20:50000"));
        QVERIFY(std::abs(tone["start_ms"].toDouble() - 400) < 1);
        QVERIFY(std::abs(tone["low_hz"].toDouble() - 941) < 2);
        QVERIFY(std::abs(tone["high_hz"].toDouble() - 1336) < 2);
        QVERIFY(std::abs(tone["low_dbm0"].toDouble() + 10) < 0.3);
        QVERIFY(tone.contains("high_dbm0") && !tone.contains("volume"));
        QCOMPARE(tone["flags"].toArray(), QJsonArray{"doubled"});
        QCOMPARE(event["method"].toString(), QStringLiteral("rfc4733"));
        QCOMPARE(event["start_ms"].toDouble(), 400.0);
        QCOMPARE(event["end_ms"].toDouble(), 500.0);
        QCOMPARE(event["duration_ms"].toDouble(), 100.0);
        QCOMPARE(event["volume"].toInt(), 10);
        QVERIFY(!event.contains("low_hz"));
        QVERIFY(QString::fromStdString(json[1]).contains("\"start_ms\":400.000"));
        QCOMPARE(objects[2]["streams"].toArray().size(), 1);
        QCOMPARE(objects[2]["streams"].toArray()[0].toObject()["found"].toString(), QStringLiteral("sdp"));
    }
};

QTEST_GUILESS_MAIN(TestCallAnalysis)
#include "tst_call_analysis.moc"
