// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The real wait of the players: it lasts the whole duration and lets no
// event run meanwhile.

#include "platform/sleep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

class TestSleep : public QObject
{
    Q_OBJECT

private slots:
    void waitsTheWholeDurationWithoutProcessingEvents();
    void nonPositiveDurationsDoNotWait_data();
    void nonPositiveDurationsDoNotWait();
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

QTEST_GUILESS_MAIN(TestSleep)
#include "tst_sleep.moc"
