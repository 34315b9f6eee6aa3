// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/pulse_wave_out.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <cstdio>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// After a server failed to answer in time, tones stay silent this long
// before the next attempt, so a hung server costs one timeout and not one
// per digit.  A server that refuses at once is simply asked again.
constexpr std::chrono::seconds kHungServerHoldOff{10};

// A stream is prepared for the next tone while one plays, so that a digit
// of a sequence is handed over without a round trip to the server.  One that
// is not used this long is closed, so no idle stream lingers in the mixer.
constexpr pa_usec_t kSpareStreamLifetime = 3'000'000;

// Target fill of the server-side buffer.  It sets the sink latency, so it is
// kept short: a tone must be heard soon after it is handed over and end well
// before its device is stopped.
constexpr std::uint32_t kTargetLength = 17640;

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

// Disconnects (when still connected) and releases a stream.
void CloseStream(pa_stream *stream)
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

} // namespace

struct PulseWaveOut::Connection {
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    std::string clientName;
    Clock::time_point retryAfter{};
    bool failureReported = false;
    bool startFailed = false;

    // The stream prepared for the next tone: connected and corked.
    pa_stream *spare = nullptr;
    pa_sample_spec spareSpec{};
    pa_time_event *spareExpiry = nullptr;

    // Everything below is called with the mainloop lock held.

    // Writes one line on standard error per outage: the first failure after
    // start-up or after the last stream that opened.
    void report(const char *what)
    {
        if (failureReported)
            return;
        failureReported = true;
        std::fprintf(stderr, "%s: no sound output: %s\n", clientName.c_str(), what);
    }

    void reportContextError(const char *fallback)
    {
        const int error = context ? pa_context_errno(context) : 0;
        report(error ? pa_strerror(error) : fallback);
    }

