// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// RTP headers and telephone events read from bytes laid out here by hand,
// key presses rebuilt from trains of event packets as senders (good and
// faulty) send them, the recognition of event streams no session names,
// and G.711 against the values the standard's rule gives.

#include "playback/g711.h"
#include "receiver/rtp_events.h"

#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace receiver;
using namespace g711;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An RTP packet: the fixed header, `csrcs` contributing sources,
// `extensionWords` words of extension (none when negative), the payload,
// then `padding` bytes of padding.
Bytes Rtp(int pt, bool marker, std::uint16_t sequence, std::uint32_t timestamp, std::uint32_t ssrc,
          const Bytes &payload, int csrcs = 0, int extensionWords = -1, int padding = 0)
{
    Bytes b;
    b.push_back(static_cast<std::uint8_t>(0x80 | (padding > 0 ? 0x20 : 0)
                                          | (extensionWords >= 0 ? 0x10 : 0) | csrcs));
    b.push_back(static_cast<std::uint8_t>((marker ? 0x80 : 0) | pt));
    b.push_back(sequence >> 8);
    b.push_back(sequence & 0xFF);
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back((timestamp >> shift) & 0xFF);
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back((ssrc >> shift) & 0xFF);
    for (int i = 0; i < 4 * csrcs; ++i)
        b.push_back(0xC0);
    if (extensionWords >= 0) {
        b.insert(b.end(), {0xBE, 0xDE, 0, static_cast<std::uint8_t>(extensionWords)});
        b.insert(b.end(), 4 * extensionWords, 0xEE);
    }
    b.insert(b.end(), payload.begin(), payload.end());
    for (int i = 1; i <= padding; ++i)
        b.push_back(i == padding ? static_cast<std::uint8_t>(padding) : 0);
    return b;
}

Bytes Event(int code, bool end, int volume, std::uint16_t duration)
{
    return {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>((end ? 0x80 : 0) | volume),
            static_cast<std::uint8_t>(duration >> 8), static_cast<std::uint8_t>(duration & 0xFF)};
}

QByteArray Q(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<int>(b.size()));
}

std::span<const std::uint8_t> Span(const QByteArray &a)
{
    return {reinterpret_cast<const std::uint8_t *>(a.constData()), static_cast<std::size_t>(a.size())};
}

// One event packet as a row writes it: "seq ts code flags duration ms",
// the flags M (marker), E (end) or "-".
struct Sent {
    RtpHeader header;
    TelephoneEvent event;
    std::int64_t timeMicroseconds;
};

Sent ReadSent(const QString &text)
{
    const QStringList f = text.split(' ');
    Sent s{};
    s.header.payloadType = 101;
    s.header.sequence = static_cast<std::uint16_t>(f[0].toUInt());
    s.header.timestamp = f[1].toUInt();
    s.header.ssrc = 0x11223344;
    s.header.marker = f[3].contains('M');
    s.event.code = f[2].toInt();
    s.event.end = f[3].contains('E');
    s.event.volume = 10;
    s.event.duration = static_cast<std::uint16_t>(f[4].toUInt());
    s.timeMicroseconds = static_cast<std::int64_t>(f[5].toDouble() * 1000);
    return s;
}

QString Line(int seq, std::uint32_t ts, int code, const char *flags, int duration, double ms)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(seq).arg(ts).arg(code).arg(flags).arg(duration).arg(ms);
}

// A press as a good sender sends it: every 20 ms (160 units) a packet,
// the first with the marker, then three end packets 20 ms apart.
QStringList Press(int firstSeq, std::uint32_t ts, int code, int units, double atMs)
{
    QStringList lines;
    int seq = firstSeq;
    for (int d = 160; d < units; d += 160)
        lines << Line(seq++, ts, code, d == 160 ? "M" : "-", d, atMs + (d - 160) / 8.0);
    for (int i = 0; i < 3; ++i)
        lines << Line(seq++, ts, code, "E", units, atMs + (units - 160) / 8.0 + 20 * i);
    return lines;
}

