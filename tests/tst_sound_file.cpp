// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Sound files are complete or absent: a renderer that fails part-way leaves
// no file and no temporary file behind, and an earlier file as it was.
// A sound read through a pipe is read as it comes: its first frames come
// out while the writer still holds the rest back, every frame comes out as
// written (also of a WAV stream whose header announces no length, or a
// writer's stand-in for one), the reader's stop ends a wait for more, and
// a format that cannot be read that way is refused by name.

#include "platform/sound_file.h"
#include "platform/sound_file_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class RenderingFailed : public std::runtime_error {
public:
    RenderingFailed() : std::runtime_error("rendering failed") {}
};

// A second of a ramp, then, when asked, a failure.
void Render(platform::SoundFrameSink &sink, bool fail)
{
    std::vector<std::uint8_t> frames(4 * 44100);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<std::uint8_t>(i);
    sink.write(frames);
    sink.writeSilence(22050);
    if (fail)
        throw RenderingFailed();
}

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr int kStreamRate = 8000;
constexpr int kStreamFrames = 2 * kStreamRate;
// Frames the reader must have before the writer sends the second half of
// the file: fewer than the first half holds in any of the formats, FLAC's
// blocks of 4,096 frames included.
constexpr std::size_t kEarlyFrames = 1000;
// How long the writer holds the second half back at most.  It only keeps
// a reader that does not stream from waiting for ever; such a reader then
// gets its first frames after the second half (or, when the writer is to
// hold the rest, after the writer's end), and fails on that.
constexpr auto kHoldBack = std::chrono::seconds(20);

// Mono 16-bit noise, which no codec shrinks much, so that half a file's
// bytes hold about half its frames.
std::vector<std::int16_t> StreamSamples()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    std::vector<std::int16_t> samples(kStreamFrames);
    for (std::int16_t &s : samples)
        s = static_cast<std::int16_t>(sample(random));
    return samples;
}

// The samples written to `path` by the program's writer (the extension
// picks the format).
QByteArray SoundFileBytes(const QString &path, const std::vector<std::int16_t> &samples)
{
    platform::WriteSoundFile(path.toStdString(), kStreamRate, 1, [&](platform::SoundFrameSink &sink) {
        std::vector<std::uint8_t> bytes;
        for (const std::int16_t s : samples) {
            bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
        }
        sink.write(bytes);
    });
    return Contents(path);
}

void PutLittle32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The file's header as a writer that could not go back to it leaves it:
// in a WAV file the RIFF and data sizes, in an AU file the data size.
void Unwritten(QByteArray &bytes, const QString &format, quint32 riffSize, quint32 dataSize)
{
    if (format == "wav") {
        const qsizetype data = bytes.indexOf("data", 12);
        QVERIFY(data > 0);
        PutLittle32(bytes, 4, riffSize);
        PutLittle32(bytes, data + 4, dataSize);
    } else if (format == "au") {
        QVERIFY(bytes.startsWith(".snd"));
        for (int i = 0; i < 4; ++i)
            bytes[8 + i] = static_cast<char>(dataSize >> (8 * (3 - i)));
    }
}

// Writes `bytes` into the FIFO `path`: the first half, then, once told (or
// after kHoldBack), the rest, and closes it; with `holdRest`, it keeps the
// FIFO open until then and closes it without the rest.
class FifoWriter {
public:
    FifoWriter(const QString &path, QByteArray bytes, bool holdRest = false)
        : bytes_(std::move(bytes)), holdRest_(holdRest),
          thread_([this, path = path.toStdString()] { run(path); })
    {
    }

    ~FifoWriter()
    {
        release();
        thread_.join();
    }

