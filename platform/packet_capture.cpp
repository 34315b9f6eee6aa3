// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/packet_capture.h"

#include <pcap/pcap.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeIpv6 = 0x86dd;
// 802.1Q, 802.1ad, and the tag of QinQ before 802.1ad.
constexpr std::uint16_t kVlanTags[] = {0x8100, 0x88a8, 0x9100};
constexpr std::uint8_t kProtocolUdp = 17;
constexpr int kSnapLength = 65535;

std::string ReadName(const std::string &path)
{
    return path == "-" ? "standard input" : "'" + path + "'";
}

std::string WriteName(const std::string &path)
{
    return path == "-" ? "standard output" : "'" + path + "'";
}

std::uint16_t Get16(Bytes bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void Put16(std::uint8_t *to, std::uint16_t value)
{
    to[0] = static_cast<std::uint8_t>(value >> 8);
    to[1] = static_cast<std::uint8_t>(value);
}

bool IsReadLinkType(int linkType)
{
    switch (linkType) {
    case DLT_EN10MB:
    case DLT_LINUX_SLL:
    case DLT_LINUX_SLL2:
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
    case DLT_NULL:
    case DLT_LOOP:
        return true;
    default:
        return false;
    }
}

std::string LinkTypeName(int linkType)
{
    const char *name = pcap_datalink_val_to_name(linkType);
    const char *description = pcap_datalink_val_to_description(linkType);
    if (!name)
        return "number " + std::to_string(linkType);
    return std::string(name) + (description ? " (" + std::string(description) + ")" : "");
}

// An IP packet of a frame: its version as the link layer gives it (0 when
// only its first byte tells) and its bytes from the IP header on.
struct IpPacket {
    int version = 0;
    Bytes bytes;
};

// The packet after an EtherType at `at`, past any VLAN tags.
std::optional<IpPacket> AfterEtherType(Bytes frame, std::size_t at)
{
    while (frame.size() >= at + 2) {
        const std::uint16_t type = Get16(frame, at);
        if (type == kEtherTypeIpv4)
            return IpPacket{4, frame.subspan(at + 2)};
        if (type == kEtherTypeIpv6)
            return IpPacket{6, frame.subspan(at + 2)};
        if (std::find(std::begin(kVlanTags), std::end(kVlanTags), type) == std::end(kVlanTags))
            return std::nullopt;
        // The tag's priority and VLAN id, then the EtherType it carries.
        at += 4;
    }
    return std::nullopt;
}

// The BSD loopback header's address family: AF_INET is 2 everywhere,
// AF_INET6 is 24, 28 or 30 as the BSDs and macOS number it (10 on Linux).
int FamilyVersion(std::uint32_t family)
{
    switch (family) {
    case 2:
        return 4;
    case 10:
    case 24:
    case 28:
    case 30:
        return 6;
    default:
        return -1;
    }
}

std::optional<IpPacket> FindIpPacket(int linkType, Bytes frame)
{
    switch (linkType) {
    case DLT_EN10MB:
        // Destination and source MAC addresses, then the EtherType.
        return AfterEtherType(frame, 12);
    case DLT_LINUX_SLL:
        // Packet type, address type and length, 8 address bytes, protocol.
        return AfterEtherType(frame, 14);
    case DLT_LINUX_SLL2:
        // The protocol first; then reserved, interface, address type,
        // packet type, address length and 8 address bytes.
        if (frame.size() < 20)
            return std::nullopt;
        {
            const auto packet = AfterEtherType(frame.first(2), 0);
            if (!packet)
                return std::nullopt;
            return IpPacket{packet->version, frame.subspan(20)};
        }
    case DLT_RAW:
        return IpPacket{0, frame};
    case DLT_IPV4:
        return IpPacket{4, frame};
    case DLT_IPV6:
        return IpPacket{6, frame};
    case DLT_NULL:
    case DLT_LOOP: {
        if (frame.size() < 4)
            return std::nullopt;
        const std::uint32_t big = std::uint32_t{frame[0]} << 24 | std::uint32_t{frame[1]} << 16
                                  | std::uint32_t{frame[2]} << 8 | frame[3];
        const std::uint32_t little = std::uint32_t{frame[3]} << 24 | std::uint32_t{frame[2]} << 16
                                     | std::uint32_t{frame[1]} << 8 | frame[0];
        // DLT_LOOP's family is in network byte order, DLT_NULL's in the
        // byte order of the machine that captured it.
        int version = FamilyVersion(big);
        if (linkType == DLT_NULL && version < 0)
            version = FamilyVersion(little);
        if (version < 0)
            return std::nullopt;
        return IpPacket{version, frame.subspan(4)};
    }
    default:
        return std::nullopt;
    }
}

// The transport layer of an IP packet: its protocol, its bytes as captured
// and within the IP packet's own length, and that length as the IP header
// gives it.
struct Transport {
    std::uint8_t protocol = 0;
    Bytes bytes;
    std::size_t declaredLength = 0;
    // The first fragment of several: the rest is in other packets.
    bool fragmented = false;
};

std::optional<Transport> Ipv4Transport(Bytes packet, UdpDatagram &datagram)
{
    if (packet.size() < 20)
        return std::nullopt;
    const std::size_t headerLength = std::size_t{packet[0] & 0x0fu} * 4;
    const std::size_t totalLength = Get16(packet, 2);
    if (headerLength < 20 || headerLength > packet.size() || totalLength < headerLength)
        return std::nullopt;
    const std::uint16_t fragment = Get16(packet, 6);
    // A later fragment: its UDP header, if any, is in the first one.
    if ((fragment & 0x1fff) != 0)
        return std::nullopt;
    datagram.source = {};
    datagram.destination = {};
    std::copy_n(packet.begin() + 12, 4, datagram.source.bytes.begin());
    std::copy_n(packet.begin() + 16, 4, datagram.destination.bytes.begin());
    // Ethernet pads short frames: the IP packet ends where its header says,
    // or earlier where the capture stopped.
    const std::size_t end = std::min(totalLength, packet.size());
    return Transport{packet[9], packet.subspan(headerLength, end - headerLength),
                     totalLength - headerLength, (fragment & 0x2000) != 0};
}

std::optional<Transport> Ipv6Transport(Bytes packet, UdpDatagram &datagram)
{
    constexpr std::size_t kHeaderLength = 40;
    constexpr std::uint8_t kHopByHop = 0, kRouting = 43, kFragment = 44, kDestinationOptions = 60;
    if (packet.size() < kHeaderLength)
        return std::nullopt;
    const std::size_t declaredEnd = kHeaderLength + Get16(packet, 4);
    const std::size_t end = std::min(declaredEnd, packet.size());
    datagram.source = {6, {}};
    datagram.destination = {6, {}};
    std::copy_n(packet.begin() + 8, 16, datagram.source.bytes.begin());
    std::copy_n(packet.begin() + 24, 16, datagram.destination.bytes.begin());

    std::uint8_t next = packet[6];
    std::size_t at = kHeaderLength;
    bool fragmented = false;
    // Each extension header is 8 bytes or more, so the walk ends.
    for (;;) {
        if (next != kHopByHop && next != kRouting && next != kFragment && next != kDestinationOptions)
            break;
        if (end - at < 8)
            return std::nullopt;
        const std::uint8_t following = packet[at];
        if (next == kFragment) {
            if ((Get16(packet, at + 2) >> 3) != 0)
                return std::nullopt;
            fragmented = fragmented || (packet[at + 3] & 1) != 0;
            at += 8;
        } else {
            const std::size_t length = (std::size_t{packet[at + 1]} + 1) * 8;
            if (length > end - at)
                return std::nullopt;
            at += length;
        }
        next = following;
    }
    return Transport{next, packet.subspan(at, end - at), declaredEnd - at, fragmented};
}

// Fills in `datagram` from a frame of the capture; false when the frame
// holds no UDP datagram with its header.
bool Decode(int linkType, Bytes frame, UdpDatagram &datagram)
{
    const auto packet = FindIpPacket(linkType, frame);
    if (!packet || packet->bytes.empty())
        return false;
    const int version = packet->bytes[0] >> 4;
    if (packet->version != 0 && packet->version != version)
        return false;
    const auto transport = version == 4   ? Ipv4Transport(packet->bytes, datagram)
                           : version == 6 ? Ipv6Transport(packet->bytes, datagram)
                                          : std::nullopt;
    if (!transport || transport->protocol != kProtocolUdp || transport->bytes.size() < 8)
        return false;
    const Bytes udp = transport->bytes;
    const std::size_t udpLength = Get16(udp, 4);
    if (udpLength < 8)
        return false;
    datagram.sourcePort = Get16(udp, 0);
    datagram.destinationPort = Get16(udp, 2);
    // The length the UDP header gives, within what was captured; a length
    // beyond the IP packet's is as much lost as one beyond the capture.
    const std::size_t payloadLength = udpLength - 8;
    datagram.payload = udp.subspan(8, std::min(payloadLength, udp.size() - 8));
    datagram.truncated = transport->fragmented || datagram.payload.size() < payloadLength
                         || udpLength > transport->declaredLength;
    return true;
}

std::int64_t Microseconds(const timeval &time)
{
    std::int64_t seconds = time.tv_sec;
    // pcap files hold the seconds unsigned, which this libpcap reads
    // signed: times from 2038 on come out negative.
    if (seconds < 0 && seconds >= std::numeric_limits<std::int32_t>::min())
        seconds += std::int64_t{1} << 32;
    std::int64_t result = 0;
    if (__builtin_mul_overflow(seconds, 1000000, &result)
        || __builtin_add_overflow(result, static_cast<std::int64_t>(time.tv_usec), &result))
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min()
                           : std::numeric_limits<std::int64_t>::max();
    return result;
}

} // namespace

