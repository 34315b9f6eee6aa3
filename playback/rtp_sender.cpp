// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "playback/rtp_sender.h"

#include "playback/dtmf_table.h"
#include "playback/g711.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace {

// The stream's addresses: documentation ones (RFC 5737), the ports of a
// softphone's first media stream.
platform::IpAddress Address(std::uint8_t last)
{
    platform::IpAddress address;
    address.bytes[0] = 192;
    address.bytes[1] = 0;
    address.bytes[2] = 2;
    address.bytes[3] = last;
    return address;
}

// Where an event update lies: every 50 ms while the tone sounds, then the
// end, sent three times one packet apart.
constexpr std::int64_t kUpdateFrames = 400;
constexpr int kEndPackets = 3;
// The longest duration one event packet can say.
constexpr std::int64_t kLongestSegment = 0xFFFF;

// The RFC 4733 event code of a key.
int EventCode(char key)
{
    static constexpr char kCodes[] = "0123456789*#ABCD";
    const char *code = std::find(std::begin(kCodes), std::end(kCodes) - 1, DtmfKey(key));
    return static_cast<int>(code - kCodes);
}

struct EventPacket {
    std::uint32_t timestamp = 0; // the event's start
    std::uint8_t code = 0;
    bool end = false;
    bool marker = false;
    std::uint8_t volume = 0;
    std::uint16_t duration = 0;
};

class Packetiser {
public:
    Packetiser(const RtpSendOptions &options,
               const std::function<void(const platform::UdpDatagram &)> &send)
        : options_(options), send_(send)
    {
        datagram_.source = Address(10);
        datagram_.destination = Address(20);
        datagram_.sourcePort = 16384;
        datagram_.destinationPort = 16386;
    }

    // The events of a digit whose tone sounds `toneFrames` from `firstFrame`.
    // A press longer than the duration field holds goes in segments, each
    // under a timestamp 0xFFFF later than the one before, without the
    // marker; only the last one ends.
    void addEvents(char key, std::int64_t firstFrame, std::int64_t toneFrames, double levelDbm0)
    {
        if (toneFrames <= 0)
            return;
        EventPacket packet;
        packet.code = static_cast<std::uint8_t>(EventCode(key));
        packet.volume = static_cast<std::uint8_t>(std::clamp<long>(std::lround(-levelDbm0), 0, 63));
        bool first = true;
        for (std::int64_t segment = 0; segment < toneFrames; segment += kLongestSegment) {
            const std::int64_t start = firstFrame + segment;
            const std::int64_t length = std::min(toneFrames - segment, kLongestSegment);
            const bool last = segment + length == toneFrames;
            packet.timestamp = static_cast<std::uint32_t>(start);
            packet.end = false;
            for (std::int64_t elapsed = kRtpPacketFrames; elapsed < length;
                 elapsed += kUpdateFrames) {
                packet.marker = std::exchange(first, false);
                packet.duration = static_cast<std::uint16_t>(elapsed);
                events_.emplace(start + elapsed, packet);
            }
            packet.duration = static_cast<std::uint16_t>(length);
            if (!last) {
                // The segment's full length, and the next one begins.
                packet.marker = std::exchange(first, false);
                events_.emplace(start + length, packet);
                continue;
            }
            packet.end = true;
            for (int k = 0; k < kEndPackets; ++k) {
                packet.marker = std::exchange(first, false);
                events_.emplace(start + length + k * kRtpPacketFrames, packet);
            }
        }
    }

    // Takes samples in order; sends each whole packet of them.
    void addSamples(std::span<const std::int16_t> samples)
    {
        for (const std::int16_t sample : samples) {
            pending_.push_back(sample);
            if (pending_.size() == kRtpPacketFrames)
                sendAudio();
        }
    }

