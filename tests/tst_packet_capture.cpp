// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Packet captures, judged by what is built here byte by byte and by
// Wireshark's tshark: the UDP datagrams of every link type read, in pcap
// (micro- and nanosecond, both byte orders) and pcapng files; the captures
// sip-tester ships, datagram for datagram as tshark reads them; damaged
// packets skipped or clamped to what was captured; a file cut short read up
// to the cut, then refused; what PacketCaptureWriter writes read back to
// the bit, with checksums tshark calls good, and left whole or not at all.
// tshark runs once, about half a second.

#include "platform/packet_capture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using platform::PacketCaptureError;
using platform::PacketCaptureReader;
using platform::PacketCaptureWriter;
using platform::UdpDatagram;

namespace {

// Link types as pcap and pcapng files number them.
constexpr quint32 kLinkNull = 0, kLinkEthernet = 1, kLinkRaw = 101, kLinkLoop = 108,
                  kLinkLinuxSll = 113, kLinkUser0 = 147, kLinkIpv4 = 228, kLinkIpv6 = 229,
                  kLinkLinuxSll2 = 276;

constexpr const char *kSipTesterFolder = "/usr/share/sip-tester";

// Bytes in network order, or in either order for file headers.
class Bytes {
public:
    explicit Bytes(bool bigEndian = true) : bigEndian_(bigEndian) {}
    Bytes &u8(quint8 value)
    {
        data_.append(char(value));
        return *this;
    }
    Bytes &u16(quint16 value)
    {
        return bigEndian_ ? u8(value >> 8).u8(value) : u8(value).u8(value >> 8);
    }
    Bytes &u32(quint32 value)
    {
        return bigEndian_ ? u16(value >> 16).u16(value) : u16(value).u16(value >> 16);
    }
    Bytes &bytes(const QByteArray &more)
    {
        data_.append(more);
        return *this;
    }
    Bytes &zeros(int count)
    {
        data_.append(count, '\0');
        return *this;
    }
    const QByteArray &data() const { return data_; }

private:
    bool bigEndian_;
    QByteArray data_;
};

QByteArray Address(const char *text)
{
    QByteArray bytes(16, '\0');
    if (::inet_pton(AF_INET, text, bytes.data()) == 1)
        return bytes.left(4);
    if (::inet_pton(AF_INET6, text, bytes.data()) != 1)
        qFatal("not an address: %s", text);
    return bytes;
}

// A UDP header (checksum 0, none) and its payload; the length as given, or
// the true one.
QByteArray Udp(quint16 source, quint16 destination, const QByteArray &payload, int length = -1)
{
    return Bytes()
        .u16(source)
        .u16(destination)
        .u16(length >= 0 ? length : 8 + payload.size())
        .u16(0)
        .bytes(payload)
        .data();
}

struct Ipv4Options {
    int totalLength = -1; // the true one
    quint16 fragment = 0; // flags and offset
    int headerWords = 5;
};

QByteArray Ipv4(const char *source, const char *destination, quint8 protocol, const QByteArray &body,
                Ipv4Options options = {})
{
    const int headerLength = options.headerWords * 4;
    Bytes header;
    header.u8(0x40 | options.headerWords)
        .u8(0)
        .u16(options.totalLength >= 0 ? options.totalLength : headerLength + body.size())
        .u16(0x1234)
        .u16(options.fragment)
        .u8(64)
        .u8(protocol)
        .u16(0)
        .bytes(Address(source))
        .bytes(Address(destination))
        .zeros(headerLength - 20);
    return header.data() + body;
}

QByteArray Ipv6(const char *source, const char *destination, quint8 next, const QByteArray &body)
{
    return Bytes()
               .u32(0x60000000)
               .u16(body.size())
               .u8(next)
               .u8(64)
               .bytes(Address(source))
               .bytes(Address(destination))
               .data()
           + body;
}

// An IPv6 extension header of hop-by-hop, routing or destination options
// kind, `units` times 8 bytes long.
QByteArray Extension(quint8 next, int units)
{
    return Bytes().u8(next).u8(units - 1).zeros(units * 8 - 2).data();
}

QByteArray Fragment(quint8 next, quint16 offset, bool more)
{
    return Bytes().u8(next).u8(0).u16(offset << 3 | (more ? 1 : 0)).u32(0xabcd).data();
}

QByteArray Ethernet(quint16 type, const QByteArray &body, const QList<quint16> &tags = {})
{
    Bytes frame;
    frame.bytes(QByteArray::fromHex("00163e000001")).bytes(QByteArray::fromHex("00163e000002"));
    for (const quint16 tag : tags)
        frame.u16(tag).u16(0x2064); // priority 1, VLAN 100
    return frame.u16(type).bytes(body).data();
}

QByteArray LinuxSll(quint16 protocol, const QByteArray &body)
{
    return Bytes()
        .u16(0) // to us
        .u16(1) // Ethernet addresses
        .u16(6)
        .bytes(QByteArray::fromHex("00163e0000010000"))
        .u16(protocol)
        .bytes(body)
        .data();
}

QByteArray LinuxSll2(quint16 protocol, const QByteArray &body)
{
    return Bytes()
        .u16(protocol)
        .u16(0)
        .u32(2) // interface index
        .u16(1)
        .u8(0)
        .u8(6)
        .bytes(QByteArray::fromHex("00163e0000010000"))
        .bytes(body)
        .data();
}

QByteArray Loopback(quint32 family, bool bigEndian, const QByteArray &body)
{
    return Bytes(bigEndian).u32(family).bytes(body).data();
}

enum class Container { PcapMicro, PcapNanoBigEndian, Pcapng };

struct Record {
    qint64 nanoseconds = 0;
    QByteArray frame; // as captured
    int length = -1; // on the wire; -1: the frame's
};

// A whole capture file, made by hand after the pcap and pcapng formats;
// pcapng with nanosecond time stamps (if_tsresol 9).
QByteArray Capture(Container container, quint32 linkType, const QList<Record> &records,
                   quint32 snapLength = 65535)
{
    const bool bigEndian = container == Container::PcapNanoBigEndian;
    Bytes file(bigEndian);
    if (container == Container::Pcapng) {
        file.u32(0x0a0d0d0a).u32(28).u32(0x1a2b3c4d).u16(1).u16(0).u32(0xffffffff).u32(0xffffffff).u32(28);
        file.u32(1).u32(32).u16(linkType).u16(0).u32(snapLength);
        file.u16(9).u16(1).u8(9).zeros(3).u32(0); // if_tsresol, end of options
        file.u32(32);
        for (const Record &record : records) {
            const int padding = (4 - record.frame.size() % 4) % 4;
            const quint32 length = 32 + record.frame.size() + padding;
            file.u32(6).u32(length).u32(0);
            file.u32(quint64(record.nanoseconds) >> 32).u32(quint32(record.nanoseconds));
            file.u32(record.frame.size()).u32(record.length >= 0 ? record.length : record.frame.size());
            file.bytes(record.frame).zeros(padding).u32(length);
        }
        return file.data();
    }
    const bool nano = container == Container::PcapNanoBigEndian;
    file.u32(nano ? 0xa1b23c4d : 0xa1b2c3d4).u16(2).u16(4).u32(0).u32(0).u32(snapLength).u32(linkType);
    for (const Record &record : records) {
        file.u32(record.nanoseconds / 1000000000);
        file.u32(nano ? record.nanoseconds % 1000000000 : record.nanoseconds % 1000000000 / 1000);
        file.u32(record.frame.size()).u32(record.length >= 0 ? record.length : record.frame.size());
        file.bytes(record.frame);
    }
    return file.data();
}

// A datagram in a line: "time source port destination port payload", and
// "truncated" when it is.
QString Line(const UdpDatagram &datagram)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6%7")
        .arg(datagram.timeMicroseconds)
        .arg(QString::fromStdString(datagram.source.text()))
        .arg(datagram.sourcePort)
        .arg(QString::fromStdString(datagram.destination.text()))
        .arg(datagram.destinationPort)
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(datagram.payload.data()),
                                            qsizetype(datagram.payload.size()))
                                     .toHex()))
        .arg(datagram.truncated ? " truncated" : "");
}

