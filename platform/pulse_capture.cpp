// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The recording from a PulseAudio-protocol server.  Its life is the capture
// machine of stream_lifecycle.h, moved on only by dispatch() below, as the
// sound output's stream is: the server's answers come as events, and every
// failure becomes one message, thrown as a CaptureError by the next call
// that waits for the server (nothing is thrown through the library's
// callbacks).

#include "platform/pulse_capture.h"

#include "platform/stream_lifecycle.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

struct PulseCapture::Connection {
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    CaptureState state = CaptureState::None;
    // What failed, as the user reads it.
    std::string failure;

    std::string clientName;
    // The source as the server is asked for it (empty: the server's
    // default), and as messages name it.
    std::string sourceName;
    std::string source;
    int rate = 0;
    int pieceMs = 0;

    // What the server says of the source: its channels are recorded as they
    // are, and mixed down here.
    bool sourceFound = false;
    int lookupError = 0;
    pa_sample_spec sourceSpec{};
    pa_channel_map sourceMap{};
    int channels = 1;

    ~Connection()
    {
        dispatch(CaptureEvent::ShutDown);
        pa_mainloop_free(loop);
    }

    const char *sourceOrDefault() const { return sourceName.empty() ? nullptr : sourceName.c_str(); }

    int contextError() const { return context ? pa_context_errno(context) : PA_ERR_CONNECTIONTERMINATED; }

    // --- the state machine -------------------------------------------------------

    // Moves the recording on by `event` (a failure's `error` says why):
    // carries out the move's actions.  A request the library refuses at
    // once is refused by the server as far as the machine knows.
    void dispatch(CaptureEvent event, int error = 0)
    {
        const std::optional<CaptureMove> move = NextCaptureMove(state, event);
        if (!move)
            return;
        const unsigned actions = move->actions;
        if (actions & kReportCannotListen)
            report("cannot listen to", error);
        if (actions & kReportCut)
            report("listening to", error);
        if (actions & kClose)
            close();
        state = move->next;
        int refusal = 0;
        if (actions & kConnect)
            refusal = connect();
        if (actions & kLookUpSource)
            refusal = lookUpSource();
        if (actions & kCreateRecording)
            refusal = createStream();
        if (refusal != 0)
            dispatch(CaptureEvent::Refused, refusal);
    }

    void report(const char *what, int error) { failure = what + (" " + source) + ": " + pa_strerror(error); }

    // Throws what failed, if anything did.
    void raiseFailure() const
    {
        if (state == CaptureState::Failed)
            throw CaptureError(failure);
    }

    // Runs the loop once, waiting for the server; throws when the recording
    // failed meanwhile.
    void iterate()
    {
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
            dispatch(CaptureEvent::ConnectionLost, contextError());
        raiseFailure();
    }

    // Waits for the server until the recording is in `wanted`; throws when
    // it failed.
    void runUntil(CaptureState wanted)
    {
        raiseFailure();
        while (state != wanted)
            iterate();
    }

    // --- the requests -------------------------------------------------------------

    // Each returns 0 once the request is on its way, or why the library
    // refused it.

