// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The timeline of a sound file: where each digit or tone begins, where the
// file ends, and how many of an item's bytes it holds.

#include "playback/pcm_output.h"
#include "playback/timeline.h"

#include <QTest>

#include <cstdint>

class TestTimeline : public QObject
{
    Q_OBJECT

private slots:
    void frameAt_data();
    void frameAt();
    void frameAtIsNearestEvenOnTies();
    void itemStart_data();
    void itemStart();
    void end_data();
    void end();
    void wholeFrameBytes_data();
    void wholeFrameBytes();
};

void TestTimeline::frameAt_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<qint64>("frame");
    QTest::newRow("start") << qint64(0) << qint64(0);
    QTest::newRow("1 ms, 44.1 rounds down") << qint64(1) << qint64(44);
    QTest::newRow("7 ms, 308.7 rounds up") << qint64(7) << qint64(309);
    QTest::newRow("10 ms, exact") << qint64(10) << qint64(441);
    QTest::newRow("5 ms, tie 220.5 to even below") << qint64(5) << qint64(220);
    QTest::newRow("15 ms, tie 661.5 to even above") << qint64(15) << qint64(662);
    QTest::newRow("205 ms, tie 9040.5 down") << qint64(205) << qint64(9040);
    QTest::newRow("615 ms, tie 27121.5 up") << qint64(615) << qint64(27122);
    // Far beyond what a double holds exactly in tenths of a frame.
    QTest::newRow("10^12 + 5 ms, tie far out")
        << qint64(1'000'000'000'005) << qint64(44'100'000'000'220);
    QTest::newRow("10^12 + 15 ms, tie far out")
        << qint64(1'000'000'000'015) << qint64(44'100'000'000'662);
}

void TestTimeline::frameAt()
{
    QFETCH(qint64, milliseconds);
    QFETCH(qint64, frame);
    QCOMPARE(TimelineFrameAt(milliseconds), frame);
}

// The defining property, for every millisecond of the longest tones'
// periods: the frame is within half a frame of ms * 44.1, and even when it
// is exactly half a frame away.
void TestTimeline::frameAtIsNearestEvenOnTies()
{
    constexpr std::int64_t kLast = 2 * (kMaxDurationMs + kRepeatPauseMs);
    int ties = 0;
    for (std::int64_t ms = 0; ms <= kLast; ++ms) {
        const std::int64_t frame = TimelineFrameAt(ms);
        const std::int64_t tenthsOff = 10 * frame - 441 * ms;
        QVERIFY2(tenthsOff >= -5 && tenthsOff <= 5, qPrintable(QString::number(ms)));
        if (tenthsOff == 5 || tenthsOff == -5) {
            QVERIFY2(frame % 2 == 0, qPrintable(QString::number(ms)));
            ++ties;
        }
    }
    // 441 ms is 1 ms modulo 10: exactly the milliseconds ending in 5 are ties.
    QCOMPARE(ties, (kLast + 5) / 10);
}

void TestTimeline::itemStart_data()
{
    QTest::addColumn<qint64>("k");
    QTest::addColumn<qint64>("periodMs");
    QTest::addColumn<qint64>("frame");
    QTest::newRow("first item") << qint64(0) << qint64(205) << qint64(0);
    QTest::newRow("digit 1 of 205 ms, tie down") << qint64(1) << qint64(205) << qint64(9040);
    QTest::newRow("digit 3 of 205 ms, tie up") << qint64(3) << qint64(205) << qint64(27122);
    QTest::newRow("digit 15 of 200 ms") << qint64(15) << qint64(200) << qint64(132300);
    QTest::newRow("tone 1 of 205 + 500 ms, tie down") << qint64(1) << qint64(705) << qint64(31090);
    QTest::newRow("tone 2 of 205 + 500 ms, exact") << qint64(2) << qint64(705) << qint64(62181);
    QTest::newRow("tone 3 of 205 + 500 ms, tie up") << qint64(3) << qint64(705) << qint64(93272);
    QTest::newRow("tone 10^9 of the longest")
        << qint64(1'000'000'000) << qint64(11837) << qint64(522'011'700'000'000);
}

void TestTimeline::itemStart()
{
    QFETCH(qint64, k);
    QFETCH(qint64, periodMs);
    QFETCH(qint64, frame);
    QCOMPARE(TimelineFrame(k, periodMs), frame);
}

void TestTimeline::end_data()
{
    QTest::addColumn<qint64>("items");
    QTest::addColumn<qint64>("periodMs");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<qint64>("frame");
    QTest::newRow("default sequence") << qint64(16) << qint64(200) << qint64(200) << qint64(141120);
    QTest::newRow("one digit of 5 ms, tie") << qint64(1) << qint64(5) << qint64(5) << qint64(220);
    QTest::newRow("three tones of 205 ms, tie up")
        << qint64(3) << qint64(705) << qint64(205) << qint64(71222);
    QTest::newRow("two tones of 205 ms, exact")
        << qint64(2) << qint64(705) << qint64(205) << qint64(40131);
    QTest::newRow("one tone: no pause after it")
        << qint64(1) << qint64(700) << qint64(200) << qint64(8820);
    QTest::newRow("duration 0") << qint64(4) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("tones of 0 ms, pauses only")
        << qint64(3) << qint64(500) << qint64(0) << qint64(44100);
}

void TestTimeline::end()
{
    QFETCH(qint64, items);
    QFETCH(qint64, periodMs);
    QFETCH(qint64, durationMs);
    QFETCH(qint64, frame);
    QCOMPARE(TimelineEnd(items, periodMs, durationMs), frame);
}

void TestTimeline::wholeFrameBytes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("bytes");
    QTest::newRow("nothing") << 0 << 0;
    QTest::newRow("negative") << -7 << 0;
    QTest::newRow("less than a frame") << 3 << 0;
    QTest::newRow("one frame") << 4 << 4;
    QTest::newRow("1 ms, whole frames") << 88 << 88;
    QTest::newRow("205 ms, one byte over") << 18081 << 18080;
    QTest::newRow("9 ms, two bytes over") << 794 << 792;
    QTest::newRow("longest, three bytes over") << 999923 << 999920;
}

void TestTimeline::wholeFrameBytes()
{
    QFETCH(int, count);
    QFETCH(int, bytes);
    QCOMPARE(WholeFrameBytes(count), bytes);
}

QTEST_APPLESS_MAIN(TestTimeline)
#include "tst_timeline.moc"
