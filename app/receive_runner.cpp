// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/receive_runner.h"

#include "app/interrupt.h"
#include "app/request_runner.h"
#include "platform/pulse_capture.h"
#include "platform/sound_file_reader.h"
#include "playback/dtmf_table.h"
#include "receiver/digit_report.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The rate the server's source is recorded at: the receiver works at
// 8,000 Hz, and this leaves the server's resampler a wide margin.
constexpr int kListenRate = 16000;
// The pieces the server hands over: short, so that a digit's line follows
// its end closely.
constexpr int kListenPieceMs = 10;
// How long a loop-back goes on listening after its last digit was handed
// over: the output's latency, the source's, and the receiver's wait for a
// break to end.
constexpr auto kLoopBackTail = std::chrono::milliseconds(800);

void Report(const std::string &message)
{
    std::fprintf(stderr, "signal-dtmf: %s\n", message.c_str());
}

// A receiver whose digits are printed as they come, in the table or as
// JSON lines; with --explain, among them the candidates it refused.
class PrintingReceiver {
public:
    PrintingReceiver(int rate, const ReceiveRequest &receive)
        : receiver_(rate, receive.limits), json_(receive.json), explain_(receive.explain)
    {
        if (!json_)
            std::printf("%s\n", receiver::DigitTableHeader().c_str());
        std::fflush(stdout);
    }

    void push(std::span<const float> samples)
    {
        digits_.clear();
        refused_.clear();
        if (explain_)
            receiver_.push(samples, digits_, refused_);
        else
            receiver_.push(samples, digits_);
        print();
    }

    void finish()
    {
        digits_.clear();
        refused_.clear();
        if (explain_)
            receiver_.finish(digits_, refused_);
        else
            receiver_.finish(digits_);
        print();
    }

    std::int64_t frames() const { return receiver_.frames(); }

private:
    void print()
    {
        for (const std::string &line : receiver::ReceiverLines(digits_, refused_, json_))
            std::printf("%s\n", line.c_str());
        if (!digits_.empty() || !refused_.empty())
            std::fflush(stdout);
    }

    receiver::DtmfReceiver receiver_;
    bool json_;
    bool explain_;
    std::vector<receiver::DetectedDigit> digits_;
    std::vector<receiver::RefusedDigit> refused_;
};

int Decode(const ReceiveRequest &receive)
{
    try {
        platform::SoundFileReader reader(receive.path, Interrupted);
        const platform::SoundFileInfo &info = reader.info();
        const std::string name = receive.path == "-" ? "standard input" : "'" + receive.path + "'";
        if (info.rate < receiver::kMinimumRate) {
            Report(name + " is at " + std::to_string(info.rate) + " Hz; the receiver needs "
                   + std::to_string(receiver::kMinimumRate) + " Hz or more");
            return kExitFailed;
        }
        if (receive.channel && *receive.channel >= info.channels) {
            Report("--channel " + std::to_string(*receive.channel + 1) + ": " + name + " has "
                   + std::to_string(info.channels) + " channel" + (info.channels == 1 ? "" : "s"));
            return kExitRefused;
        }
        PrintingReceiver receiver(info.rate, receive);
        // A stream is read as it comes, a piece of kListenPieceMs at a
        // time, so that a digit's line follows its end as closely as when
        // listening; a file in large pieces.
        const std::size_t piece =
            reader.isStream() ? static_cast<std::size_t>(std::max(1, info.rate / 1000 * kListenPieceMs))
                              : 16384;
        std::vector<float> samples(piece);
        const int channel = receive.channel.value_or(platform::SoundFileReader::kMixChannels);
        while (!Interrupted()) {
            const std::size_t frames = reader.read(samples, channel);
            if (frames == 0)
                break;
            receiver.push(std::span(samples).first(frames));
        }
        receiver.finish();
    } catch (const platform::SoundFileError &error) {
        // An interrupt that ends a stream before its header has come is
        // no failure.
        if (Interrupted())
            return kExitDone;
        Report(error.what());
        return kExitFailed;
    }
    return kExitDone;
}

int Listen(const ReceiveRequest &receive, const platform::ClientIdentity &identity)
{
    try {
        platform::PulseCapture capture(identity, receive.source, kListenRate, kListenPieceMs);
        PrintingReceiver receiver(kListenRate, receive);
        std::vector<float> frames;
        const auto limit = receive.forSeconds
                               ? static_cast<std::int64_t>(*receive.forSeconds * kListenRate)
                               : std::int64_t{-1};
        while (!Interrupted() && (limit < 0 || receiver.frames() < limit)) {
            capture.read(frames, Interrupted);
            std::span<const float> next(frames);
            if (limit >= 0)
                next = next.first(static_cast<std::size_t>(
                    std::min<std::int64_t>(next.size(), limit - receiver.frames())));
            receiver.push(next);
        }
        receiver.finish();
    } catch (const platform::CaptureError &error) {
        Report(error.what());
        return kExitFailed;
    }
    return kExitDone;
}

// Listens on a thread of its own while the digits play on the main one.
class LoopBackListener {
public:
    LoopBackListener(const ReceiveRequest &receive, const platform::ClientIdentity &identity)
        : receive_(receive), identity_(identity), thread_([this] { run(); })
    {
    }

    ~LoopBackListener() { stop(); }