std::string IpAddress::text() const
{
    char text[INET6_ADDRSTRLEN] = "";
    ::inet_ntop(version == 6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
    return text;
}

bool IsPacketCapture(std::span<const std::uint8_t> head)
{
    if (head.size() < 4)
        return false;
    const std::uint32_t magic = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16
                                | std::uint32_t{head[2]} << 8 | head[3];
    // pcap with micro- and nanosecond time stamps, either byte order, and
    // pcapng's section header block (the same in both).
    constexpr std::uint32_t kMagics[] = {0xa1b2c3d4, 0xd4c3b2a1, 0xa1b23c4d, 0x4d3cb2a1, 0x0a0d0d0a};
    return std::find(std::begin(kMagics), std::end(kMagics), magic) != std::end(kMagics);
}

PacketCaptureReader::PacketCaptureReader(const std::string &path) : path_(path)
{
    std::FILE *file = nullptr;
    if (path == "-") {
        // A descriptor of its own, so that closing the capture leaves
        // standard input open.
        const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0 && !(file = ::fdopen(fd, "rb")))
            ::close(fd);
    } else {
        file = std::fopen(path.c_str(), "rbe");
    }
    if (!file)
        throw PacketCaptureError(ReadName(path_) + ": " + std::strerror(errno));
    open(file);
}

