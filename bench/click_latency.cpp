// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Clicks a point of the screen and records the sound server's output around
// the clicks, with what relates the recording to the clock of the clicks.
//
//   click-latency [--float | --pipewire] [--latency-msec=MS] [--hold-msec=MS]
//                 SOURCE X Y CLICKS INTERVAL_MS RECORDING [CALIBRATION]
//
// Records SOURCE (the monitor of the sink under test) into the file
// RECORDING: two channels, s16le at 44,100 Hz, the program's own format,
// or with --float float32le at 48,000 Hz, the format a PipeWire graph runs
// in.  It asks the server for a recording latency of MS (default 200 ms):
// a long one, so that the recorder does not set the sink's latency (a
// sink runs at the shortest latency any of its streams asks for).  With
// CALIBRATION, a file of frames in the program's format, it first plays
// that file itself, kCalibrations times,
// INTERVAL_MS apart, each time on a new stream to the default sink.  Then it
// clicks the first mouse button at X,Y of the root window through XTEST
// CLICKS times, INTERVAL_MS apart, each time holding the button down for
// the --hold-msec given (default 0: pressed and released at once; a hand
// holds a click some 100 ms).  Prints on standard output, times in
// microseconds of CLOCK_MONOTONIC:
//
//   clock <time> <stream_us> <round_trip>
//                              the recording position (in microseconds from
//                              its first frame) the sink was playing at
//                              <time>, and how long the server took to say
//   written <time>             a calibration tone: just before its bytes
//                              were handed to the server
//   click <sent> <acked>       a click: its release handed to the X server,
//                              and the round trip after it answered
//
// The calibration tones show what the method itself adds to a latency: they
// reach a local server within a fraction of a millisecond of their writing,
// and no tone can land before it.
//
// With --pipewire, SOURCE names a sink of a PipeWire graph, and its monitor
// is recorded by a native PipeWire capture stream instead, float32le at
// 48,000 Hz, asking for the graph's longest period as its latency.  Then a
// clock line comes with every buffer of the recording: the time the graph
// cycle that filled it began (the sink took those frames in that cycle),
// and the buffer's place in the recording, with a round trip of 0.
// PipeWire's PulseAudio server hands a monitor's data and timing to its
// clients in whole fragments, tens of milliseconds apart, which is too
// coarse for this.
//
// Otherwise, the clock lines come from pa_stream_get_time() right after a
// fresh timing update, every 20 ms: for a monitor it is the stream's write
// index plus the source's latency less the sink's, so it names the frame
// being played, not the one being read.  Its samples are smoothed by the
// library, so their scatter about the line understates its error.
// The sink's frames need not run at exactly the clock's rate, so the
// relation is a line, not an offset, and the calibration tones check the
// whole method.  A graph's period changes with the streams that run, and a
// cycle may hold fewer frames than it lasted, so a graph's clock lines are
// used one buffer at a time instead.
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr pa_usec_t kSettleUsec = 1'000'000;
constexpr pa_usec_t kClockEveryUsec = 20'000;
// Long enough for the recording to catch up with the sink after the last
// click, at the longest recording latency.
constexpr pa_usec_t kTailUsec = 800'000;
constexpr pa_usec_t kDefaultFragmentUsec = 200'000;
constexpr int kCalibrations = 3;
// The calibration tones ask for a short latency (10 ms of target fill,
// adjusted by the server) and play from their first frame, so that they
// land as soon as the server can play anything: what they take beyond the
// hand-over is the method's error, not the server's buffering.
constexpr std::uint32_t kPlaybackTargetLength = 1764;
constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, 44100, 2};
constexpr pa_sample_spec kFloatSpec{PA_SAMPLE_FLOAT32LE, 48000, 2};

// The monitor of a PipeWire sink, recorded by a capture stream of the graph.
// Each cycle's buffer is taken in the graph's own thread, so that the time
// read with it is that cycle's, and kept in memory reserved beforehand:
// the thread must not wait on a file.
struct GraphRecorder {
    struct Clock {
        std::uint64_t cycleNsec;
        std::uint64_t frame;
    };
    pw_thread_loop *loop = nullptr;
    pw_stream *stream = nullptr;
    std::vector<float> samples;
    std::vector<Clock> clocks;
    std::atomic<bool> full = false;
    std::atomic<bool> failed = false;
    std::atomic<bool> stopping = false;
};

