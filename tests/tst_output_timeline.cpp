// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The timeline of the output stream: tones handed over in their rhythm lie
// on the frames of the sound files' timeline, and the waits run to the ends
// of their slots; a tone that comes too late starts a new timeline.

#include "platform/output_timeline.h"
#include "playback/timeline.h"

#include <QTest>

#include <chrono>
#include <cstdint>

using namespace std::chrono_literals;
using Clock = OutputTimeline::Clock;

namespace {

const Clock::time_point kStart = Clock::time_point{} + 1h;

// Frames of the 8 ms lead at 44,100 frames per second.
constexpr std::int64_t kLeadFrames = 352;

} // namespace

class TestOutputTimeline : public QObject
{
    Q_OBJECT

private slots:
    void sequenceLiesOnTheFileTimeline_data();
    void sequenceLiesOnTheFileTimeline();
    void loopRestsLieOnTheTimeline();
    void lateHandOver_data();
    void lateHandOver();
    void restWithoutTimeline();
    void anotherRateStartsAnotherTimeline();
    void followsTheServersClock_data();
    void followsTheServersClock();
};

void TestOutputTimeline::sequenceLiesOnTheFileTimeline_data()
{
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<Clock::duration>("handOverDelay");
    QTest::newRow("80 ms, handed over on time") << 80 << Clock::duration(0);
    QTest::newRow("200 ms, 3 ms after each slot's end") << 200 << Clock::duration(3ms);
    QTest::newRow("5 ms: ties round to even") << 5 << Clock::duration(0);
    QTest::newRow("97 ms, 29 ms late") << 97 << Clock::duration(29ms);
    QTest::newRow("4000 ms") << 4000 << Clock::duration(1ms);
    QTest::newRow("0 ms") << 0 << Clock::duration(0);
}

// Items handed over at (or a little after) the ends of their slots: only the
// first has a lead, item k starts at round(k * D * 44.1), and every wait ends
// at the timeline's start plus (k + 1) * D, however late the hand-over.
void TestOutputTimeline::sequenceLiesOnTheFileTimeline()
{
    QFETCH(int, durationMs);
    QFETCH(Clock::duration, handOverDelay);
    OutputTimeline timeline;

    std::int64_t frame = 0;
    Clock::time_point handOver = kStart;
    for (int k = 0; k < 32; ++k) {
        const OutputTimeline::Slot slot = timeline.item(durationMs, handOver);
        QCOMPARE(slot.leadFrames, k == 0 ? kLeadFrames : 0);
        QCOMPARE(frame, TimelineFrame(k, durationMs));
        frame += slot.frames;
        QCOMPARE(slot.end, kStart + std::chrono::milliseconds(std::int64_t(k + 1) * durationMs));
        handOver = slot.end + handOverDelay;
    }
    QCOMPARE(frame, TimelineEnd(32, durationMs, durationMs));
}

// The repeat loop: a tone, then the timer's rest, and the next tone when the
// rest has ended; tone k starts at round(k * (D + 500) * 44.1).
void TestOutputTimeline::loopRestsLieOnTheTimeline()
{
    OutputTimeline timeline;
    std::int64_t frame = 0;
    Clock::time_point now = kStart;
    for (int k = 0; k < 8; ++k) {
        QCOMPARE(frame, TimelineFrame(k, 125 + 500));
        const OutputTimeline::Slot tone = timeline.item(125, now);
        frame += tone.frames;
        const std::optional<OutputTimeline::Slot> rest = timeline.rest(500, tone.end + 1ms);
        QVERIFY(rest);
        QCOMPARE(rest->leadFrames, 0);
        frame += rest->frames;
        QCOMPARE(rest->end, kStart + std::chrono::milliseconds((k + 1) * 625));
        now = rest->end + 2ms;
    }
}

void TestOutputTimeline::lateHandOver_data()
{
    QTest::addColumn<Clock::duration>("lateness");
    QTest::addColumn<bool>("continues");
    QTest::newRow("30 ms late: still on the timeline") << Clock::duration(30ms) << true;
    QTest::newRow("31 ms late: a new timeline") << Clock::duration(31ms) << false;
    QTest::newRow("a click seconds later") << Clock::duration(5s) << false;
}

// A late item is never moved before its hand-over and never loses its
// duration: on the timeline it keeps its place, off it starts one anew.
void TestOutputTimeline::lateHandOver()
{
    QFETCH(Clock::duration, lateness);
    QFETCH(bool, continues);
    OutputTimeline timeline;
    const OutputTimeline::Slot first = timeline.item(200, kStart);

    const Clock::time_point handOver = first.end + lateness;
    const OutputTimeline::Slot second = timeline.item(200, handOver);
    if (continues) {
        QCOMPARE(second.leadFrames, 0);
        QCOMPARE(second.end, first.end + 200ms);
    } else {
        QCOMPARE(second.leadFrames, kLeadFrames);
        QCOMPARE(second.end, handOver + 200ms);
    }
    QCOMPARE(second.frames, TimelineFrameAt(200));
}

