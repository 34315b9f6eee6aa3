// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "platform/stream_lifecycle.h"

namespace platform {
namespace {

using enum StreamState;
using enum StreamEvent;

StreamMove To(StreamState next, unsigned actions = kNoAction)
{
    return {next, actions, TimerOf(next)};
}

// A move that stops the state's timer: a tone is on its way, and its
// hand-over arms the next one.
StreamMove StayUntilHandedOver(StreamState state)
{
    return {state, kNoAction, StreamTimer::None};
}

// Moves every state shares: the end of the program, the connection's loss
// and the server's own failure.
std::optional<StreamMove> CommonMove(StreamState state, StreamEvent event)
{
    const bool hasStream = state == Creating || IsReady(state);
    switch (event) {
    case ShutDown:
        if (IsReady(state))
            return To(None, kPlayOut | kDisconnect);
        return To(None, hasStream ? kForget : kNoAction);
    case ConnectionLost:
        if (state == HeldOff || state == None)
            return std::nullopt;
        return To(None, hasStream ? kForget : kNoAction);
    case ServerFailed:
        if (!hasStream)
            return std::nullopt;
        // A stream that was on its way out anyway is simply let go.
        if (state == Draining)
            return To(None, kForget);
        return To(Failed, kReportFailure | kForget);
    case ServerHung:
        // Whether a stream's request or the connection itself went
        // unanswered, the whole connection goes and the server is left
        // alone a while.
        if (state == HeldOff)
            return std::nullopt;
        return To(HeldOff, kReportHung | kDropConnection);
    default:
        return std::nullopt;
    }
}

std::optional<StreamMove> Move(StreamState state, StreamEvent event)
{
    if (const std::optional<StreamMove> common = CommonMove(state, event))
        return common;
    switch (state) {
    case None:
    case Failed:
        if (event == Prepare)
            return To(AwaitingConnection);
        if (event == Open)
            return To(Creating, kCreate);
        break;
    case AwaitingConnection:
        if (event == ConnectionReady || event == Open)
            return To(Creating, kCreate);
        break;
    case Creating:
        if (event == Created)
            return To(Idle);
        if (event == TimerFired)
            return To(HeldOff, kReportHung | kDropConnection);
        break;
    case Idle:
        if (event == Open)
            return StayUntilHandedOver(Idle);
        if (event == HandedOver)
            return To(Playing);
        if (event == TimerFired)
            return To(Draining, kDrain);
        if (event == OtherFormat)
            return To(Creating, kDisconnect | kCreate);
        break;
    case Playing:
        if (event == Open)
            return StayUntilHandedOver(Playing);
        if (event == HandedOver)
            return To(Playing);
        if (event == TimerFired)
            return To(Idle, kEndTimeline);
        if (event == OtherFormat)
            return To(Creating, kDisconnect | kCreate);
        break;
    case Draining:
        if (event == Drained || event == TimerFired)
            return To(None, kDisconnect);
        // The server may be done with it by the time the tone arrives: a
        // new stream rather than this one.
        if (event == Open || event == OtherFormat)
            return To(Creating, kDisconnect | kCreate);
        break;
    case HeldOff:
        if (event == TimerFired)
            return To(None);
        break;
    }
    return std::nullopt;
}

} // namespace

StreamTimer TimerOf(StreamState state)
{
    switch (state) {
    case Creating:
        return StreamTimer::Creation;
    case Idle:
        return StreamTimer::IdleLifetime;
    case Playing:
        return StreamTimer::TimelineOver;
    case Draining:
        return StreamTimer::Drain;
    case HeldOff:
        return StreamTimer::HoldOff;
    case None:
    case AwaitingConnection:
    case Failed:
        break;
    }
    return StreamTimer::None;
}

bool IsReady(StreamState state)
{
    return state == Idle || state == Playing || state == Draining;
}

std::optional<StreamMove> NextStreamMove(StreamState state, StreamEvent event)
{
    return Move(state, event);
}

std::optional<CaptureMove> NextCaptureMove(CaptureState state, CaptureEvent event)
{
    using S = CaptureState;
    using E = CaptureEvent;
    if (state == S::None)
        return event == E::Start ? std::optional<CaptureMove>({S::Connecting, kConnect}) : std::nullopt;
    // What the recording holds goes at its end, whatever happened.
    if (event == E::ShutDown)
        return CaptureMove{S::None, kClose};
    if (state == S::Failed)
        return std::nullopt;
    // A failure before the first sample means the program cannot listen;
    // after it, that the listening was cut.
    if (event == E::Refused || event == E::ConnectionLost)
        return CaptureMove{S::Failed, state == S::Recording ? kReportCut : kReportCannotListen};
    switch (state) {
    case S::Connecting:
        if (event == E::ConnectionReady)
            return CaptureMove{S::LookingUp, kLookUpSource};
        break;
    case S::LookingUp:
        if (event == E::SourceFound)
            return CaptureMove{S::Creating, kCreateRecording};
        break;
    case S::Creating:
        if (event == E::Created)
            return CaptureMove{S::Recording, kNoCaptureAction};
        break;
    case S::None:
    case S::Recording:
    case S::Failed:
        break;
    }
    return std::nullopt;
}

std::string_view Name(CaptureState state)
{
    switch (state) {
    case CaptureState::None: return "none";
    case CaptureState::Connecting: return "connecting";
    case CaptureState::LookingUp: return "looking up";
    case CaptureState::Creating: return "creating";
    case CaptureState::Recording: return "recording";
    case CaptureState::Failed: return "failed";
    }
    return "?";
}

std::string_view Name(CaptureEvent event)
{
    switch (event) {
    case CaptureEvent::Start: return "start";
    case CaptureEvent::ConnectionReady: return "connection ready";
    case CaptureEvent::SourceFound: return "source found";
    case CaptureEvent::Created: return "created";
    case CaptureEvent::Refused: return "refused";
    case CaptureEvent::ConnectionLost: return "connection lost";
    case CaptureEvent::ShutDown: return "shut down";
    }
    return "?";
}

std::string_view Name(StreamState state)
{
    switch (state) {
    case None: return "none";
    case AwaitingConnection: return "awaiting connection";
    case Creating: return "creating";
    case Idle: return "idle";
    case Playing: return "playing";
    case Draining: return "draining";
    case Failed: return "failed";
    case HeldOff: return "held off";
    }
    return "?";
}

std::string_view Name(StreamEvent event)
{
    switch (event) {
    case Prepare: return "prepare";
    case Open: return "open";
    case OtherFormat: return "other format";
    case ConnectionReady: return "connection ready";
    case ConnectionLost: return "connection lost";
    case Created: return "created";
    case ServerFailed: return "server failed";
    case HandedOver: return "handed over";
    case TimerFired: return "timer fired";
    case Drained: return "drained";
    case ServerHung: return "server hung";
    case ShutDown: return "shut down";
    }
    return "?";
}

} // namespace platform
