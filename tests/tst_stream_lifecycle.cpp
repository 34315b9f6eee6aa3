// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The playback stream's life at the server, move by move, without a
// server: what each event does in each state, the timer each state runs,
// and that every path ends with no stream.  The recording's life, the same
// way.  The server's clock follower: when it asks, and when an answer
// holds.

#include "platform/server_clock.h"
#include "platform/stream_lifecycle.h"

#include <QTest>

#include <chrono>
#include <optional>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;
using enum StreamState;
using enum StreamEvent;

Q_DECLARE_METATYPE(StreamState)
Q_DECLARE_METATYPE(StreamEvent)
Q_DECLARE_METATYPE(StreamTimer)
Q_DECLARE_METATYPE(CaptureState)
Q_DECLARE_METATYPE(CaptureEvent)

namespace {

constexpr StreamState kStates[] = {None,    AwaitingConnection, Creating, Idle,
                                   Playing, Draining,           Failed,   HeldOff};
constexpr StreamEvent kEvents[] = {Prepare,      Open,         OtherFormat, ConnectionReady,
                                   ConnectionLost, Created,    ServerFailed, HandedOver,
                                   TimerFired,   Drained,      ServerHung,  ShutDown};

constexpr CaptureState kCaptureStates[] = {CaptureState::None,     CaptureState::Connecting,
                                           CaptureState::LookingUp, CaptureState::Creating,
                                           CaptureState::Recording, CaptureState::Failed};
constexpr CaptureEvent kCaptureEvents[] = {CaptureEvent::Start,      CaptureEvent::ConnectionReady,
                                           CaptureEvent::SourceFound, CaptureEvent::Created,
                                           CaptureEvent::Refused,    CaptureEvent::ConnectionLost,
                                           CaptureEvent::ShutDown};

// A stream exists at the server (or is being made there) in these states.
bool HoldsStream(StreamState state)
{
    return state == Creating || IsReady(state);
}

} // namespace

class TestStreamLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void moves_data();
    void moves();
    void meaninglessEventsChangeNothing_data();
    void meaninglessEventsChangeNothing();
    void everyStreamIsLetGoOnce();
    void everyStateCanEnd();
    void captureMoves_data();
    void captureMoves();
    void captureIgnoresWhatMeansNothing_data();
    void captureIgnoresWhatMeansNothing();
    void everyCaptureFailureIsSaidOnce();
    void clockAsksOnSchedule();
    void clockAnswerHolds_data();
    void clockAnswerHolds();
};