struct Read {
    QStringList lines;
    PacketCaptureReader::Counts counts;
    QString error; // empty when read to the end
};

Read ReadCapture(const QString &path)
{
    Read read;
    try {
        PacketCaptureReader reader(path.toStdString());
        try {
            reader.read([&](const UdpDatagram &datagram) { read.lines << Line(datagram); });
        } catch (const PacketCaptureError &error) {
            read.error = QString::fromStdString(error.what());
        }
        read.counts = reader.counts();
    } catch (const PacketCaptureError &error) {
        read.error = QString::fromStdString(error.what());
    }
    return read;
}

// The datagram most rows carry, and the line it reads as.
const QByteArray kPayload = QByteArray::fromHex("80650001000000a0deadbeef0102");
const qint64 kTime = Q_INT64_C(1700000000123456789);

QByteArray Udp4(const QByteArray &udp = Udp(5004, 6006, kPayload))
{
    return Ipv4("192.0.2.1", "198.51.100.7", 17, udp);
}

QByteArray Udp6(const QByteArray &udp = Udp(5004, 6006, kPayload))
{
    return Ipv6("2001:db8::1", "2001:db8::2:7", 17, udp);
}

QString Expected4(const QByteArray &payload = kPayload, bool truncated = false)
{
    return QStringLiteral("1700000000123456 192.0.2.1 5004 198.51.100.7 6006 %1%2")
        .arg(QString::fromLatin1(payload.toHex()))
        .arg(truncated ? " truncated" : "");
}

QString Expected6(const QByteArray &payload = kPayload, bool truncated = false)
{
    return QStringLiteral("1700000000123456 2001:db8::1 5004 2001:db8::2:7 6006 %1%2")
        .arg(QString::fromLatin1(payload.toHex()))
        .arg(truncated ? " truncated" : "");
}

UdpDatagram Datagram(qint64 time, const char *source, quint16 sourcePort, const char *destination,
                     quint16 destinationPort, const QByteArray &payload)
{
    UdpDatagram datagram;
    datagram.timeMicroseconds = time;
    const std::pair<platform::IpAddress *, const char *> addresses[] = {{&datagram.source, source},
                                                                         {&datagram.destination, destination}};
    for (const auto &[address, text] : addresses) {
        const QByteArray bytes = Address(text);
        address->version = bytes.size() == 4 ? 4 : 6;
        std::memcpy(address->bytes.data(), bytes.data(), bytes.size());
    }
    datagram.sourcePort = sourcePort;
    datagram.destinationPort = destinationPort;
    datagram.payload = {reinterpret_cast<const std::uint8_t *>(payload.constData()), std::size_t(payload.size())};
    return datagram;
}

// What the writer is given in the round trip and in the tshark check:
// both IP versions, no payload, odd and long payloads, the first and last
// microsecond of a second, a time from after 2038.
struct Written {
    qint64 time;
    const char *source;
    quint16 sourcePort;
    const char *destination;
    quint16 destinationPort;
    QByteArray payload;
};

