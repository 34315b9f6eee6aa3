// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/pulse_capture.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// What the server says of a source.
struct SourceDescription {
    pa_sample_spec spec{};
    pa_channel_map map{};
};

// Asks the server for the source named `name` (the server's default one
// for null); throws CaptureError, naming it as `shownAs`, when there is no
// server or no such source.  A stream connected to a source that does not
// exist is moved to the default one by some servers without a word, so
// the source is looked up first.
SourceDescription DescribeSource(const ClientIdentity &identity, const char *name,
                                 const std::string &shownAs)
{
    struct Lookup {
        pa_mainloop *loop = pa_mainloop_new();
        pa_context *context = nullptr;
        bool done = false;
        bool found = false;
        int error = 0;
        SourceDescription description;
        ~Lookup()
        {
            if (context) {
                pa_context_disconnect(context);
                pa_context_unref(context);
            }
            pa_mainloop_free(loop);
        }
    } lookup;
    lookup.context = pa_context_new(pa_mainloop_get_api(lookup.loop), identity.name.c_str());
    const auto fail = [&](int error) -> CaptureError {
        return CaptureError("cannot listen to " + shownAs + ": " + pa_strerror(error));
    };
    if (!lookup.context || pa_context_connect(lookup.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        throw fail(lookup.context ? pa_context_errno(lookup.context) : PA_ERR_INTERNAL);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(lookup.context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state))
            throw fail(pa_context_errno(lookup.context));
        if (pa_mainloop_iterate(lookup.loop, 1, nullptr) < 0)
            throw fail(PA_ERR_CONNECTIONTERMINATED);
    }
    pa_operation *operation = pa_context_get_source_info_by_name(
        lookup.context, name ? name : "@DEFAULT_SOURCE@",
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
        throw fail(pa_context_errno(lookup.context));
    while (!lookup.done) {
        if (pa_mainloop_iterate(lookup.loop, 1, nullptr) < 0) {
            pa_operation_unref(operation);
            throw fail(PA_ERR_CONNECTIONTERMINATED);
        }
    }
    pa_operation_unref(operation);
    if (!lookup.found)
        throw fail(lookup.error != 0 ? lookup.error : PA_ERR_NOENTITY);
    return lookup.description;
}

} // namespace

struct PulseCapture::Connection {
    pa_simple *stream = nullptr;
    std::string source;
    int channels = 1;
    std::vector<float> frames;
    ~Connection()
    {
        if (stream)
            pa_simple_free(stream);
    }
};

PulseCapture::PulseCapture(const ClientIdentity &identity, const std::string &source, int rate,
                           int pieceMs)
    : connection_(std::make_unique<Connection>())
{
    // The source asked for, as every client of the server finds it.
    const char *environment = std::getenv("PULSE_SOURCE");
    const char *name = !source.empty() ? source.c_str()
                       : environment && *environment ? environment
                                                     : nullptr;
    connection_->source = name ? "'" + std::string(name) + "'" : "the default source";
    const SourceDescription description = DescribeSource(identity, name, connection_->source);

    // The source's own channels, mixed down here: servers differ in how
    // they mix a stereo source down to one channel (PipeWire keeps the
    // power, 3 dB above the mean), and the levels must not depend on it.
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(rate);
    spec.channels = description.spec.channels;
    connection_->channels = spec.channels;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize =
        static_cast<std::uint32_t>(sizeof(float) * spec.channels * rate * pieceMs / 1000);
    int error = 0;
    connection_->stream = pa_simple_new(nullptr, identity.name.c_str(), PA_STREAM_RECORD, name,
                                        "DTMF receiver", &spec, &description.map, &attributes,
                                        &error);
    if (!connection_->stream)
        throw CaptureError("cannot listen to " + connection_->source + ": " + pa_strerror(error));
}

PulseCapture::~PulseCapture() = default;

void PulseCapture::read(std::span<float> out)
{
    const auto channels = static_cast<std::size_t>(connection_->channels);
    std::vector<float> &frames = connection_->frames;
    frames.resize(out.size() * channels);
    int error = 0;
    if (pa_simple_read(connection_->stream, frames.data(), frames.size() * sizeof(float), &error) < 0)
        throw CaptureError("listening to " + connection_->source + " ended: " + pa_strerror(error));
    // The server's floats are scaled to 1.0 at full scale, as the program's
    // samples are; the channels' mean, as a file's are mixed.
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t f = 0; f < out.size(); ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c)
            sum += frames[f * channels + c];
        out[f] = sum * scale;
    }
}

} // namespace platform
