// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Packet captures (pcap and pcapng, read and written with libpcap): the UDP
// datagrams they hold, each with its capture time and addresses, read in
// one pass.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

struct pcap;
struct pcap_dumper;

namespace platform {

// A capture that cannot be read or written; the text names it and says why.
class PacketCaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An IPv4 or IPv6 address.
struct IpAddress {
    int version = 4; // 4 or 6
    std::array<std::uint8_t, 16> bytes{}; // IPv4 in the first four
    // "192.0.2.1", "2001:db8::1".
    std::string text() const;
    friend bool operator==(const IpAddress &, const IpAddress &) = default;
    friend auto operator<=>(const IpAddress &, const IpAddress &) = default;
};

// One UDP datagram of a capture.
struct UdpDatagram {
    // When it was captured, in microseconds since 1970.
    std::int64_t timeMicroseconds = 0;
    IpAddress source;
    IpAddress destination;
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    // Its payload as captured; valid only while the datagram is handed
    // over.
    std::span<const std::uint8_t> payload;
    // The capture holds less of it than was sent (a short snap length).
    bool truncated = false;
};

// Whether `head`, the first bytes of a file (24 are enough), starts a pcap
// file (either byte order, micro- or nanosecond time stamps) or a pcapng
// file.
bool IsPacketCapture(std::span<const std::uint8_t> head);

// Reads the UDP datagrams of a pcap or pcapng file, in the file's order,
// over IPv4 or IPv6, from Ethernet (with any number of VLAN tags), Linux
// cooked (v1 and v2), raw IP or BSD loopback frames; every other packet is
// skipped.  Only the packet at hand is held in memory.
class PacketCaptureReader {
public:
    struct Counts {
        std::int64_t packets = 0; // every packet record read
        std::int64_t datagrams = 0; // handed over
        std::int64_t skipped = 0; // not UDP, damaged, or a later fragment
        std::int64_t truncated = 0; // handed over with less than was sent
    };

    // Opens `path`, "-" for standard input; throws PacketCaptureError when
    // it cannot be read or holds frames of a link type not read here.
    explicit PacketCaptureReader(const std::string &path);
    // Reads `file`, which the reader owns from here on (and closes, also
    // when this throws); `path` names it in messages as above.
    PacketCaptureReader(std::FILE *file, const std::string &path);
    ~PacketCaptureReader();
    PacketCaptureReader(const PacketCaptureReader &) = delete;
    PacketCaptureReader &operator=(const PacketCaptureReader &) = delete;

    // One pass over the packets left: hands over each UDP datagram, until
    // the end of the capture or until `stop` (asked before each packet)
    // says so.  A damaged or cut short capture throws PacketCaptureError
    // once every datagram before the damage is handed over.
    void read(const std::function<void(const UdpDatagram &)> &datagram,
              const std::function<bool()> &stop = {});
    const Counts &counts() const { return counts_; }

private:
    void open(std::FILE *file);

    std::string path_;
    ::pcap *pcap_ = nullptr;
    int linkType_ = 0;
    Counts counts_;
};

// Writes UDP datagrams as a pcap file of Ethernet frames (IPv4 or IPv6, as
// the datagram's addresses are, with correct checksums), microsecond time
// stamps, snap length 65535.  A regular file is written under a temporary
// name beside it and renamed over it by close(), so that it is complete or
// absent; "-" (standard output), a pipe or a device is written in place.
class PacketCaptureWriter {
public:
    explicit PacketCaptureWriter(const std::string &path);
    // Without close(), a regular file is left as it was.
    ~PacketCaptureWriter();
    PacketCaptureWriter(const PacketCaptureWriter &) = delete;
    PacketCaptureWriter &operator=(const PacketCaptureWriter &) = delete;

    // Writes the payload as the whole datagram (its truncated flag is not
    // kept).  Throws PacketCaptureError on a write error, for addresses of
    // two IP versions, a payload longer than an IP packet holds, or a time
    // that a pcap file cannot hold (before 1970, after 2106); after any
    // error nothing more is written, and a regular file is left as it was.
    void write(const UdpDatagram &datagram);
    // Flushes and finishes the file; throws PacketCaptureError ("cannot
    // write 'x': why") when any of it could not be written.
    void close();

private:
    [[noreturn]] void fail(const std::string &why);
    void discard();

    std::string path_; // as given, for messages
    std::string target_; // the file replaced, empty when written in place
    std::string temporary_;
    int fd_ = -1; // kept to see errors of the final close
    std::FILE *file_ = nullptr;
    ::pcap *pcap_ = nullptr;
    ::pcap_dumper *dumper_ = nullptr;
    std::uint16_t identification_ = 0;
};

} // namespace platform
