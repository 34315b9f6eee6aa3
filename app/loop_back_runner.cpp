// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// --listen with --digits: the digits played as a decoder signal while the
// server's source is listened to, and what came back compared with the
// schedule that was played.

#include "app/interrupt.h"
#include "app/printing_receiver.h"
#include "app/report.h"
#include "app/runners.h"
#include "app/schedule_player.h"
#include "platform/pulse_capture.h"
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

// How long a loop-back goes on listening after its last digit was handed
// over: the output's latency, the source's, and the receiver's wait for a
// break to end.
constexpr auto kLoopBackTail = std::chrono::milliseconds(800);

// Listens on a thread of its own while the digits play on the main one.
class LoopBackListener {
public:
    LoopBackListener(const LoopBackRequest &request, const platform::ClientIdentity &identity)
        : request_(request), identity_(identity), thread_([this] { run(); })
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
            platform::PulseCapture capture(identity_, request_.source, kListenRate, kListenPieceMs);
            receiver::DtmfReceiver receiver(kListenRate, request_.receiver.limits);
            std::vector<float> frames;
            std::vector<receiver::DetectedDigit> digits;
            std::vector<receiver::RefusedDigit> refused;
            while (!stopping_) {
                capture.read(frames, [this] { return stopping_.load(); });
                const Clock::time_point arrived = Clock::now();
                if (request_.receiver.explain)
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
            if (request_.receiver.explain)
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

    const LoopBackRequest &request_;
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

} // namespace

int RunLoopBack(const LoopBackRequest &request, const platform::ClientIdentity &identity)
{
    LoopBackListener listener(request, identity);
    if (!listener.waitUntilListening()) {
        Report(listener.error());
        return kExitFailed;
    }

    const SoundSchedule schedule(request.sound);
    Clock::time_point sendStart{};
    const int played = PlaySchedule(schedule, identity, [&] { sendStart = Clock::now(); });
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
    if (Interrupted())
        return kExitDone;

    // What was sent is the schedule that was played, each digit at its
    // start after the first was handed over.
    const receiver::LoopBackResult result =
        receiver::MatchLoopBack(schedule, listener.heard(sendStart));
    for (const std::string &line :
         receiver::LoopBackLines(result, request.receiver.json, listener.refused(sendStart)))
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return result.exact() ? kExitDone : kExitNotExpected;
}
