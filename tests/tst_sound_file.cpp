// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Sound files are complete or absent: a renderer that fails part-way leaves
// no file and no temporary file behind, and an earlier file as it was.

#include "platform/sound_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>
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

} // namespace

class TestSoundFile : public QObject
{
    Q_OBJECT

private slots:
    void completeOrAbsent_data();
    void completeOrAbsent();
};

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

QTEST_GUILESS_MAIN(TestSoundFile)
#include "tst_sound_file.moc"