    void startConnect()
    {
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), clientName.c_str());
        if (!context) {
            report("cannot create a sound server context");
            return;
        }
        pa_context_set_state_callback(
            context, [](pa_context *, void *userdata) { SignalLoop(static_cast<pa_threaded_mainloop *>(userdata)); },
            loop);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            reportContextError("cannot connect to the sound server");
            dropContext();
        }
    }

    void dropContext()
    {
        if (!context)
            return;
        dropSpare();
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // A new playback stream of `spec`, connecting in the background; null
    // (reported) when the server refuses it at once.
    pa_stream *connectStream(const pa_sample_spec &spec, std::uint32_t frameSize, pa_stream_flags_t flags)
    {
        pa_stream *stream = pa_stream_new(context, "Tone", &spec, nullptr);
        if (!stream) {
            reportContextError("cannot create a stream");
            return nullptr;
        }
        pa_stream_set_state_callback(
            stream, [](pa_stream *, void *userdata) { SignalLoop(static_cast<pa_threaded_mainloop *>(userdata)); },
            loop);

        // Playback starts with the first frame; the default pre-buffer would
        // hold back any buffer shorter than itself for good.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = kTargetLength;
        attributes.prebuf = frameSize;
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(-1);

        if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
            reportContextError("cannot connect a stream");
            CloseStream(stream);
            return nullptr;
        }
        return stream;
    }

    // Starts preparing a corked stream for the next tone, unless one is
    // there, and (re)starts its expiry.  Not waited for: it gets ready while
    // the current tone plays.
    void prepareSpare(const pa_sample_spec &spec, std::uint32_t frameSize)
    {
        if (!spare) {
            spare = connectStream(spec, frameSize, PA_STREAM_START_CORKED);
            spareSpec = spec;
        }
        if (!spare)
            return;
        const pa_usec_t expiry = pa_rtclock_now() + kSpareStreamLifetime;
        if (spareExpiry) {
            pa_context_rttime_restart(context, spareExpiry, expiry);
            return;
        }
        spareExpiry = pa_context_rttime_new(
            context, expiry,
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
                static_cast<Connection *>(userdata)->dropSpare();
            },
            this);
    }

    void dropSpare()
    {
        if (spareExpiry) {
            pa_threaded_mainloop_get_api(loop)->time_free(spareExpiry);
            spareExpiry = nullptr;
        }
        if (spare) {
            CloseStream(spare);
            spare = nullptr;
        }
    }

    // The prepared stream, uncorked, when it is ready for `spec`; null
    // otherwise.  One still connecting is dropped rather than waited for.
    pa_stream *takeSpare(const pa_sample_spec &spec)
    {
        if (!spare)
            return nullptr;
        if (pa_stream_get_state(spare) != PA_STREAM_READY || !SameSpec(spec, spareSpec)) {
            CloseStream(std::exchange(spare, nullptr));
            return nullptr;
        }
        pa_stream *stream = std::exchange(spare, nullptr);
        // The server handles the uncork before any data written after it,
        // so nothing waits for it.
        if (pa_operation *op = pa_stream_cork(stream, 0, nullptr, nullptr))
            pa_operation_unref(op);
        return stream;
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

    // A connected context, or null when there is none to be had in time.
    pa_context *readyContext(Clock::time_point deadline)
    {
        if (context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            dropContext();
        if (!context) {
            if (Clock::now() < retryAfter)
                return nullptr;
            startConnect();
            if (!context)
                return nullptr;
        }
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
};

namespace {

class PulseDevice final : public WaveDevice {
public:
    PulseDevice(PulseWaveOut::Connection &connection, pa_stream *stream, std::uint16_t frameSize)
        : connection_(connection), stream_(stream), frameSize_(frameSize)
    {
    }

    ~PulseDevice() override
    {
        LoopLock lock(connection_.loop);
        CloseStream(stream_);
    }

    PulseDevice(const PulseDevice &) = delete;
    PulseDevice &operator=(const PulseDevice &) = delete;

    void write(std::span<const std::uint8_t> bytes) override
    {
        // The server takes whole frames only; a partial last frame is not
        // played.
        const std::size_t size = bytes.size() - bytes.size() % frameSize_;
        if (size == 0)
            return;
        LoopLock lock(connection_.loop);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            return;
        if (pa_stream_write(stream_, bytes.data(), size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            connection_.reportContextError("cannot write to the stream");
    }

    void reset() override
    {
        LoopLock lock(connection_.loop);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            return;
        // Not waited for: the stream is disconnected right after, which
        // drops anything the flush has not reached.
        if (pa_operation *op = pa_stream_flush(stream_, nullptr, nullptr))
            pa_operation_unref(op);
    }

private:
    PulseWaveOut::Connection &connection_;
    pa_stream *stream_;
    std::uint16_t frameSize_;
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

PulseWaveOut::PulseWaveOut(const std::string &clientName) : connection_(std::make_unique<Connection>())
{
    connection_->clientName = clientName;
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
                     c.clientName.c_str());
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
        connection_->dropContext();
    }
    pa_threaded_mainloop_stop(connection_->loop);
    pa_threaded_mainloop_free(connection_->loop);
}

std::unique_ptr<WaveDevice> PulseWaveOut::open(const WaveFormat &format)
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

    pa_stream *stream = c.takeSpare(spec);
    if (!stream) {
        stream = c.connectStream(spec, format.nBlockAlign, PA_STREAM_NOFLAGS);
        if (!stream)
            return nullptr;
        const bool settled = c.waitUntil(
            [stream] {
                const pa_stream_state_t state = pa_stream_get_state(stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            deadline);
        if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY) {
            CloseStream(stream);
            if (settled)
                c.reportContextError("the stream failed");
            else
                c.holdOff();
            return nullptr;
        }
    }
    c.prepareSpare(spec, format.nBlockAlign);

    c.failureReported = false;
    return std::make_unique<PulseDevice>(c, stream, format.nBlockAlign);
}

} // namespace platform
