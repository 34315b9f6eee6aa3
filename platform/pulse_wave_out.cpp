// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// One connection to the sound server serves the program's whole run, and one
// playback stream serves tones that follow each other: it is opened with the
// first tone and closed once no tone has come for a while.
//
// The stream's life, as the server sees it:
//
//   none --open()--> connecting --server answers--> ready --idle--> draining
//     ^                   |                           |                |
//     |              no answer in time:               |  drained, or no answer
//     |              the whole connection             |  in time: disconnect
//     |              is dropped                       v                |
//     +--------------------------------------------- gone <-----------+
//
// A stream is disconnected only once the server has created it: libpulse
// cannot disconnect one still being created, and the server would then keep
// it, corked, for the rest of the connection.  A server that does not answer
// in time is dropped as a whole instead, and it forgets every stream of a
// connection that closes.
//
// A button that plays a tone plays it when it comes up; while it is down,
// prepare() connects and opens the stream in the background, as open()
// would, so that the tone does not wait for the server to take in a new
// stream (on PipeWire that alone takes some 50 ms).  A prepared stream that
// no tone uses is closed as an idle one is.
//
// Tones that follow each other lie on one timeline of the stream (see
// playback/output_timeline.h): each is written followed by silence up to the
// end of its slot, the rests of the repeat loop are silence on it too, and
// the player's waits run to the ends of the slots, so the stream plays
// continuously and every tone starts on its own frame.  A server plays a
// stream in whole periods of its own (PipeWire holds back the last part of a
// stream shorter than its period until more comes); once a timeline is
// over, a little more silence carries the last tone's bytes out.  The stream
// is never flushed: a server that runs late delays a tone, it never drops
// one.  While a long timeline runs, the server is asked once a second what
// it has played, so that the waits follow the server's clock rather than
// drift away from it over a long sequence.
//
// Whatever makes the client's thread take the mainloop's lock -- a request,
// a timer, the data to send -- starts right after a hand-over, while the
// player waits, and never close before the next one: on a busy machine a
// thread that holds the lock can lose its processor, and a hand-over that
// waits for it comes late.

#include "platform/pulse_wave_out.h"

#include "playback/output_timeline.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// After a server failed to answer in time, tones stay silent this long
// before the next attempt, so a hung server costs one timeout and not one
// per digit.  A server that refuses at once is simply asked again.
constexpr std::chrono::seconds kHungServerHoldOff{10};

// The stream is closed when no tone has been handed over for this long after
// the last one ended, so the mixer shows no idle stream and the server's
// output can go idle.
constexpr pa_usec_t kIdleStreamLifetime = 2'000'000;

// How long the end of the run waits for the last tone to play out: a server
// that stalled (one just restarted may start a second late) plays it late.
constexpr std::chrono::seconds kLastToneGrace{3};

// The silence that ends a timeline, carrying the last tone's bytes out of a
// server that plays whole periods: at least two of the stream's periods
// (about 5 ms each at the latency asked for), within these bounds.
constexpr pa_usec_t kShortestTail = 10'000;
constexpr pa_usec_t kLongestTail = 100'000;

// Requested latency, as the target fill of the server-side buffer: short, so
// that a tone sounds at once and the server runs in periods short against
// the shortest tones (the server derives its period from it).
constexpr pa_usec_t kTargetLatency = 20'000;

// While a timeline runs, the server is asked what it has played, once a
// second from five seconds after the timeline's start.  The clocks drift
// apart by parts per million, so nothing is lost before, and a short
// sequence runs without a single request (on PipeWire 0.3.65, one every
// 250 ms came with lost periods in the middle of tones).  A request goes
// out right after a hand-over, or within a long slot but not in its last
// kClockCheckQuiet, when the player's thread wakes for the next hand-over.
constexpr auto kClockCheckStart = std::chrono::seconds(5);
constexpr auto kClockCheckInterval = std::chrono::seconds(1);
constexpr auto kClockCheckQuiet = std::chrono::milliseconds(100);