void TestStreamLifecycle::moves_data()
{
    QTest::addColumn<StreamState>("from");
    QTest::addColumn<StreamEvent>("event");
    QTest::addColumn<StreamState>("to");
    QTest::addColumn<unsigned>("actions");
    QTest::addColumn<StreamTimer>("timer");

    const auto row = [](const char *name, StreamState from, StreamEvent event, StreamState to,
                        unsigned actions, StreamTimer timer) {
        QTest::newRow(name) << from << event << to << actions << timer;
    };
    using T = StreamTimer;
    // A tone from nothing: the stream is asked for, created, played on.
    row("none, open: create", None, Open, Creating, kCreate, T::Creation);
    row("creating, created: idle until handed over", Creating, Created, Idle, kNoAction, T::IdleLifetime);
    row("idle, open: the idle timer stops", Idle, Open, Idle, kNoAction, T::None);
    row("idle, handed over: a timeline", Idle, HandedOver, Playing, kNoAction, T::TimelineOver);
    row("playing, open: the timeline's timer stops", Playing, Open, Playing, kNoAction, T::None);
    row("playing, handed over: the timer anew", Playing, HandedOver, Playing, kNoAction, T::TimelineOver);
    row("playing, timeline over: the tail, then idle", Playing, TimerFired, Idle, kEndTimeline,
        T::IdleLifetime);
    row("idle for a while: drain", Idle, TimerFired, Draining, kDrain, T::Drain);
    row("drained: disconnect", Draining, Drained, None, kDisconnect, T::None);
    row("drain unanswered: disconnect all the same", Draining, TimerFired, None, kDisconnect, T::None);
    // A button held down before the connection is up.
    row("none, prepare: wait for the connection", None, Prepare, AwaitingConnection, kNoAction, T::None);
    row("connection ready: create", AwaitingConnection, ConnectionReady, Creating, kCreate, T::Creation);
    row("the tone comes first: create", AwaitingConnection, Open, Creating, kCreate, T::Creation);
    row("connection lost before a stream", AwaitingConnection, ConnectionLost, None, kNoAction, T::None);
    // Another format, or a stream on its way out: a new stream.
    row("idle, other format", Idle, OtherFormat, Creating, kDisconnect | kCreate, T::Creation);
    row("playing, other format", Playing, OtherFormat, Creating, kDisconnect | kCreate, T::Creation);
    row("draining, open: not reused", Draining, Open, Creating, kDisconnect | kCreate, T::Creation);
    // The server's failures, handled when they come.
    row("creation unanswered: held off", Creating, TimerFired, HeldOff, kReportHung | kDropConnection,
        T::HoldOff);
    row("refused at creation", Creating, ServerFailed, Failed, kReportFailure | kForget, T::None);
    row("failed while playing", Playing, ServerFailed, Failed, kReportFailure | kForget, T::None);
    row("failed while idle", Idle, ServerFailed, Failed, kReportFailure | kForget, T::None);
    row("failed while draining: no report", Draining, ServerFailed, None, kForget, T::None);
    row("rename unanswered: held off", Playing, ServerHung, HeldOff, kReportHung | kDropConnection,
        T::HoldOff);
    row("open's wait ran out: held off", Creating, ServerHung, HeldOff, kReportHung | kDropConnection,
        T::HoldOff);
    // The connection itself unanswered: the same hold-off, with no stream
    // to let go.
    row("connection unanswered: held off", None, ServerHung, HeldOff, kReportHung | kDropConnection,
        T::HoldOff);
    row("prepared, connection unanswered: held off", AwaitingConnection, ServerHung, HeldOff,
        kReportHung | kDropConnection, T::HoldOff);
    row("after a failure, connection unanswered: held off", Failed, ServerHung, HeldOff,
        kReportHung | kDropConnection, T::HoldOff);
    row("connection lost while playing", Playing, ConnectionLost, None, kForget, T::None);
    row("connection lost while creating", Creating, ConnectionLost, None, kForget, T::None);
    row("hold-off over", HeldOff, TimerFired, None, kNoAction, T::None);
    row("after a failure, a tone tries again", Failed, Open, Creating, kCreate, T::Creation);
    // The end of the program.
    row("shut down while playing: play out, disconnect", Playing, ShutDown, None, kPlayOut | kDisconnect,
        T::None);
    row("shut down while draining", Draining, ShutDown, None, kPlayOut | kDisconnect, T::None);
    row("shut down while creating: let go", Creating, ShutDown, None, kForget, T::None);
    row("shut down while held off", HeldOff, ShutDown, None, kNoAction, T::None);
}

void TestStreamLifecycle::moves()
{
    QFETCH(StreamState, from);
    QFETCH(StreamEvent, event);
    QFETCH(StreamState, to);
    QFETCH(unsigned, actions);
    QFETCH(StreamTimer, timer);

    const std::optional<StreamMove> move = NextStreamMove(from, event);
    QVERIFY2(move, "the event should move the stream");
    QCOMPARE(QString::fromUtf8(Name(move->next).data()), QString::fromUtf8(Name(to).data()));
    QCOMPARE(move->actions, actions);
    QCOMPARE(move->timer, timer);
}

void TestStreamLifecycle::meaninglessEventsChangeNothing_data()
{
    QTest::addColumn<StreamState>("state");
    QTest::addColumn<StreamEvent>("event");
    // Late answers and requests that do not apply: the state, and its timer,
    // run on.
    QTest::newRow("held off: tones stay silent") << HeldOff << Open;
    QTest::newRow("held off: a prepare waits too") << HeldOff << Prepare;
    QTest::newRow("playing: a prepare") << Playing << Prepare;
    QTest::newRow("creating: a tone waits for it") << Creating << Open;
    QTest::newRow("creating: another format waits for it") << Creating << OtherFormat;
    QTest::newRow("none: a late drain answer") << None << Drained;
    QTest::newRow("none: a late failure") << None << ServerFailed;
    QTest::newRow("idle: a late drain answer") << Idle << Drained;
    QTest::newRow("failed: a late creation") << Failed << Created;
    QTest::newRow("none: a stray timer") << None << TimerFired;
    QTest::newRow("held off: the connection's loss") << HeldOff << ConnectionLost;
    QTest::newRow("held off: no server to hang") << HeldOff << ServerHung;
}

void TestStreamLifecycle::meaninglessEventsChangeNothing()
{
    QFETCH(StreamState, state);
    QFETCH(StreamEvent, event);
    QVERIFY(!NextStreamMove(state, event));
}