PacketCaptureReader::PacketCaptureReader(std::FILE *file, const std::string &path) : path_(path)
{
    open(file);
}

void PacketCaptureReader::open(std::FILE *file)
{
    char error[PCAP_ERRBUF_SIZE] = "";
    pcap_ = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_MICRO, error);
    if (!pcap_) {
        std::fclose(file);
        throw PacketCaptureError(ReadName(path_) + ": not a packet capture that can be read: " + error);
    }
    linkType_ = pcap_datalink(pcap_);
    if (!IsReadLinkType(linkType_)) {
        pcap_close(std::exchange(pcap_, nullptr));
        throw PacketCaptureError(ReadName(path_) + ": frames of link type " + LinkTypeName(linkType_)
                                 + ", not of Ethernet, Linux cooked capture, raw IP or BSD loopback");
    }
}

PacketCaptureReader::~PacketCaptureReader()
{
    if (pcap_)
        pcap_close(pcap_);
}

void PacketCaptureReader::read(const std::function<void(const UdpDatagram &)> &datagram,
                               const std::function<bool()> &stop)
{
    while (!(stop && stop())) {
        pcap_pkthdr *header = nullptr;
        const u_char *data = nullptr;
        const int status = pcap_next_ex(pcap_, &header, &data);
        if (status == PCAP_ERROR_BREAK)
            return;
        if (status != 1) {
            const std::string why = pcap_geterr(pcap_);
            throw PacketCaptureError(ReadName(path_)
                                     + (why.starts_with("truncated") ? ": the capture is cut short: "
                                                                     : ": the capture is damaged: ")
                                     + why);
        }
        ++counts_.packets;
        UdpDatagram found;
        if (!Decode(linkType_, Bytes(data, header->caplen), found)) {
            ++counts_.skipped;
            continue;
        }
        found.timeMicroseconds = Microseconds(header->ts);
        ++counts_.datagrams;
        if (found.truncated)
            ++counts_.truncated;
        datagram(found);
    }
}