// An answer that took longer than this to come back says too little about
// when the server gave it, and is not used.
constexpr auto kClockCheckRoundTrip = std::chrono::milliseconds(2);

// The mainloop's lock, taken for the lifetime of a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop *loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *loop_;
};

void SignalLoop(pa_threaded_mainloop *loop)
{
    pa_threaded_mainloop_signal(loop, 0);
}

bool SameSpec(const pa_sample_spec &a, const pa_sample_spec &b)
{
    return a.format == b.format && a.rate == b.rate && a.channels == b.channels;
}

void UnrefOperation(pa_operation *op)
{
    if (op)
        pa_operation_unref(op);
}

} // namespace

struct PulseWaveOut::Connection {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    ClientIdentity identity;
    Clock::time_point retryAfter{};
    bool failureReported = false;
    bool startFailed = false;

    // The playback stream of the tones: null, connecting (inside open(), or
    // prepared), ready, or draining before its close.
    pa_stream *stream = nullptr;
    // The format of a stream prepared before the connection was ready: it
    // opens as soon as the connection is.
    std::optional<pa_sample_spec> preparing;
    pa_sample_spec streamSpec{};
    bool streamDraining = false;
    // Where the tones lie on the stream: the bytes handed over to it so
    // far, and the byte at which the timeline's first frame lies.
    OutputTimeline timeline;
    std::uint64_t streamBytes = 0;
    std::uint64_t timelineStartByte = 0;
    // Asks the server what it has played while a timeline runs.
    pa_time_event *clockTimer = nullptr;
    bool clockCheckPending = false;
    Clock::time_point nextClockCheck{};
    Clock::time_point clockCheckSent{};
    // Ends the timeline once no tone follows in time, closes an idle
    // stream, and ends a drain the server does not finish.
    pa_time_event *streamTimer = nullptr;
    void (*streamFired)(Connection &) = nullptr;
    // Since when the server owes the answer to a request on the stream, if
    // it does.  The server answers each tone's rename within a round trip;
    // one that has not answered for kServerTimeout is taken as hung.
    // (A stream's pending requests are cancelled when it is let go, so an
    // answer that arrives is always the current stream's.)
    std::optional<Clock::time_point> unansweredSince;

    // Everything below is called with the mainloop lock held.

    // Writes one line on standard error per outage: the first failure after
    // start-up or after the last stream that opened.
    void report(const char *what)
    {
        if (failureReported)
            return;
        failureReported = true;
        std::fprintf(stderr, "%s: no sound output: %s\n", identity.name.c_str(), what);
    }

    void reportContextError(const char *fallback)
    {
        const int error = context ? pa_context_errno(context) : 0;
        report(error ? pa_strerror(error) : fallback);
    }

