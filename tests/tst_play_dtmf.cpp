// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The DTMF player as the window drives it: what is handed over for keys and
// sequences, when the fields are read, errors, and clicks handled while a
// sequence plays.

#include "platform/app_error.h"
#include "platform/sleep.h"
#include "playback/PLAY_DTMF.h"
#include "playback/pcm_output.h"
#include "playback_recorder.h"
#include "reference_stream.h"
#include "ui/Unit1.h"

#include <QTest>

#include <memory>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the player must hand over for one digit.
Bytes Digit(char key, int volume, int durationMs)
{
    return ReferenceDtmfStream(std::string_view(&key, 1), volume, durationMs);
}

QString PlayDtmfError(std::string_view digits)
{
    try {
        PlayDtmf(digits);
    } catch (const platform::AppError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Runs `action` at the first event processing only.
void OnFirstEventProcessing(std::function<void()> action)
{
    platform::setEventPump([action = std::move(action), done = false]() mutable {
        if (!std::exchange(done, true))
            action();
    });
}

} // namespace

class TestPlayDtmf : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keysPlayTheirDigit_data();
    void keysPlayTheirDigit();
    void sequenceStopsAtUnknownCharacter_data();
    void sequenceStopsAtUnknownCharacter();
    void eachDigitOpensWaitsAndCloses();
    void zeroDurationPlaysNothingAndDoesNotWait();
    void missingOutputStillWaits();
    void slowEventsDoNotDelayTheDigits_data();
    void slowEventsDoNotDelayTheDigits();
    void badDuration_data();
    void badDuration();
    void badDurationMidSequenceKeepsEarlierDigits();
    void hexDurationIsAccepted();
    void settingsChangedDuringSequenceApplyFromNextDigit();
    void nestedClickPlaysInFullAndInterruptedDigitIsIntact();
    void keyHandlerRefusesOtherSenders();
    void pressedButtonPreparesTheOutput_data();
    void pressedButtonPreparesTheOutput();
    void closingTheWindowLetsTheSequenceFinish();

private:
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<PlaybackRecorder> recorder_;
};

void TestPlayDtmf::init()
{
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    recorder_ = std::make_unique<PlaybackRecorder>();
}

void TestPlayDtmf::cleanup()
{
    platform::setEventPump({});
    recorder_.reset();
    Form1 = nullptr;
    form_.reset();
}

void TestPlayDtmf::keysPlayTheirDigit_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<char>("digit");
    const char digits[] = "123456789*0#ABCD";
    for (int i = 0; i < 16; ++i) {
        const QString name = QStringLiteral("Button%1").arg(i + 1);
        QTest::newRow(qPrintable(name)) << name << digits[i];
    }
}

void TestPlayDtmf::keysPlayTheirDigit()
{
    QFETCH(QString, button);
    QFETCH(char, digit);
    auto *key = form_->findChild<QPushButton *>(button);
    QVERIFY(key);

    QTest::mouseClick(key, Qt::LeftButton);

    QCOMPARE(recorder_->writes(), std::vector<Bytes>{Digit(digit, 60, 200)});
    QCOMPARE(recorder_->sleeps(), std::vector{200});
}

void TestPlayDtmf::pressedButtonPreparesTheOutput_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("prepares");
    QTest::newRow("key 1") << "Button1" << true;
    QTest::newRow("key D") << "Button16" << true;
    QTest::newRow("sequence") << "BitBtn1" << true;
    QTest::newRow("tone") << "Button17" << true;
    QTest::newRow("stop") << "Button18" << false;
}

// A button that plays gets the output ready while it is down, and plays
// only when it comes up.
void TestPlayDtmf::pressedButtonPreparesTheOutput()
{
    QFETCH(QString, button);
    QFETCH(bool, prepares);
    auto *pressed = form_->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    form_->Edit1->setText(QStringLiteral("5")); // one digit for the sequence button

    QTest::mousePress(pressed, Qt::LeftButton);
    QCOMPARE(recorder_->preparedFormats.size(), std::size_t(prepares));
    if (prepares) {
        PcmFormat players;
        FillPcmFormat(players);
        const platform::WaveFormat &format = recorder_->preparedFormats.front();
        QCOMPARE(format.nSamplesPerSec, players.nSamplesPerSec);
        QCOMPARE(format.nChannels, players.nChannels);
        QCOMPARE(format.wBitsPerSample, players.wBitsPerSample);
    }
    QVERIFY(recorder_->writes().empty());

    QTest::mouseRelease(pressed, Qt::LeftButton);
    QCOMPARE(recorder_->preparedFormats.size(), std::size_t(prepares));
    QCOMPARE(recorder_->writes().size(), std::size_t(prepares));
}