// A rest belongs to the tone before it: with no timeline, or one that is
// over, there is nothing to extend.
void TestOutputTimeline::restWithoutTimeline()
{
    OutputTimeline timeline;
    QVERIFY(!timeline.rest(500, kStart));

    const OutputTimeline::Slot tone = timeline.item(120, kStart);
    QVERIFY(!timeline.rest(500, tone.end + 31ms));

    timeline.end();
    QVERIFY(!timeline.rest(500, tone.end));
    QCOMPARE(timeline.item(120, tone.end).leadFrames, kLeadFrames);
}

// A stream of 8,000 frames per second after one of 44,100: its items lie
// on a new timeline of its own rate, with a lead of that rate, even when
// handed over in time to follow on.
void TestOutputTimeline::anotherRateStartsAnotherTimeline()
{
    OutputTimeline timeline;
    const OutputTimeline::Slot first = timeline.item(100, kStart);
    QCOMPARE(first.frames, 4410);
    timeline.useRate(8000);
    const OutputTimeline::Slot second = timeline.item(75, first.end);
    QVERIFY(second.startsTimeline);
    QCOMPARE(second.leadFrames, 64);
    QCOMPARE(second.frames, 600);
    // The same rate again changes nothing: the next item follows on.
    timeline.useRate(8000);
    const OutputTimeline::Slot third = timeline.item(75, second.end);
    QVERIFY(!third.startsTimeline);
    QCOMPARE(third.frames, 600);
}

void TestOutputTimeline::followsTheServersClock_data()
{
    QTest::addColumn<double>("ppmAhead");
    QTest::addColumn<int>("reportLatenessTenthsMs");
    QTest::newRow("server 100 ppm ahead") << 100.0 << 0;
    QTest::newRow("server 67 ppm ahead, reports up to a period late") << 67.0 << 53;
    QTest::newRow("server 100 ppm behind") << -100.0 << 0;
    QTest::newRow("same clock, reports up to a period late") << 0.0 << 53;
}

// 32 digits of 4000 ms, each handed over as its wait ends, on a server
// whose clock runs ahead of or behind the steady one and which reports
// once a second from 5 s on what it has played, some reports late by up to a
// server period.  Every hand-over keeps its margin before the server plays
// the item, and no wait ends later than the steady clock puts it: a server
// that runs behind moves nothing.
void TestOutputTimeline::followsTheServersClock()
{
    QFETCH(double, ppmAhead);
    QFETCH(int, reportLatenessTenthsMs);
    constexpr int kDurationMs = 4000;
    // The server plays the timeline's first frame this long after the first
    // hand-over: the lead and its own latency.
    const Clock::duration latency = 10ms;
    const double speed = 1 + ppmAhead * 1e-6;
    const auto playedAt = [&](std::int64_t frame) {
        return kStart + latency
            + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frame / 44100.0 / speed));
    };

    OutputTimeline timeline;
    Clock::time_point handOver = kStart;
    Clock::time_point nextReport = kStart + 5s;
    std::int64_t frame = 0;
    int reports = 0;
    Clock::duration tightest = Clock::duration::max();
    for (int k = 0; k < 32; ++k) {
        const OutputTimeline::Slot slot = timeline.item(kDurationMs, handOver);
        QCOMPARE(slot.leadFrames, k == 0 ? kLeadFrames : 0);
        tightest = std::min(tightest, playedAt(frame) - handOver);
        frame += slot.frames;
        // A report says which frame the server was playing when it was
        // sent; one that comes late says so later than it was true.
        for (; nextReport < slot.end; nextReport += 1s, ++reports) {
            const auto played = static_cast<std::int64_t>(
                std::chrono::duration<double>(nextReport - kStart - latency).count() * 44100.0 * speed);
            const auto late = reportLatenessTenthsMs ? 100us * (reports * 22 % reportLatenessTenthsMs) : 0us;
            timeline.played(played, nextReport + late);
        }
        const Clock::time_point steadyEnd = kStart + std::chrono::milliseconds(std::int64_t(k + 1) * kDurationMs);
        QVERIFY2(slot.end <= steadyEnd, qPrintable(QString("digit %1").arg(k)));
        handOver = slot.end;
    }
    // The server plays 10 ms after the hand-over: the lead and 2 ms of its
    // own.  What it runs ahead before the first reports, between two
    // batches of them, and up to the tolerance takes up to 3 ms of that; a
    // server 100 ppm ahead and not followed would take 12.8 ms by the end.
    QVERIFY2(tightest >= 7ms, qPrintable(QString("margin down to %1 us").arg(tightest / 1us)));
    const Clock::time_point steadyEnd = kStart + std::chrono::milliseconds(32 * kDurationMs);
    const Clock::duration ahead = steadyEnd - handOver;
    if (ppmAhead > 0) {
        // 128 s at the server's pace end this much earlier on the steady
        // clock.  What it ran ahead before the first batch of reports and
        // up to the tolerance is not followed; the ends never move earlier
        // than the server.
        const auto serverAhead = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(128.0 * (1 - 1 / speed)));
        QVERIFY2(ahead >= serverAhead - 2500us && ahead <= serverAhead + 500us,
                 qPrintable(QString("ends moved %1 us for %2 us").arg(ahead / 1us).arg(serverAhead / 1us)));
    } else {
        QCOMPARE(ahead, Clock::duration(0));
    }
}

QTEST_APPLESS_MAIN(TestOutputTimeline)
#include "tst_output_timeline.moc"
