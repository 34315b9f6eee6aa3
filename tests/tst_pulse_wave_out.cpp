// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The sound-server output when there is no server to be had: it must give up
// quietly and quickly, saying so once on standard error, whether or not a
// stream was prepared before each tone; a server that does not answer is
// left alone for the hold-off, then asked again.

#include "platform/pulse_wave_out.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

QString Milliseconds(Clock::duration duration)
{
    return QString::number(std::chrono::duration<double, std::milli>(duration).count(), 'f', 3) + " ms";
}

// How many connections wait on `listener`, which does not block, to be
// taken: each is accepted and closed.
int PendingConnections(int listener)
{
    int count = 0;
    for (int taken; (taken = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; ++count)
        close(taken);
    return count;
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
    // whose process is stopped.  The connections it takes are counted.
    const QByteArray path = dir_.filePath(prepared ? "hung-socket-prepared" : "hung-socket").toUtf8();
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    QVERIFY(listener >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    QCOMPARE(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(listen(listener, 8), 0);
    qputenv("PULSE_SERVER", "unix:" + path);

    StderrCapture capture(dir_.filePath(prepared ? "stderr-hung-prepared" : "stderr-hung"));
    // The time the server is given to answer, as docs/stream-states.md
    // documents it (not the constant, so that a change to it shows).
    const Clock::duration timeout = 1500ms;
    // A hold-off shorter than the program's 10 s, so that its end is seen
    // within a second.
    const std::chrono::milliseconds holdOff = 1s;
    Clock::duration first{};
    std::vector<Clock::duration> later;
    int firstConnections = 0;
    int laterConnections = 0;
    int afterConnections = 0;
    {
        platform::PulseWaveOut output(Identity(), holdOff);
        const Clock::time_point start = Clock::now();
        QVERIFY(!OpenTone(output, prepared));
        const Clock::time_point heldOff = Clock::now();
        first = heldOff - start;
        firstConnections = PendingConnections(listener);
        for (int i = 0; i < 2; ++i) {
            const Clock::time_point before = Clock::now();
            QVERIFY(!OpenTone(output, prepared));
            later.push_back(Clock::now() - before);
        }
        laterConnections = PendingConnections(listener);
        // The hold-off ends by its own timer: once it has run out, a button
        // going down connects again at once, where a tone in the hold-off
        // did not even try.
        std::this_thread::sleep_until(heldOff + holdOff + 100ms);
        output.prepare(StereoFormat());
        QTRY_VERIFY_WITH_TIMEOUT((afterConnections += PendingConnections(listener)) > 0, 2000);
    }
    close(listener);
    qInfo("first open gave up after %s, the next two took %s and %s", qPrintable(Milliseconds(first)),
          qPrintable(Milliseconds(later[0])), qPrintable(Milliseconds(later[1])));

    // The first tone waited the whole server timeout for an answer.  A busy
    // machine can only lengthen a wait, so the lower bound is exact; the
    // upper one only tells a hang.
    QVERIFY2(first >= timeout, qPrintable(Milliseconds(first)));
    QVERIFY2(first < timeout + 2500ms, qPrintable(Milliseconds(first)));
    QCOMPARE(firstConnections, 1);
    // Then the server is held off: the next tones neither connect nor wait
    // for it, where each would otherwise take a timeout of its own.
    QCOMPARE(laterConnections, 0);
    for (const Clock::duration took : later)
        QVERIFY2(took < timeout, qPrintable(Milliseconds(took)));
    QCOMPARE(afterConnections, 1);
    // The same outage: said once.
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
