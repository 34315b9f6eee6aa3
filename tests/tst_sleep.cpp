// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The real wait of the players: it lasts the whole duration and lets no
// event run meanwhile.  What it asks of the system is judged on a fake
// clock, to the nanosecond; one pass on the real clock shows that the
// system's wait is the one that runs when nothing is installed.

#include "platform/process_hooks.h"
#include "platform/sleep.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <climits>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Durations = std::vector<Clock::duration>;

namespace {

const Clock::time_point kStart = Clock::time_point{} + 1h;

// For its lifetime: a clock that stands still but for the waits, a system
// wait that takes no time and logs what it was asked for, and the
// program's event pump, counted.
class FakeClock {
public:
    FakeClock()
        : previousClock_(platform::setClock([this] { return now; })),
          previousWait_(platform::setSystemWait([this](Clock::duration wait) {
              waits.push_back(wait);
              now += wait;
          })),
          previousPump_(platform::setEventPump([this] {
              ++pumped;
              QCoreApplication::processEvents();
          }))
    {
    }
    ~FakeClock()
    {
        platform::setEventPump(std::move(previousPump_));
        platform::setSystemWait(std::move(previousWait_));
        platform::setClock(std::move(previousClock_));
    }
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    Clock::time_point now = kStart;
    Durations waits;
    int pumped = 0;

private:
    platform::SteadyClock previousClock_;
    platform::SystemWait previousWait_;
    platform::EventPump previousPump_;
};

} // namespace

// Failures say what was asked for, in nanoseconds.
namespace QTest {
template <> char *toString(const Clock::duration &duration)
{
    return qstrdup(QByteArray::number(qint64(duration.count())) + " ns");
}
template <> char *toString(const Durations &durations)
{
    QByteArrayList items;
    for (const Clock::duration duration : durations)
        items << QByteArray::number(qint64(duration.count())) + " ns";
    return qstrdup("{" + items.join(", ") + "}");
}
} // namespace QTest

class TestSleep : public QObject
{
    Q_OBJECT

private slots:
    void sleepAsksForTheWholeDuration_data();
    void sleepAsksForTheWholeDuration();
    void sleepUntilWaitsToItsDeadline_data();
    void sleepUntilWaitsToItsDeadline();
    void sleepUntilGivesAnInstalledWaitTheTimeLeft_data();
    void sleepUntilGivesAnInstalledWaitTheTimeLeft();
    void realWaitTakesAtLeastItsTime();
    void handedHooksServeTheWholeProcess();
};

