// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The sound output through a PulseAudio-protocol server.  One connection
// serves the whole run and one playback stream the tones that follow each
// other, on one timeline; the stream's life is the state machine of
// stream_lifecycle.h, moved on only by dispatch() below.  The reasons are
// in docs/sound-output.md, the machine is drawn in docs/stream-states.md,
// and what PipeWire's server does differently is in docs/pipewire.md.
//
// Whatever makes the client's thread take the mainloop's lock -- a request,
// a timer, the data to send -- starts right after a hand-over, while the
// player waits, and never close before the next one: on a busy machine a
// thread that holds the lock can lose its processor, and a hand-over that
// waits for it comes late.

#include "platform/pulse_wave_out.h"

#include "platform/server_clock.h"
#include "platform/output_timeline.h"
#include "platform/stream_lifecycle.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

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

// The microseconds from now until `when`, rounded up so that a timer set
// for them fires when `when` has come; 0 for a time that has passed.
pa_usec_t UsecUntil(Clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::microseconds>(when - Clock::now()).count();
    return static_cast<pa_usec_t>(std::max<std::int64_t>(left, 0));
}

} // namespace

// A stream's callbacks carry the stream's generation: an answer for a
// stream that has since been let go is refused by its count, never by its
// address, which a new stream may have taken over.  The tags live as long
// as the connection, whose end cancels every request still on its way.
struct StreamTag {
    PulseWaveOut::Connection *connection;
    std::uint64_t generation;
};

struct PulseWaveOut::Connection {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    ClientIdentity identity;
    bool failureReported = false;
    // The connection went while tones handed over were still to play (a
    // timeline running, or what was left of it draining).
    bool lostWithStream = false;
    bool startFailed = false;

    // The playback stream of the tones and where it is in its life
    // (platform/stream_lifecycle.h).
    StreamState state = StreamState::None;
    pa_stream *stream = nullptr;
    std::uint64_t generation = 0;
    std::vector<std::unique_ptr<StreamTag>> tags;
    pa_sample_spec streamSpec{};
    // What the next stream is made for, and its name in mixers: a prepared
    // stream has the program's until its first tone renames it.
    pa_sample_spec wantedSpec{};
    std::string wantedTitle;
    // The one timer of the state.  It runs on the client's mainloop, not on
    // the connection: a hold-off runs while there is none.
    pa_time_event *stateTimer = nullptr;
    std::chrono::milliseconds holdOff = PulseWaveOut::kHungServerHoldOff;

    // Where the tones lie on the stream: the bytes handed over to it so
    // far, and the byte at which the timeline's first frame lies.
    OutputTimeline timeline;
    std::uint64_t streamBytes = 0;
    std::uint64_t timelineStartByte = 0;
    ServerClockFollower serverClock;
    pa_time_event *clockTimer = nullptr;
    // Since when the server owes the answer to a rename, if it does.  The
    // server answers each tone's rename within a round trip; one that has
    // not answered for kServerTimeout is taken as hung.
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

    // --- the state machine ---------------------------------------------------

    // Moves the stream on by `event`: carries out the move's actions, then
    // arms the timer of the state it leads to.  An event that means nothing
    // in the state changes nothing.
    void dispatch(StreamEvent event)
    {
        const std::optional<StreamMove> move = NextStreamMove(state, event);
        if (!move)
            return;
        if (event == StreamEvent::ConnectionLost
            && (state == StreamState::Playing || state == StreamState::Draining))
            lostWithStream = true;
        cancelTimer(stateTimer);
        const unsigned actions = move->actions;
        if (actions & kEndTimeline)
            writeTail();
        if (actions & kDrain)
            drainStream();
        // The last tone plays out before its stream ends.
        if (actions & kPlayOut)
            playOut();
        if (actions & kDisconnect)
            disconnectStream();
        if (actions & kForget)
            forgetStream();
        if (actions & kReportHung)
            report("the sound server does not answer");
        if (actions & kReportFailure)
            reportContextError("the stream failed");
        if (actions & kDropConnection)
            dropContext();
        state = move->next;
        armStateTimer(move->timer);
        if ((actions & kCreate) && !createStream())
            dispatch(StreamEvent::ServerFailed);
        // Whoever waits for the stream to settle looks again.
        SignalLoop(loop);
    }