QList<Written> WrittenDatagrams()
{
    QByteArray ramp(1400, '\0');
    for (int i = 0; i < ramp.size(); ++i)
        ramp[i] = char(i * 7);
    return {
        {Q_INT64_C(1134424480553878), "192.168.0.3", 49176, "192.168.0.1", 10000, kPayload},
        {Q_INT64_C(1134424480000000), "10.0.0.1", 1, "10.255.255.254", 65535, QByteArray()},
        {Q_INT64_C(1134424480999999), "203.0.113.9", 5060, "203.0.113.10", 5060, QByteArray("\xff", 1)},
        {Q_INT64_C(1134424481000000), "2001:db8::1", 5004, "fe80::1:2:3:4", 40000, QByteArray("abc")},
        {Q_INT64_C(4102444800000001), "192.0.2.200", 0xfffe, "192.0.2.201", 2, ramp},
        {0, "::1", 7, "::1", 7, ramp.left(999)},
    };
}

void WriteCapture(const QString &path, const QList<Written> &datagrams)
{
    PacketCaptureWriter writer(path.toStdString());
    for (const Written &w : datagrams)
        writer.write(Datagram(w.time, w.source, w.sourcePort, w.destination, w.destinationPort, w.payload));
    writer.close();
}

QString ExpectedLine(const Written &w)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(w.time)
        .arg(QString::fromLatin1(w.source))
        .arg(w.sourcePort)
        .arg(QString::fromLatin1(w.destination))
        .arg(w.destinationPort)
        .arg(QString::fromLatin1(w.payload.toHex()));
}

// The same datagram as tshark's fields (below) give it.
QString TsharkLine(const UdpDatagram &datagram)
{
    const bool v4 = datagram.source.version == 4;
    const QString source = QString::fromStdString(datagram.source.text());
    const QString destination = QString::fromStdString(datagram.destination.text());
    return QStringList{
        QStringLiteral("%1.%2")
            .arg(datagram.timeMicroseconds / 1000000)
            .arg(datagram.timeMicroseconds % 1000000 * 1000, 9, 10, QLatin1Char('0')),
        v4 ? source : QString(), v4 ? QString() : source, QString::number(datagram.sourcePort),
        v4 ? destination : QString(), v4 ? QString() : destination, QString::number(datagram.destinationPort),
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(datagram.payload.data()),
                                       qsizetype(datagram.payload.size()))
                                .toHex())}
        .join(QLatin1Char('\t'));
}

const QStringList kTsharkFields = {
    QStringLiteral("frame.time_epoch"), QStringLiteral("ip.src"),      QStringLiteral("ipv6.src"),
    QStringLiteral("udp.srcport"),      QStringLiteral("ip.dst"),      QStringLiteral("ipv6.dst"),
    QStringLiteral("udp.dstport"),      QStringLiteral("udp.payload"), QStringLiteral("ip.checksum.status"),
    QStringLiteral("udp.checksum.status"),
};

// Standard input or output taken over by a file for a while.
class Redirect {
public:
    Redirect(int fd, const QString &path, int flags) : fd_(fd), saved_(::dup(fd))
    {
        const int file = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0644);
        ::dup2(file, fd);
        ::close(file);
    }
    ~Redirect()
    {
        ::dup2(saved_, fd_);
        ::close(saved_);
    }

private:
    int fd_;
    int saved_;
};

} // namespace

class TestPacketCapture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void isPacketCapture_data();
    void isPacketCapture();
    void linkTypes_data();
    void linkTypes();
    void packets_data();
    void packets();
    void snapLength();
    void cutShort_data();
    void cutShort();
    void refused_data();
    void refused();
    void standardStreams();
    void stop();
    void sipTesterCaptures_data();
    void sipTesterCaptures();
    void againstTshark_data();
    void againstTshark();
    void roundTrip();
    void writerLimits_data();
    void writerLimits();
    void writerLeavesWholeFilesOnly();
    void writeErrors();

private:
    QString save(const QString &name, const QByteArray &bytes);

    QTemporaryDir dir_;
    // tshark's fields of the files below, and how many lines each gave;
    // empty without tshark.
    QStringList tshark_;
    QList<QPair<QString, int>> tsharkFiles_;
    QString tsharkMissing_;
};

QString TestPacketCapture::save(const QString &name, const QByteArray &bytes)
{
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestPacketCapture::initTestCase()
{
    QVERIFY(dir_.isValid());
    WriteCapture(dir_.filePath(QStringLiteral("written.pcap")), WrittenDatagrams());

    // The sip-tester captures and the writer's, one after the other in one
    // pcapng file (mergecap), read by one tshark.
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    const QString mergecap = QStandardPaths::findExecutable(QStringLiteral("mergecap"));
    const QStringList files = {QStringLiteral("%1/dtmf_2833_1.pcap").arg(kSipTesterFolder),
                               QStringLiteral("%1/g711a.pcap").arg(kSipTesterFolder),
                               dir_.filePath(QStringLiteral("written.pcap"))};
    if (tshark.isEmpty() || mergecap.isEmpty()) {
        tsharkMissing_ = QStringLiteral("tshark and mergecap (Wireshark) are not installed");
        return;
    }
    if (!QFile::exists(files[0]) || !QFile::exists(files[1])) {
        tsharkMissing_ = QStringLiteral("sip-tester is not installed");
        return;
    }
    const QString merged = dir_.filePath(QStringLiteral("merged.pcapng"));
    QProcess merge;
    merge.start(mergecap, QStringList{QStringLiteral("-a"), QStringLiteral("-F"), QStringLiteral("pcapng"),
                                      QStringLiteral("-w"), merged}
                              + files);
    QVERIFY(merge.waitForFinished(60000));
    QVERIFY2(merge.exitCode() == 0, merge.readAllStandardError().constData());
    QStringList arguments = {QStringLiteral("-n"), QStringLiteral("-r"), merged,
                             QStringLiteral("-o"), QStringLiteral("ip.check_checksum:TRUE"),
                             QStringLiteral("-o"), QStringLiteral("udp.check_checksum:TRUE"),
                             QStringLiteral("-T"), QStringLiteral("fields")};
    for (const QString &field : kTsharkFields)
        arguments << QStringLiteral("-e") << field;
    QProcess process;
    process.start(tshark, arguments);
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    tshark_ = QString::fromLatin1(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &file : files)
        tsharkFiles_ << qMakePair(file, int(ReadCapture(file).lines.size()));
    tsharkFiles_ << qMakePair(merged, int(tshark_.size()));
}

void TestPacketCapture::isPacketCapture_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("capture");
    const auto file = [](Container container) { return Capture(container, kLinkEthernet, {}); };
    QTest::newRow("pcap, microseconds") << file(Container::PcapMicro) << true;
    QTest::newRow("pcap, nanoseconds, big-endian") << file(Container::PcapNanoBigEndian) << true;
    QTest::newRow("pcapng") << file(Container::Pcapng) << true;
    QTest::newRow("pcap, microseconds, big-endian") << QByteArray::fromHex("a1b2c3d400020004") << true;
    QTest::newRow("pcap, nanoseconds") << QByteArray::fromHex("4d3cb2a102000400") << true;
    QTest::newRow("first four bytes") << QByteArray::fromHex("d4c3b2a1") << true;
    QTest::newRow("three bytes of one") << QByteArray::fromHex("d4c3b2") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("WAV") << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) << false;
    QTest::newRow("text") << QByteArray("192.0.2.1 5004\n") << false;
    QTest::newRow("pcap magic shifted") << QByteArray::fromHex("00d4c3b2a1") << false;
}