struct Probe {
    GraphRecorder *graph = nullptr;
    pa_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    std::string source;
    pa_sample_spec recordSpec = kSpec;
    pa_usec_t fragmentUsec = kDefaultFragmentUsec;
    FILE *recording = nullptr;
    xcb_connection_t *x = nullptr;
    xcb_window_t root = 0;
    int clickX = 0;
    int clickY = 0;
    int clicks = 0;
    int clicked = 0;
    pa_usec_t intervalUsec = 0;
    pa_usec_t holdUsec = 0;
    std::deque<pa_usec_t> timingRequests;
    std::uint64_t recordedBytes = 0;
    pa_usec_t recordedUntil = 0;
    std::vector<char> calibration;
    int calibrated = 0;
    int status = 0;
};

void Quit(Probe &p, int status)
{
    if (status)
        p.status = status;
    pa_mainloop_quit(p.loop, p.status);
}

void Fail(Probe &p, const char *what)
{
    const int error = pa_context_errno(p.context);
    std::fprintf(stderr, "click-latency: %s: %s\n", what, pa_strerror(error));
    Quit(p, 1);
}

void RoundTrip(xcb_connection_t *x)
{
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
}

void FakeInput(Probe &p, std::uint8_t type, std::uint8_t detail)
{
    xcb_test_fake_input(p.x, type, detail, XCB_CURRENT_TIME, p.root, static_cast<std::int16_t>(p.clickX),
                        static_cast<std::int16_t>(p.clickY), 0);
}

void Schedule(Probe &p, pa_usec_t at, pa_time_event_cb_t callback)
{
    pa_context_rttime_new(p.context, at, callback, &p);
}

// Ends the recording once it holds everything played up to now: the
// monitor may deliver its data well after the sink played it.
void OnTail(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata)
{
    Probe &p = *static_cast<Probe *>(userdata);
    if (p.graph) {
        api->time_free(event);
        Quit(p, p.graph->failed ? 1 : 0);
        return;
    }
    pa_usec_t position = 0;
    if (p.recordedUntil == 0 && pa_stream_get_time(p.stream, &position) == 0)
        p.recordedUntil = position;
    const pa_usec_t recorded = pa_bytes_to_usec(p.recordedBytes, pa_stream_get_sample_spec(p.stream));
    if (p.recordedUntil != 0 && recorded >= p.recordedUntil) {
        api->time_free(event);
        Quit(p, 0);
        return;
    }
    pa_context_rttime_restart(p.context, event, pa_rtclock_now() + kClockEveryUsec);
}

void OnRelease(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata);

// A click starts with the button going down; the release follows after the
// hold, and the next click one interval after this press.
void OnClick(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata)
{
    api->time_free(event);
    Probe &p = *static_cast<Probe *>(userdata);
    const pa_usec_t pressed = pa_rtclock_now();
    FakeInput(p, XCB_BUTTON_PRESS, 1);
    if (++p.clicked < p.clicks)
        Schedule(p, pressed + p.intervalUsec, OnClick);
    if (p.holdUsec > 0) {
        xcb_flush(p.x);
        Schedule(p, pressed + p.holdUsec, OnRelease);
    } else {
        OnRelease(api, nullptr, nullptr, userdata);
    }
}

void OnRelease(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata)
{
    if (event)
        api->time_free(event);
    Probe &p = *static_cast<Probe *>(userdata);
    FakeInput(p, XCB_BUTTON_RELEASE, 1);
    xcb_flush(p.x);
    const pa_usec_t sent = pa_rtclock_now();
    RoundTrip(p.x);
    const pa_usec_t acked = pa_rtclock_now();
    std::printf("click %llu %llu\n", static_cast<unsigned long long>(sent), static_cast<unsigned long long>(acked));
    if (p.clicked == p.clicks)
        Schedule(p, acked + kTailUsec, OnTail);
}

// The pointer goes to the key well before the first click, so that the
// click does not include the key's hover handling.
void OnPointer(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata)
{
    api->time_free(event);
    Probe &p = *static_cast<Probe *>(userdata);
    FakeInput(p, XCB_MOTION_NOTIFY, 0);
    RoundTrip(p.x);
    Schedule(p, pa_rtclock_now() + kSettleUsec / 2, OnClick);
}