    // Lets the rest go; whether the writer still held it back then.
    bool release()
    {
        std::lock_guard lock(mutex_);
        const bool heldBack = !done_;
        released_ = true;
        changed_.notify_all();
        return heldBack;
    }

private:
    void run(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const qsizetype half = bytes_.size() / 2;
        put(fd, bytes_.constData(), half);
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, kHoldBack, [this] { return released_; });
            done_ = true;
        }
        if (!holdRest_)
            put(fd, bytes_.constData() + half, bytes_.size() - half);
        ::close(fd);
    }

    static void put(int fd, const char *data, qsizetype size)
    {
        while (size > 0) {
            const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
            if (written <= 0)
                return; // the reader has gone
            data += written;
            size -= written;
        }
    }

    QByteArray bytes_;
    bool holdRest_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    bool done_ = false;
    std::thread thread_;
};

QString MakeFifo(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("stream");
    return ::mkfifo(path.toLocal8Bit().constData(), 0600) == 0 ? path : QString();
}

} // namespace

class TestSoundFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void completeOrAbsent_data();
    void completeOrAbsent();
    void streamsAsItComes_data();
    void streamsAsItComes();
    void stopEndsTheStream();
    void refusesWhatCannotStream_data();
    void refusesWhatCannotStream();
};

void TestSoundFile::initTestCase()
{
    // A reader that refuses a stream leaves its writer to a closed pipe.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestSoundFile::completeOrAbsent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("earlierFile");
    QTest::addColumn<bool>("fail");
    QTest::newRow("new file") << "new.wav" << false << false;
    QTest::newRow("new file, failure") << "new.flac" << false << true;
    QTest::newRow("earlier file replaced") << "earlier.wav" << true << false;
    QTest::newRow("earlier file, failure") << "earlier.flac" << true << true;
}

void TestSoundFile::completeOrAbsent()
{
    QFETCH(QString, name);
    QFETCH(bool, earlierFile);
    QFETCH(bool, fail);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    const QByteArray earlier = "an earlier file\n";
    QFile::Permissions earlierPermissions;
    if (earlierFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        earlierPermissions = file.permissions();
    }

    bool thrown = false;
    try {
        platform::WriteSoundFile(path.toStdString(), 44100, 2,
                                 [fail](platform::SoundFrameSink &sink) { Render(sink, fail); });
    } catch (const RenderingFailed &) {
        thrown = true;
    }
    QCOMPARE(thrown, fail);

    // Only the target, if anything: no temporary file is left.
    const QStringList entries =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(entries, (earlierFile || !fail) ? QStringList{name} : QStringList{});
    if (fail) {
        if (earlierFile)
            QCOMPARE(Contents(path), earlier);
        return;
    }
    const QByteArray written = Contents(path);
    // The format's header, and in a WAV file the 1.5 seconds of frames
    // uncompressed (4 bytes each).
    QVERIFY(written.startsWith(name.endsWith(".wav") ? "RIFF" : "fLaC"));
    if (name.endsWith(".wav"))
        QVERIFY(written.size() > 6 * 44100);
    if (earlierFile)
        QCOMPARE(QFile::permissions(path), earlierPermissions);
}

void TestSoundFile::streamsAsItComes_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("unwritten");
    // What the unwritten header announces.
    QTest::addColumn<quint32>("riffSize");
    QTest::addColumn<quint32>("dataSize");
    QTest::newRow("wav") << "wav" << false << 0u << 0u;
    QTest::newRow("wav, no length") << "wav" << true << 36u << 0u;
    QTest::newRow("wav, ffmpeg's sizes for a pipe") << "wav" << true << 0xFFFFFFFFu << 0xFFFFFFFFu;
    QTest::newRow("wav, sox's sizes for a pipe") << "wav" << true << 0x7FFFF024u << 0x7FFFF000u;
    QTest::newRow("au, unknown length") << "au" << true << 0u << 0xFFFFFFFFu;
    QTest::newRow("aiff") << "aiff" << false << 0u << 0u;
    QTest::newRow("w64") << "w64" << false << 0u << 0u;
    QTest::newRow("flac") << "flac" << false << 0u << 0u;
}