    int connect()
    {
        context = pa_context_new(pa_mainloop_get_api(loop), clientName.c_str());
        if (!context)
            return PA_ERR_INTERNAL;
        pa_context_set_state_callback(
            context,
            [](pa_context *changed, void *userdata) {
                auto &c = *static_cast<Connection *>(userdata);
                const pa_context_state_t state = pa_context_get_state(changed);
                if (state == PA_CONTEXT_READY)
                    c.dispatch(CaptureEvent::ConnectionReady);
                else if (!PA_CONTEXT_IS_GOOD(state))
                    c.dispatch(CaptureEvent::ConnectionLost, pa_context_errno(changed));
            },
            this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return pa_context_errno(context);
        return 0;
    }

    // Asks the server for the source (its default one when none is named).
    // A stream connected to a source that does not exist is moved to the
    // default one by some servers without a word, so the source is looked
    // up first.
    int lookUpSource()
    {
        pa_operation *operation = pa_context_get_source_info_by_name(
            context, sourceName.empty() ? "@DEFAULT_SOURCE@" : sourceName.c_str(),
            [](pa_context *answered, const pa_source_info *info, int eol, void *userdata) {
                auto &c = *static_cast<Connection *>(userdata);
                if (eol < 0)
                    c.lookupError = pa_context_errno(answered);
                if (info && !c.sourceFound) {
                    c.sourceFound = true;
                    c.sourceSpec = info->sample_spec;
                    c.sourceMap = info->channel_map;
                }
                if (eol == 0)
                    return;
                if (c.sourceFound)
                    c.dispatch(CaptureEvent::SourceFound);
                else
                    c.dispatch(CaptureEvent::Refused, c.lookupError != 0 ? c.lookupError : PA_ERR_NOENTITY);
            },
            this);
        if (!operation)
            return pa_context_errno(context);
        // The context keeps the request until it is answered or cancelled.
        pa_operation_unref(operation);
        return 0;
    }

    // The source's own channels, mixed down here: servers differ in how
    // they mix a stereo source down to one channel (PipeWire keeps the
    // power, 3 dB above the mean), and the levels must not depend on it.
    int createStream()
    {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<std::uint32_t>(rate);
        spec.channels = sourceSpec.channels;
        channels = spec.channels;
        stream = pa_stream_new(context, "DTMF receiver", &spec, &sourceMap);
        if (!stream)
            return pa_context_errno(context);
        pa_stream_set_state_callback(
            stream,
            [](pa_stream *changed, void *userdata) {
                auto &c = *static_cast<Connection *>(userdata);
                const pa_stream_state_t state = pa_stream_get_state(changed);
                if (state == PA_STREAM_READY)
                    c.dispatch(CaptureEvent::Created);
                else if (!PA_STREAM_IS_GOOD(state))
                    c.dispatch(CaptureEvent::ConnectionLost, c.contextError());
            },
            this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize =
            static_cast<std::uint32_t>(sizeof(float) * spec.channels * rate * pieceMs / 1000);
        if (pa_stream_connect_record(stream, sourceOrDefault(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
            return pa_context_errno(context);
        return 0;
    }

    // Ends the stream and the connection; the server forgets every stream
    // of a connection that closes.
    void close()
    {
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(std::exchange(stream, nullptr));
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(std::exchange(context, nullptr));
        }
    }
};

PulseCapture::PulseCapture(const ClientIdentity &identity, const std::string &source, int rate,
                           int pieceMs)
    : connection_(std::make_unique<Connection>())
{
    Connection &c = *connection_;
    // The source asked for, as every client of the server finds it.
    const char *environment = std::getenv("PULSE_SOURCE");
    c.sourceName = !source.empty() ? source : environment ? environment : "";
    c.source = c.sourceName.empty() ? "the default source" : "'" + c.sourceName + "'";
    c.clientName = identity.name;
    c.rate = rate;
    c.pieceMs = pieceMs;
    c.dispatch(CaptureEvent::Start);
    c.runUntil(CaptureState::Recording);
}

PulseCapture::~PulseCapture() = default;

void PulseCapture::read(std::vector<float> &out, const std::function<bool()> &stop)
{
    Connection &c = *connection_;
    const auto channels = static_cast<std::size_t>(c.channels);
    out.clear();
    while (out.empty() && !(stop && stop())) {
        c.raiseFailure();
        // Everything the server has sent, so that no backlog builds up:
        // a source may hand over a long stretch at once.
        while (pa_stream_readable_size(c.stream) > 0) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(c.stream, &data, &bytes) < 0) {
                c.dispatch(CaptureEvent::Refused, c.contextError());
                c.raiseFailure();
            }
            if (bytes == 0)
                break;
            const std::size_t frames = bytes / (sizeof(float) * channels);
            const std::size_t at = out.size();
            out.resize(at + frames);
            // A hole in the recording is silence; the server's floats are
            // scaled to 1.0 at full scale, as the program's samples are;
            // the channels' mean, as a file's are mixed.
            if (data) {
                const auto *in = static_cast<const float *>(data);
                const float scale = 1.0f / static_cast<float>(channels);
                for (std::size_t f = 0; f < frames; ++f) {
                    float sum = 0;
                    for (std::size_t k = 0; k < channels; ++k)
                        sum += in[f * channels + k];
                    out[at + f] = sum * scale;
                }
            }
            pa_stream_drop(c.stream);
        }
        if (out.empty())
            c.iterate();
    }
}

} // namespace platform
