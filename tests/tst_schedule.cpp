// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// A run's schedule: where each item lies, worked out by hand here from the
// two timelines' rules (the window's 44.1 kHz one, ties to even; a decoder
// signal's slots at its own rate), and what a loop-back compares with what
// came back.

#include "playback/schedule.h"
#include "receiver/digit_report.h"

#include <QTest>

Q_DECLARE_METATYPE(SoundRequest)

namespace {

SoundRequest Window(const std::string &digits, int frequency, int repeat, int durationMs)
{
    SoundRequest request;
    request.digits = digits;
    request.frequency = frequency;
    request.repeat = repeat;
    request.durationMs = durationMs;
    return request;
}

SoundRequest Signal(const std::string &digits, int repeat, int onMs, int offMs, int rate)
{
    SoundRequest request = Window(digits, digits.empty() ? 1000 : 0, repeat, 200);
    request.signal = SignalRequest{};
    request.signal->onMicroseconds = onMs * 1000;
    request.signal->offMicroseconds = offMs * 1000;
    request.signal->rate = rate;
    request.signal->channels = 1;
    return request;
}

} // namespace

class TestSchedule : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void sentDigits();
};

void TestSchedule::placement_data()
{
    QTest::addColumn<SoundRequest>("request");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("item"); // the item looked at
    QTest::addColumn<qint64>("firstFrame");
    QTest::addColumn<double>("startMs");
    QTest::addColumn<qint64>("endFrame");

    // 205 ms at 44.1 frames a ms: item 1 at 9040.5, a tie, to even 9040;
    // the run of 4 ends at 4 * 205 * 44.1 = 36162.
    QTest::newRow("digits, a tie rounded down") << Window("1234", 0, 1, 205) << qint64{4} << qint64{1}
                                               << qint64{9040} << 205.0 << qint64{36162};
    // Item 3 at 27121.5, to even 27122.
    QTest::newRow("digits, a tie rounded up") << Window("1234", 0, 1, 205) << qint64{4} << qint64{3}
                                             << qint64{27122} << 615.0 << qint64{36162};
    // Tones a duration and a 500 ms rest apart: 205 + 500 = 705 ms, item 1
    // at 31090.5, to even 31090; three end at (2 * 705 + 205) * 44.1 =
    // 71221.5, to even 71222.
    QTest::newRow("tones, the repeat loop's rhythm") << Window("", 440, 3, 205) << qint64{3} << qint64{1}
                                                    << qint64{31090} << 705.0 << qint64{71222};
    // The string repeats: item 5 of "1,2" twice is its '2'.
    QTest::newRow("a repeated string") << Window("1,2", 0, 2, 100) << qint64{6} << qint64{5}
                                       << qint64{22050} << 500.0 << qint64{26460};
    // A decoder signal at 8 kHz: slots of 100 ms, 800 frames, end to end.
    QTest::newRow("signal, whole slots") << Signal("159", 2, 40, 60, 8000) << qint64{6} << qint64{4}
                                         << qint64{3200} << 400.0 << qint64{4800};
    // At 11025 Hz a slot of 33 ms is 363.825 frames: slot 3 starts at
    // 1091.475, rounded to 1091; four end at 1455.3, 1455.
    QTest::newRow("signal, slots of fractional frames") << Signal("1234", 1, 20, 13, 11025) << qint64{4}
                                                        << qint64{3} << qint64{1091} << 99.0 << qint64{1455};
}

void TestSchedule::placement()
{
    QFETCH(SoundRequest, request);
    QFETCH(qint64, count);
    QFETCH(qint64, item);
    QFETCH(qint64, firstFrame);
    QFETCH(double, startMs);
    QFETCH(qint64, endFrame);

    const SoundSchedule schedule(request);
    QCOMPARE(schedule.count(), count);
    const ScheduledItem placed = schedule.item(item);
    QCOMPARE(placed.firstFrame, firstFrame);
    QCOMPARE(placed.startMs, startMs);
    QCOMPARE(schedule.endFrame(), endFrame);
    if (!request.digits.empty())
        QCOMPARE(placed.digit, request.digits[static_cast<std::size_t>(item) % request.digits.size()]);

    // A decoder signal's items follow each other frame for frame, and the
    // bytes rendered are the slot's frames.
    if (request.signal) {
        const ScheduledItem next = schedule.item(item + 1);
        QCOMPARE(placed.firstFrame + placed.slot.frames, next.firstFrame);
        ScheduleRenderer renderer(schedule);
        QCOMPARE(renderer.render(placed), static_cast<int>(placed.slot.frames * 2));
    }
}

// A loop-back compares what came back with the schedule it played: each
// sounding digit at its start, at its tones' levels, the commas skipped.
void TestSchedule::sentDigits()
{
    SoundRequest request = Signal("1,5", 2, 50, 50, 8000);
    request.signal->levelDbm0 = -10;
    request.signal->twistDb = 2;
    const SoundSchedule schedule(request);

    // Everything comes back 30 ms late, 1 dB lower, but the second 5.
    std::vector<receiver::DetectedDigit> heard;
    for (const auto &[digit, sentMs] : {std::pair{'1', 0.0}, std::pair{'5', 200.0}, std::pair{'1', 300.0}}) {
        receiver::DetectedDigit d;
        d.digit = digit;
        d.startMs = sentMs + 30;
        d.endMs = d.startMs + 50;
        d.lowDbm0 = -11;
        d.highDbm0 = -9;
        heard.push_back(d);
    }
    const receiver::LoopBackResult result = receiver::MatchLoopBack(schedule, heard);
    QCOMPARE(result.rows.size(), std::size_t{4});
    const char keys[] = {'1', '5', '1', '5'};
    const double starts[] = {0, 200, 300, 500};
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(result.rows[i].sent.digit, keys[i]);
        QCOMPARE(result.rows[i].sent.startMs, starts[i]);
        QCOMPARE(result.rows[i].sent.lowDbm0, -10.0);
        QCOMPARE(result.rows[i].sent.highDbm0, -8.0);
        QCOMPARE(result.rows[i].received.has_value(), i < 3);
    }
    QCOMPARE(result.rows[0].delayMs(), 30.0);
    QCOMPARE(result.rows[0].levelChangeDb(), -1.0);
    QVERIFY(!result.exact());
}

QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