    // Properties every mixer shows: the application's name, desktop id and
    // icon.  No media role: a role can make a server duck or cork other
    // programs' sound while a tone plays.
    void setIdentity(pa_proplist *properties) const
    {
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, identity.name.c_str());
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, identity.appId.c_str());
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, identity.iconName.c_str());
        pa_proplist_sets(properties, PA_PROP_APPLICATION_VERSION, identity.version.c_str());
    }

    void startConnect()
    {
        pa_proplist *properties = pa_proplist_new();
        setIdentity(properties);
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), identity.name.c_str(),
                                               properties);
        pa_proplist_free(properties);
        if (!context) {
            report("cannot create a sound server context");
            return;
        }
        pa_context_set_state_callback(
            context,
            [](pa_context *connected, void *userdata) {
                auto &c = *static_cast<Connection *>(userdata);
                if (c.preparing && pa_context_get_state(connected) == PA_CONTEXT_READY)
                    c.openPreparedStream(*std::exchange(c.preparing, std::nullopt));
                SignalLoop(c.loop);
            },
            this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            reportContextError("cannot connect to the sound server");
            dropContext();
        }
    }

    // Disconnecting the context ends every stream of it at the server, even
    // one the server has not answered yet.
    void dropContext()
    {
        if (!context)
            return;
        preparing.reset();
        forgetStream();
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    void cancelTimer(pa_time_event *&timer)
    {
        if (timer) {
            pa_threaded_mainloop_get_api(loop)->time_free(timer);
            timer = nullptr;
        }
    }

    void cancelStreamTimer() { cancelTimer(streamTimer); }

    // Runs `fired` after `delay`, in place of whatever the timer was set to.
    void armStreamTimer(pa_usec_t delay, void (*fired)(Connection &))
    {
        cancelStreamTimer();
        streamFired = fired;
        streamTimer = pa_context_rttime_new(
            context, pa_rtclock_now() + delay,
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
                auto &c = *static_cast<Connection *>(userdata);
                c.cancelStreamTimer();
                c.streamFired(c);
            },
            this);
    }

    // Lets go of the stream without a word to the server: for a stream that
    // failed, or one whose connection goes with it.
    void forgetStream()
    {
        cancelStreamTimer();
        cancelTimer(clockTimer);
        clockCheckPending = false;
        if (!stream)
            return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(std::exchange(stream, nullptr));
        timeline.end();
        streamDraining = false;
        unansweredSince.reset();
    }

    // Asks the server what it has played if that is due, and sets the next
    // request within the slot.
    void followServerClock()
    {
        cancelTimer(clockTimer);
        if (!stream || streamDraining || !timeline.running())
            return;
        if (Clock::now() >= nextClockCheck)
            checkServerClock();
        armClockCheck();
    }

    // Sets the next request, unless it would come near the slot's end or
    // after it: the next hand-over asks then.
    void armClockCheck()
    {
        if (nextClockCheck > timeline.slotEnd() - kClockCheckQuiet)
            return;
        // Rounded up, so that the request is due when the timer fires.
        const auto delay = std::chrono::ceil<std::chrono::microseconds>(nextClockCheck - Clock::now());
        clockTimer = pa_context_rttime_new(
            context, pa_rtclock_now() + static_cast<pa_usec_t>(std::max<std::int64_t>(delay.count(), 0)),
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
                static_cast<Connection *>(userdata)->followServerClock();
            },
            this);
    }

    void checkServerClock()
    {
        nextClockCheck = Clock::now() + kClockCheckInterval;
        if (clockCheckPending || pa_stream_get_state(stream) != PA_STREAM_READY)
            return;
        clockCheckSent = Clock::now();
        pa_operation *op = pa_stream_update_timing_info(
            stream,
            [](pa_stream *answered, int success, void *userdata) {
                auto &c = *static_cast<Connection *>(userdata);
                if (answered != c.stream)
                    return;
                c.clockCheckPending = false;
                if (success)
                    c.serverClockAnswered();
            },
            this);
        clockCheckPending = op != nullptr;
        UnrefOperation(op);
    }

    // Tells the timeline which of its frames the server played when.
    void serverClockAnswered()
    {
        const Clock::time_point answered = Clock::now();
        const pa_timing_info *info = pa_stream_get_timing_info(stream);
        if (!info || info->read_index_corrupt || !info->playing || !timeline.running()
            || answered - clockCheckSent > kClockCheckRoundTrip)
            return;

        // When the server took its figures: its own time stamp, where its
        // clock and ours agree, or else the middle of the round trip.
        Clock::time_point at = clockCheckSent + (answered - clockCheckSent) / 2;
        if (info->synchronized_clocks) {
            const auto stamp = std::chrono::system_clock::time_point(
                std::chrono::seconds(info->timestamp.tv_sec) + std::chrono::microseconds(info->timestamp.tv_usec));
            const auto age = std::chrono::system_clock::now() - stamp;
            at = std::clamp(answered - std::chrono::duration_cast<Clock::duration>(age), clockCheckSent, answered);
        }

        // The server has read up to its read index, and the last
        // `sink_usec` of that are still on their way out.
        const auto frameSize = static_cast<std::int64_t>(pa_frame_size(&streamSpec));
        const std::int64_t played =
            info->read_index - static_cast<std::int64_t>(pa_usec_to_bytes(info->sink_usec, &streamSpec));
        timeline.played((played - static_cast<std::int64_t>(timelineStartByte)) / frameSize, at);
    }

    // Whether the server has answered the stream's creation, either way.
    bool streamSettled() const
    {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    }

    // Ends the stream at the server.  Only for a stream the server has
    // created; a failed one is simply let go.
    void closeStream()
    {
        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY)
            pa_stream_disconnect(stream);
        forgetStream();
    }

    // No tone for a while: plays out what is left, then closes.  A server
    // that does not finish the drain in time gets the stream closed anyway;
    // one that has not even created the stream by now is taken as hung.
    void retireIdleStream()
    {
        if (stream && !streamSettled()) {
            holdOff();
            return;
        }
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY) {
            forgetStream();
            return;
        }
        streamDraining = true;
        UnrefOperation(pa_stream_drain(
            stream,
            [](pa_stream *drained, int, void *userdata) {
                auto &c = *static_cast<Connection *>(userdata);
                if (drained == c.stream && c.streamDraining)
                    c.closeStream();
            },
            this));
        armStreamTimer(std::chrono::microseconds(kServerTimeout).count(),
                       [](Connection &c) { c.closeStream(); });
    }

    // A new playback stream of `spec`, connecting in the background; null
    // (reported) when the server refuses it at once.
    pa_stream *connectStream(const pa_sample_spec &spec, std::string_view title)
    {
        pa_proplist *properties = pa_proplist_new();
        setIdentity(properties);
        pa_stream *created = pa_stream_new_with_proplist(context, std::string(title).c_str(), &spec, nullptr,
                                                         properties);
        pa_proplist_free(properties);
        if (!created) {
            reportContextError("cannot create a stream");
            return nullptr;
        }
        pa_stream_set_state_callback(
            created, [](pa_stream *, void *userdata) { SignalLoop(static_cast<pa_threaded_mainloop *>(userdata)); },
            loop);

        // A short target fill with latency adjustment asks the server for a
        // short latency of this stream's own.  Playback starts with the first
        // frame; the default pre-buffer would hold back any tone shorter than
        // itself.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &spec));
        attributes.prebuf = static_cast<std::uint32_t>(pa_frame_size(&spec));
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(-1);

        if (pa_stream_connect_playback(created, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr)
            < 0) {
            reportContextError("cannot connect a stream");
            pa_stream_set_state_callback(created, nullptr, nullptr);
            pa_stream_unref(created);
            return nullptr;
        }
        return created;
    }

    // Opens a stream of `spec` for a tone to come, without waiting for the
    // connection or the server: nothing when there is a stream already.
    void prepareStream(const pa_sample_spec &spec)
    {
        if (stream || !connectionUnderWay())
            return;
        if (pa_context_get_state(context) == PA_CONTEXT_READY)
            openPreparedStream(spec);
        else
            preparing = spec;
    }

    void openPreparedStream(const pa_sample_spec &spec)
    {
        if (stream || !startStream(spec, identity.name))
            return;
        // Unused, it goes as an idle stream goes.
        armStreamTimer(std::chrono::microseconds(kServerTimeout).count() + kIdleStreamLifetime,
                       [](Connection &c) { c.retireIdleStream(); });
    }

    // Makes `stream` a new stream of `spec`, connecting in the background;
    // false (reported) when the server refuses it at once.
    bool startStream(const pa_sample_spec &spec, std::string_view title)
    {
        stream = connectStream(spec, title);
        if (!stream)
            return false;
        streamSpec = spec;
        streamBytes = 0;
        return true;
    }

    // Names the stream after the tone it plays.  The answer also shows the
    // server is alive: an unanswered rename is how a hung server is found
    // without waiting for it.
    void rename(std::string_view title)
    {
        if (!unansweredSince)
            unansweredSince = Clock::now();
        UnrefOperation(pa_stream_set_name(
            stream, std::string(title).c_str(),
            [](pa_stream *renamed, int, void *userdata) {
                auto &c = *static_cast<Connection *>(userdata);
                if (renamed == c.stream)
                    c.unansweredSince.reset();
            },
            this));
    }

    // Waits until `done()` holds or `deadline` passes; true when it holds.
    // Needs a context, whose clock times the wait.
    template <typename Predicate> bool waitUntil(Predicate done, Clock::time_point deadline)
    {
        if (done())
            return true;
        const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return false;

        struct Timeout {
            pa_threaded_mainloop *loop;
            bool expired;
        } timeout{loop, false};
        pa_time_event *timer = pa_context_rttime_new(
            context, pa_rtclock_now() + static_cast<pa_usec_t>(remaining.count()),
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
                auto *t = static_cast<Timeout *>(userdata);
                t->expired = true;
                SignalLoop(t->loop);
            },
            &timeout);
        if (!timer)
            return false;

        while (!done() && !timeout.expired)
            pa_threaded_mainloop_wait(loop);
        pa_threaded_mainloop_get_api(loop)->time_free(timer);
        return done();
    }

    void holdOff()
    {
        report("the sound server does not answer");
        dropContext();
        retryAfter = Clock::now() + kHungServerHoldOff;
    }

    // A context that is connected or connecting: a failed one is dropped and
    // a new one started, unless a hung server is being held off.  False when
    // there is none to be had now.
    bool connectionUnderWay()
    {
        if (context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            dropContext();
        if (!context && Clock::now() >= retryAfter)
            startConnect();
        return context != nullptr;
    }

    // A connected context, or null when there is none to be had in time.
    pa_context *readyContext(Clock::time_point deadline)
    {
        if (!connectionUnderWay())
            return nullptr;
        const bool settled = waitUntil(
            [this] {
                const pa_context_state_t state = pa_context_get_state(context);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            },
            deadline);
        if (!settled) {
            holdOff();
            return nullptr;
        }
        if (pa_context_get_state(context) != PA_CONTEXT_READY) {
            reportContextError("the sound server closed the connection");
            dropContext();
            return nullptr;
        }
        return context;
    }

    // The stream for a tone of `spec`, ready, or null (reported).
    pa_stream *readyStream(const pa_sample_spec &spec, std::string_view title, Clock::time_point deadline)
    {
        if (stream && unansweredSince && Clock::now() - *unansweredSince > kServerTimeout) {
            holdOff();
            return nullptr;
        }
        // A prepared stream may still be on its way; it can be used, or
        // closed, only once the server has created it.
        if (stream && !waitUntil([this] { return streamSettled(); }, deadline)) {
            holdOff();
            return nullptr;
        }
        // A stream in its drain is closed rather than reused: the server
        // may be done with it by the time a new tone arrives.
        if (stream
            && (pa_stream_get_state(stream) != PA_STREAM_READY || streamDraining || !SameSpec(spec, streamSpec)))
            closeStream();
        cancelStreamTimer();
        if (stream)
            return stream;

        if (!startStream(spec, title))
            return nullptr;
        if (!waitUntil([this] { return streamSettled(); }, deadline)) {
            holdOff();
            return nullptr;
        }
        if (pa_stream_get_state(stream) != PA_STREAM_READY) {
            reportContextError("the stream failed");
            forgetStream();
            return nullptr;
        }
        return stream;
    }

    // Appends `bytes` to the stream; false (reported) when the server
    // refuses them.
    bool writeBytes(const std::uint8_t *data, std::size_t size)
    {
        if (size > 0 && pa_stream_write(stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            reportContextError("cannot write to the stream");
            return false;
        }
        streamBytes += size;
        return true;
    }

    // Appends `bytes` of silence to the stream.
    bool writeSilence(std::uint64_t bytes)
    {
        static constexpr std::array<std::uint8_t, 16384> kSilence{};
        while (bytes > 0) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kSilence.size()));
            if (!writeBytes(kSilence.data(), chunk))
                return false;
            bytes -= chunk;
        }
        return true;
    }

    // The last slot has been handed over: once its end has passed with no
    // tone following in time, the timeline is over.  Meanwhile the server
    // is asked for its clock when that is due.
    void slotHandedOver()
    {
        if (!stream || streamDraining)
            return;
        const auto untilOver = timeline.over() - Clock::now();
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(untilOver).count();
        armStreamTimer(static_cast<pa_usec_t>(std::max<std::int64_t>(delay, 0)),
                       [](Connection &c) { c.endTimeline(); });
        followServerClock();
    }

    // No tone came in time for the timeline: its last tone's bytes are
    // carried out, and the stream closes if none comes for a while.
    void endTimeline()
    {
        timeline.end();
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY) {
            forgetStream();
            return;
        }
        pa_usec_t tail = kShortestTail;
        if (const pa_buffer_attr *attributes = pa_stream_get_buffer_attr(stream))
            tail = std::clamp<pa_usec_t>(2 * pa_bytes_to_usec(attributes->minreq, &streamSpec), kShortestTail,
                                         kLongestTail);
        writeSilence(pa_usec_to_bytes(tail, &streamSpec));
        armStreamTimer(kIdleStreamLifetime, [](Connection &c) { c.retireIdleStream(); });
    }

    // At the end of the run: lets the last tone play out, then closes the
    // connection.  A server that has stopped answering is not waited for.
    void shutDown()
    {

        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY && !unansweredSince) {
            bool drained = false;
            struct Drain {
                pa_threaded_mainloop *loop;
                bool *drained;
            } drain{loop, &drained};
            pa_operation *op = pa_stream_drain(
                stream,
                [](pa_stream *, int, void *userdata) {
                    auto *d = static_cast<Drain *>(userdata);
                    *d->drained = true;
                    SignalLoop(d->loop);
                },
                &drain);
            if (op) {
                waitUntil([&] { return drained || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); },
                          Clock::now() + kLastToneGrace);
                pa_operation_cancel(op);
                pa_operation_unref(op);
            }
        }
        closeStream();
        dropContext();
    }
};