void OnCalibrate(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata);

void OnPlaybackEnd(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata)
{
    api->time_free(event);
    auto *stream = static_cast<pa_stream *>(userdata);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void OnPlaybackState(pa_stream *stream, void *userdata)
{
    Probe &p = *static_cast<Probe *>(userdata);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: {
        const pa_usec_t written = pa_rtclock_now();
        if (pa_stream_write(stream, p.calibration.data(), p.calibration.size(), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            Fail(p, "cannot play the calibration tone");
            return;
        }
        std::printf("written %llu\n", static_cast<unsigned long long>(written));
        const pa_usec_t next = written + p.intervalUsec;
        pa_context_rttime_new(p.context, written + p.intervalUsec / 2, OnPlaybackEnd, stream);
        Schedule(p, next, ++p.calibrated < kCalibrations ? OnCalibrate : OnPointer);
        break;
    }
    case PA_STREAM_FAILED:
        Fail(p, "the calibration stream failed");
        break;
    default:
        break;
    }
}

void OnCalibrate(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *userdata)
{
    api->time_free(event);
    Probe &p = *static_cast<Probe *>(userdata);
    pa_stream *stream = pa_stream_new(p.context, "click-latency calibration", &kSpec, nullptr);
    if (!stream) {
        Fail(p, "cannot create the calibration stream");
        return;
    }
    pa_stream_set_state_callback(stream, OnPlaybackState, &p);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = kPlaybackTargetLength;
    attributes.prebuf = static_cast<std::uint32_t>(pa_frame_size(&kSpec));
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
        Fail(p, "cannot connect the calibration stream");
}

// Replies come in the order of the requests.
void OnTiming(pa_stream *stream, int success, void *userdata)
{
    Probe &p = *static_cast<Probe *>(userdata);
    const pa_usec_t now = pa_rtclock_now();
    const pa_usec_t requested = p.timingRequests.front();
    p.timingRequests.pop_front();
    pa_usec_t position = 0;
    if (!success || pa_stream_get_time(stream, &position) < 0)
        return;
    std::printf("clock %llu %llu %llu\n", static_cast<unsigned long long>(now),
                static_cast<unsigned long long>(position), static_cast<unsigned long long>(now - requested));
}

void OnClockTick(pa_mainloop_api *, pa_time_event *event, const timeval *, void *userdata)
{
    Probe &p = *static_cast<Probe *>(userdata);
    const pa_usec_t now = pa_rtclock_now();
    if (pa_operation *op = pa_stream_update_timing_info(p.stream, OnTiming, &p)) {
        p.timingRequests.push_back(now);
        pa_operation_unref(op);
    }
    pa_context_rttime_restart(p.context, event, now + kClockEveryUsec);
}

void OnRead(pa_stream *stream, std::size_t, void *userdata)
{
    Probe &p = *static_cast<Probe *>(userdata);
    const void *data = nullptr;
    std::size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &length) < 0) {
            Fail(p, "cannot read the recording");
            return;
        }
        if (length == 0)
            break;
        p.recordedBytes += length;
        if (data) {
            std::fwrite(data, 1, length, p.recording);
        } else {
            // A hole: the server had nothing there; it is silence.
            for (std::size_t i = 0; i < length; ++i)
                std::fputc(0, p.recording);
        }
        pa_stream_drop(stream);
    }
}

void OnStreamState(pa_stream *stream, void *userdata)
{
    Probe &p = *static_cast<Probe *>(userdata);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        Schedule(p, pa_rtclock_now(), OnClockTick);
        Schedule(p, pa_rtclock_now() + kSettleUsec / 2, p.calibration.empty() ? OnPointer : OnCalibrate);
        break;
    case PA_STREAM_FAILED:
        Fail(p, "the recording stream failed");
        break;
    default:
        break;
    }
}