void TestPacketCapture::isPacketCapture()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, capture);
    QCOMPARE(platform::IsPacketCapture({reinterpret_cast<const std::uint8_t *>(head.constData()),
                                        std::size_t(head.size())}),
             capture);
}

// Each link type read, each in the three containers.
void TestPacketCapture::linkTypes_data()
{
    QTest::addColumn<QByteArray>("capture");
    QTest::addColumn<QString>("expected");

    struct Frame {
        const char *name;
        quint32 linkType;
        QByteArray frame;
        QString expected;
    };
    const QList<Frame> frames = {
        {"Ethernet, IPv4", kLinkEthernet, Ethernet(0x0800, Udp4()), Expected4()},
        {"Ethernet, IPv6", kLinkEthernet, Ethernet(0x86dd, Udp6()), Expected6()},
        {"Ethernet, 802.1ad and 802.1Q tags", kLinkEthernet, Ethernet(0x0800, Udp4(), {0x88a8, 0x8100}),
         Expected4()},
        {"Ethernet, three tags, IPv6", kLinkEthernet, Ethernet(0x86dd, Udp6(), {0x88a8, 0x8100, 0x8100}),
         Expected6()},
        {"Ethernet, padded to 60 bytes", kLinkEthernet,
         Ethernet(0x0800, Udp4(Udp(5004, 6006, "xy")) + QByteArray(14, '\xee')), Expected4("xy")},
        {"Linux cooked", kLinkLinuxSll, LinuxSll(0x0800, Udp4()), Expected4()},
        {"Linux cooked, IPv6", kLinkLinuxSll, LinuxSll(0x86dd, Udp6()), Expected6()},
        {"Linux cooked v2", kLinkLinuxSll2, LinuxSll2(0x0800, Udp4()), Expected4()},
        {"raw IPv4", kLinkRaw, Udp4(), Expected4()},
        {"raw IPv6, hop-by-hop and destination options", kLinkRaw,
         Ipv6("2001:db8::1", "2001:db8::2:7", 0,
              Extension(60, 1) + Extension(17, 3) + Udp(5004, 6006, kPayload)),
         Expected6()},
        {"IPv4", kLinkIpv4, Udp4(), Expected4()},
        {"IPv6, routing header and an unfragmented fragment header", kLinkIpv6,
         Ipv6("2001:db8::1", "2001:db8::2:7", 43,
              Extension(44, 2) + Fragment(17, 0, false) + Udp(5004, 6006, kPayload)),
         Expected6()},
        {"BSD loopback, little-endian AF_INET", kLinkNull, Loopback(2, false, Udp4()), Expected4()},
        {"BSD loopback, big-endian AF_INET6 of macOS", kLinkNull, Loopback(30, true, Udp6()), Expected6()},
        {"BSD loopback, AF_INET6 of FreeBSD", kLinkNull, Loopback(28, false, Udp6()), Expected6()},
        {"OpenBSD loopback, AF_INET", kLinkLoop, Loopback(2, true, Udp4()), Expected4()},
        {"OpenBSD loopback, AF_INET6", kLinkLoop, Loopback(24, true, Udp6()), Expected6()},
    };
    const QList<QPair<const char *, Container>> containers = {{"pcap", Container::PcapMicro},
                                                              {"pcap ns BE", Container::PcapNanoBigEndian},
                                                              {"pcapng", Container::Pcapng}};
    for (const Frame &frame : frames)
        for (const auto &[containerName, container] : containers)
            QTest::addRow("%s, %s", frame.name, containerName)
                << Capture(container, frame.linkType, {{kTime, frame.frame}}) << frame.expected;
}

void TestPacketCapture::linkTypes()
{
    QFETCH(QByteArray, capture);
    QFETCH(QString, expected);
    const Read read = ReadCapture(save(QStringLiteral("link.cap"), capture));
    QCOMPARE(read.error, QString());
    QCOMPARE(read.lines, QStringList{expected});
    QCOMPARE(read.counts.packets, 1);
    QCOMPARE(read.counts.datagrams, 1);
    QCOMPARE(read.counts.skipped, 0);
}