// A stream is let go exactly when a move leaves the states that hold one,
// and only there is one ended at the server or forgotten (dropping the
// connection lets go of its stream, if it has one); a new one is made only
// on the way into creation.
void TestStreamLifecycle::everyStreamIsLetGoOnce()
{
    for (const StreamState from : kStates)
        for (const StreamEvent event : kEvents) {
            const std::optional<StreamMove> move = NextStreamMove(from, event);
            if (!move)
                continue;
            const QByteArray what = QByteArray(Name(from).data()) + " + " + Name(event).data() + " -> "
                                    + Name(move->next).data();
            const bool created = move->actions & kCreate;
            const bool endsStream = move->actions & (kDisconnect | kForget);
            const bool dropsConnection = move->actions & kDropConnection;
            const bool leaves = HoldsStream(from) && (!HoldsStream(move->next) || created);
            QVERIFY2(leaves == (endsStream || (dropsConnection && HoldsStream(from))), what);
            QVERIFY2(!(endsStream && dropsConnection), what);
            QVERIFY2(created == (move->next == Creating && from != Creating), what);
            // A stream is disconnected only once the server has made it.
            if (move->actions & kDisconnect)
                QVERIFY2(IsReady(from), what);
            // The new state's own timer, or none while a tone is on its way.
            QVERIFY2(move->timer == TimerOf(move->next)
                         || (move->next == from && move->timer == StreamTimer::None),
                     what);
        }
}

// From every state, the program's end leads to no stream.
void TestStreamLifecycle::everyStateCanEnd()
{
    for (const StreamState from : kStates) {
        const std::optional<StreamMove> move = NextStreamMove(from, ShutDown);
        QVERIFY2(move && move->next == None, Name(from).data());
    }
}

void TestStreamLifecycle::captureMoves_data()
{
    QTest::addColumn<CaptureState>("from");
    QTest::addColumn<CaptureEvent>("event");
    QTest::addColumn<CaptureState>("to");
    QTest::addColumn<unsigned>("actions");

    const auto row = [](const char *name, CaptureState from, CaptureEvent event, CaptureState to,
                        unsigned actions) { QTest::newRow(name) << from << event << to << actions; };
    using S = CaptureState;
    using E = CaptureEvent;
    // Each step asked once the one before is answered.
    row("start: connect", S::None, E::Start, S::Connecting, kConnect);
    row("connected: look the source up", S::Connecting, E::ConnectionReady, S::LookingUp, kLookUpSource);
    row("source found: create the stream", S::LookingUp, E::SourceFound, S::Creating, kCreateRecording);
    row("created: recording", S::Creating, E::Created, S::Recording, kNoCaptureAction);
    // Failures before the first sample, and after.
    row("no server", S::Connecting, E::ConnectionLost, S::Failed, kReportCannotListen);
    row("connection refused at once", S::Connecting, E::Refused, S::Failed, kReportCannotListen);
    row("no such source", S::LookingUp, E::Refused, S::Failed, kReportCannotListen);
    row("server gone during the look-up", S::LookingUp, E::ConnectionLost, S::Failed, kReportCannotListen);
    row("stream refused", S::Creating, E::ConnectionLost, S::Failed, kReportCannotListen);
    row("server gone while recording", S::Recording, E::ConnectionLost, S::Failed, kReportCut);
    row("a read refused", S::Recording, E::Refused, S::Failed, kReportCut);
    // The end: whatever is held goes.
    row("end while recording", S::Recording, E::ShutDown, S::None, kClose);
    row("end while connecting", S::Connecting, E::ShutDown, S::None, kClose);
    row("end after a failure", S::Failed, E::ShutDown, S::None, kClose);
}

void TestStreamLifecycle::captureMoves()
{
    QFETCH(CaptureState, from);
    QFETCH(CaptureEvent, event);
    QFETCH(CaptureState, to);
    QFETCH(unsigned, actions);

    const std::optional<CaptureMove> move = NextCaptureMove(from, event);
    QVERIFY2(move, "the event should move the recording");
    QCOMPARE(QString::fromUtf8(Name(move->next).data()), QString::fromUtf8(Name(to).data()));
    QCOMPARE(move->actions, actions);
}

void TestStreamLifecycle::captureIgnoresWhatMeansNothing_data()
{
    QTest::addColumn<CaptureState>("state");
    QTest::addColumn<CaptureEvent>("event");
    using S = CaptureState;
    using E = CaptureEvent;
    QTest::newRow("failed: the stream fails after its connection") << S::Failed << E::ConnectionLost;
    QTest::newRow("failed: a late look-up answer") << S::Failed << E::SourceFound;
    QTest::newRow("failed: a refusal after the failure") << S::Failed << E::Refused;
    QTest::newRow("recording: started again") << S::Recording << E::Start;
    QTest::newRow("connecting: an answer out of turn") << S::Connecting << E::SourceFound;
    QTest::newRow("none: nothing to end") << S::None << E::ShutDown;
    QTest::newRow("none: a loss before the start") << S::None << E::ConnectionLost;
}