void OnContextState(pa_context *context, void *userdata)
{
    Probe &p = *static_cast<Probe *>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        if (p.graph) {
            Schedule(p, pa_rtclock_now() + kSettleUsec / 2, p.calibration.empty() ? OnPointer : OnCalibrate);
            break;
        }
        p.stream = pa_stream_new(context, "click-latency", &p.recordSpec, nullptr);
        if (!p.stream) {
            Fail(p, "cannot create the recording stream");
            return;
        }
        pa_stream_set_state_callback(p.stream, OnStreamState, &p);
        pa_stream_set_read_callback(p.stream, OnRead, &p);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(p.fragmentUsec, &p.recordSpec));
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING
                                                          | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(p.stream, p.source.c_str(), &attributes, flags) < 0)
            Fail(p, "cannot record the source");
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        Fail(p, "the sound server connection ended");
        break;
    default:
        break;
    }
}

void OnGraphProcess(void *userdata)
{
    auto &g = *static_cast<GraphRecorder *>(userdata);
    pw_buffer *buffer = pw_stream_dequeue_buffer(g.stream);
    if (!buffer)
        return;
    const spa_data &data = buffer->buffer->datas[0];
    if (data.data && data.chunk) {
        const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
        const std::uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
        const auto *first = reinterpret_cast<const float *>(static_cast<const char *>(data.data) + offset);
        const std::size_t count = size / sizeof(float);
        pw_time time{};
        if (g.samples.size() + count > g.samples.capacity() || g.clocks.size() == g.clocks.capacity()) {
            g.full = true;
        } else {
            if (pw_stream_get_time_n(g.stream, &time, sizeof time) == 0 && time.now > 0)
                g.clocks.push_back({static_cast<std::uint64_t>(time.now), g.samples.size() / kFloatSpec.channels});
            g.samples.insert(g.samples.end(), first, first + count);
        }
    }
    pw_stream_queue_buffer(g.stream, buffer);
}

void OnGraphState(void *userdata, pw_stream_state, pw_stream_state state, const char *error)
{
    auto &g = *static_cast<GraphRecorder *>(userdata);
    if (!g.stopping && (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)) {
        std::fprintf(stderr, "click-latency: the recording stream of the graph failed: %s\n",
                     error ? error : "disconnected");
        g.failed = true;
    }
}

const pw_stream_events kGraphEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = OnGraphState;
    events.process = OnGraphProcess;
    return events;
}();

// Starts recording the monitor of `sink`; false (said) when it cannot.
bool StartGraphRecorder(GraphRecorder &g, const std::string &sink)
{
    g.loop = pw_thread_loop_new("click-latency", nullptr);
    if (!g.loop) {
        std::fprintf(stderr, "click-latency: cannot make PipeWire's loop\n");
        return false;
    }
    // The longest period the graph runs at by default, as a level meter
    // asks: a recorder must not shorten the graph's period.
    pw_properties *properties = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME, "click-latency",
        PW_KEY_TARGET_OBJECT, sink.c_str(), PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_NODE_LATENCY,
        "2048/48000", nullptr);
    g.stream = pw_stream_new_simple(pw_thread_loop_get_loop(g.loop), "click-latency", properties, &kGraphEvents,
                                    &g);
    if (!g.stream) {
        std::fprintf(stderr, "click-latency: cannot make a PipeWire stream\n");
        return false;
    }
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32_LE;
    info.rate = kFloatSpec.rate;
    info.channels = kFloatSpec.channels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod *params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(g.stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0
        || pw_thread_loop_start(g.loop) < 0) {
        std::fprintf(stderr, "click-latency: cannot record %s through PipeWire\n", sink.c_str());
        return false;
    }
    return true;
}

void StopGraphRecorder(GraphRecorder &g)
{
    g.stopping = true;
    if (g.loop)
        pw_thread_loop_stop(g.loop);
    if (g.stream)
        pw_stream_destroy(g.stream);
    if (g.loop)
        pw_thread_loop_destroy(g.loop);
}

// Writes what the graph recorder kept: the samples to `recording`, a clock
// line per buffer to standard output.  False (said) when it ran out of room.
bool WriteGraphRecording(const GraphRecorder &g, FILE *recording)
{
    for (const auto &clock : g.clocks)
        std::printf("clock %llu %llu 0\n", static_cast<unsigned long long>(clock.cycleNsec / 1000),
                    static_cast<unsigned long long>(clock.frame * 1'000'000 / kFloatSpec.rate));
    std::fwrite(g.samples.data(), sizeof(float), g.samples.size(), recording);
    if (g.full)
        std::fprintf(stderr, "click-latency: the recording outgrew the room kept for it\n");
    return !g.full;
}

} // namespace