    void armStateTimer(StreamTimer timer)
    {
        using std::chrono::microseconds;
        cancelTimer(stateTimer);
        pa_usec_t delay = 0;
        switch (timer) {
        case StreamTimer::None:
            return;
        case StreamTimer::HoldOff:
            delay = microseconds(holdOff).count();
            break;
        case StreamTimer::Creation:
        case StreamTimer::Drain:
            delay = microseconds(kServerTimeout).count();
            break;
        case StreamTimer::IdleLifetime:
            delay = kIdleStreamLifetime;
            break;
        case StreamTimer::TimelineOver:
            delay = UsecUntil(timeline.over());
            break;
        }
        stateTimer = newTimer(
            delay,
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
                auto &c = *static_cast<Connection *>(userdata);
                c.cancelTimer(c.stateTimer);
                c.dispatch(StreamEvent::TimerFired);
            },
            this);
    }

    // A timer that fires `delay` microseconds from now, with or without a
    // connection.  The connection's timers run on the monotonic clock; with
    // none (a hold-off), the mainloop's own timer is given the time on the
    // wall clock, which it turns into its monotonic time when it takes it,
    // within microseconds.
    pa_time_event *newTimer(pa_usec_t delay, pa_time_event_cb_t fired, void *userdata)
    {
        if (context)
            return pa_context_rttime_new(context, pa_rtclock_now() + delay, fired, userdata);
        timeval when{};
        pa_timeval_add(pa_gettimeofday(&when), delay);
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
        return api->time_new(api, &when, fired, userdata);
    }

    void cancelTimer(pa_time_event *&timer)
    {
        if (timer) {
            pa_threaded_mainloop_get_api(loop)->time_free(timer);
            timer = nullptr;
        }
    }

    // --- the connection --------------------------------------------------------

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
                const pa_context_state_t state = pa_context_get_state(connected);
                if (state == PA_CONTEXT_READY)
                    c.dispatch(StreamEvent::ConnectionReady);
                else if (!PA_CONTEXT_IS_GOOD(state))
                    c.dispatch(StreamEvent::ConnectionLost);
                SignalLoop(c.loop);
            },
            this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            reportContextError("cannot connect to the sound server");
            dispatch(StreamEvent::ConnectionLost);
            dropContext();
        }
    }

    // Disconnecting the context ends every stream of it at the server, even
    // one the server has not answered yet, and cancels every request.
    void dropContext()
    {
        if (!context)
            return;
        forgetStream();
        cancelTimer(stateTimer);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        tags.clear();
    }

    // A context that is connected or connecting: a failed one is dropped and
    // a new one started, unless a hung server is being held off.  False when
    // there is none to be had now.
    bool connectionUnderWay()
    {
        if (context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            dispatch(StreamEvent::ConnectionLost);
            dropContext();
        }
        if (!context && state != StreamState::HeldOff)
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
            dispatch(StreamEvent::ServerHung);
            return nullptr;
        }
        if (pa_context_get_state(context) != PA_CONTEXT_READY) {
            reportContextError("the sound server closed the connection");
            dispatch(StreamEvent::ConnectionLost);
            dropContext();
            return nullptr;
        }
        return context;
    }

    // Waits until `done()` holds or `deadline` passes; true when it holds.
    // Needs a context, whose clock times the wait.
    template <typename Predicate> bool waitUntil(Predicate done, Clock::time_point deadline)
    {
        if (done())
            return true;
        if (!context || deadline <= Clock::now())
            return false;

        struct Timeout {
            pa_threaded_mainloop *loop;
            bool expired;
        } timeout{loop, false};
        pa_time_event *timer = newTimer(
            UsecUntil(deadline),
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
                auto *t = static_cast<Timeout *>(userdata);
                t->expired = true;
                SignalLoop(t->loop);
            },
            &timeout);
        if (!timer)
            return false;

        // The connection may be dropped while the lock is let go in the
        // wait: nothing more will come then.
        const pa_context *waitedOn = context;
        while (!done() && !timeout.expired && context == waitedOn)
            pa_threaded_mainloop_wait(loop);
        pa_threaded_mainloop_get_api(loop)->time_free(timer);
        return done();
    }

    // --- the stream -------------------------------------------------------------

    StreamTag *currentTag() { return tags.empty() ? nullptr : tags.back().get(); }

    // Whether a callback is for the stream the machine holds now.
    bool current(const void *userdata) const
    {
        const auto *tag = static_cast<const StreamTag *>(userdata);
        return stream && tag->generation == generation;
    }

    // A new playback stream of wantedSpec, connecting in the background;
    // false (reported) when the server refuses it at once.
    bool createStream()
    {
        if (!context)
            return false;
        pa_proplist *properties = pa_proplist_new();
        setIdentity(properties);
        pa_stream *created = pa_stream_new_with_proplist(context, wantedTitle.c_str(), &wantedSpec,
                                                         nullptr, properties);
        pa_proplist_free(properties);
        if (!created) {
            reportContextError("cannot create a stream");
            return false;
        }
        tags.push_back(std::make_unique<StreamTag>(StreamTag{this, ++generation}));
        pa_stream_set_state_callback(
            created,
            [](pa_stream *changed, void *userdata) {
                auto &c = *static_cast<StreamTag *>(userdata)->connection;
                if (!c.current(userdata))
                    return;
                const pa_stream_state_t state = pa_stream_get_state(changed);
                if (state == PA_STREAM_READY)
                    c.dispatch(StreamEvent::Created);
                else if (!PA_STREAM_IS_GOOD(state))
                    c.dispatch(StreamEvent::ServerFailed);
            },
            currentTag());

        // A short target fill with latency adjustment asks the server for a
        // short latency of this stream's own.  Playback starts with the first
        // frame; the default pre-buffer would hold back any tone shorter than
        // itself.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatency, &wantedSpec));
        attributes.prebuf = static_cast<std::uint32_t>(pa_frame_size(&wantedSpec));
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(-1);

        if (pa_stream_connect_playback(created, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                       nullptr)
            < 0) {
            reportContextError("cannot connect a stream");
            pa_stream_set_state_callback(created, nullptr, nullptr);
            pa_stream_unref(created);
            return false;
        }
        stream = created;
        streamSpec = wantedSpec;
        streamBytes = 0;
        return true;
    }

    // Ends the stream at the server, which has created it, and lets it go.
    void disconnectStream()
    {
        if (stream && pa_stream_get_state(stream) == PA_STREAM_READY)
            pa_stream_disconnect(stream);
        forgetStream();
    }

    // Lets go of the stream without a word to the server: for a stream that
    // failed, or one whose connection goes with it.
    void forgetStream()
    {
        cancelTimer(clockTimer);
        serverClock.stop();
        timeline.end();
        unansweredSince.reset();
        if (!stream)
            return;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(std::exchange(stream, nullptr));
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
            [](pa_stream *, int, void *userdata) {
                auto &c = *static_cast<StreamTag *>(userdata)->connection;
                if (c.current(userdata))
                    c.unansweredSince.reset();
            },
            currentTag()));
    }

    bool serverOwesAnswer() const
    {
        return unansweredSince && Clock::now() - *unansweredSince > kServerTimeout;
    }

    // Asks the server to play out what is left; its answer ends the drain.
    void drainStream()
    {
        UnrefOperation(pa_stream_drain(
            stream,
            [](pa_stream *, int, void *userdata) {
                auto &c = *static_cast<StreamTag *>(userdata)->connection;
                if (c.current(userdata))
                    c.dispatch(StreamEvent::Drained);
            },
            currentTag()));
    }

    // At the end of the run: lets the last tone play out, waiting at most
    // kLastToneGrace.  A server that has stopped answering is not waited
    // for; one that goes away meanwhile is reported, as the tone did not
    // play to its end.
    void playOut()
    {
        if (!stream || pa_stream_get_state(stream) != PA_STREAM_READY || unansweredSince)
            return;
        // The wait lets the client's thread run: the connection's loss can
        // let go of `stream` meanwhile, so the wait holds a reference of its
        // own.
        pa_stream *const playing = pa_stream_ref(stream);
        struct Drain {
            pa_threaded_mainloop *loop;
            bool drained;
        } drain{loop, false};
        pa_operation *op = pa_stream_drain(
            stream,
            [](pa_stream *, int, void *userdata) {
                auto *d = static_cast<Drain *>(userdata);
                d->drained = true;
                SignalLoop(d->loop);
            },
            &drain);
        if (op) {
            waitUntil([&] { return drain.drained || !PA_STREAM_IS_GOOD(pa_stream_get_state(playing)); },
                      Clock::now() + kLastToneGrace);
            pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        if (!drain.drained && !PA_STREAM_IS_GOOD(pa_stream_get_state(playing)))
            reportContextError("the stream failed");
        pa_stream_unref(playing);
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

    // No tone came in time for the timeline: its last tone's bytes are
    // carried out by a little silence.
    void writeTail()
    {
        timeline.end();
        cancelTimer(clockTimer);
        serverClock.stop();
        pa_usec_t tail = kShortestTail;
        if (const pa_buffer_attr *attributes = pa_stream_get_buffer_attr(stream))
            tail = std::clamp<pa_usec_t>(2 * pa_bytes_to_usec(attributes->minreq, &streamSpec), kShortestTail,
                                         kLongestTail);
        writeSilence(pa_usec_to_bytes(tail, &streamSpec));
    }

    // A tone or a rest is on the timeline: the state moves on, and the
    // server is asked for its clock when that is due.
    void slotHandedOver()
    {
        dispatch(StreamEvent::HandedOver);
        followServerClock();
    }

    // --- the server's clock ------------------------------------------------------

    // Asks the server what it has played if that is due, and sets the next
    // request within the slot.
    void followServerClock()
    {
        cancelTimer(clockTimer);
        if (state != StreamState::Playing || !timeline.running())
            return;
        if (serverClock.ask(Clock::now()))
            requestTimingInfo();
        const std::optional<Clock::time_point> wake = serverClock.wakeWithin(timeline.slotEnd());
        if (!wake)
            return;
        // Rounded up, so that the request is due when the timer fires.
        clockTimer = newTimer(
            UsecUntil(*wake),
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
                auto &c = *static_cast<Connection *>(userdata);
                c.cancelTimer(c.clockTimer);
                c.followServerClock();
            },
            this);
    }

    void requestTimingInfo()
    {
        pa_operation *op = pa_stream_update_timing_info(
            stream,
            [](pa_stream *, int success, void *userdata) {
                auto &c = *static_cast<StreamTag *>(userdata)->connection;
                if (!c.current(userdata))
                    return;
                if (success)
                    c.serverClockAnswered();
                else
                    c.serverClock.unanswered();
            },
            currentTag());
        if (!op)
            serverClock.unanswered();
        UnrefOperation(op);
    }

    // Tells the timeline which of its frames the server played when.
    void serverClockAnswered()
    {
        const Clock::time_point now = Clock::now();
        const pa_timing_info *info = pa_stream_get_timing_info(stream);
        std::optional<Clock::duration> stampAge;
        if (info && info->synchronized_clocks) {
            const auto stamp = std::chrono::system_clock::time_point(
                std::chrono::seconds(info->timestamp.tv_sec) + std::chrono::microseconds(info->timestamp.tv_usec));
            stampAge = std::chrono::duration_cast<Clock::duration>(std::chrono::system_clock::now() - stamp);
        }
        const std::optional<Clock::time_point> at = serverClock.answered(now, stampAge);
        if (!at || !info || info->read_index_corrupt || !info->playing || !timeline.running())
            return;
        // The server has read up to its read index, and the last
        // `sink_usec` of that are still on their way out.
        const auto frameSize = static_cast<std::int64_t>(pa_frame_size(&streamSpec));
        const std::int64_t played =
            info->read_index - static_cast<std::int64_t>(pa_usec_to_bytes(info->sink_usec, &streamSpec));
        timeline.played((played - static_cast<std::int64_t>(timelineStartByte)) / frameSize, *at);
    }

    // --- what the players ask -----------------------------------------------------

    // Gets a stream of `spec` ready in the background, for a tone to come.
    void prepareStream(const pa_sample_spec &spec)
    {
        if (state != StreamState::None && state != StreamState::Failed)
            return;
        wantedSpec = spec;
        wantedTitle = identity.name;
        dispatch(StreamEvent::Prepare);
        if (connectionUnderWay() && pa_context_get_state(context) == PA_CONTEXT_READY)
            dispatch(StreamEvent::ConnectionReady);
    }

    // Whether the stream has left its creation, either way.
    bool settled() const { return state != StreamState::Creating; }

    // The stream for a tone of `spec`, ready, or null (reported).  Needs a
    // ready connection.
    pa_stream *readyStream(const pa_sample_spec &spec, std::string_view title, Clock::time_point deadline)
    {
        if (state == StreamState::HeldOff)
            return nullptr;
        if (stream && serverOwesAnswer()) {
            dispatch(StreamEvent::ServerHung);
            return nullptr;
        }
        // A prepared stream may still be on its way; it can be used, or
        // closed, only once the server has created it.
        if (!waitUntil([this] { return settled(); }, deadline)) {
            dispatch(StreamEvent::ServerHung);
            return nullptr;
        }
        wantedSpec = spec;
        wantedTitle = title;
        dispatch(IsReady(state) && !SameSpec(spec, streamSpec) ? StreamEvent::OtherFormat
                                                                : StreamEvent::Open);
        if (!waitUntil([this] { return settled(); }, deadline)) {
            dispatch(StreamEvent::ServerHung);
            return nullptr;
        }
        return IsReady(state) ? stream : nullptr;
    }
};