void TestStreamLifecycle::captureIgnoresWhatMeansNothing()
{
    QFETCH(CaptureState, state);
    QFETCH(CaptureEvent, event);
    QVERIFY(!NextCaptureMove(state, event));
}

// A failure is said exactly on the way into failed, in one of its two
// ways, and nothing else is said anywhere; the end leaves nothing held.
void TestStreamLifecycle::everyCaptureFailureIsSaidOnce()
{
    for (const CaptureState from : kCaptureStates)
        for (const CaptureEvent event : kCaptureEvents) {
            const std::optional<CaptureMove> move = NextCaptureMove(from, event);
            if (!move)
                continue;
            const QByteArray what = QByteArray(Name(from).data()) + " + " + Name(event).data() + " -> "
                                    + Name(move->next).data();
            const unsigned reports = move->actions & (kReportCannotListen | kReportCut);
            const bool failing = move->next == CaptureState::Failed && from != CaptureState::Failed;
            QVERIFY2(failing ? reports == kReportCannotListen || reports == kReportCut : reports == 0, what);
            QVERIFY2(bool(move->actions & kClose) == (move->next == CaptureState::None), what);
        }
    for (const CaptureState from : kCaptureStates) {
        if (from == CaptureState::None)
            continue;
        const std::optional<CaptureMove> move = NextCaptureMove(from, CaptureEvent::ShutDown);
        QVERIFY2(move && move->next == CaptureState::None, Name(from).data());
    }
}

void TestStreamLifecycle::clockAsksOnSchedule()
{
    using Clock = ServerClockFollower::Clock;
    const Clock::time_point start = Clock::time_point{} + 1h;
    ServerClockFollower follower;
    follower.start(start);
    QVERIFY(!follower.ask(start + 4999ms));
    QCOMPARE(*follower.wakeWithin(start + 10s), start + 5s);
    // Not within the last 100 ms of a slot: the next hand-over asks.
    QVERIFY(!follower.wakeWithin(start + 5050ms));
    QVERIFY(follower.ask(start + 5s));
    // One request at a time; the next one a second later.
    QVERIFY(!follower.ask(start + 6s));
    follower.unanswered();
    QVERIFY(!follower.ask(start + 6500ms));
    QVERIFY(follower.ask(start + 7s));
    // A new timeline starts the count again.
    follower.start(start + 8s);
    QVERIFY(!follower.ask(start + 9s));
    QVERIFY(!follower.pending());
}

void TestStreamLifecycle::clockAnswerHolds_data()
{
    using Duration = ServerClockFollower::Clock::duration;
    QTest::addColumn<Duration>("roundTrip");
    QTest::addColumn<std::optional<Duration>>("stampAge");
    QTest::addColumn<std::optional<Duration>>("heldAfterSending");
    QTest::newRow("no stamp: the round trip's middle") << Duration(1ms) << std::optional<Duration>()
                                                       << std::optional<Duration>(500us);
    QTest::newRow("the server's stamp") << Duration(1ms) << std::optional<Duration>(300us)
                                        << std::optional<Duration>(700us);
    QTest::newRow("a stamp older than the request") << Duration(1ms) << std::optional<Duration>(5ms)
                                                    << std::optional<Duration>(0us);
    QTest::newRow("a stamp from the future") << Duration(1ms) << std::optional<Duration>(-2ms)
                                             << std::optional<Duration>(1ms);
    QTest::newRow("too slow an answer") << Duration(3ms) << std::optional<Duration>(300us)
                                        << std::optional<Duration>();
}

void TestStreamLifecycle::clockAnswerHolds()
{
    using Clock = ServerClockFollower::Clock;
    using Duration = Clock::duration;
    QFETCH(Duration, roundTrip);
    QFETCH(std::optional<Duration>, stampAge);
    QFETCH(std::optional<Duration>, heldAfterSending);

    const Clock::time_point start = Clock::time_point{} + 1h;
    ServerClockFollower follower;
    follower.start(start);
    const Clock::time_point sent = start + 5s;
    QVERIFY(follower.ask(sent));
    const std::optional<Clock::time_point> held = follower.answered(sent + roundTrip, stampAge);
    QCOMPARE(held.has_value(), heldAfterSending.has_value());
    if (held)
        QCOMPARE(*held - sent, *heldAfterSending);
    QVERIFY(!follower.pending());
}

QTEST_GUILESS_MAIN(TestStreamLifecycle)
#include "tst_stream_lifecycle.moc"
