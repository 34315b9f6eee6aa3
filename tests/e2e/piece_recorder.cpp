// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers
//
// piece_recorder SOURCE FORMAT RATE PIECE_MS
//
// Records SOURCE of the default sound server as mono samples of FORMAT (as
// pactl names them: s16le, alaw, ...) at RATE and writes the samples to standard output as each piece of
// PIECE_MS arrives, flushing every piece, so that a reader can date the
// pieces.  Unlike parec --latency-msec, it asks the server for pieces of
// that size only, and leaves the source's latency as the server and its
// other clients set it: the recording changes nothing of how the server
// runs.  Runs until killed; status 1 when the server cannot be reached or
// the stream fails.

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const std::string &what, int error)
{
    std::fprintf(stderr, "piece_recorder: %s: %s\n", what.c_str(), pa_strerror(error));
    std::exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: piece_recorder SOURCE FORMAT RATE PIECE_MS\n");
        return 2;
    }
    const char *source = argv[1];
    pa_sample_spec spec{};
    spec.format = pa_parse_sample_format(argv[2]);
    spec.rate = static_cast<std::uint32_t>(std::atoi(argv[3]));
    spec.channels = 1;
    const int pieceMs = std::atoi(argv[4]);
    if (!pa_sample_spec_valid(&spec) || pieceMs <= 0) {
        std::fprintf(stderr, "piece_recorder: not a format, rate and piece: %s %s %s\n", argv[2],
                     argv[3], argv[4]);
        return 2;
    }

    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "piece_recorder");
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        Fail("cannot connect", pa_context_errno(context));
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(loop, 1, nullptr) < 0)
            Fail("cannot connect", pa_context_errno(context));
    }

    pa_stream *stream = pa_stream_new(context, "piece recorder", &spec, nullptr);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(
        static_cast<pa_usec_t>(pieceMs) * PA_USEC_PER_MSEC, &spec));
    pa_stream_set_read_callback(
        stream,
        [](pa_stream *s, std::size_t, void *) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0) {
                if (bytes == 0)
                    break;
                if (data)
                    std::fwrite(data, 1, bytes, stdout);
                pa_stream_drop(s);
            }
            std::fflush(stdout);
        },
        nullptr);
    // No PA_STREAM_ADJUST_LATENCY: the fragment size sets how the samples
    // travel, not how soon the source hands them over.
    if (pa_stream_connect_record(stream, source, &attributes, PA_STREAM_NOFLAGS) < 0)
        Fail(std::string("cannot record ") + source, pa_context_errno(context));
    for (;;) {
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
            Fail("the server went away", PA_ERR_CONNECTIONTERMINATED);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            Fail(std::string("recording ") + source, pa_context_errno(context));
    }
}