namespace {

class PulseDevice final : public WaveDevice {
public:
    PulseDevice(PulseWaveOut::Connection &connection, const pa_sample_spec &spec, std::string_view title)
        : connection_(connection), generation_(connection.generation), spec_(spec), title_(title)
    {
    }

    // A device whose tone never made it to the stream still lets the
    // timeline end, so that the stream closes.
    ~PulseDevice() override
    {
        if (handedOver_)
            return;
        LoopLock lock(connection_.loop);
        if (stillOurs())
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
        if (!stillOurs())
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
            connection_.serverClock.start(Clock::now());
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
    // Whether the stream this device was opened on is still the one that
    // plays.
    bool stillOurs() const
    {
        return connection_.generation == generation_ && connection_.stream
               && (connection_.state == StreamState::Idle || connection_.state == StreamState::Playing);
    }

    PulseWaveOut::Connection &connection_;
    std::uint64_t generation_;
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

PulseWaveOut::PulseWaveOut(ClientIdentity identity, std::chrono::milliseconds holdOff)
    : connection_(std::make_unique<Connection>())
{
    connection_->identity = std::move(identity);
    connection_->holdOff = holdOff;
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
        connection_->dispatch(StreamEvent::ShutDown);
        connection_->dropContext();
    }
    pa_threaded_mainloop_stop(connection_->loop);
    pa_threaded_mainloop_free(connection_->loop);
}

bool PulseWaveOut::playOut()
{
    if (!connection_->loop)
        return true;
    Connection &c = *connection_;
    LoopLock lock(c.loop);
    c.dispatch(StreamEvent::ShutDown);
    if (c.lostWithStream)
        c.report("the sound server went away while a tone played");
    return !c.failureReported;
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
    if (c.state != StreamState::Playing)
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
    if (!c.readyStream(spec, title, deadline))
        return nullptr;

    c.failureReported = false;
    return std::make_unique<PulseDevice>(c, spec, title);
}

} // namespace platform