namespace {

class PulseDevice final : public WaveDevice {
public:
    PulseDevice(PulseWaveOut::Connection &connection, pa_stream *stream, const pa_sample_spec &spec,
                std::string_view title)
        : connection_(connection), stream_(stream), spec_(spec), title_(title)
    {
    }

    // A device whose tone never made it to the stream still lets the
    // timeline end, so that the stream closes.
    ~PulseDevice() override
    {
        if (handedOver_)
            return;
        LoopLock lock(connection_.loop);
        if (stream_ == connection_.stream)
            connection_.slotHandedOver();
    }

    PulseDevice(const PulseDevice &) = delete;
    PulseDevice &operator=(const PulseDevice &) = delete;

    std::optional<SteadyTime> write(std::span<const std::uint8_t> bytes, int durationMs) override
    {
        const std::size_t frameSize = pa_frame_size(&spec_);
        // The server takes whole frames only; a partial last frame is not
        // played.
        const std::size_t size = bytes.size() - bytes.size() % frameSize;
        LoopLock lock(connection_.loop);
        if (stream_ != connection_.stream || pa_stream_get_state(stream_) != PA_STREAM_READY)
            return std::nullopt;

        OutputTimeline &timeline = connection_.timeline;
        timeline.useRate(spec_.rate);
        const OutputTimeline::Slot slot = timeline.item(durationMs, Clock::now());
        const std::uint64_t slotBytes = std::uint64_t(slot.frames) * frameSize;
        const std::uint64_t silence = slotBytes > size ? slotBytes - size : 0;

        if (!connection_.writeSilence(std::uint64_t(slot.leadFrames) * frameSize))
            return std::nullopt;
        if (slot.startsTimeline) {
            connection_.timelineStartByte = connection_.streamBytes;
            connection_.nextClockCheck = Clock::now() + kClockCheckStart;
        }
        if (!connection_.writeBytes(bytes.data(), size) || !connection_.writeSilence(silence))
            return std::nullopt;

        // The tone is on its way; what else there is to ask of the server
        // goes out now, while the player waits.
        connection_.rename(title_);
        connection_.slotHandedOver();
        handedOver_ = true;
        return slot.end;
    }

