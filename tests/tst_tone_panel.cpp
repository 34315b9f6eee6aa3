// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The tone panel: a single tone per click, the timer-driven repeat loop and
// its stop request, when the fields are read, and how errors end a loop, also
// when the error is met by a turn run inside another.  Everything runs on
// the fake clock, the repeat loop's timer too: how long the test itself
// takes changes nothing.

#include "platform/app_error.h"
#include "platform/sleep.h"
#include "playback_recorder.h"
#include "reference_stream.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QPropertyNotifier>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Input the user gave while the window was busy: it is handled at the next
// event processing, a loop turn's or the message loop's.
class PendingInput {
public:
    void add(std::function<void()> action) { actions_.push_back(std::move(action)); }

    void process()
    {
        // A handler run from here may process events itself.
        std::deque<std::function<void()>> actions;
        actions.swap(actions_);
        for (auto &action : actions)
            action();
    }

private:
    std::deque<std::function<void()>> actions_;
};

// The window's repeat-loop timer on the fake clock.  Its real timeouts are
// swallowed.  Once started it comes due its interval later and every
// interval after that, as long as it runs; the message loop delivers a tick
// that came due during a turn as soon as the turn has ended, as Qt delivers
// an overdue one.  Starting or stopping the timer, a restart too, is seen as
// it happens.
class FakeTimer : public QObject {
public:
    FakeTimer(QTimer &timer, PlaybackRecorder &recorder, PendingInput &pending)
        : timer_(timer), recorder_(recorder), pending_(pending)
    {
        timer_.installEventFilter(this);
        onActive_ = timer_.bindableActive().addNotifier([this] {
            due = timer_.isActive() ? std::optional(recorder_.elapsedMs + timer_.interval()) : std::nullopt;
        });
    }

    std::optional<long long> due; // the next tick, on the fake clock
    std::vector<long long> ticks; // when each tick came

    // The message loop from now until `until` on the fake clock: the user's
    // pending input, then every tick as it comes due.
    void runUntil(long long until)
    {
        for (;;) {
            pending_.process();
            if (!due || *due > until)
                break;
            if (recorder_.elapsedMs < *due)
                recorder_.advance(int(*due - recorder_.elapsedMs));
            // A single-shot timer stops before its timeout, as Qt's does.
            if (timer_.isSingleShot())
                timer_.stop();
            else
                due = *due + timer_.interval();
            ticks.push_back(recorder_.elapsedMs);
            QVERIFY(QMetaObject::invokeMethod(&timer_, "timeout", Qt::DirectConnection));
        }
        if (recorder_.elapsedMs < until)
            recorder_.advance(int(until - recorder_.elapsedMs));
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Timer; }

private:
    QTimer &timer_;
    PlaybackRecorder &recorder_;
    PendingInput &pending_;
    QPropertyNotifier onActive_;
};

// Closes every error report as soon as it shows and keeps its text.  A
// report is a modal box with an event loop of its own, in which this polls.
class ReportCatcher {
public:
    ReportCatcher()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        poll_.start(10);
    }

    QStringList texts;

private:
    QTimer poll_;
};

} // namespace

// Failures say when the timer was due, if it was, and when it ticked.
namespace QTest {
template <> char *toString(const std::optional<long long> &due)
{
    return qstrdup(due ? QByteArray::number(*due) + " ms" : QByteArray("not due"));
}
template <> char *toString(const std::vector<long long> &ticks)
{
    QByteArrayList items;
    for (const long long tick : ticks)
        items << QByteArray::number(tick) + " ms";
    return qstrdup("{" + items.join(", ") + "}");
}
} // namespace QTest

class TestTonePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void singleClickPlaysOneTone();
    void fieldErrorsPlayNothing_data();
    void fieldErrorsPlayNothing();
    void loop_data();
    void loop();
    void settingsChangedWhileLoopingApplyFromNextTone();
    void runningTimerIsNotRestarted();
    void timerPlaysTheLoopOnItsPeriodUntilStop();
    void failingLoopReportsOnceAndEnds();
    void failureInANestedTurn_data();
    void failureInANestedTurn();

