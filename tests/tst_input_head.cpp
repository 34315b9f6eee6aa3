// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Looking at an input's first bytes leaves every byte for its reader: a
// file's where they stand, a pipe's by name through the descriptor handed
// back, whole and in order, also when the reader lets go early.

#include "platform/input_head.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

std::vector<std::uint8_t> ReadAll(int fd)
{
    std::vector<std::uint8_t> all;
    std::uint8_t buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        all.insert(all.end(), buffer, buffer + n);
    return all;
}

// Writes `bytes` into the FIFO `path` from a thread of its own, as a shell's
// <(...) would; the write ends early once nobody reads.
std::thread Writer(const QString &path, std::vector<std::uint8_t> bytes)
{
    return std::thread([path = path.toStdString(), bytes = std::move(bytes)] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        std::size_t at = 0;
        while (fd >= 0 && at < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        if (fd >= 0)
            ::close(fd);
    });
}

} // namespace

class TestInputHead : public QObject {
    Q_OBJECT

private slots:
    void file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("capture");
        const QByteArray bytes("\xd4\xc3\xb2\xa1 and the rest");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();

        const platform::InputHead head = platform::PeekInput(path.toStdString(), 4);
        QCOMPARE(head.bytes, (std::vector<std::uint8_t>{0xd4, 0xc3, 0xb2, 0xa1}));
        QCOMPARE(head.stream, -1);
        QCOMPARE(platform::PeekInput(path.toStdString(), 100).bytes.size(), std::size_t(bytes.size()));
    }

    void unreadable()
    {
        QTemporaryDir dir;
        QVERIFY(platform::PeekInput(dir.path().toStdString(), 4).bytes.empty());
        QCOMPARE(platform::PeekInput(dir.path().toStdString(), 4).stream, -1);
        QVERIFY(platform::PeekInput(dir.filePath("missing").toStdString(), 4).bytes.empty());
    }

    // A pipe by name is opened once: the descriptor handed back gives all
    // of it, the bytes looked at first, past any pipe's buffer.
    void pipeByName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("fifo");
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        const std::vector<std::uint8_t> sent = Pattern(1 << 20);
        std::thread writer = Writer(path, sent);

        const platform::InputHead head = platform::PeekInput(path.toStdString(), 4);
        QVERIFY(head.stream >= 0);
        QCOMPARE(head.bytes, std::vector<std::uint8_t>(sent.begin(), sent.begin() + 4));
        const std::vector<std::uint8_t> got = ReadAll(head.stream);
        ::close(head.stream);
        writer.join();
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
    }

    // A reader that lets go after the head (a refusal, a capture it cannot
    // read) ends the copy; the program goes on, not killed by SIGPIPE,
    // which it leaves at its default.
    void pipeLetGoEarly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("fifo");
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        std::thread writer = Writer(path, Pattern(4 << 20));

        const platform::InputHead head = platform::PeekInput(path.toStdString(), 4);
        QVERIFY(head.stream >= 0);
        ::close(head.stream);
        // Time for the copy to run into the closed pipe.
        QTest::qWait(200);
        writer.join();
        QCOMPARE(head.bytes.size(), std::size_t{4});
    }
};

QTEST_GUILESS_MAIN(TestInputHead)
#include "tst_input_head.moc"
