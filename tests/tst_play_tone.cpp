// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The single-tone player: the bytes it hands over for reference calls, its
// play-and-wait sequence, and what it refuses before anything is played.

#include "platform/app_error.h"
#include "platform/sleep.h"
#include "playback/PLAY_TONE.h"
#include "playback_recorder.h"
#include "reference_stream.h"
#include "ui/Unit1.h"

#include <QCryptographicHash>
#include <QTest>

#include <memory>

class TestPlayTone : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void referenceStreams_data();
    void referenceStreams();
    void opensWritesWaitsAndClosesWithoutEvents();
    void missingOutputStillWaits();
    void refusedBeforeAnything_data();
    void refusedBeforeAnything();

private:
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<PlaybackRecorder> recorder_;
    int eventProcessings_ = 0;
};

void TestPlayTone::init()
{
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    recorder_ = std::make_unique<PlaybackRecorder>();
    eventProcessings_ = 0;
    platform::setEventPump([this] { ++eventProcessings_; });
}

void TestPlayTone::cleanup()
{
    platform::setEventPump({});
    recorder_.reset();
    Form1 = nullptr;
    form_.reset();
}

void TestPlayTone::referenceStreams_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QByteArray>("sha256");
    QTest::addColumn<QByteArray>("head");

    const auto rows = ReadReferenceRows(QFINDTESTDATA("data/reference_streams.tsv").toStdString(), "tone");
    QVERIFY(!rows.empty());
    for (const ReferenceRow &row : rows) {
        QTest::addRow("%s Hz volume %d %d ms", row.text.c_str(), row.volume, row.durationMs)
            << std::stoi(row.text) << row.volume << row.durationMs << row.bytes
            << QByteArray::fromStdString(row.sha256) << QByteArray::fromStdString(row.head);
    }
}

void TestPlayTone::referenceStreams()
{
    QFETCH(int, frequency);
    QFETCH(int, volume);
    QFETCH(int, durationMs);
    QFETCH(int, bytes);
    QFETCH(QByteArray, sha256);
    QFETCH(QByteArray, head);
    form_->TrackBar1->setValue(volume);

    PlayTone(frequency, durationMs);

    const auto writes = recorder_->writes();
    QCOMPARE(writes.size(), 1u);
    const QByteArray stream(reinterpret_cast<const char *>(writes[0].data()), qsizetype(writes[0].size()));
    QCOMPARE(stream.size(), bytes);
    QCOMPARE(stream.left(16).toHex(), head);
    QCOMPARE(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex(), sha256);
    // The wait is the whole duration, whatever the volume; none for 0 ms.
    QCOMPARE(recorder_->elapsedMs, durationMs);
}

void TestPlayTone::opensWritesWaitsAndClosesWithoutEvents()
{
    PlayTone(1000, 200);
    PlayTone(440, 50);

    using K = PlaybackEvent;
    const std::vector oneTone{K::Open, K::Write, K::Sleep, K::Finish, K::Close};
    std::vector twoTones = oneTone;
    twoTones.insert(twoTones.end(), oneTone.begin(), oneTone.end());
    QCOMPARE(recorder_->kinds(), twoTones);
    QCOMPARE(recorder_->sleeps(), (std::vector{200, 50}));
    QCOMPARE(recorder_->openedTitles, (std::vector<std::string>{"Tone 1000 Hz", "Tone 440 Hz"}));
    QCOMPARE(recorder_->writes(), (std::vector<std::vector<std::uint8_t>>{ReferenceToneStream(1000, 60, 200),
                                               ReferenceToneStream(440, 60, 50)}));
    for (const auto &format : recorder_->openedFormats) {
        QCOMPARE(format.nSamplesPerSec, 44100u);
        QCOMPARE(format.nChannels, 2);
        QCOMPARE(format.wBitsPerSample, 16);
    }
    // The window takes no input while a tone plays.
    QCOMPARE(eventProcessings_, 0);
}

void TestPlayTone::missingOutputStillWaits()
{
    recorder_->refuseOpen = true;
    PlayTone(1000, 200);
    QCOMPARE(recorder_->kinds(), std::vector{PlaybackEvent::Sleep});
    QCOMPARE(recorder_->elapsedMs, 200);
}

void TestPlayTone::refusedBeforeAnything_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<QString>("error");
    QTest::newRow("frequency 0") << 0 << 200 << "Floating point division by zero";
    QTest::newRow("frequency 0 for 0 ms") << 0 << 0 << "Floating point division by zero";
    QTest::newRow("negative duration") << 1000 << -1 << "Duration -1 ms is out of range 0 to 11337 ms";
    QTest::newRow("longer than the buffer") << 1000 << 11338
                                            << "Duration 11338 ms is out of range 0 to 11337 ms";
    QTest::newRow("duration is checked first") << 0 << 20000
                                               << "Duration 20000 ms is out of range 0 to 11337 ms";
}

void TestPlayTone::refusedBeforeAnything()
{
    QFETCH(int, frequency);
    QFETCH(int, durationMs);
    QFETCH(QString, error);
    try {
        PlayTone(frequency, durationMs);
        QFAIL("the tone was not refused");
    } catch (const platform::AppError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    // Nothing opened, nothing waited for.
    QVERIFY(recorder_->events.empty());
    QVERIFY(recorder_->openedFormats.empty());
}

QTEST_MAIN(TestPlayTone)
#include "tst_play_tone.moc"