// One packet, odd or damaged, in an Ethernet capture, then a good one: the
// first handed over as expected (or skipped), the second always.
void TestPacketCapture::packets_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("expected"); // empty: skipped

    const QByteArray udp = Udp(5004, 6006, kPayload);
    QTest::newRow("TCP") << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 6, udp + udp)) << QString();
    QTest::newRow("ICMP") << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 1, udp)) << QString();
    QTest::newRow("ICMPv6") << Ethernet(0x86dd, Ipv6("2001:db8::1", "2001:db8::2:7", 58, udp)) << QString();
    QTest::newRow("ARP") << Ethernet(0x0806, QByteArray::fromHex("0001080006040001") + QByteArray(20, '\1'))
                         << QString();
    QTest::newRow("802.3 length, not an EtherType") << Ethernet(0x0040, Udp4()) << QString();
    QTest::newRow("IPv6 inside an IPv4 EtherType") << Ethernet(0x0800, Udp6()) << QString();
    QTest::newRow("IPv4 total length of 65535, beyond the frame")
        << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 17, udp, {.totalLength = 65535})) << Expected4();
    QTest::newRow("IPv4 total length shorter than its header")
        << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 17, udp, {.totalLength = 12})) << QString();
    QTest::newRow("IPv4 total length cutting the payload")
        << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 17, udp, {.totalLength = 20 + 8 + 5}))
        << Expected4(kPayload.left(5), true);
    QTest::newRow("IPv4 header of 60 bytes, options")
        << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 17, udp, {.headerWords = 15})) << Expected4();
    QTest::newRow("IPv4 header longer than the frame")
        << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 17, udp, {.headerWords = 15}).left(40))
        << QString();
    QTest::newRow("IPv4 header length under 20")
        << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 17, udp, {.headerWords = 4})) << QString();
    QTest::newRow("UDP length 3") << Ethernet(0x0800, Udp4(Udp(5004, 6006, kPayload, 3))) << QString();
    QTest::newRow("UDP length 8, no payload")
        << Ethernet(0x0800, Udp4(Udp(5004, 6006, kPayload, 8))) << Expected4(QByteArray());
    QTest::newRow("UDP length beyond the IP packet")
        << Ethernet(0x0800, Udp4(Udp(5004, 6006, kPayload, 4000))) << Expected4(kPayload, true);
    QTest::newRow("UDP header cut") << Ethernet(0x0800, Udp4(udp.left(7))) << QString();
    QTest::newRow("IPv4 first fragment of two")
        << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 17, Udp(5004, 6006, kPayload, 1480),
                                 {.fragment = 0x2000}))
        << Expected4(kPayload, true);
    QTest::newRow("IPv4 later fragment")
        << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 17, udp, {.fragment = 185})) << QString();
    QTest::newRow("IPv4 last fragment")
        << Ethernet(0x0800, Ipv4("192.0.2.1", "198.51.100.7", 17, udp, {.fragment = 0x4000 | 185})) << QString();
    QTest::newRow("IPv6 first fragment of two")
        << Ethernet(0x86dd, Ipv6("2001:db8::1", "2001:db8::2:7", 44, Fragment(17, 0, true) + udp))
        << Expected6(kPayload, true);
    QTest::newRow("IPv6 later fragment")
        << Ethernet(0x86dd, Ipv6("2001:db8::1", "2001:db8::2:7", 44, Fragment(17, 181, false) + udp))
        << QString();
    QTest::newRow("IPv6 extension header beyond the packet")
        << Ethernet(0x86dd, Ipv6("2001:db8::1", "2001:db8::2:7", 0, Bytes().u8(17).u8(200).zeros(6).data() + udp))
        << QString();
    QTest::newRow("IPv6 payload length beyond the frame")
        << Ethernet(0x86dd, [&] {
               QByteArray packet = Udp6();
               packet[4] = '\x40';
               return packet;
           }())
        << Expected6();
    QTest::newRow("IPv6 header cut") << Ethernet(0x86dd, Udp6().left(39)) << QString();
    QTest::newRow("VLAN tag cut") << Ethernet(0x8100, QByteArray("\x20", 1)) << QString();
    QTest::newRow("Ethernet header cut") << Ethernet(0x0800, Udp4()).left(13) << QString();
    QTest::newRow("empty frame") << QByteArray() << QString();
}

void TestPacketCapture::packets()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, expected);
    const QByteArray good = Ethernet(0x0800, Udp4());
    const Read read = ReadCapture(
        save(QStringLiteral("packets.pcap"),
             Capture(Container::PcapMicro, kLinkEthernet, {{kTime, frame}, {kTime, good}})));
    QCOMPARE(read.error, QString());
    QStringList lines;
    if (!expected.isEmpty())
        lines << expected;
    lines << Expected4();
    QCOMPARE(read.lines, lines);
    QCOMPARE(read.counts.packets, 2);
    QCOMPARE(read.counts.datagrams, lines.size());
    QCOMPARE(read.counts.skipped, 2 - lines.size());
    QCOMPARE(read.counts.truncated, expected.endsWith(QLatin1String("truncated")) ? 1 : 0);
}

// A snap length that cuts the packets: each payload as far as captured,
// flagged, and not a byte more, though the file goes on behind it.
void TestPacketCapture::snapLength()
{
    const QByteArray frame = Ethernet(0x0800, Udp4());
    const int snap = 14 + 20 + 8 + 5;
    QList<Record> records;
    for (int i = 0; i < 3; ++i)
        records << Record{kTime, frame.left(snap), int(frame.size())};
    // A record claiming more captured than sent: the captured bytes count.
    records << Record{kTime, frame, int(frame.size()) - 10};
    for (Container container : {Container::PcapMicro, Container::Pcapng}) {
        // pcapng's 0: no limit.
        const quint32 fileSnapLength = container == Container::Pcapng ? 0 : snap + 10;
        const QByteArray capture = Capture(container, kLinkEthernet, records, fileSnapLength);
        const Read read = ReadCapture(save(QStringLiteral("snap.cap"), capture));
        QCOMPARE(read.error, QString());
        QCOMPARE(read.lines, (QStringList{Expected4(kPayload.left(5), true), Expected4(kPayload.left(5), true),
                                          Expected4(kPayload.left(5), true), Expected4()}));
        QCOMPARE(read.counts.truncated, 3);
    }
}