int main(int argc, char **argv)
{
    Probe p;
    GraphRecorder graph;
    for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
        const std::string option = argv[1];
        if (option == "--float") {
            p.recordSpec = kFloatSpec;
        } else if (option == "--pipewire") {
            p.graph = &graph;
        } else if (option.starts_with("--latency-msec=") && std::atoi(option.c_str() + 15) > 0) {
            p.fragmentUsec = static_cast<pa_usec_t>(std::atoi(option.c_str() + 15)) * 1000;
        } else if (option.starts_with("--hold-msec=") && std::atoi(option.c_str() + 12) >= 0) {
            p.holdUsec = static_cast<pa_usec_t>(std::atoi(option.c_str() + 12)) * 1000;
        } else {
            argc = 0;
            break;
        }
    }
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr, "usage: click-latency [--float | --pipewire] [--latency-msec=MS] [--hold-msec=MS] "
                             "SOURCE X Y CLICKS INTERVAL_MS RECORDING [CALIBRATION]\n");
        return 2;
    }
    p.source = argv[1];
    p.clickX = std::atoi(argv[2]);
    p.clickY = std::atoi(argv[3]);
    p.clicks = std::atoi(argv[4]);
    p.intervalUsec = static_cast<pa_usec_t>(std::atoi(argv[5])) * 1000;
    if (p.clicks < 1 || p.intervalUsec <= p.holdUsec) {
        std::fprintf(stderr, "click-latency: CLICKS must be positive, and INTERVAL_MS longer than the hold\n");
        return 2;
    }
    if (argc == 8) {
        std::ifstream file(argv[7], std::ios::binary);
        p.calibration.assign(std::istreambuf_iterator<char>(file), {});
        p.calibration.resize(p.calibration.size() - p.calibration.size() % pa_frame_size(&kSpec));
        if (!file || p.calibration.empty()) {
            std::fprintf(stderr, "click-latency: cannot read whole frames from %s\n", argv[7]);
            return 1;
        }
    }
    p.recording = std::fopen(argv[6], "wb");
    if (!p.recording) {
        std::perror(argv[6]);
        return 1;
    }
    p.x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(p.x)) {
        std::fprintf(stderr, "click-latency: cannot connect to the X server\n");
        return 1;
    }
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(p.x, &xcb_test_id);
    if (!xtest || !xtest->present) {
        std::fprintf(stderr, "click-latency: the X server lacks the XTEST extension\n");
        return 1;
    }
    p.root = xcb_setup_roots_iterator(xcb_get_setup(p.x)).data->root;

    if (p.graph) {
        pw_init(nullptr, nullptr);
        // Room for the whole run, and as much again for a slow server.
        const pa_usec_t runUsec = 2 * (kSettleUsec + (kCalibrations + p.clicks) * p.intervalUsec + kTailUsec);
        const auto frames = static_cast<std::size_t>(runUsec * kFloatSpec.rate / 1'000'000);
        p.graph->samples.reserve(frames * kFloatSpec.channels);
        p.graph->clocks.reserve(frames / 32);  // the graph's shortest period
        if (!StartGraphRecorder(*p.graph, p.source)) {
            StopGraphRecorder(*p.graph);
            return 1;
        }
    }

    p.loop = pa_mainloop_new();
    p.context = pa_context_new(pa_mainloop_get_api(p.loop), "click-latency");
    pa_context_set_state_callback(p.context, OnContextState, &p);
    if (pa_context_connect(p.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        Fail(p, "cannot connect to the sound server");
        return 1;
    }
    int status = 1;
    pa_mainloop_run(p.loop, &status);

    pa_context_set_state_callback(p.context, nullptr, nullptr);
    if (p.stream) {
        pa_stream_set_state_callback(p.stream, nullptr, nullptr);
        pa_stream_disconnect(p.stream);
        pa_stream_unref(p.stream);
    }
    pa_context_disconnect(p.context);
    pa_context_unref(p.context);
    pa_mainloop_free(p.loop);
    if (p.graph) {
        StopGraphRecorder(*p.graph);
        if (!WriteGraphRecording(*p.graph, p.recording))
            status = 1;
        pw_deinit();
    }
    xcb_disconnect(p.x);
    if (std::fclose(p.recording) != 0) {
        std::perror(argv[6]);
        return 1;
    }
    return status;
}