    // The tone and its silence play on; nothing is dropped.
    void finish() override {}

private:
    PulseWaveOut::Connection &connection_;
    pa_stream *stream_;
    pa_sample_spec spec_;
    std::string title_;
    bool handedOver_ = false;
};

bool ToSampleSpec(const WaveFormat &format, pa_sample_spec &spec)
{
    if (format.wFormatTag != kWaveFormatPcm || format.wBitsPerSample != 16 || format.nChannels == 0
        || format.nBlockAlign != format.nChannels * 2)
        return false;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = format.nSamplesPerSec;
    spec.channels = static_cast<std::uint8_t>(format.nChannels);
    return pa_sample_spec_valid(&spec) != 0;
}

} // namespace

PulseWaveOut::PulseWaveOut(ClientIdentity identity) : connection_(std::make_unique<Connection>())
{
    connection_->identity = std::move(identity);
}

bool PulseWaveOut::start()
{
    Connection &c = *connection_;
    if (c.loop)
        return true;
    if (c.startFailed)
        return false;
    c.loop = pa_threaded_mainloop_new();
    if (c.loop && pa_threaded_mainloop_start(c.loop) < 0) {
        pa_threaded_mainloop_free(c.loop);
        c.loop = nullptr;
    }
    if (!c.loop) {
        c.startFailed = true;
        std::fprintf(stderr, "%s: no sound output: cannot start the sound client's thread\n",
                     c.identity.name.c_str());
        return false;
    }
    LoopLock lock(c.loop);
    c.startConnect();
    return true;
}