    // The last audio packet, filled with silence, then the events left.
    void finish()
    {
        if (!pending_.empty()) {
            pending_.resize(kRtpPacketFrames, 0);
            sendAudio();
        }
        sendEventsUpTo(std::numeric_limits<std::int64_t>::max());
    }

private:
    void sendAudio()
    {
        const std::int64_t frame = audioPackets_ * kRtpPacketFrames;
        sendEventsUpTo(frame);
        std::array<std::uint8_t, 12 + kRtpPacketFrames> packet{};
        const bool muLaw = options_.encoding != platform::SampleEncoding::ALaw;
        header(packet.data(), muLaw ? 0 : 8, false, static_cast<std::uint32_t>(frame));
        for (std::size_t i = 0; i < pending_.size(); ++i)
            packet[12 + i] = muLaw ? g711::LinearToUlaw(pending_[i]) : g711::LinearToAlaw(pending_[i]);
        pending_.clear();
        ++audioPackets_;
        emit(frame, packet);
    }

    void sendEventsUpTo(std::int64_t frame)
    {
        while (!events_.empty() && events_.begin()->first <= frame) {
            const auto [at, event] = *events_.begin();
            events_.erase(events_.begin());
            std::array<std::uint8_t, 16> packet{};
            header(packet.data(), options_.eventPayloadType, event.marker, event.timestamp);
            packet[12] = event.code;
            packet[13] = static_cast<std::uint8_t>((event.end ? 0x80 : 0) | event.volume);
            packet[14] = static_cast<std::uint8_t>(event.duration >> 8);
            packet[15] = static_cast<std::uint8_t>(event.duration & 0xFF);
            emit(at, packet);
        }
    }

    void header(std::uint8_t *out, std::uint8_t payloadType, bool marker, std::uint32_t timestamp)
    {
        out[0] = 0x80; // version 2
        out[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | payloadType);
        const std::uint16_t sequence = sequence_++;
        out[2] = static_cast<std::uint8_t>(sequence >> 8);
        out[3] = static_cast<std::uint8_t>(sequence & 0xFF);
        for (int i = 0; i < 4; ++i) {
            out[4 + i] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
            out[8 + i] = static_cast<std::uint8_t>(kRtpSsrc >> (24 - 8 * i));
        }
    }

    template <std::size_t N> void emit(std::int64_t frame, const std::array<std::uint8_t, N> &packet)
    {
        datagram_.timeMicroseconds = kRtpStartMicroseconds + frame * 1'000'000 / kRtpRate;
        datagram_.payload = packet;
        send_(datagram_);
    }

    const RtpSendOptions &options_;
    const std::function<void(const platform::UdpDatagram &)> &send_;
    platform::UdpDatagram datagram_;
    std::multimap<std::int64_t, EventPacket> events_;
    std::vector<std::int16_t> pending_;
    std::int64_t audioPackets_ = 0;
    std::uint16_t sequence_ = 1;
};

} // namespace

std::int64_t SendAsRtp(const SoundSchedule &schedule, const RtpSendOptions &options,
                       const std::function<void(const platform::UdpDatagram &)> &send)
{
    Packetiser packets(options, send);
    ScheduleRenderer renderer(schedule);
    std::vector<std::int16_t> samples;
    for (std::int64_t k = 0; k < schedule.count(); ++k) {
        const ScheduledItem item = schedule.item(k);
        if (options.events != RtpEvents::None && LookupDtmf(item.digit))
            packets.addEvents(item.digit, item.firstFrame, item.slot.toneFrames, item.lowDbm0);
        if (options.events == RtpEvents::Only) {
            samples.assign(static_cast<std::size_t>(item.slot.frames), 0);
        } else {
            const int bytes = renderer.render(item);
            const std::span<const std::uint8_t> rendered = renderer.buffer().first(static_cast<std::size_t>(bytes));
            samples.resize(rendered.size() / 2);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>(rendered[2 * i] | rendered[2 * i + 1] << 8);
        }
        packets.addSamples(samples);
    }
    packets.finish();
    return renderer.saturated();
}
