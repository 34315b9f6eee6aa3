// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/pulse_capture.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <cstdlib>
#include <vector>

namespace platform {
struct PulseCapture::Connection {
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    std::string source;
    int channels = 1;

    ~Connection()
    {
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_mainloop_free(loop);
    }

    [[noreturn]] void fail(const std::string &what, int error) const
    {
        throw CaptureError(what + " " + source + ": " + pa_strerror(error));
    }

    // Runs the loop once, waiting for the server; throws when the
    // connection is gone.
    void iterate(const std::string &what)
    {
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0 || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            fail(what, context ? pa_context_errno(context) : PA_ERR_CONNECTIONTERMINATED);
    }
};

namespace {

// What the server says of a source.
struct SourceDescription {
    pa_sample_spec spec{};
    pa_channel_map map{};
};

// Asks the server for the source named `name` (the server's default one
// for null).  A stream connected to a source that does not exist is moved
// to the default one by some servers without a word, so the source is
// looked up first.
SourceDescription DescribeSource(PulseCapture::Connection &connection, const char *name)
{
    struct Lookup {
        bool done = false;
        bool found = false;
        int error = 0;
        SourceDescription description;
    } lookup;
    pa_operation *operation = pa_context_get_source_info_by_name(
        connection.context, name ? name : "@DEFAULT_SOURCE@",
        [](pa_context *context, const pa_source_info *info, int eol, void *data) {
            auto &self = *static_cast<Lookup *>(data);
            if (eol < 0)
                self.error = pa_context_errno(context);
            if (info && !self.found) {
                self.found = true;
                self.description.spec = info->sample_spec;
                self.description.map = info->channel_map;
            }
            if (eol != 0)
                self.done = true;
        },
        &lookup);
    if (!operation)
        connection.fail("cannot listen to", pa_context_errno(connection.context));
    try {
        while (!lookup.done)
            connection.iterate("cannot listen to");
    } catch (...) {
        pa_operation_unref(operation);
        throw;
    }
    pa_operation_unref(operation);
    if (!lookup.found)
        connection.fail("cannot listen to", lookup.error != 0 ? lookup.error : PA_ERR_NOENTITY);
    return lookup.description;
}

} // namespace

PulseCapture::PulseCapture(const ClientIdentity &identity, const std::string &source, int rate,
                           int pieceMs)
    : connection_(std::make_unique<Connection>())
{
    Connection &c = *connection_;
    // The source asked for, as every client of the server finds it.
    const char *environment = std::getenv("PULSE_SOURCE");
    const char *name = !source.empty() ? source.c_str()
                       : environment && *environment ? environment
                                                     : nullptr;
    c.source = name ? "'" + std::string(name) + "'" : "the default source";

    c.context = pa_context_new(pa_mainloop_get_api(c.loop), identity.name.c_str());
    if (!c.context || pa_context_connect(c.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        c.fail("cannot listen to", c.context ? pa_context_errno(c.context) : PA_ERR_INTERNAL);
    while (pa_context_get_state(c.context) != PA_CONTEXT_READY)
        c.iterate("cannot listen to");
    const SourceDescription description = DescribeSource(c, name);

    // The source's own channels, mixed down here: servers differ in how
    // they mix a stereo source down to one channel (PipeWire keeps the
    // power, 3 dB above the mean), and the levels must not depend on it.
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(rate);
    spec.channels = description.spec.channels;
    c.channels = spec.channels;
    c.stream = pa_stream_new(c.context, "DTMF receiver", &spec, &description.map);
    if (!c.stream)
        c.fail("cannot listen to", pa_context_errno(c.context));
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize =
        static_cast<std::uint32_t>(sizeof(float) * spec.channels * rate * pieceMs / 1000);
    if (pa_stream_connect_record(c.stream, name, &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
        c.fail("cannot listen to", pa_context_errno(c.context));
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(c.stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state))
            c.fail("cannot listen to", pa_context_errno(c.context));
        c.iterate("cannot listen to");
    }
}

PulseCapture::~PulseCapture() = default;

void PulseCapture::read(std::vector<float> &out, const std::function<bool()> &stop)
{
    Connection &c = *connection_;
    const auto channels = static_cast<std::size_t>(c.channels);
    out.clear();
    while (out.empty() && !(stop && stop())) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(c.stream)))
            c.fail("listening to", pa_context_errno(c.context));
        // Everything the server has sent, so that no backlog builds up:
        // a source may hand over a long stretch at once.
        while (pa_stream_readable_size(c.stream) > 0) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(c.stream, &data, &bytes) < 0)
                c.fail("listening to", pa_context_errno(c.context));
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
            c.iterate("listening to");
    }
}

} // namespace platform
