// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The sound-server output when there is no server to be had: it must give up
// quietly and quickly, saying so once on standard error, whether or not a
// stream was prepared before each tone.

#include "platform/pulse_wave_out.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

platform::ClientIdentity Identity()
{
    return {"signal-dtmf", "io.example.Test", "io.example.Test", "0"};
}

platform::WaveFormat StereoFormat()
{
    return {1, 2, 44100, 176400, 4, 16, 0};
}

// Sends standard error to a file for its lifetime.
class StderrCapture {
public:
    explicit StderrCapture(const QString &path) : path_(path)
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        FILE *file = std::fopen(qPrintable(path), "w");
        dup2(fileno(file), STDERR_FILENO);
        std::fclose(file);
    }
    ~StderrCapture() { restore(); }

    QStringList lines()
    {
        restore();
        QFile file(path_);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    QString path_;
    int saved_ = -1;
};

// Each tone opened straight away, or prepared first, as a button held down
// prepares it.
void AddPreparedColumn()
{
    QTest::addColumn<bool>("prepared");
    QTest::newRow("opened") << false;
    QTest::newRow("prepared, then opened") << true;
}

std::unique_ptr<platform::WaveDevice> OpenTone(platform::PulseWaveOut &output, bool prepared)
{
    if (prepared)
        output.prepare(StereoFormat());
    return output.open(StereoFormat(), "DTMF 1");
}

} // namespace

class TestPulseWaveOut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noServerFailsAtOnceAndSaysSoOnce_data();
    void noServerFailsAtOnceAndSaysSoOnce();
    void hungServerCostsOneTimeout_data();
    void hungServerCostsOneTimeout();
    void unsupportedFormatIsRefused();

private:
    QTemporaryDir dir_;
};

void TestPulseWaveOut::initTestCase()
{
    QVERIFY(dir_.isValid());
}

void TestPulseWaveOut::noServerFailsAtOnceAndSaysSoOnce_data()
{
    AddPreparedColumn();
}

void TestPulseWaveOut::noServerFailsAtOnceAndSaysSoOnce()
{
    QFETCH(bool, prepared);
    qputenv("PULSE_SERVER", "unix:" + dir_.filePath("no-such-socket").toUtf8());
    StderrCapture capture(dir_.filePath("stderr-none"));
    QElapsedTimer timer;
    timer.start();
    {
        platform::PulseWaveOut output(Identity());
        for (int i = 0; i < 3; ++i)
            QVERIFY(!OpenTone(output, prepared));
    }
    // A refused connection is not waited for.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    const QStringList lines = capture.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.front().startsWith("signal-dtmf: no sound output: "));
}

void TestPulseWaveOut::hungServerCostsOneTimeout_data()
{
    AddPreparedColumn();
}

void TestPulseWaveOut::hungServerCostsOneTimeout()
{
    QFETCH(bool, prepared);
    // A socket that takes connections and never answers, like a server
    // whose process is stopped.
    const QByteArray path = dir_.filePath(prepared ? "hung-socket-prepared" : "hung-socket").toUtf8();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    QCOMPARE(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(listen(listener, 8), 0);
    qputenv("PULSE_SERVER", "unix:" + path);

    StderrCapture capture(dir_.filePath(prepared ? "stderr-hung-prepared" : "stderr-hung"));
    {
        platform::PulseWaveOut output(Identity());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!OpenTone(output, prepared));
        const qint64 first = timer.restart();
        QVERIFY(!OpenTone(output, prepared));
        QVERIFY(!OpenTone(output, prepared));
        const qint64 next = timer.elapsed();
        qInfo("first open gave up after %lld ms, the next two took %lld ms", first, next);
        // Bounds against a hang, not a speed goal.
        QVERIFY(first < 4000);
        QVERIFY(next < 1000);
    }
    close(listener);
    QCOMPARE(capture.lines().size(), 1);
}

void TestPulseWaveOut::unsupportedFormatIsRefused()
{
    qputenv("PULSE_SERVER", "unix:" + dir_.filePath("no-such-socket").toUtf8());
    platform::PulseWaveOut output(Identity());
    platform::WaveFormat eightBit = StereoFormat();
    eightBit.wBitsPerSample = 8;
    eightBit.nBlockAlign = 2;
    QVERIFY(!output.open(eightBit, "DTMF 1"));
}

QTEST_GUILESS_MAIN(TestPulseWaveOut)
#include "tst_pulse_wave_out.moc"