// A capture cut anywhere: the datagrams of the whole records before the
// cut, then an error naming the file, unless the cut falls between records.
void TestPacketCapture::cutShort_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("datagrams");
    QTest::addColumn<bool>("error");

    const int record = 16 + int(Ethernet(0x0800, Udp4()).size());
    QTest::newRow("after the file header") << 24 << 0 << false;
    QTest::newRow("in the first record's header") << 24 + 9 << 0 << true;
    QTest::newRow("in the first record's data") << 24 + 16 + 30 << 0 << true;
    QTest::newRow("after the second record") << 24 + 2 * record << 2 << false;
    QTest::newRow("in the third record's header") << 24 + 2 * record + 15 << 2 << true;
    QTest::newRow("one byte short of the end") << 24 + 3 * record - 1 << 2 << true;
    QTest::newRow("whole") << 24 + 3 * record << 3 << false;
}

void TestPacketCapture::cutShort()
{
    QFETCH(int, size);
    QFETCH(int, datagrams);
    QFETCH(bool, error);
    const Record record{kTime, Ethernet(0x0800, Udp4())};
    const QByteArray whole = Capture(Container::PcapMicro, kLinkEthernet, {record, record, record});
    const QString path = save(QStringLiteral("cut.pcap"), whole.left(size));
    const Read read = ReadCapture(path);
    QCOMPARE(read.lines, QStringList(datagrams, Expected4()));
    if (error) {
        QVERIFY2(read.error.startsWith(QStringLiteral("'%1': the capture is cut short: ").arg(path)),
                 qPrintable(read.error));
        QVERIFY(!read.error.contains(QLatin1Char('\n')));
    } else {
        QCOMPARE(read.error, QString());
    }
}

// Files refused when opened, each with one line that names the file and
// says why.
void TestPacketCapture::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");

    QTest::newRow("USER0 link type, nameless")
        << Capture(Container::PcapMicro, kLinkUser0, {{kTime, Udp4()}}) << "147";
    QTest::newRow("IEEE 802.11 link type, pcapng")
        << Capture(Container::Pcapng, 105, {{kTime, Udp4()}}) << "IEEE802_11";
    QTest::newRow("text") << QByteArray("192.0.2.1 5004 -> 198.51.100.7 6006\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("half a file header") << Capture(Container::PcapMicro, kLinkEthernet, {}).left(12) << "";
}

void TestPacketCapture::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const QString path = save(QStringLiteral("refused.cap"), bytes);
    try {
        PacketCaptureReader reader(path.toStdString());
        QFAIL("opened");
    } catch (const PacketCaptureError &error) {
        const QString text = QString::fromStdString(error.what());
        QVERIFY2(text.startsWith(QStringLiteral("'%1': ").arg(path)), qPrintable(text));
        QVERIFY2(text.size() > path.size() + 8 && !text.contains(QLatin1Char('\n')), qPrintable(text));
        QVERIFY2(text.contains(why), qPrintable(text));
    }
}

// "-": standard input read, standard output written, each named so.
void TestPacketCapture::standardStreams()
{
    const QString path = dir_.filePath(QStringLiteral("stdout.pcap"));
    {
        const Redirect redirect(STDOUT_FILENO, path, O_WRONLY | O_CREAT | O_TRUNC);
        PacketCaptureWriter writer("-");
        writer.write(Datagram(42, "192.0.2.1", 1, "192.0.2.2", 2, "stdout"));
        writer.close();
    }
    QVERIFY(::fcntl(STDOUT_FILENO, F_GETFD) >= 0);
    Read read;
    {
        const Redirect redirect(STDIN_FILENO, path, O_RDONLY);
        PacketCaptureReader reader("-");
        reader.read([&](const UdpDatagram &datagram) { read.lines << Line(datagram); });
    }
    QCOMPARE(read.lines, QStringList{QStringLiteral("42 192.0.2.1 1 192.0.2.2 2 7374646f7574")}); // "stdout"

    const QString text = save(QStringLiteral("stdin.txt"), "text\n");
    const Redirect redirect(STDIN_FILENO, text, O_RDONLY);
    try {
        PacketCaptureReader reader("-");
        QFAIL("opened");
    } catch (const PacketCaptureError &error) {
        QVERIFY2(QString::fromStdString(error.what()).startsWith(QLatin1String("standard input: ")), error.what());
    }
}

// stop() is asked before each packet; a later read() goes on from there.
void TestPacketCapture::stop()
{
    const QString path = QStringLiteral("%1/g711a.pcap").arg(kSipTesterFolder);
    if (!QFile::exists(path))
        QSKIP("sip-tester is not installed");
    PacketCaptureReader reader(path.toStdString());
    QStringList lines;
    const auto add = [&](const UdpDatagram &datagram) { lines << Line(datagram); };
    reader.read(add, [&] { return lines.size() == 3; });
    QCOMPARE(lines.size(), 3);
    QCOMPARE(reader.counts().packets, 3);
    reader.read(add, [] { return false; });
    QCOMPARE(lines, ReadCapture(path).lines);
    QCOMPARE(reader.counts().packets, 236);
}