namespace {

[[noreturn]] void WriteFailure(const std::string &path, const std::string &why)
{
    throw PacketCaptureError("cannot write " + WriteName(path) + ": " + why);
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The Internet checksum's sum of 16-bit words, not yet folded.
std::uint32_t Sum(Bytes bytes, std::uint32_t sum = 0)
{
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += Get16(bytes, i);
    if (bytes.size() % 2 != 0)
        sum += std::uint32_t{bytes.back()} << 8;
    return sum;
}

std::uint16_t Checksum(std::uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Made up, and marked as locally administered.
constexpr std::uint8_t kDestinationMac[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
constexpr std::uint8_t kSourceMac[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

} // namespace

PacketCaptureWriter::PacketCaptureWriter(const std::string &path) : path_(path)
{
    if (path == "-") {
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0)
            fail(std::strerror(errno));
    } else {
        struct stat status {};
        const bool exists = ::stat(path.c_str(), &status) == 0;
        if (exists && !S_ISREG(status.st_mode)) {
            // A pipe or a device: written in place.
            fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0)
                fail(std::strerror(errno));
        } else {
            // Through a link, the file it names is replaced, and the link
            // stays.
            std::error_code error;
            const std::filesystem::path linked = exists && std::filesystem::is_symlink(path, error)
                                                     ? std::filesystem::canonical(path, error)
                                                     : std::filesystem::path();
            target_ = linked.empty() ? path : linked.string();
            const std::filesystem::path target(target_);
            std::filesystem::path folder = target.parent_path();
            if (folder.empty())
                folder = ".";
            temporary_ = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
            fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
            if (fd_ < 0) {
                temporary_.clear();
                fail(std::strerror(errno));
            }
            // Like the file it replaces, or as a new file would be made.
            if (::fchmod(fd_, exists ? status.st_mode & 07777 : NewFileMode()) != 0)
                fail(std::strerror(errno));
        }
    }
    // libpcap closes the stream it is given; the descriptor kept here is
    // closed last, so that it reports what the stream's close would not.
    const int streamFd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (streamFd < 0)
        fail(std::strerror(errno));
    file_ = ::fdopen(streamFd, "wb");
    if (!file_) {
        const int error = errno;
        ::close(streamFd);
        fail(std::strerror(error));
    }
    pcap_ = pcap_open_dead_with_tstamp_precision(DLT_EN10MB, kSnapLength, PCAP_TSTAMP_PRECISION_MICRO);
    if (!pcap_)
        fail("libpcap cannot start a capture");
    dumper_ = pcap_dump_fopen(pcap_, file_);
    if (!dumper_) {
        // libpcap has closed the stream.
        file_ = nullptr;
        fail(pcap_geterr(pcap_));
    }
}

PacketCaptureWriter::~PacketCaptureWriter()
{
    discard();
}

void PacketCaptureWriter::discard()
{
    if (dumper_)
        pcap_dump_close(std::exchange(dumper_, nullptr));
    else if (file_)
        std::fclose(file_);
    file_ = nullptr;
    if (pcap_)
        pcap_close(std::exchange(pcap_, nullptr));
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

void PacketCaptureWriter::fail(const std::string &why)
{
    discard();
    WriteFailure(path_, why);
}

void PacketCaptureWriter::write(const UdpDatagram &datagram)
{
    if (!dumper_)
        WriteFailure(path_, "the capture is closed");
    const int version = datagram.source.version;
    if (datagram.destination.version != version || (version != 4 && version != 6))
        fail("a datagram between addresses of two IP versions");
    constexpr std::size_t kEthernetLength = 14, kUdpLength = 8;
    const std::size_t ipHeaderLength = version == 4 ? 20 : 40;
    const std::size_t udpLength = kUdpLength + datagram.payload.size();
    if (udpLength + (version == 4 ? ipHeaderLength : 0) > 0xffff)
        fail("a datagram of " + std::to_string(datagram.payload.size())
             + " bytes, more than an IP packet holds");
    const std::int64_t seconds = datagram.timeMicroseconds >= 0 ? datagram.timeMicroseconds / 1000000 : -1;
    if (seconds < 0 || seconds > std::numeric_limits<std::uint32_t>::max())
        fail("a time stamp before 1970 or after 2106");

    std::vector<std::uint8_t> frame(kEthernetLength + ipHeaderLength + kUdpLength);
    std::uint8_t *at = frame.data();
    at = std::copy(std::begin(kDestinationMac), std::end(kDestinationMac), at);
    at = std::copy(std::begin(kSourceMac), std::end(kSourceMac), at);
    Put16(at, version == 4 ? kEtherTypeIpv4 : kEtherTypeIpv6);
    at += 2;

    std::uint8_t *const ip = at;
    // The UDP checksum's pseudo-header: both addresses, the protocol and
    // the UDP length.
    const std::size_t addressLength = version == 4 ? 4 : 16;
    std::uint32_t sum = Sum(Bytes(datagram.source.bytes.data(), addressLength));
    sum = Sum(Bytes(datagram.destination.bytes.data(), addressLength), sum);
    sum += kProtocolUdp + static_cast<std::uint32_t>(udpLength);
    if (version == 4) {
        ip[0] = 0x45;
        Put16(ip + 2, static_cast<std::uint16_t>(ipHeaderLength + udpLength));
        Put16(ip + 4, identification_++);
        Put16(ip + 6, 0x4000); // don't fragment
        ip[8] = 64; // time to live
        ip[9] = kProtocolUdp;
        std::copy_n(datagram.source.bytes.begin(), 4, ip + 12);
        std::copy_n(datagram.destination.bytes.begin(), 4, ip + 16);
        Put16(ip + 10, Checksum(Sum(Bytes(ip, ipHeaderLength))));
    } else {
        ip[0] = 0x60;
        Put16(ip + 4, static_cast<std::uint16_t>(udpLength));
        ip[6] = kProtocolUdp;
        ip[7] = 64; // hop limit
        std::copy_n(datagram.source.bytes.begin(), 16, ip + 8);
        std::copy_n(datagram.destination.bytes.begin(), 16, ip + 24);
    }

    std::uint8_t *const udp = ip + ipHeaderLength;
    Put16(udp, datagram.sourcePort);
    Put16(udp + 2, datagram.destinationPort);
    Put16(udp + 4, static_cast<std::uint16_t>(udpLength));
    sum = Sum(Bytes(udp, kUdpLength), sum);
    sum = Sum(datagram.payload, sum);
    // A computed 0 is sent as its other form: 0 means none.
    const std::uint16_t checksum = Checksum(sum);
    Put16(udp + 6, checksum == 0 ? 0xffff : checksum);
    frame.insert(frame.end(), datagram.payload.begin(), datagram.payload.end());

    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(seconds);
    header.ts.tv_usec = static_cast<suseconds_t>(datagram.timeMicroseconds % 1000000);
    header.len = static_cast<bpf_u_int32>(frame.size());
    // As a capture would: what does not fit the snap length is left out.
    header.caplen = std::min<bpf_u_int32>(header.len, kSnapLength);
    errno = 0;
    pcap_dump(reinterpret_cast<u_char *>(dumper_), &header, frame.data());
    if (std::ferror(file_))
        fail(errno != 0 ? std::strerror(errno) : "a write error");
}

void PacketCaptureWriter::close()
{
    if (!dumper_)
        return;
    errno = 0;
    if (pcap_dump_flush(dumper_) != 0 || std::ferror(file_))
        fail(errno != 0 ? std::strerror(errno) : "a write error");
    if (!temporary_.empty() && ::fsync(fd_) != 0)
        fail(std::strerror(errno));
    pcap_dump_close(std::exchange(dumper_, nullptr));
    file_ = nullptr;
    pcap_close(std::exchange(pcap_, nullptr));
    if (::close(std::exchange(fd_, -1)) != 0)
        fail(std::strerror(errno));
    if (!temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0)
            fail(std::strerror(errno));
        temporary_.clear();
    }
}

} // namespace platform