// The file through a FIFO, its second half held back until the reader has
// had frames of the first: every frame comes out, as written.
void TestSoundFile::streamsAsItComes()
{
    QFETCH(QString, format);
    QFETCH(bool, unwritten);
    QFETCH(quint32, riffSize);
    QFETCH(quint32, dataSize);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::vector<std::int16_t> samples = StreamSamples();
    QByteArray bytes = SoundFileBytes(dir.filePath("sound." + format), samples);
    if (unwritten)
        Unwritten(bytes, format, riffSize, dataSize);
    const QString fifo = MakeFifo(dir);
    QVERIFY(!fifo.isEmpty());

    FifoWriter writer(fifo, bytes);
    platform::SoundFileReader reader(fifo.toStdString());
    QVERIFY(reader.isStream());
    QCOMPARE(reader.info().rate, kStreamRate);
    QCOMPARE(reader.info().channels, 1);
    std::vector<float> read;
    std::vector<float> piece(100);
    bool heldBack = false;
    while (const std::size_t got = reader.read(piece)) {
        read.insert(read.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        if (read.size() >= kEarlyFrames && read.size() - got < kEarlyFrames)
            heldBack = writer.release();
    }
    QVERIFY2(heldBack, "no frame came out before the second half was written");
    QCOMPARE(read.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (read[i] != samples[i] / 32768.0f)
            QFAIL(qPrintable(QString("frame %1: %2, written %3").arg(i).arg(read[i] * 32768).arg(samples[i])));
}

// A stream whose writer holds the rest back ends where the reader's stop
// says, with the frames that had come.
void TestSoundFile::stopEndsTheStream()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::vector<std::int16_t> samples = StreamSamples();
    const QString fifo = MakeFifo(dir);
    QVERIFY(!fifo.isEmpty());
    FifoWriter writer(fifo, SoundFileBytes(dir.filePath("sound.wav"), samples), true);
    std::atomic<bool> stop{false};
    platform::SoundFileReader reader(fifo.toStdString(), [&] { return stop.load(); });
    std::vector<float> read;
    std::vector<float> piece(100);
    while (const std::size_t got = reader.read(piece)) {
        read.insert(read.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        if (read.size() >= kEarlyFrames)
            stop = true;
    }
    QVERIFY2(writer.release(), "the stream ended only with its writer");
    QVERIFY(read.size() >= kEarlyFrames && read.size() < samples.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        QCOMPARE(read[i], samples[i] / 32768.0f);
}

void TestSoundFile::refusesWhatCannotStream_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("named");
    QTest::newRow("caf") << "caf" << "CAF";
    QTest::newRow("rf64") << "rf64" << "RF64";
}

// A format libsndfile cannot decode as it comes through a pipe is refused,
// by name, with the way out; the same file reads by its name.
void TestSoundFile::refusesWhatCannotStream()
{
    QFETCH(QString, format);
    QFETCH(QString, named);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::vector<std::int16_t> samples = StreamSamples();
    const QString path = dir.filePath("sound." + format);
    const QByteArray bytes = SoundFileBytes(path, samples);
    const QString fifo = MakeFifo(dir);
    QVERIFY(!fifo.isEmpty());
    {
        FifoWriter writer(fifo, bytes);
        writer.release();
        try {
            platform::SoundFileReader reader(fifo.toStdString());
            QFAIL("a stream of it was taken");
        } catch (const platform::SoundFileError &error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.contains(named) && message.contains("pipe") && !message.contains('\n'),
                     qPrintable(message));
        }
    }
    platform::SoundFileReader byName(path.toStdString());
    QVERIFY(!byName.isStream());
    std::vector<float> all(samples.size() + 1);
    QCOMPARE(byName.read(all), samples.size());
}

QTEST_GUILESS_MAIN(TestSoundFile)
#include "tst_sound_file.moc"
