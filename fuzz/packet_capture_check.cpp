// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The fuzz target of reading packet captures: every input is taken as a
// whole pcap or pcapng file, read from memory.  A capture that cannot be
// read, at its start or anywhere on, must be refused with one line of
// PacketCaptureError that names it, and nothing else may go wrong: no
// other exception, no read outside libpcap's packet (AddressSanitizer).
// What is handed over must be the input's own bytes: every payload occurs
// in the input as it is (pcap and pcapng hold packets verbatim), and no
// longer than a UDP datagram holds; the counts must add up with what was
// handed over.  A second read that stops after the first datagram must
// hand over that datagram again, and only it.  Any failure aborts, which
// libFuzzer records as a crash with its input.

#include "platform/packet_capture.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr const char *kName = "fuzz input";

struct Seen {
    platform::UdpDatagram datagram; // its payload points into `payload`
    std::vector<std::uint8_t> payload;
};

struct Pass {
    std::vector<Seen> datagrams;
    platform::PacketCaptureReader::Counts counts;
    bool opened = false;
};

[[noreturn]] void Fail(const char *what, const std::string &detail = {})
{
    std::fprintf(stderr, "%s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

void CheckError(const platform::PacketCaptureError &error)
{
    const std::string text = error.what();
    const std::string prefix = std::string("'") + kName + "': ";
    if (text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size())
        Fail("an error that does not name the input or say why", text);
    if (text.find('\n') != std::string::npos)
        Fail("an error of more than one line", text);
}

void CheckDatagram(const platform::UdpDatagram &datagram, std::span<const std::uint8_t> input)
{
    for (const platform::IpAddress *address : {&datagram.source, &datagram.destination}) {
        if (address->version != 4 && address->version != 6)
            Fail("an address of IP version", std::to_string(address->version));
        if (address->version == 4)
            for (std::size_t i = 4; i < address->bytes.size(); ++i)
                if (address->bytes[i] != 0)
                    Fail("an IPv4 address with bytes beyond its four");
    }
    if (datagram.source.version != datagram.destination.version)
        Fail("addresses of two IP versions");
    const std::span<const std::uint8_t> payload = datagram.payload;
    if (payload.size() > 65535 - 8)
        Fail("a payload longer than UDP holds", std::to_string(payload.size()));
    if (!payload.empty()
        && !::memmem(input.data(), input.size(), payload.data(), payload.size()))
        Fail("a payload that is not bytes of the input", std::to_string(payload.size()) + " bytes");
}

// Reads the input through a reader of its own, to the end or, with
// `first`, until a datagram has been handed over.
Pass Read(std::span<const std::uint8_t> input, bool first)
{
    Pass pass;
    // fmemopen refuses an empty buffer: one byte, read as none.
    static const std::uint8_t kNothing = 0;
    std::FILE *file = ::fmemopen(const_cast<std::uint8_t *>(input.empty() ? &kNothing : input.data()),
                                 input.empty() ? 1 : input.size(), "rb");
    if (!file)
        Fail("fmemopen failed", std::strerror(errno));
    if (input.empty())
        std::fseek(file, 0, SEEK_END);
    try {
        platform::PacketCaptureReader reader(file, kName);
        pass.opened = true;
        const auto take = [&](const platform::UdpDatagram &datagram) {
            CheckDatagram(datagram, input);
            Seen &seen = pass.datagrams.emplace_back();
            seen.datagram = datagram;
            seen.payload.assign(datagram.payload.begin(), datagram.payload.end());
        };
        try {
            if (first)
                reader.read(take, [&] { return !pass.datagrams.empty(); });
            else
                reader.read(take);
        } catch (const platform::PacketCaptureError &error) {
            CheckError(error);
        }
        pass.counts = reader.counts();
    } catch (const platform::PacketCaptureError &error) {
        CheckError(error);
    }
    for (Seen &seen : pass.datagrams)
        seen.datagram.payload = seen.payload;
    return pass;
}

bool Same(const Seen &a, const Seen &b)
{
    const platform::UdpDatagram &x = a.datagram, &y = b.datagram;
    return x.timeMicroseconds == y.timeMicroseconds && x.source == y.source && x.destination == y.destination
           && x.sourcePort == y.sourcePort && x.destinationPort == y.destinationPort
           && x.truncated == y.truncated && a.payload == b.payload;
}

void CheckCounts(const Pass &pass)
{
    const auto &counts = pass.counts;
    std::int64_t truncated = 0;
    for (const Seen &seen : pass.datagrams)
        truncated += seen.datagram.truncated ? 1 : 0;
    if (counts.datagrams != static_cast<std::int64_t>(pass.datagrams.size()) || counts.truncated != truncated
        || counts.packets != counts.datagrams + counts.skipped || counts.skipped < 0)
        Fail("counts that do not add up",
             "packets " + std::to_string(counts.packets) + ", datagrams " + std::to_string(counts.datagrams)
                 + " (" + std::to_string(pass.datagrams.size()) + " handed over), skipped "
                 + std::to_string(counts.skipped) + ", truncated " + std::to_string(counts.truncated) + " ("
                 + std::to_string(truncated) + " flagged)");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const Pass all = Read(input, false);
    CheckCounts(all);
    if (!all.opened)
        return 0;
    const Pass first = Read(input, true);
    CheckCounts(first);
    if (!first.opened)
        Fail("opened once, refused the second time");
    if (first.datagrams.size() != (all.datagrams.empty() ? 0u : 1u))
        Fail("a read stopped after the first datagram handed over",
             std::to_string(first.datagrams.size()) + " of " + std::to_string(all.datagrams.size()));
    if (!first.datagrams.empty() && !Same(first.datagrams[0], all.datagrams[0]))
        Fail("the first datagram read again differs");
    if (first.counts.packets > all.counts.packets)
        Fail("a stopped read that read more packets than a whole one");
    return 0;
}