PulseWaveOut::~PulseWaveOut()
{
    if (!connection_->loop)
        return;
    {
        LoopLock lock(connection_->loop);
        connection_->shutDown();
    }
    pa_threaded_mainloop_stop(connection_->loop);
    pa_threaded_mainloop_free(connection_->loop);
}

bool PulseWaveOut::connect()
{
    if (!start())
        return false;
    LoopLock lock(connection_->loop);
    return connection_->readyContext(Clock::now() + kServerTimeout) != nullptr;
}

std::optional<SteadyTime> PulseWaveOut::rest(int milliseconds)
{
    Connection &c = *connection_;
    if (!c.loop)
        return std::nullopt;
    LoopLock lock(c.loop);
    if (!c.stream || c.streamDraining || pa_stream_get_state(c.stream) != PA_STREAM_READY)
        return std::nullopt;
    const std::optional<OutputTimeline::Slot> slot = c.timeline.rest(milliseconds, Clock::now());
    if (!slot || !c.writeSilence(std::uint64_t(slot->frames) * pa_frame_size(&c.streamSpec)))
        return std::nullopt;
    c.slotHandedOver();
    return slot->end;
}

void PulseWaveOut::prepare(const WaveFormat &format)
{
    pa_sample_spec spec{};
    if (!ToSampleSpec(format, spec) || !start())
        return;
    LoopLock lock(connection_->loop);
    connection_->prepareStream(spec);
}

std::unique_ptr<WaveDevice> PulseWaveOut::open(const WaveFormat &format, std::string_view title)
{
    if (!start())
        return nullptr;
    Connection &c = *connection_;

    pa_sample_spec spec{};
    LoopLock lock(c.loop);
    if (!ToSampleSpec(format, spec)) {
        c.report("unsupported sample format");
        return nullptr;
    }

    const Clock::time_point deadline = Clock::now() + kServerTimeout;
    if (!c.readyContext(deadline))
        return nullptr;
    pa_stream *stream = c.readyStream(spec, title, deadline);
    if (!stream)
        return nullptr;

    c.failureReported = false;
    return std::make_unique<PulseDevice>(c, stream, spec, title);
}

} // namespace platform