// What is known of them: the number of datagrams, every one between the
// same addresses and ports, with payloads of one size.
void TestPacketCapture::sipTesterCaptures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("datagrams");
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<int>("payloadSize");
    QTest::newRow("RFC 2833 events") << "dtmf_2833_1.pcap" << 10 << "192.168.0.3 49176 192.168.0.1 10000" << 16;
    QTest::newRow("G.711 A-law") << "g711a.pcap" << 236 << "10.1.3.143 5000 10.1.6.18 2006" << 252;
}

void TestPacketCapture::sipTesterCaptures()
{
    QFETCH(QString, file);
    QFETCH(int, datagrams);
    QFETCH(QString, addresses);
    QFETCH(int, payloadSize);
    const QString path = QStringLiteral("%1/%2").arg(kSipTesterFolder, file);
    if (!QFile::exists(path))
        QSKIP("sip-tester is not installed");
    const Read read = ReadCapture(path);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.lines.size(), datagrams);
    QCOMPARE(read.counts.skipped, 0);
    for (const QString &line : read.lines) {
        const QStringList fields = line.split(QLatin1Char(' '));
        QCOMPARE(fields.mid(1, 4).join(QLatin1Char(' ')), addresses);
        QCOMPARE(fields.value(5).size(), 2 * payloadSize);
        QCOMPARE(fields.size(), 6);
    }
}

void TestPacketCapture::againstTshark_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("first"); // tshark's line of its first datagram
    QTest::addColumn<int>("count");
    int first = 0;
    for (int i = 0; i < tsharkFiles_.size(); ++i) {
        const auto &[path, count] = tsharkFiles_[i];
        const bool merged = i == tsharkFiles_.size() - 1;
        QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path << (merged ? 0 : first) << count;
        first += count;
    }
    if (tsharkFiles_.isEmpty())
        QTest::newRow("no tshark") << QString() << 0 << 0;
}

// Datagram for datagram as tshark reads them (the merged pcapng file is all
// three of the others); the writer's checksums all good.
void TestPacketCapture::againstTshark()
{
    QFETCH(QString, path);
    QFETCH(int, first);
    QFETCH(int, count);
    if (!tsharkMissing_.isEmpty())
        QSKIP(qPrintable(tsharkMissing_));
    QVERIFY(count > 0);
    QVERIFY(first + count <= tshark_.size());
    QStringList ours;
    PacketCaptureReader reader(path.toStdString());
    reader.read([&](const UdpDatagram &datagram) { ours << TsharkLine(datagram); });
    QStringList theirs;
    for (int i = first; i < first + count; ++i) {
        const QStringList fields = tshark_[i].split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), kTsharkFields.size());
        theirs << fields.mid(0, 8).join(QLatin1Char('\t'));
        if (path.endsWith(QLatin1String("written.pcap"))) {
            // 1: good; IPv6 has no header checksum.
            QCOMPARE(fields[8], fields[1].isEmpty() ? QString() : QStringLiteral("1"));
            QCOMPARE(fields[9], QStringLiteral("1"));
        }
    }
    QCOMPARE(ours, theirs);
    QCOMPARE(reader.counts().packets, count);
}

// Written and read back, to the bit; the file a pcap file, checked by hand:
// Ethernet frames, the IPv4 header checksum and the UDP checksum right.
void TestPacketCapture::roundTrip()
{
    const QList<Written> written = WrittenDatagrams();
    const QString path = dir_.filePath(QStringLiteral("written.pcap"));
    QStringList expected;
    for (const Written &w : written)
        expected << ExpectedLine(w);
    const Read read = ReadCapture(path);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.lines, expected);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto u8 = [&](qsizetype at) { return quint32(quint8(bytes.at(at))); };
    const auto u16 = [&](qsizetype at) { return u8(at) << 8 | u8(at + 1); };
    const auto le32 = [&](qsizetype at) { return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24; };
    // The one's complement sum of 16-bit words, folded.
    const auto sum = [&](qsizetype from, qsizetype size, quint32 start) {
        quint32 total = start;
        for (qsizetype i = 0; i < size; i += 2)
            total += i + 1 < size ? u16(from + i) : u8(from + i) << 8;
        while (total > 0xffff)
            total = (total & 0xffff) + (total >> 16);
        return total;
    };
    QCOMPARE(bytes.left(4), QByteArray::fromHex("d4c3b2a1")); // little-endian, microseconds
    QCOMPARE(le32(16), 65535u);
    QCOMPARE(le32(20), kLinkEthernet);
    qsizetype at = 24;
    for (const Written &w : written) {
        QVERIFY(at + 16 <= bytes.size());
        QCOMPARE(le32(at), quint32(w.time / 1000000));
        QCOMPARE(le32(at + 4), quint32(w.time % 1000000));
        const qsizetype length = le32(at + 8);
        QCOMPARE(le32(at + 12), quint32(length));
        const qsizetype frame = at + 16;
        const bool v4 = !QByteArray(w.source).contains(':');
        const qsizetype ip = frame + 14;
        QCOMPARE(u16(frame + 12), v4 ? 0x0800u : 0x86ddu);
        const qsizetype udp = ip + (v4 ? 20 : 40);
        const quint32 udpLength = 8 + w.payload.size();
        QCOMPARE(length, udp - frame + udpLength);
        QCOMPARE(u16(udp + 4), udpLength);
        quint32 pseudo = 17 + udpLength;
        if (v4) {
            QCOMPARE(u8(ip), 0x45u);
            QCOMPARE(u16(ip + 2), 20 + udpLength);
            QCOMPARE(u8(ip + 9), 17u);
            QCOMPARE(sum(ip, 20, 0), 0xffffu);
            pseudo = sum(ip + 12, 8, pseudo);
        } else {
            QCOMPARE(u8(ip) >> 4, 6u);
            QCOMPARE(u16(ip + 4), udpLength);
            QCOMPARE(u8(ip + 6), 17u);
            pseudo = sum(ip + 8, 32, pseudo);
        }
        QVERIFY(u16(udp + 6) != 0);
        QCOMPARE(sum(udp, udpLength, pseudo), 0xffffu);
        at = frame + length;
    }
    QCOMPARE(at, bytes.size());
}