private:
    // Runs the steps of a row; see loop_data for what each character does.
    void run(const QString &steps);
    // One tick of Timer1, delivered as the event loop would; none while the
    // timer is stopped.
    void tick();
    int toneCount() const { return int(recorder_->writes().size()); }

    std::unique_ptr<TForm1> form_;
    std::unique_ptr<PlaybackRecorder> recorder_;
    PendingInput pending_;
    std::unique_ptr<FakeTimer> timer_;
};

void TestTonePanel::initTestCase()
{
    QApplication::setApplicationName("signal-dtmf");
}

void TestTonePanel::init()
{
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    recorder_ = std::make_unique<PlaybackRecorder>();
    timer_ = std::make_unique<FakeTimer>(*form_->Timer1, *recorder_, pending_);
    platform::setEventPump([this] { pending_.process(); });
}

void TestTonePanel::cleanup()
{
    timer_.reset();
    platform::setEventPump({});
    pending_ = {};
    recorder_.reset();
    Form1 = nullptr;
    form_.reset();
}

void TestTonePanel::tick()
{
    if (form_->Timer1->isActive())
        QVERIFY(QMetaObject::invokeMethod(form_->Timer1, "timeout", Qt::DirectConnection));
}

void TestTonePanel::singleClickPlaysOneTone()
{
    form_->CheckBox1->setChecked(false);
    form_->Edit2->setText("697");
    form_->Edit3->setText("$64");
    int eventProcessings = 0;
    platform::setEventPump([&] { ++eventProcessings; });

    QTest::mouseClick(form_->Button17, Qt::LeftButton);

    QCOMPARE(recorder_->writes(), std::vector<Bytes>{ReferenceToneStream(697, 60, 100)});
    QCOMPARE(recorder_->sleeps(), std::vector{100});
    QVERIFY(!form_->Timer1->isActive());
    QCOMPARE(eventProcessings, 0);
}

void TestTonePanel::fieldErrorsPlayNothing_data()
{
    QTest::addColumn<bool>("looping");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("frequency");
    QTest::addColumn<QString>("error");
    for (const bool looping : {false, true}) {
        const char *mode = looping ? "loop" : "single";
        QTest::addRow("%s: both bad, the duration is reported", mode)
            << looping << "abc" << "xyz" << "'abc' is not a valid integer value";
        QTest::addRow("%s: bad frequency", mode)
            << looping << "200" << "1000 Hz" << "'1000 Hz' is not a valid integer value";
        QTest::addRow("%s: empty duration", mode)
            << looping << "" << "1000" << "'' is not a valid integer value";
        QTest::addRow("%s: frequency 0", mode)
            << looping << "200" << "0" << "Floating point division by zero";
        QTest::addRow("%s: duration out of range", mode)
            << looping << "11338" << "1000" << "Duration 11338 ms is out of range 0 to 11337 ms";
    }
}