void TestSleep::sleepAsksForTheWholeDuration_data()
{
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<Durations>("waits");
    QTest::newRow("60 ms") << 60 << Durations{60ms};
    QTest::newRow("1 ms") << 1 << Durations{1ms};
    // 24 days, 20 h, 31 min, 23.647 s: no narrower type on the way.
    QTest::newRow("largest int") << INT_MAX << Durations{2'147'483'647ms};
    QTest::newRow("zero: no wait") << 0 << Durations{};
    QTest::newRow("negative: no wait") << -5 << Durations{};
    QTest::newRow("lowest int: no wait") << INT_MIN << Durations{};
}

// The system is asked for exactly the duration, once, and neither the
// program's event pump nor the event loop runs meanwhile.
void TestSleep::sleepAsksForTheWholeDuration()
{
    QFETCH(int, milliseconds);
    QFETCH(Durations, waits);
    FakeClock clock;
    bool fired = false;
    QTimer::singleShot(0, this, [&] { fired = true; });

    platform::Sleep(milliseconds);

    QCOMPARE(clock.waits, waits);
    QCOMPARE(clock.pumped, 0);
    QVERIFY(!fired);
    QCoreApplication::processEvents();
    QVERIFY(fired);
}

void TestSleep::sleepUntilWaitsToItsDeadline_data()
{
    QTest::addColumn<Clock::duration>("deadline"); // after the fake clock's time
    QTest::addColumn<Durations>("waits");
    QTest::newRow("40 ms ahead") << Clock::duration(40ms) << Durations{40ms};
    QTest::newRow("40.3 ms ahead: not rounded") << Clock::duration(40300us) << Durations{40300us};
    QTest::newRow("1 ns ahead") << Clock::duration(1ns) << Durations{1ns};
    QTest::newRow("due now: no wait") << Clock::duration(0) << Durations{};
    QTest::newRow("1 ns ago: no wait") << Clock::duration(-1ns) << Durations{};
    QTest::newRow("an hour ago: no wait") << Clock::duration(-1h) << Durations{};
}

// The wait to the end of a tone's slot: the system is asked for the time
// left to the deadline on the installed clock, so the wait ends exactly
// there, never before; no event runs meanwhile.
void TestSleep::sleepUntilWaitsToItsDeadline()
{
    QFETCH(Clock::duration, deadline);
    QFETCH(Durations, waits);
    FakeClock clock;
    bool fired = false;
    QTimer::singleShot(0, this, [&] { fired = true; });

    platform::SleepUntil(kStart + deadline);

    QCOMPARE(clock.waits, waits);
    QCOMPARE(clock.now - kStart, std::max(Clock::duration(0), deadline));
    QCOMPARE(clock.pumped, 0);
    QVERIFY(!fired);
}

void TestSleep::sleepUntilGivesAnInstalledWaitTheTimeLeft_data()
{
    QTest::addColumn<Clock::duration>("deadline"); // after the fake clock's time
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("1000 ms") << Clock::duration(1000ms) << 1000;
    QTest::newRow("1000.3 ms: rounded up") << Clock::duration(1000300us) << 1001;
    QTest::newRow("1 ns: rounded up") << Clock::duration(1ns) << 1;
    QTest::newRow("999.999999 ms: rounded up") << Clock::duration(999'999'999ns) << 1000;
    QTest::newRow("due now") << Clock::duration(0) << 0;
    QTest::newRow("5 ms ago") << Clock::duration(-5ms) << 0;
}

// Tests that run on a fake clock see the wait as whole milliseconds, never
// shorter than what is left; the system is not asked for anything.
void TestSleep::sleepUntilGivesAnInstalledWaitTheTimeLeft()
{
    QFETCH(Clock::duration, deadline);
    QFETCH(int, milliseconds);
    FakeClock clock;
    std::vector<int> waits;
    const platform::SleepFunction previous = platform::setSleep([&](int ms) { waits.push_back(ms); });

    platform::SleepUntil(kStart + deadline);
    platform::setSleep(previous);

    QCOMPARE(waits, std::vector<int>{milliseconds});
    QCOMPARE(clock.waits, Durations{});
}

// With nothing installed the system's own wait runs.  A wait can only be
// lengthened by a busy machine, so each is bounded from below alone.
void TestSleep::realWaitTakesAtLeastItsTime()
{
    bool fired = false;
    QTimer::singleShot(0, this, [&] { fired = true; });

    const Clock::time_point start = Clock::now();
    platform::Sleep(30);
    const Clock::time_point slept = Clock::now();
    const Clock::time_point deadline = slept + 20ms;
    platform::SleepUntil(deadline);
    const Clock::time_point end = Clock::now();

    QVERIFY(slept - start >= 30ms);
    QVERIFY(end >= deadline);
    QVERIFY(!fired);
}

// A module's copy of the platform layer, handed the program's hooks, waits
// with the program's wait, pumps its events and plays through its output;
// what it installs, the program sees.
void TestSleep::handedHooksServeTheWholeProcess()
{
    platform::ProcessHooks program;
    std::vector<int> waits;
    int pumped = 0;
    program.sleep = [&](int ms) { waits.push_back(ms); };
    program.pump = [&] { ++pumped; };
    platform::ProcessHooks &own = platform::processHooks();

    platform::UseProcessHooks(program);
    platform::Sleep(40);
    platform::ProcessEvents();
    platform::setSleep({}); // the real wait, for the program too
    const bool realWaitForAll = !program.sleep;
    platform::UseProcessHooks(own);

    QCOMPARE(waits, std::vector<int>{40});
    QCOMPARE(pumped, 1);
    QVERIFY(realWaitForAll);
    QVERIFY(&platform::processHooks() == &own);
}

QTEST_GUILESS_MAIN(TestSleep)
#include "tst_sleep.moc"
