// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/pulse_capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace platform {

struct PulseCapture::Connection {
    pa_simple *stream = nullptr;
    std::string source;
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
    connection_->source = source.empty() ? "the default source" : "'" + source + "'";
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(rate);
    spec.channels = 1;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(sizeof(float) * rate * pieceMs / 1000);
    int error = 0;
    connection_->stream = pa_simple_new(nullptr, identity.name.c_str(), PA_STREAM_RECORD,
                                        source.empty() ? nullptr : source.c_str(),
                                        "DTMF receiver", &spec, nullptr, &attributes, &error);
    if (!connection_->stream)
        throw CaptureError("cannot listen to " + connection_->source + ": " + pa_strerror(error));
}

PulseCapture::~PulseCapture() = default;

void PulseCapture::read(std::span<float> out)
{
    int error = 0;
    if (pa_simple_read(connection_->stream, out.data(), out.size_bytes(), &error) < 0)
        throw CaptureError("listening to " + connection_->source + " ended: " + pa_strerror(error));
    // The server's floats are scaled to 1.0 at full scale, as the program's
    // samples are.
}

} // namespace platform