// Datagrams that a pcap file of IP packets cannot hold as given.
void TestPacketCapture::writerLimits_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<QString>("outcome"); // the line read back, less its payload, or the error

    QTest::newRow("largest IPv4 datagram, beyond the snap length")
        << qint64(1) << "192.0.2.1" << "192.0.2.2" << 65507 << "65493 truncated";
    QTest::newRow("largest IPv4 datagram and a byte")
        << qint64(1) << "192.0.2.1" << "192.0.2.2" << 65508 << "more than an IP packet holds";
    QTest::newRow("IPv6 datagram within the snap length")
        << qint64(1) << "2001:db8::1" << "2001:db8::2" << 65535 - 14 - 40 - 8 << "65473";
    QTest::newRow("largest IPv6 datagram and a byte")
        << qint64(1) << "2001:db8::1" << "2001:db8::2" << 65528 << "more than an IP packet holds";
    QTest::newRow("IPv4 to IPv6") << qint64(1) << "192.0.2.1" << "2001:db8::2" << 1 << "two IP versions";
    QTest::newRow("before 1970") << qint64(-1) << "192.0.2.1" << "192.0.2.2" << 1 << "before 1970";
    QTest::newRow("last microsecond of 2106-02-07 06:28:15")
        << Q_INT64_C(4294967295999999) << "192.0.2.1" << "192.0.2.2" << 1 << "1";
    QTest::newRow("after that") << Q_INT64_C(4294967296000000) << "192.0.2.1" << "192.0.2.2" << 1 << "after 2106";
}

void TestPacketCapture::writerLimits()
{
    QFETCH(qint64, time);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(int, payloadSize);
    QFETCH(QString, outcome);
    const QString path = dir_.filePath(QStringLiteral("limits.pcap"));
    QFile::remove(path);
    QByteArray payload(payloadSize, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i % 251);
    try {
        PacketCaptureWriter writer(path.toStdString());
        writer.write(Datagram(time, qPrintable(source), 1, qPrintable(destination), 2, payload));
        writer.close();
    } catch (const PacketCaptureError &error) {
        const QString text = QString::fromStdString(error.what());
        QVERIFY2(text.startsWith(QStringLiteral("cannot write '%1': ").arg(path)) && text.contains(outcome),
                 qPrintable(text));
        QVERIFY(!QFile::exists(path));
        return;
    }
    const Read read = ReadCapture(path);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.lines.size(), 1);
    const QStringList fields = read.lines[0].split(QLatin1Char(' '));
    QCOMPARE(fields[0], QString::number(time));
    const QByteArray seen = QByteArray::fromHex(fields[5].toLatin1());
    QCOMPARE(QStringList(QString::number(seen.size())) + fields.mid(6), outcome.split(QLatin1Char(' ')));
    QVERIFY(seen == payload.left(seen.size()));
}

// A file replaced only by a complete capture, through a link the file it
// names, keeping its permissions; nothing left behind otherwise.
void TestPacketCapture::writerLeavesWholeFilesOnly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.pcap"));
    const QByteArray earlier("an earlier file");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    QVERIFY(QFile::link(path, dir.filePath(QStringLiteral("link.pcap"))));
    const auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QStringList everything = {QStringLiteral("link.pcap"), QStringLiteral("out.pcap")};
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    {
        PacketCaptureWriter writer(dir.filePath(QStringLiteral("link.pcap")).toStdString());
        writer.write(Datagram(1, "192.0.2.1", 1, "192.0.2.2", 2, "abandoned"));
        QCOMPARE(contents(), earlier);
    }
    QCOMPARE(contents(), earlier);
    QCOMPARE(QDir(dir.path()).entryList(filters, QDir::Name), everything);

    {
        PacketCaptureWriter writer(dir.filePath(QStringLiteral("link.pcap")).toStdString());
        writer.write(Datagram(1, "192.0.2.1", 1, "192.0.2.2", 2, "complete"));
        writer.close();
    }
    QCOMPARE(QDir(dir.path()).entryList(filters, QDir::Name), everything);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("link.pcap"))).isSymLink());
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, 0640u);
    QCOMPARE(ReadCapture(path).lines,
             QStringList{QStringLiteral("1 192.0.2.1 1 192.0.2.2 2 636f6d706c657465")}); // "complete"
}

// A full device, a folder that is not there: refused with the file's name
// and the system's reason.
void TestPacketCapture::writeErrors()
{
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        PacketCaptureWriter writer("/dev/full");
        try {
            // More than a stdio buffer, so that some is written before close.
            const QByteArray payload(1400, 'x');
            for (int i = 0; i < 20; ++i)
                writer.write(Datagram(1, "192.0.2.1", 1, "192.0.2.2", 2, payload));
            writer.close();
            QFAIL("written");
        } catch (const PacketCaptureError &error) {
            QCOMPARE(QString::fromStdString(error.what()),
                     QStringLiteral("cannot write '/dev/full': ") + QString::fromLocal8Bit(std::strerror(ENOSPC)));
        }
    }
    const QString missing = dir_.filePath(QStringLiteral("missing/out.pcap"));
    try {
        PacketCaptureWriter writer(missing.toStdString());
        QFAIL("opened");
    } catch (const PacketCaptureError &error) {
        const QString why = QString::fromLocal8Bit(std::strerror(ENOENT));
        QCOMPARE(QString::fromStdString(error.what()), QStringLiteral("cannot write '%1': %2").arg(missing, why));
    }
}

QTEST_GUILESS_MAIN(TestPacketCapture)
#include "tst_packet_capture.moc"
