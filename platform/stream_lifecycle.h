// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The life of the streams at the sound server, as state machines: which
// state a stream is in, what moves it on, what the back end does on each
// move.  The playback stream of the tones, with the one timer each of its
// states runs, and the recording stream of the receiver.  Nothing here
// talks to a server; the back ends (pulse_wave_out.cpp, pulse_capture.cpp)
// carry out the actions, and docs/stream-states.md draws the machines.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

enum class StreamState {
    None,               // no stream
    AwaitingConnection, // asked for before the connection was ready
    Creating,           // asked of the server, not answered yet
    Idle,               // ready, no timeline: tones may come
    Playing,            // ready, a timeline of tones running
    Draining,           // no tone for a while: what is left plays out
    Failed,             // the server ended it unasked
    HeldOff,            // the server did not answer: no connection, tones are silent a while
};

enum class StreamEvent {
    Prepare,         // a button that plays went down
    Open,            // a tone needs the stream, the connection is ready
    OtherFormat,     // a tone of another format than the stream's
    ConnectionReady, // the connection to the server is up
    ConnectionLost,  // the connection failed or was closed
    Created,         // the server made the stream
    ServerFailed,    // the server ended the stream unasked
    HandedOver,      // a tone or a rest went onto the timeline
    TimerFired,      // the state's timer ran out
    Drained,         // the server played out the drain
    ServerHung,      // the connection, or a request, went unanswered too long
    ShutDown,        // the program ends
};

// The timer each state runs, armed anew on every move.
enum class StreamTimer {
    None,
    Creation,     // the server's answer is due
    TimelineOver, // the last slot's end plus the lateness allowed
    IdleLifetime, // no tone for a while: retire the stream
    Drain,        // the drain's answer is due
    HoldOff,      // the next attempt at a server that hung
};

// What the back end does on a move, in this order.
enum StreamAction : unsigned {
    kNoAction = 0,
    kEndTimeline = 1u << 0,    // silence that carries the last tone out
    kDrain = 1u << 1,          // ask the server to play out what is left
    kPlayOut = 1u << 2,        // wait, bounded, for the last tone to play
    kDisconnect = 1u << 3,     // end the stream at the server (it is ready)
    kForget = 1u << 4,         // let the stream go without a word
    kReportHung = 1u << 5,     // say once that the server does not answer
    kReportFailure = 1u << 6,  // say once why there is no sound
    kDropConnection = 1u << 7, // close the connection, and every stream of it
    kCreate = 1u << 8,         // ask the server for a new stream, once in the new state
};

struct StreamMove {
    StreamState next;
    unsigned actions; // StreamAction bits
    StreamTimer timer;
};

// The move `event` makes from `state`; nothing for an event that means
// nothing there (a prepare while a stream plays, say), which leaves the
// state as it is, its timer running on.
std::optional<StreamMove> NextStreamMove(StreamState state, StreamEvent event);

// The timer a state runs.
StreamTimer TimerOf(StreamState state);

// Whether the stream is ready at the server: tones can be written to it.
bool IsReady(StreamState state);

std::string_view Name(StreamState state);
std::string_view Name(StreamEvent event);

// The recording: the connection, the source's description and the stream,
// each asked of the server once the one before is answered.  Nothing is
// timed: a recording waits as long as the server takes.  Any failure ends
// it, said in one of two ways: before the first sample (the program cannot
// listen) or after (the listening was cut).
enum class CaptureState {
    None,       // nothing asked, or the recording is over
    Connecting, // the connection asked for
    LookingUp,  // the source's description asked for
    Creating,   // the recording stream asked for
    Recording,  // samples come
    Failed,     // the server refused or went away (said once)
};

enum class CaptureEvent {
    Start,           // the program listens
    ConnectionReady, // the connection is up
    SourceFound,     // the server described the source
    Created,         // the server made the stream
    Refused,         // the server refused a request, or has no such source
    ConnectionLost,  // the connection or the stream failed
    ShutDown,        // the recording ends
};

// What the recording's back end does on a move, in this order.
enum CaptureAction : unsigned {
    kNoCaptureAction = 0,
    kReportCannotListen = 1u << 0, // "cannot listen to SOURCE: why"
    kReportCut = 1u << 1,          // "listening to SOURCE: why"
    kClose = 1u << 2,              // end the stream and the connection
    kConnect = 1u << 3,            // ask for the connection, once in the new state
    kLookUpSource = 1u << 4,       // ask what the source is, once in the new state
    kCreateRecording = 1u << 5,    // ask for the stream, once in the new state
};

struct CaptureMove {
    CaptureState next;
    unsigned actions; // CaptureAction bits
};

// The move `event` makes from `state`; nothing for an event that means
// nothing there (an answer that comes after a failure, say).
std::optional<CaptureMove> NextCaptureMove(CaptureState state, CaptureEvent event);

std::string_view Name(CaptureState state);
std::string_view Name(CaptureEvent event);

} // namespace platform
