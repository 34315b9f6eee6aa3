// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The real wait of the players: it lasts the whole duration and lets no
// event run meanwhile.

#include "platform/process_hooks.h"
#include "platform/sleep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <vector>

class TestSleep : public QObject
{
    Q_OBJECT

private slots:
    void waitsTheWholeDurationWithoutProcessingEvents();
    void nonPositiveDurationsDoNotWait_data();
    void nonPositiveDurationsDoNotWait();
    void sleepUntilEndsNoEarlierThanItsDeadline();
    void sleepUntilGivesAnInstalledWaitTheTimeLeft();
    void handedHooksServeTheWholeProcess();
};

void TestSleep::waitsTheWholeDurationWithoutProcessingEvents()
{
    bool fired = false;
    QTimer::singleShot(0, this, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();

    platform::Sleep(60);

    QVERIFY(clock.elapsed() >= 60);
    QVERIFY(!fired);
    QCoreApplication::processEvents();
    QVERIFY(fired);
}

void TestSleep::nonPositiveDurationsDoNotWait_data()
{
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
    QTest::newRow("lowest int") << int(-2147483647 - 1);
}

void TestSleep::nonPositiveDurationsDoNotWait()
{
    QFETCH(int, milliseconds);
    QElapsedTimer clock;
    clock.start();
    platform::Sleep(milliseconds);
    // Far above any scheduling delay: only a wait that wrapped around to a
    // huge one would take this long.
    QVERIFY(clock.elapsed() < 5000);
}

// The wait to the end of a tone's slot: never before it, and no event runs.
void TestSleep::sleepUntilEndsNoEarlierThanItsDeadline()
{
    bool fired = false;
    QTimer::singleShot(0, this, [&] { fired = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);

    platform::SleepUntil(deadline);

    QVERIFY(std::chrono::steady_clock::now() >= deadline);
    QVERIFY(!fired);
    // A deadline that has passed does not wait.
    platform::SleepUntil(deadline - std::chrono::hours(1));
}

// Tests that run on a fake clock see the wait as whole milliseconds, never
// shorter than what is left.
void TestSleep::sleepUntilGivesAnInstalledWaitTheTimeLeft()
{
    std::vector<int> waits;
    const platform::SleepFunction previous = platform::setSleep([&](int ms) { waits.push_back(ms); });
    const auto now = std::chrono::steady_clock::now();
    platform::SleepUntil(now + std::chrono::milliseconds(1000) + std::chrono::microseconds(300));
    platform::SleepUntil(now - std::chrono::milliseconds(5));
    platform::setSleep(previous);

    QCOMPARE(waits.size(), 2u);
    QVERIFY(waits[0] > 990 && waits[0] <= 1001);
    QCOMPARE(waits[1], 0);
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
