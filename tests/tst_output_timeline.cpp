// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The timeline of the output stream: tones handed over in their rhythm lie
// on the frames of the sound files' timeline, and the waits run to the ends
// of their slots; a tone that comes too late starts a new timeline.

#include "platform/output_timeline.h"

#include <QTest>

#include <chrono>
#include <cstdint>

using namespace std::chrono_literals;
using Clock = OutputTimeline::Clock;

namespace {

const Clock::time_point kStart = Clock::time_point{} + 1h;

// Frames of the 8 ms lead at 44,100 frames per second: 8 x 44.1 = 352.8,
// of which the whole frames.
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
    // Where items 1, 2, 3 and 31 start, and where item 31 ends, at 44.1
    // frames a millisecond, rounded half to even, worked out by hand.
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<Clock::duration>("handOverDelay");
    QTest::addColumn<QList<qint64>>("starts"); // items 1, 2, 3 and 31
    QTest::addColumn<qint64>("end");           // after item 31
    // 80 ms x 44.1 = 3528 exactly; 32 x 3528 = 112896.
    QTest::newRow("80 ms, handed over on time")
        << 80 << Clock::duration(0) << QList<qint64>{3528, 7056, 10584, 109368} << qint64(112896);
    // 200 ms x 44.1 = 8820 exactly; 32 x 8820 = 282240.
    QTest::newRow("200 ms, 3 ms after each slot's end")
        << 200 << Clock::duration(3ms) << QList<qint64>{8820, 17640, 26460, 273420} << qint64(282240);
    // 5 ms x 44.1 = 220.5, a tie: 220.5 -> 220, 441, 661.5 -> 662,
    // 31 x 220.5 = 6835.5 -> 6836; 32 x 220.5 = 7056.
    QTest::newRow("5 ms: ties round to even")
        << 5 << Clock::duration(0) << QList<qint64>{220, 441, 662, 6836} << qint64(7056);
    // 15 ms x 44.1 = 661.5, a tie: 661.5 -> 662, 1323, 1984.5 -> 1984,
    // 31 x 661.5 = 20506.5 -> 20506; 32 x 661.5 = 21168.
    QTest::newRow("15 ms: ties round to even, the first up")
        << 15 << Clock::duration(0) << QList<qint64>{662, 1323, 1984, 20506} << qint64(21168);
    // 97 ms x 44.1 = 4277.7: 4277.7 -> 4278, 8555.4 -> 8555, 12833.1 ->
    // 12833, 31 x 4277.7 = 132608.7 -> 132609; 32 x 4277.7 = 136886.4 ->
    // 136886.
    QTest::newRow("97 ms, 29 ms late")
        << 97 << Clock::duration(29ms) << QList<qint64>{4278, 8555, 12833, 132609} << qint64(136886);
    // 4000 ms x 44.1 = 176400; 32 x 176400 = 5644800.
    QTest::newRow("4000 ms")
        << 4000 << Clock::duration(1ms) << QList<qint64>{176400, 352800, 529200, 5468400} << qint64(5644800);
    QTest::newRow("0 ms") << 0 << Clock::duration(0) << QList<qint64>{0, 0, 0, 0} << qint64(0);
}

// Items handed over at (or a little after) the ends of their slots: only the
// first has a lead, item k starts at round(k * D * 44.1), and every wait ends
// at the timeline's start plus (k + 1) * D, however late the hand-over.
void TestOutputTimeline::sequenceLiesOnTheFileTimeline()
{
    QFETCH(int, durationMs);
    QFETCH(Clock::duration, handOverDelay);
    QFETCH(QList<qint64>, starts);
    QFETCH(qint64, end);
    OutputTimeline timeline;

    std::int64_t frame = 0;
    QList<qint64> seen;
    Clock::time_point handOver = kStart;
    for (int k = 0; k < 32; ++k) {
        if (k == 1 || k == 2 || k == 3 || k == 31)
            seen << frame;
        const OutputTimeline::Slot slot = timeline.item(durationMs, handOver);
        QCOMPARE(slot.leadFrames, k == 0 ? kLeadFrames : 0);
        frame += slot.frames;
        QCOMPARE(slot.end, kStart + std::chrono::milliseconds(std::int64_t(k + 1) * durationMs));
        handOver = slot.end + handOverDelay;
    }
    QCOMPARE(seen, starts);
    QCOMPARE(frame, end);
}

// The repeat loop: a tone of 125 ms, then the timer's rest of 500 ms, and
// the next tone when the rest has ended.  Tone k starts at k x 625 ms x 44.1
// = k x 27562.5 frames and ends 125 ms x 44.1 = 5512.5 frames later, both
// rounded half to even: the ties alternate down and up, so the tones are
// 5512 or 5513 frames long.
void TestOutputTimeline::loopRestsLieOnTheTimeline()
{
    // 27562.5 -> 27562, 82687.5 -> 82688, 137812.5 -> 137812, 192937.5 ->
    // 192938; the even multiples are whole.
    const QList<qint64> starts{0, 27562, 55125, 82688, 110250, 137812, 165375, 192938};
    // Ends: 5512.5 -> 5512, 33075, 60637.5 -> 60638, 88200, 115762.5 ->
    // 115762, 143325, 170887.5 -> 170888, 198450; less the starts.
    const QList<qint64> tones{5512, 5513, 5513, 5512, 5512, 5513, 5513, 5512};
    OutputTimeline timeline;
    std::int64_t frame = 0;
    QList<qint64> seenStarts;
    QList<qint64> seenTones;
    Clock::time_point now = kStart;
    for (int k = 0; k < 8; ++k) {
        seenStarts << frame;
        const OutputTimeline::Slot tone = timeline.item(125, now);
        seenTones << tone.frames;
        frame += tone.frames;
        const std::optional<OutputTimeline::Slot> rest = timeline.rest(500, tone.end + 1ms);
        QVERIFY(rest);
        QCOMPARE(rest->leadFrames, 0);
        frame += rest->frames;
        QCOMPARE(rest->end, kStart + std::chrono::milliseconds((k + 1) * 625));
        now = rest->end + 2ms;
    }
    QCOMPARE(seenStarts, starts);
    QCOMPARE(seenTones, tones);
    // 8 x 27562.5 = 220500.
    QCOMPARE(frame, 220500);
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
    // 200 ms x 44.1 = 8820.
    QCOMPARE(second.frames, 8820);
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
    // 100 ms x 44.1 = 4410; then 75 ms x 8 = 600, after a lead of
    // 8 ms x 8 = 64.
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