void TestPlayDtmf::sequenceStopsAtUnknownCharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("played");
    QTest::newRow("default text") << "0123456789*#ABCD" << QByteArray("0123456789*#ABCD");
    QTest::newRow("lower-case letters") << "abcd" << QByteArray("ABCD");
    QTest::newRow("stops at x") << "12x34" << QByteArray("12");
    QTest::newRow("stops at a space") << "1 2" << QByteArray("1");
    QTest::newRow("stops at a non-ASCII digit") << QStringLiteral("1\u06632") << QByteArray("1");
    QTest::newRow("unknown first character") << "x123" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
}

void TestPlayDtmf::sequenceStopsAtUnknownCharacter()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, played);
    form_->Edit1->setText(text);

    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);

    std::vector<Bytes> expected;
    for (const char digit : played)
        expected.push_back(Digit(digit, 60, 200));
    QCOMPARE(recorder_->writes(), expected);
    // Nothing is opened for what is not played.
    QCOMPARE(recorder_->openedFormats.size(), std::size_t(played.size()));
}

void TestPlayDtmf::eachDigitOpensWaitsAndCloses()
{
    PlayDtmf("1b");
    using K = PlaybackEvent;
    const std::vector oneDigit{K::Open, K::Write, K::Sleep, K::Finish, K::Close};
    std::vector twoDigits = oneDigit;
    twoDigits.insert(twoDigits.end(), oneDigit.begin(), oneDigit.end());
    QCOMPARE(recorder_->kinds(), twoDigits);
    QCOMPARE(recorder_->elapsedMs, 400);
    // Mixers name each digit's stream, a lower-case letter as its key.
    QCOMPARE(recorder_->openedTitles, (std::vector<std::string>{"DTMF 1", "DTMF B"}));
    for (const auto &format : recorder_->openedFormats) {
        QCOMPARE(format.nSamplesPerSec, 44100u);
        QCOMPARE(format.nChannels, 2);
        QCOMPARE(format.wBitsPerSample, 16);
    }
}

void TestPlayDtmf::zeroDurationPlaysNothingAndDoesNotWait()
{
    form_->Edit3->setText("0");
    PlayDtmf("12");
    QCOMPARE(recorder_->writes(), std::vector(2, Bytes{}));
    QCOMPARE(recorder_->elapsedMs, 0);
}

void TestPlayDtmf::missingOutputStillWaits()
{
    recorder_->refuseOpen = true;
    PlayDtmf("123");
    QCOMPARE(recorder_->kinds(), std::vector(3, PlaybackEvent::Sleep));
    QCOMPARE(recorder_->elapsedMs, 600);
}

void TestPlayDtmf::slowEventsDoNotDelayTheDigits_data()
{
    QTest::addColumn<int>("eventsMs");
    QTest::addColumn<std::vector<int>>("waits");
    QTest::addColumn<int>("elapsedMs");
    QTest::newRow("no time between digits") << 0 << std::vector<int>{200, 200, 200} << 600;
    // Each digit's events take 7 ms of its slot: the wait is what is left.
    QTest::newRow("7 ms of events a digit") << 7 << std::vector<int>{200, 193, 193} << 600;
    // Later than the output's lateness allows: a new timeline, each digit
    // still a whole duration.
    QTest::newRow("40 ms of events a digit") << 40 << std::vector<int>{200, 200, 200} << 680;
}

// The digits of a sequence lie on the output's timeline: the time the
// window's events take between them comes out of the wait, not on top of
// it, as long as the output can still place them.
void TestPlayDtmf::slowEventsDoNotDelayTheDigits()
{
    QFETCH(int, eventsMs);
    QFETCH(std::vector<int>, waits);
    QFETCH(int, elapsedMs);
    bool first = true;
    platform::setEventPump([&] {
        if (!std::exchange(first, false))
            recorder_->advance(eventsMs);
    });
    PlayDtmf("123");
    QCOMPARE(recorder_->sleeps(), waits);
    QCOMPARE(recorder_->elapsedMs, elapsedMs);
}