// "key timestamp units ms end-packets flags".
QString Describe(const AssembledEvent &e)
{
    const std::vector<std::string> flags = e.flags();
    QStringList names;
    for (const std::string &f : flags)
        names << QString::fromStdString(f);
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(QString::fromStdString(e.keyText()))
        .arg(e.timestamp)
        .arg(e.durationUnits)
        .arg(e.durationMs, 0, 'f', 2)
        .arg(e.endPackets)
        .arg(names.isEmpty() ? "-" : names.join(','));
}

} // namespace

class TestRtpEvents : public QObject {
    Q_OBJECT

private slots:
    void header_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("payloadType");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<int>("sequence");
        QTest::addColumn<uint>("timestamp");
        QTest::addColumn<uint>("ssrc");
        QTest::addColumn<QByteArray>("payload");
        const Bytes four = {1, 2, 3, 4};
        const QByteArray p = Q(four);
        QTest::newRow("plain") << Q(Rtp(0, false, 513, 0x01020304, 0xA1B2C3D4, four)) << true << 0
                               << false << 513 << 0x01020304u << 0xA1B2C3D4u << p;
        QTest::newRow("marker, dynamic type")
            << Q(Rtp(101, true, 65535, 0xFFFFFFFF, 7, four)) << true << 101 << true << 65535
            << 0xFFFFFFFFu << 7u << p;
        QTest::newRow("two contributing sources skipped")
            << Q(Rtp(8, false, 1, 2, 3, four, 2)) << true << 8 << false << 1 << 2u << 3u << p;
        QTest::newRow("extension skipped") << Q(Rtp(8, false, 1, 2, 3, four, 1, 2)) << true << 8
                                           << false << 1 << 2u << 3u << p;
        QTest::newRow("padding left out")
            << Q(Rtp(0, false, 1, 2, 3, four, 0, -1, 3)) << true << 0 << false << 1 << 2u << 3u << p;
        QTest::newRow("empty payload") << Q(Rtp(0, false, 1, 2, 3, {})) << true << 0 << false << 1
                                       << 2u << 3u << QByteArray();
        QByteArray version1 = Q(Rtp(0, false, 1, 2, 3, four));
        version1[0] = char(0x40);
        QTest::newRow("version 1") << version1 << false << 0 << false << 0 << 0u << 0u << p;
        QByteArray version0 = Q(Rtp(0, false, 1, 2, 3, four));
        version0[0] = char(0x00);
        QTest::newRow("version 0 (STUN)") << version0 << false << 0 << false << 0 << 0u << 0u << p;
        QTest::newRow("eleven bytes") << Q(Rtp(0, false, 1, 2, 3, {})).left(11) << false << 0 << false
                                      << 0 << 0u << 0u << p;
        QTest::newRow("sources past the end")
            << Q(Rtp(0, false, 1, 2, 3, {}, 3)).left(20) << false << 0 << false << 0 << 0u << 0u << p;
        QByteArray longExtension = Q(Rtp(0, false, 1, 2, 3, four, 0, 1));
        longExtension[15] = char(9);
        QTest::newRow("extension past the end")
            << longExtension << false << 0 << false << 0 << 0u << 0u << p;
        QByteArray zeroPadding = Q(Rtp(0, false, 1, 2, 3, four, 0, -1, 2));
        zeroPadding[zeroPadding.size() - 1] = 0;
        QTest::newRow("padding count zero") << zeroPadding << false << 0 << false << 0 << 0u << 0u << p;
        QByteArray hugePadding = Q(Rtp(0, false, 1, 2, 3, four, 0, -1, 2));
        hugePadding[hugePadding.size() - 1] = char(7);
        QTest::newRow("padding past the payload")
            << hugePadding << false << 0 << false << 0 << 0u << 0u << p;
        QByteArray rtcp = Q(Rtp(0, false, 1, 2, 3, four));
        rtcp[1] = char(200); // a sender report
        QTest::newRow("RTCP") << rtcp << false << 0 << false << 0 << 0u << 0u << p;
        QTest::newRow("SIP text") << QByteArray("SIP/2.0 200 OK\r\n\r\n") << false << 0 << false << 0
                                  << 0u << 0u << p;
    }

    void header()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        const auto packet = ParseRtp(Span(bytes));
        QCOMPARE(packet.has_value(), valid);
        if (!valid)
            return;
        QFETCH(int, payloadType);
        QFETCH(bool, marker);
        QFETCH(int, sequence);
        QFETCH(uint, timestamp);
        QFETCH(uint, ssrc);
        QFETCH(QByteArray, payload);
        QCOMPARE(packet->header.payloadType, payloadType);
        QCOMPARE(packet->header.marker, marker);
        QCOMPARE(int(packet->header.sequence), sequence);
        QCOMPARE(packet->header.timestamp, timestamp);
        QCOMPARE(packet->header.ssrc, ssrc);
        QCOMPARE(Q(Bytes(packet->payload.begin(), packet->payload.end())), payload);
    }

    void garbageNeverReadsPast()
    {
        // Every prefix of packets with sources, extension and padding:
        // whatever is taken stays inside the bytes.
        const Bytes full = Rtp(0, true, 1, 2, 3, Bytes(20, 0x55), 2, 3, 4);
        for (std::size_t n = 0; n <= full.size(); ++n) {
            const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            if (const auto packet = ParseRtp(prefix)) {
                QVERIFY(packet->payload.data() >= prefix.data());
                QVERIFY(packet->payload.data() + packet->payload.size() <= prefix.data() + prefix.size());
            }
        }
        QVERIFY(ParseRtp(full).has_value());
        QCOMPARE(ParseRtp(full)->payload.size(), std::size_t{20});
    }

    void telephoneEvent()
    {
        // 5, end bit, volume 10, duration 800 (0x0320).
        const auto five = ParseTelephoneEvent(Bytes{0x05, 0x8A, 0x03, 0x20});
        QVERIFY(five);
        QCOMPARE(five->code, 5);
        QVERIFY(five->end);
        QCOMPARE(five->volume, 10);
        QCOMPARE(int(five->duration), 800);
        // '#', the reserved bit set and ignored, volume 63, duration 65535.
        const auto pound = ParseTelephoneEvent(Bytes{0x0B, 0x7F, 0xFF, 0xFF});
        QVERIFY(pound);
        QVERIFY(!pound->end);
        QCOMPARE(pound->volume, 63);
        QCOMPARE(int(pound->duration), 65535);
        QVERIFY(!ParseTelephoneEvent(Bytes{0x05, 0x8A, 0x03}));

        const char keys[] = "0123456789*#ABCD";
        for (int code = 0; code < 16; ++code)
            QCOMPARE(EventKey(code), keys[code]);
        QCOMPARE(EventKey(16), '\0'); // flash
        QCOMPARE(EventKey(255), '\0');
    }

    void assembly_data()
    {
        QTest::addColumn<QStringList>("packets");
        QTest::addColumn<QStringList>("events");

        // 100 ms of 5 at timestamp 1000: 800 units.
        const QStringList good = Press(1, 1000, 5, 800, 0);
        QTest::newRow("a press with marker, three end packets")
            << good << QStringList{"5 1000 800 100.00 3 -"};

        QStringList noMarker = good;
        noMarker[0].replace(" M ", " - ");
        QTest::newRow("no marker") << noMarker << QStringList{"5 1000 800 100.00 3 no-marker"};

        QTest::newRow("no end")
            << good.mid(0, 4) << QStringList{"5 1000 640 80.00 0 no-end"};

        // The sender moves to timestamp 1480 after 480 units and counts
        // the duration again from there: the press ran from 1000 to
        // 1480 + 320.
        QTest::newRow("new timestamp, duration counted again")
            << QStringList{Line(1, 1000, 5, "M", 160, 0),   Line(2, 1000, 5, "-", 320, 20),
                           Line(3, 1000, 5, "-", 480, 40),   Line(4, 1480, 5, "-", 160, 60),
                           Line(5, 1480, 5, "-", 320, 80),   Line(6, 1480, 5, "E", 320, 100),
                           Line(7, 1480, 5, "E", 320, 120),  Line(8, 1480, 5, "E", 320, 140)}
            << QStringList{"5 1000 800 100.00 3 new-timestamp"};
        // Here it keeps counting from the press's start.
        QTest::newRow("new timestamp, duration carried on")
            << QStringList{Line(1, 1000, 9, "M", 160, 0),   Line(2, 1000, 9, "-", 320, 20),
                           Line(3, 90000, 9, "-", 480, 40), Line(4, 90000, 9, "-", 640, 60),
                           Line(5, 90000, 9, "E", 640, 80), Line(6, 90000, 9, "E", 640, 100)}
            << QStringList{"9 1000 640 80.00 2 new-timestamp"};

        // Two presses of one key, the second 200 ms after the first's end:
        // two events, nothing wrong.
        QTest::newRow("the same key twice")
            << good + Press(10, 3400, 5, 480, 300)
            << QStringList{"5 1000 800 100.00 3 -", "5 3400 480 60.00 3 -"};
        // The first press lost its end packets; the second comes 240 ms
        // later with its marker and a duration that starts again.
        QTest::newRow("the same key again after a lost end")
            << good.mid(0, 4) + Press(10, 3400, 5, 480, 300)
            << QStringList{"5 1000 640 80.00 0 no-end", "5 3400 480 60.00 3 -"};

        // A 10 s press at 8,000 Hz: 80,000 units, a first segment of
        // 65,535 and a second, stamped 65,535 units later, of 14,465.
        QStringList longPress;
        int seq = 100;
        for (int d = 400;; d += 400) {
            const int units = std::min(d, 65535);
            longPress << Line(seq++, 0, 1, d == 400 ? "M" : "-", units, units / 8.0);
            if (units == 65535)
                break;
        }
        for (int d = 400;; d += 400) {
            const int units = std::min(d, 14465);
            longPress << Line(seq++, 65535, 1, units == 14465 ? "E" : "-", units, (65535 + units) / 8.0);
            if (units == 14465)
                break;
        }
        longPress << Line(seq, 65535, 1, "E", 14465, (80000 / 8.0) + 20)
                  << Line(seq + 1, 65535, 1, "E", 14465, (80000 / 8.0) + 40);
        QTest::newRow("a long press in two segments")
            << longPress << QStringList{"1 0 80000 10000.00 3 -"};

        // Packets 3 and 4 swapped, the marker packet second, an end packet
        // sent twice: one press, four end packets.
        QStringList shuffled = good;
        shuffled.swapItemsAt(2, 3);
        shuffled.swapItemsAt(0, 1);
        shuffled << shuffled.last();
        QTest::newRow("reordered and repeated")
            << shuffled << QStringList{"5 1000 800 100.00 4 -"};

        // The last end packet of 1 comes after 2 has started.
        QStringList late = Press(1, 1000, 1, 800, 0);
        const QString lastEnd = late.takeLast();
        late << Press(20, 2200, 2, 480, 160) << lastEnd;
        QTest::newRow("a late end packet of the press before")
            << late << QStringList{"1 1000 800 100.00 3 -", "2 2200 480 60.00 3 -"};

        QTest::newRow("an event that is no key")
            << Press(1, 500, 16, 320, 0) << QStringList{"16 500 320 40.00 3 -"};
    }

    void assembly()
    {
        QFETCH(QStringList, packets);
        QFETCH(QStringList, events);
        EventAssembler assembler;
        std::vector<AssembledEvent> done;
        for (const QString &line : packets) {
            const Sent s = ReadSent(line);
            assembler.add(s.header, s.event, s.timeMicroseconds, done);
        }
        assembler.finish(done);
        QStringList got;
        for (const AssembledEvent &e : done)
            got << Describe(e);
        QCOMPARE(got, events);
    }

    void pressTimes()
    {
        // The start is the first packet's capture time, whichever order
        // the packets came in; the volume is that of the longest report.
        EventAssembler assembler(16000);
        std::vector<AssembledEvent> done;
        RtpHeader h;
        h.timestamp = 7;
        h.sequence = 2;
        assembler.add(h, {3, false, 12, 640}, 5'020'000, done);
        h.sequence = 1;
        h.marker = true;
        assembler.add(h, {3, false, 12, 320}, 5'030'000, done);
        h.sequence = 3;
        h.marker = false;
        assembler.add(h, {3, true, 9, 1600}, 5'050'000, done);
        assembler.finish(done);
        QCOMPARE(done.size(), std::size_t{1});
        QCOMPARE(done[0].firstMicroseconds, std::int64_t{5'020'000});
        QCOMPARE(done[0].lastMicroseconds, std::int64_t{5'050'000});
        QCOMPARE(done[0].durationMs, 100.0); // 1,600 units at 16 kHz
        QCOMPARE(done[0].volume, 9);
        QCOMPARE(done[0].packets, 3);
        QVERIFY(!done[0].noMarker);

        // A press ends once no packet of it can come any more: a packet a
        // few seconds later lets it out before the stream ends.
        std::vector<AssembledEvent> early;
        EventAssembler second;
        h.timestamp = 100;
        second.add(h, {4, true, 10, 800}, 0, early);
        QVERIFY(early.empty());
        h.timestamp = 90000;
        second.add(h, {6, false, 10, 160}, 3'000'000, early);
        QCOMPARE(early.size(), std::size_t{1});
        QCOMPARE(early[0].key, '4');
    }

    void unknownPayloadTypeFlag()
    {
        EventAssembler assembler;
        assembler.setUnknownPayloadType(true);
        std::vector<AssembledEvent> done;
        RtpHeader h;
        h.marker = true;
        assembler.add(h, {0, true, 10, 800}, 0, done);
        assembler.finish(done);
        QCOMPARE(done.size(), std::size_t{1});
        QCOMPARE(done[0].flags(), std::vector<std::string>{"unknown-payload-type"});
    }

    void eventStreamShape_data()
    {
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<bool>("events");
        const auto ev = [](std::uint16_t seq, std::uint32_t ts, int code, bool end, std::uint16_t d, int pt = 97) {
            return Q(Rtp(pt, false, seq, ts, 42, Event(code, end, 10, d)));
        };
        QTest::newRow("a press") << QList<QByteArray>{ev(1, 80, 5, false, 160), ev(2, 80, 5, false, 320),
                                                      ev(3, 80, 5, true, 480), ev(4, 80, 5, true, 480)}
                                 << true;
        QTest::newRow("reordered within the press")
            << QList<QByteArray>{ev(2, 80, 5, false, 320), ev(1, 80, 5, false, 160), ev(3, 80, 5, true, 480)}
            << true;
        QTest::newRow("two presses") << QList<QByteArray>{ev(1, 80, 5, true, 160), ev(2, 80, 5, true, 160),
                                                          ev(3, 900, 1, false, 160), ev(4, 900, 1, false, 320)}
                                     << true;
        QTest::newRow("two packets only")
            << QList<QByteArray>{ev(1, 80, 5, false, 160), ev(2, 80, 5, false, 320)} << false;
        QTest::newRow("a new timestamp every packet (audio)")
            << QList<QByteArray>{ev(1, 80, 5, false, 160), ev(2, 240, 5, false, 320),
                                 ev(3, 400, 5, false, 480)}
            << false;
        QTest::newRow("duration shrinks")
            << QList<QByteArray>{ev(1, 80, 5, false, 320), ev(2, 80, 5, false, 160), ev(3, 80, 5, false, 480)}
            << false;
        QTest::newRow("another event under the same timestamp")
            << QList<QByteArray>{ev(1, 80, 5, false, 160), ev(2, 80, 6, false, 320), ev(3, 80, 5, false, 480)}
            << false;
        QTest::newRow("a packet after the end that is not one")
            << QList<QByteArray>{ev(1, 80, 5, true, 160), ev(2, 80, 5, false, 320), ev(3, 80, 5, false, 480)}
            << false;
        QTest::newRow("static payload type")
            << QList<QByteArray>{ev(1, 80, 5, false, 160, 0), ev(2, 80, 5, false, 320, 0),
                                 ev(3, 80, 5, true, 480, 0)}
            << false;
        QTest::newRow("160-byte payloads")
            << QList<QByteArray>{Q(Rtp(97, false, 1, 0, 42, Bytes(160, 0xFF))),
                                 Q(Rtp(97, false, 2, 0, 42, Bytes(160, 0xFF))),
                                 Q(Rtp(97, false, 3, 0, 42, Bytes(160, 0xFF)))}
            << false;
    }

    void eventStreamShape()
    {
        QFETCH(QList<QByteArray>, packets);
        QFETCH(bool, events);
        std::vector<RtpPacket> parsed;
        for (const QByteArray &bytes : packets)
            parsed.push_back(*ParseRtp(Span(bytes)));
        QCOMPARE(LooksLikeEventStream(parsed), events);
    }

    void g711KnownValues_data()
    {
        // Worked out from the rule: mu-law (2 step + 33) 2^segment - 33 on
        // 14 bits, times 4, the code inverted; A-law 2 step + 1 or
        // (2 step + 33) 2^(segment - 1) on 13 bits, times 8, XOR 0x55.
        QTest::addColumn<bool>("alaw");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("linear");
        QTest::newRow("mu 0xFF, positive zero") << false << 0xFF << 0;
        QTest::newRow("mu 0x7F, negative zero") << false << 0x7F << 0;
        QTest::newRow("mu 0x00, most negative") << false << 0x00 << -32124;
        QTest::newRow("mu 0x80, most positive") << false << 0x80 << 32124;
        QTest::newRow("mu 0xCE, segment 3 step 1") << false << 0xCE << 988;   // (35*8-33)*4
        QTest::newRow("mu 0xFE, first step") << false << 0xFE << 8;           // (35-33)*4
        QTest::newRow("mu 0x7E") << false << 0x7E << -8;
        QTest::newRow("A 0xD5, smallest positive") << true << 0xD5 << 8;
        QTest::newRow("A 0x55, smallest negative") << true << 0x55 << -8;
        QTest::newRow("A 0xAA, most positive") << true << 0xAA << 32256;
        QTest::newRow("A 0x2A, most negative") << true << 0x2A << -32256;
        QTest::newRow("A 0xE5, segment 3 step 0") << true << 0xE5 << 1056;   // 33*4*8
        QTest::newRow("A 0xD4, step 1 of segment 0") << true << 0xD4 << 24;  // 3*8
    }

    void g711KnownValues()
    {
        QFETCH(bool, alaw);
        QFETCH(int, code);
        QFETCH(int, linear);
        const auto c = static_cast<std::uint8_t>(code);
        QCOMPARE(int(alaw ? AlawToLinear(c) : UlawToLinear(c)), linear);
    }

    void g711RoundTrips()
    {
        for (int code = 0; code < 256; ++code) {
            const auto c = static_cast<std::uint8_t>(code);
            QCOMPARE(int(LinearToAlaw(AlawToLinear(c))), code);
            // The negative zero comes back as the positive one.
            QCOMPARE(int(LinearToUlaw(UlawToLinear(c))), code == 0x7F ? 0xFF : code);
        }
        QCOMPARE(int(LinearToUlaw(0)), 0xFF);
        QCOMPARE(int(LinearToAlaw(0)), 0xD5);
        // Every sample comes back within half a step (3.1 % above the
        // smallest steps, 8 and 16 there) and in order.
        int lastMu = -32768, lastA = -32768;
        for (int x = -32768; x <= 32767; ++x) {
            const auto s = static_cast<std::int16_t>(x);
            const int mu = UlawToLinear(LinearToUlaw(s));
            const int a = AlawToLinear(LinearToAlaw(s));
            if (std::abs(x) <= 32124 && std::abs(mu - x) > 8 + std::abs(x) / 32)
                QFAIL(qPrintable(QStringLiteral("mu-law %1 -> %2").arg(x).arg(mu)));
            if (std::abs(x) <= 32256 && std::abs(a - x) > 16 + std::abs(x) / 32)
                QFAIL(qPrintable(QStringLiteral("A-law %1 -> %2").arg(x).arg(a)));
            if (mu < lastMu || a < lastA)
                QFAIL(qPrintable(QStringLiteral("not in order at %1").arg(x)));
            lastMu = mu;
            lastA = a;
        }
        QCOMPARE(int(UlawToLinear(LinearToUlaw(32767))), 32124);
        QCOMPARE(int(AlawToLinear(LinearToAlaw(-32768))), -32256);
    }
};

QTEST_GUILESS_MAIN(TestRtpEvents)
#include "tst_rtp_events.moc"