    // Waits until the source delivers sound; false when it cannot be
    // listened to (error() says why).
    bool waitUntilListening()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return listening_ || !error_.empty(); });
        return error_.empty();
    }

    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    const std::string &error() const { return error_; }

    // The digits heard, their times on the steady clock in ms after
    // `origin`.
    std::vector<receiver::DetectedDigit> heard(Clock::time_point origin) const
    {
        std::vector<receiver::DetectedDigit> digits = digits_;
        for (receiver::DetectedDigit &digit : digits)
            shift(origin, digit);
        return digits;
    }

    // The candidates refused (with --explain), on the same clock.
    std::vector<receiver::RefusedDigit> refused(Clock::time_point origin) const
    {
        std::vector<receiver::RefusedDigit> refused = refused_;
        for (receiver::RefusedDigit &candidate : refused)
            shift(origin, candidate.measured);
        return refused;
    }

private:
    void shift(Clock::time_point origin, receiver::DetectedDigit &digit) const
    {
        const double start = msAfter(origin, digit.startMs);
        digit.endMs += start - digit.startMs;
        digit.startMs = start;
    }

    // The time on the steady clock, in ms after `origin`, of the frame
    // `ms` into the recording: when the read that delivered it returned,
    // less the frames after it.  The source's own reckoning of its latency
    // is not taken off: a sink's monitor reports the sink's, which has
    // nothing to do with when its sound reached the monitor.
    double msAfter(Clock::time_point origin, double ms) const
    {
        const auto frame = static_cast<std::int64_t>(ms * kListenRate / 1000);
        auto read = std::lower_bound(reads_.begin(), reads_.end(), frame,
                                     [](const Read &r, std::int64_t f) { return r.frames < f; });
        if (read == reads_.end())
            read = reads_.end() - 1;
        const double readMs =
            std::chrono::duration<double, std::milli>(read->heardAt - origin).count();
        return readMs - static_cast<double>(read->frames) * 1000 / kListenRate + ms;
    }

    void run()
    {
        try {
            platform::PulseCapture capture(identity_, receive_.source, kListenRate, kListenPieceMs);
            receiver::DtmfReceiver receiver(kListenRate, receive_.limits);
            std::vector<float> frames;
            std::vector<receiver::DetectedDigit> digits;
            std::vector<receiver::RefusedDigit> refused;
            while (!stopping_) {
                capture.read(frames, [this] { return stopping_.load(); });
                const Clock::time_point arrived = Clock::now();
                if (receive_.explain)
                    receiver.push(frames, digits, refused);
                else
                    receiver.push(frames, digits);
                reads_.push_back({receiver.frames(), arrived});
                if (!listening_) {
                    std::lock_guard lock(mutex_);
                    listening_ = true;
                    changed_.notify_all();
                }
            }
            if (receive_.explain)
                receiver.finish(digits, refused);
            else
                receiver.finish(digits);
            digits_ = std::move(digits);
            refused_ = std::move(refused);
        } catch (const platform::CaptureError &error) {
            std::lock_guard lock(mutex_);
            error_ = error.what();
            changed_.notify_all();
        }
    }

    struct Read {
        std::int64_t frames; // recorded up to the end of this read
        Clock::time_point heardAt; // when it reached the program
    };

    const ReceiveRequest &receive_;
    const platform::ClientIdentity &identity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool listening_ = false;
    std::string error_;
    std::atomic<bool> stopping_{false};
    std::vector<Read> reads_;
    std::vector<receiver::DetectedDigit> digits_;
    std::vector<receiver::RefusedDigit> refused_;
    std::thread thread_;
};

int LoopBack(const CommandLineRequest &request, const platform::ClientIdentity &identity)
{
    const ReceiveRequest &receive = *request.receive;
    const SignalRequest &signal = *request.signal;
    LoopBackListener listener(receive, identity);
    if (!listener.waitUntilListening()) {
        Report(listener.error());
        return kExitFailed;
    }

    CommandLineRequest send = request;
    send.receive.reset();
    Clock::time_point sendStart{};
    const int played = RunRequest(send, identity, [&] { sendStart = Clock::now(); });
    if (played == kExitDone && !Interrupted())
        WaitUnlessInterrupted(Clock::now() + kLoopBackTail);
    listener.stop();
    // A server that goes away ends both; the player has said so.
    if (played != kExitDone)
        return played;
    if (!listener.error().empty()) {
        Report(listener.error());
        return kExitFailed;
    }

    // The digits were handed over one slot apart from the first on.
    const double slotMs =
        static_cast<double>(signal.onMicroseconds + signal.offMicroseconds) / 1000;
    std::vector<receiver::SentDigit> sent;
    std::int64_t slot = 0;
    for (int round = 0; round < request.repeat; ++round)
        for (const char digit : request.digits) {
            if (digit != ',') {
                sent.push_back({DtmfKey(digit), static_cast<double>(slot) * slotMs, signal.levelDbm0,
                                signal.levelDbm0 + signal.twistDb});
            }
            ++slot;
        }
    if (Interrupted())
        return kExitDone;
    const receiver::LoopBackResult result =
        receiver::MatchLoopBack(sent, listener.heard(sendStart));
    for (const std::string &line :
         receiver::LoopBackLines(result, receive.json, listener.refused(sendStart)))
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return result.exact() ? kExitDone : kExitLoopBackMismatch;
}

} // namespace

int RunReceive(const CommandLineRequest &request, const platform::ClientIdentity &identity)
{
    CatchInterrupts();
    const ReceiveRequest &receive = *request.receive;
    if (!receive.path.empty())
        return Decode(receive);
    if (!request.digits.empty())
        return LoopBack(request, identity);
    return Listen(receive, identity);
}