void TestPlayDtmf::badDuration_data()
{
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("error");
    QTest::newRow("letters") << "abc" << "'abc' is not a valid integer value";
    QTest::newRow("trailing space") << "200 " << "'200 ' is not a valid integer value";
    QTest::newRow("empty") << "" << "'' is not a valid integer value";
    QTest::newRow("negative") << "-1" << "Duration -1 ms is out of range 0 to 11337 ms";
    QTest::newRow("too long") << "11338" << "Duration 11338 ms is out of range 0 to 11337 ms";
    QTest::newRow("hex too long") << "$7FFFFFFF"
                                  << "Duration 2147483647 ms is out of range 0 to 11337 ms";
}

void TestPlayDtmf::badDuration()
{
    QFETCH(QString, duration);
    QFETCH(QString, error);
    form_->Edit3->setText(duration);

    QCOMPARE(PlayDtmfError("5"), error);
    QVERIFY(recorder_->events.empty());
    // A string starting with an unknown character never reads the field.
    QCOMPARE(PlayDtmfError("x5"), QString());
}

void TestPlayDtmf::badDurationMidSequenceKeepsEarlierDigits()
{
    OnFirstEventProcessing([this] { form_->Edit3->setText("abc"); });

    QCOMPARE(PlayDtmfError("123"), "'abc' is not a valid integer value");

    using K = PlaybackEvent;
    QCOMPARE(recorder_->kinds(), (std::vector{K::Open, K::Write, K::Sleep, K::Finish, K::Close}));
    QCOMPARE(recorder_->writes(), std::vector<Bytes>{Digit('1', 60, 200)});
}

void TestPlayDtmf::hexDurationIsAccepted()
{
    form_->Edit3->setText("$10");
    PlayDtmf("9");
    QCOMPARE(recorder_->writes(), std::vector<Bytes>{Digit('9', 60, 16)});
    QCOMPARE(recorder_->sleeps(), std::vector{16});
}

void TestPlayDtmf::settingsChangedDuringSequenceApplyFromNextDigit()
{
    OnFirstEventProcessing([this] {
        form_->Edit3->setText("100");
        form_->TrackBar1->setValue(30);
    });

    PlayDtmf("123");

    QCOMPARE(recorder_->writes(),
             (std::vector<Bytes>{Digit('1', 60, 200), Digit('2', 30, 100), Digit('3', 30, 100)}));
    QCOMPARE(recorder_->sleeps(), (std::vector{200, 100, 100}));
}

void TestPlayDtmf::nestedClickPlaysInFullAndInterruptedDigitIsIntact()
{
    // While the first digit of "12" waits to be played, the user moves the
    // slider, shortens the duration and clicks "5".
    OnFirstEventProcessing([this] {
        form_->TrackBar1->setValue(20);
        form_->Edit3->setText("50");
        QTest::mouseClick(form_->Button5, Qt::LeftButton);
    });

    PlayDtmf("12");

    // "5" plays in full with the new settings, then "1" as it was read
    // before the click, then "2" with the new settings.
    QCOMPARE(recorder_->writes(),
             (std::vector<Bytes>{Digit('5', 20, 50), Digit('1', 60, 200), Digit('2', 20, 50)}));
    QCOMPARE(recorder_->sleeps(), (std::vector{50, 200, 50}));
}

void TestPlayDtmf::keyHandlerRefusesOtherSenders()
{
    try {
        form_->caption(form_->Edit1);
        QFAIL("a line edit was taken for a key");
    } catch (const platform::AppError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), "Invalid class typecast");
    }
    QVERIFY(recorder_->events.empty());
}

void TestPlayDtmf::closingTheWindowLetsTheSequenceFinish()
{
    form_->show();
    OnFirstEventProcessing([this] { form_->close(); });

    PlayDtmf("123");

    QVERIFY(!form_->isVisible());
    QCOMPARE(recorder_->writes(),
             (std::vector{Digit('1', 60, 200), Digit('2', 60, 200), Digit('3', 60, 200)}));
}

QTEST_MAIN(TestPlayDtmf)
#include "tst_play_dtmf.moc"