void TestTonePanel::fieldErrorsPlayNothing()
{
    QFETCH(bool, looping);
    QFETCH(QString, duration);
    QFETCH(QString, frequency);
    QFETCH(QString, error);
    form_->CheckBox1->setChecked(looping);
    form_->Edit3->setText(duration);
    form_->Edit2->setText(frequency);

    try {
        form_->Button17Click(form_->Button17);
        QFAIL("the click was not refused");
    } catch (const platform::AppError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    QVERIFY(recorder_->events.empty());
    // A loop that cannot play its tone does not go on.
    QVERIFY(!form_->Timer1->isActive());
}

void TestTonePanel::loop_data()
{
    // Each character is one step:
    //   S  click "Вывести"            P  click "Стоп"
    //   s  click "Вывести" while busy  p  click "Стоп" while busy
    //   T  a tick of Timer1            L  the message loop runs
    //   u  uncheck the loop box        x  spoil the frequency field
    //   t  a tick of Timer1 while busy M  mend the frequency field while busy
    //   q  click "<<" while busy, the timer coming due during its digit
    // A click "while busy" waits until events are next processed.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("tones");
    QTest::addColumn<bool>("looping");

    QTest::newRow("a tone per tick, endlessly") << "STTTT" << 5 << true;
    QTest::newRow("stop: exactly one more tone") << "STPTTT" << 3 << false;
    QTest::newRow("stop during a tone, seen by the next turn") << "STpTTT" << 3 << false;
    QTest::newRow("stop during a tone, seen by the message loop") << "STpLTTT" << 3 << false;
    QTest::newRow("stop while idle, then start") << "PSTT" << 3 << true;
    QTest::newRow("stop after a loop stays until the next start") << "SPTPSTT" << 5 << true;
    QTest::newRow("stop before the first turn's events: one tone") << "pSTT" << 1 << false;
    QTest::newRow("start while looping: an extra tone") << "SsTT" << 4 << true;
    QTest::newRow("start while stopping: the loop goes on") << "SPSTT" << 4 << true;
    QTest::newRow("unchecking the box does not end the loop") << "SuTTT" << 4 << true;
    QTest::newRow("unchecked: a single tone, the loop goes on") << "SuSTT" << 4 << true;
}

void TestTonePanel::run(const QString &steps)
{
    for (const QChar step : steps) {
        switch (step.unicode()) {
        case 'S': form_->Button17->click(); break;
        case 'P': form_->Button18->click(); break;
        case 's': pending_.add([this] { form_->Button17->click(); }); break;
        case 'p': pending_.add([this] { form_->Button18->click(); }); break;
        case 'T': tick(); break;
        case 'L': pending_.process(); break;
        case 'u': form_->CheckBox1->setChecked(false); break;
        case 'x': form_->Edit2->setText("abc"); break;
        case 't': pending_.add([this] { tick(); }); break;
        case 'M': pending_.add([this] { form_->Edit2->setText("1000"); }); break;
        case 'q':
            pending_.add([this] {
                // Added from inside the event processing, so handled at the
                // next one: the sequence's, before its digit.
                pending_.add([this] { tick(); });
                form_->BitBtn1->click();
            });
            break;
        default: QFAIL(qPrintable(QStringLiteral("unknown step '%1'").arg(step)));
        }
    }
}

void TestTonePanel::loop()
{
    QFETCH(QString, steps);
    QFETCH(int, tones);
    QFETCH(bool, looping);

    run(steps);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(toneCount(), tones);
    QCOMPARE(form_->Timer1->isActive(), looping);
    // Every tone is whole; a loop turn waits 500 ms after its tone, a
    // single tone does not.
    for (const auto &write : recorder_->writes())
        QCOMPARE(write, ReferenceToneStream(1000, 60, 200));
    const std::vector<int> sleeps = recorder_->sleeps();
    for (std::size_t i = 0; i < sleeps.size(); ++i) {
        if (sleeps[i] == 500)
            QVERIFY(i > 0 && sleeps[i - 1] == 200);
        else
            QCOMPARE(sleeps[i], 200);
    }
}

void TestTonePanel::settingsChangedWhileLoopingApplyFromNextTone()
{
    // During the first tone the user changes every setting.
    recorder_->duringSleep = [this](int) {
        if (toneCount() == 1) {
            form_->Edit2->setText("440");
            form_->Edit3->setText("100");
            form_->TrackBar1->setValue(30);
        }
    };

    form_->Button17->click();
    tick();

    QCOMPARE(recorder_->writes(),
             (std::vector<Bytes>{ReferenceToneStream(1000, 60, 200), ReferenceToneStream(440, 30, 100)}));
    QCOMPARE(recorder_->sleeps(), (std::vector{200, 500, 100, 500}));
}

// A click on "Вывести" while the loop runs plays an extra tone and leaves
// the timer as it was: still due when it was before the click.
void TestTonePanel::runningTimerIsNotRestarted()
{
    form_->Button17->click();
    QVERIFY(form_->Timer1->isActive());
    // Started as the first turn began, at 0 ms; the turn lasts 700 ms.
    QCOMPARE(timer_->due, std::optional<long long>(500));
    QCOMPARE(recorder_->elapsedMs, 700);

    form_->Button17->click();

    QCOMPARE(toneCount(), 2);
    QVERIFY(form_->Timer1->isActive());
    // A restart would have put it at 700 + 500 = 1200 ms.
    QCOMPARE(timer_->due, std::optional<long long>(500));
}

// The loop runs by itself on its period: a turn plays its tone (200 ms) and
// rests the timer's interval (500 ms), and by then the next tick is due, so
// tones start 700 ms apart.  A stop clicked during a tone is seen by the
// next turn, which still plays its tone; then the timer is off for good.
void TestTonePanel::timerPlaysTheLoopOnItsPeriodUntilStop()
{
    bool stopClicked = false;
    recorder_->duringSleep = [&](int) {
        if (toneCount() == 3 && !stopClicked) {
            pending_.add([this] { QTest::mouseClick(form_->Button18, Qt::LeftButton); });
            stopClicked = true;
        }
    };

    QTest::mouseClick(form_->Button17, Qt::LeftButton);
    timer_->runUntil(10'000);

    QVERIFY(stopClicked);
    QCOMPARE(toneCount(), 4);
    // The first tone came from the click, at 0 ms.
    QCOMPARE(timer_->ticks, (std::vector<long long>{700, 1400, 2100}));
    QCOMPARE(recorder_->sleeps(), (std::vector{200, 500, 200, 500, 200, 500, 200, 500}));
    QVERIFY(!form_->Timer1->isActive());
    QVERIFY(!timer_->due);
}

// A field spoilt during the first tone ends the loop at the next tick, with
// one report; no tick comes after, and "Вывести" starts afresh once the
// field is mended.
void TestTonePanel::failingLoopReportsOnceAndEnds()
{
    ReportCatcher catcher;
    const QStringList &reports = catcher.texts;
    recorder_->duringSleep = [this](int) { form_->Edit2->setText("abc"); };

    QTest::mouseClick(form_->Button17, Qt::LeftButton);
    // Long enough for a dozen more ticks, had the timer stayed on.
    timer_->runUntil(10'000);

    QCOMPARE(timer_->ticks, std::vector<long long>{700});
    QCOMPARE(reports, QStringList{"'abc' is not a valid integer value."});
    QCOMPARE(toneCount(), 1);
    QVERIFY(!form_->Timer1->isActive());

    recorder_->duringSleep = {};
    form_->Edit2->setText("1000");
    QTest::mouseClick(form_->Button17, Qt::LeftButton);
    QCOMPARE(toneCount(), 2);
    QVERIFY(form_->Timer1->isActive());
    QCOMPARE(timer_->due, std::optional<long long>(10'500));
    QCOMPARE(reports.size(), 1);
}

void TestTonePanel::failureInANestedTurn_data()
{
    // Steps as in loop_data.  The last T is the outer turn: the events it
    // processes first run another turn, directly or from a click.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("reports");
    QTest::addColumn<int>("sounds"); // tones and digits handed over
    QTest::addColumn<bool>("looping");

    QTest::newRow("a click on Вывести handled in a turn") << "SxsT" << 1 << 1 << false;
    QTest::newRow("a tick handled in a turn") << "SxtT" << 1 << 1 << false;
    QTest::newRow("a tick during a sequence clicked in a turn") << "SxqT" << 1 << 2 << false;
    QTest::newRow("mended and started again in the turn: the new loop goes on")
        << "SxtMsT" << 1 << 3 << true;
    QTest::newRow("mended, then a single tone in the turn: the loop stays ended")
        << "SxtuMsT" << 1 << 2 << false;
    QTest::newRow("nothing fails: both turns play") << "StT" << 0 << 3 << true;
}

// A turn that meets a field it cannot play inside another turn ends the loop
// with one report; the outer turn neither starts the loop again nor reports
// the same field a second time.
void TestTonePanel::failureInANestedTurn()
{
    QFETCH(QString, steps);
    QFETCH(int, reports);
    QFETCH(int, sounds);
    QFETCH(bool, looping);
    form_->Edit1->setText("5");
    ReportCatcher catcher;

    run(steps);
    if (QTest::currentTestFailed())
        return;

    for (const QString &text : std::as_const(catcher.texts))
        QCOMPARE(text, QStringLiteral("'abc' is not a valid integer value."));
    QVERIFY2(catcher.texts.size() == reports,
             qPrintable(QStringLiteral("%1 reports, expected %2")
                            .arg(catcher.texts.size())
                            .arg(reports)));
    QCOMPARE(toneCount(), sounds);
    QCOMPARE(form_->Timer1->isActive(), looping);
}

QTEST_MAIN(TestTonePanel)
#include "tst_tone_panel.moc"
