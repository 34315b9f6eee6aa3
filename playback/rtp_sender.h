// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// A run sent as one RTP stream, as a telephone would send it: G.711 audio in
// 20 ms packets and, when asked, RFC 4733 telephone events for its digits
// (the marker bit on an event's first packet, an update every 50 ms, three
// end packets), each packet a UDP datagram with the time it is sent.
//
// The same run always gives the same packets: the stream's SSRC, first
// sequence number and timestamp are fixed, and its first packet is sent at
// 2026-01-01 00:00:00 UTC.
#pragma once

#include "platform/packet_capture.h"
#include "platform/sound_file.h"
#include "playback/schedule.h"

#include <cstdint>
#include <functional>

// Which of a run's digits go as telephone events.
enum class RtpEvents {
    None,   // the tones in the audio alone
    Beside, // events beside the tones in the audio
    Only,   // events over silent audio
};

struct RtpSendOptions {
    // PCMU (µ-law, payload type 0) or PCMA (A-law, 8).
    platform::SampleEncoding encoding = platform::SampleEncoding::MuLaw;
    RtpEvents events = RtpEvents::None;
    std::uint8_t eventPayloadType = 101;
};

inline constexpr int kRtpRate = 8000;
inline constexpr int kRtpPacketFrames = 160; // 20 ms
inline constexpr std::uint32_t kRtpSsrc = 0x5349474E;
inline constexpr std::int64_t kRtpStartMicroseconds = 1'767'225'600'000'000;

// Renders `schedule` (a decoder signal at 8,000 Hz, one channel) and hands
// each packet, in the order they are sent, to `send`; its payload lives
// until `send` returns.  Returns the samples the signal's sum saturated.
std::int64_t SendAsRtp(const SoundSchedule &schedule, const RtpSendOptions &options,
                       const std::function<void(const platform::UdpDatagram &)> &send);
