// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The command line's options: what each accepted command line asks for, and
// the one-line reason for each refused one.

#include "app/command_line.h"

#include <QTest>

Q_DECLARE_METATYPE(CommandLineRequest)

namespace {

QStringList Arguments(const QStringList &options)
{
    return QStringList{QStringLiteral("signal-dtmf")} + options;
}

CommandLineRequest Digits(const std::string &digits, int repeat = 1, int durationMs = 200,
                          int volume = 60, const std::string &output = {})
{
    return CommandLineRequest{digits, 0, repeat, durationMs, volume, output};
}

CommandLineRequest Tone(int frequency, int repeat = 1, int durationMs = 200, int volume = 60,
                        const std::string &output = {})
{
    return CommandLineRequest{{}, frequency, repeat, durationMs, volume, output};
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void helpAndVersion_data();
    void helpAndVersion();
};

void TestCommandLine::accepted_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<CommandLineRequest>("request");

    QTest::newRow("digits, defaults") << QStringList{"--digits", "0123456789*#ABCD"}
                                      << Digits("0123456789*#ABCD");
    QTest::newRow("lower-case letters are digits") << QStringList{"--digits=abcd"} << Digits("abcd");
    QTest::newRow("tone, defaults") << QStringList{"--tone", "1000"} << Tone(1000);
    QTest::newRow("negative tone") << QStringList{"--tone", "-440"} << Tone(-440);
    QTest::newRow("repeat until interrupted") << QStringList{"--tone", "1000", "--repeat", "0"}
                                              << Tone(1000, 0);
    QTest::newRow("digits repeated") << QStringList{"--digits", "*72#", "--repeat", "3"}
                                     << Digits("*72#", 3);
    QTest::newRow("field forms: leading spaces, $ hex")
        << QStringList{"--tone", "$3E8", "--duration", " 80", "--volume", "0x20"} << Tone(1000, 1, 80, 32);
    QTest::newRow("lowest duration and volume")
        << QStringList{"--digits", "5", "--duration", "0", "--volume", "0"} << Digits("5", 1, 0, 0);
    QTest::newRow("highest duration and volume")
        << QStringList{"--digits", "5", "--duration", "11337", "--volume", "70"}
        << Digits("5", 1, 11337, 70);
    QTest::newRow("wav file") << QStringList{"--digits", "5", "--output", "out.wav"}
                              << Digits("5", 1, 200, 60, "out.wav");
    QTest::newRow("extension in any case") << QStringList{"--tone", "1", "--output", "a/b.FLAC"}
                                           << Tone(1, 1, 200, 60, "a/b.FLAC");
}

void TestCommandLine::accepted()
{
    QFETCH(QStringList, options);
    QFETCH(CommandLineRequest, request);

    CommandLine commandLine;
    const auto read = commandLine.read(Arguments(options));
    if (const auto *refusal = std::get_if<CommandLineRefusal>(&read))
        QFAIL(refusal->message.c_str());
    const auto *got = std::get_if<CommandLineRequest>(&read);
    QCOMPARE(got->digits, request.digits);
    QCOMPARE(got->frequency, request.frequency);
    QCOMPARE(got->repeat, request.repeat);
    QCOMPARE(got->durationMs, request.durationMs);
    QCOMPARE(got->volume, request.volume);
    QCOMPARE(got->outputPath, request.outputPath);
    QVERIFY(!commandLine.helpRequested());
    QVERIFY(!commandLine.versionRequested());
}

void TestCommandLine::refused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing to play") << QStringList{"--duration", "100"}
                                     << "nothing to play: give --digits or --tone";
    QTest::newRow("digits and tone") << QStringList{"--digits", "1", "--tone", "1000"}
                                     << "--digits and --tone cannot be given together";
    QTest::newRow("unknown option") << QStringList{"--speed", "2"} << "Unknown option 'speed'.";
    QTest::newRow("stray argument") << QStringList{"--digits", "1", "2"}
                                    << "unexpected argument '2' (the options are in --help)";
    QTest::newRow("option without value") << QStringList{"--digits"}
                                          << "Missing value after '--digits'.";
    QTest::newRow("no digits") << QStringList{"--digits", ""} << "--digits: no digit to play";
    QTest::newRow("bad digit, named with its position")
        << QStringList{"--digits", "12x4"}
        << "--digits: 'x' at position 3 is not a DTMF digit (0-9, *, #, A-D)";
    QTest::newRow("letter beyond D") << QStringList{"--digits", "abcde"}
                                     << "--digits: 'e' at position 5 is not a DTMF digit (0-9, *, #, A-D)";
    QTest::newRow("not ASCII") << QStringList{"--digits", "1\u04452"}
                               << "--digits: '\u0445' at position 2 is not a DTMF digit (0-9, *, #, A-D)";
    QTest::newRow("duration not a number") << QStringList{"--tone", "1000", "--duration", "12a"}
                                           << "--duration: '12a' is not a valid integer value";
    QTest::newRow("duration with a trailing space") << QStringList{"--tone", "1000", "--duration", "80 "}
                                                    << "--duration: '80 ' is not a valid integer value";
    QTest::newRow("duration too long") << QStringList{"--digits", "1", "--duration", "11338"}
                                       << "Duration 11338 ms is out of range 0 to 11337 ms";
    QTest::newRow("negative duration") << QStringList{"--digits", "1", "--duration", "-1"}
                                       << "Duration -1 ms is out of range 0 to 11337 ms";
    QTest::newRow("volume too high") << QStringList{"--digits", "1", "--volume", "71"}
                                     << "Volume 71 is out of range 0 to 70";
    QTest::newRow("negative volume") << QStringList{"--digits", "1", "--volume", "-1"}
                                     << "Volume -1 is out of range 0 to 70";
    QTest::newRow("volume not a number") << QStringList{"--digits", "1", "--volume", "loud"}
                                         << "--volume: 'loud' is not a valid integer value";
    QTest::newRow("tone 0") << QStringList{"--tone", "0"} << "--tone 0: Floating point division by zero";
    QTest::newRow("tone $0") << QStringList{"--tone", "$0"} << "--tone 0: Floating point division by zero";
    QTest::newRow("tone not a number") << QStringList{"--tone", "1k"}
                                       << "--tone: '1k' is not a valid integer value";
    QTest::newRow("negative repeat") << QStringList{"--tone", "1000", "--repeat", "-1"}
                                     << "--repeat -1 is out of range: 0 (until interrupted) or more";
    QTest::newRow("endless file") << QStringList{"--tone", "1000", "--repeat", "0", "--output", "a.wav"}
                                  << "--repeat 0 plays until interrupted and cannot be written to a file";
    QTest::newRow("lossy file") << QStringList{"--digits", "1", "--output", "a.ogg"}
                                << "--output 'a.ogg': a lossy format cannot hold the exact samples; use one "
                                   "of .wav, .flac, .aiff, .aif, .au, .snd, .caf, .w64, .rf64";
    QTest::newRow("unknown file type") << QStringList{"--digits", "1", "--output", "a.txt"}
                                       << "--output 'a.txt': unknown sound file type; use one of .wav, .flac, "
                                          ".aiff, .aif, .au, .snd, .caf, .w64, .rf64";
    QTest::newRow("no extension") << QStringList{"--digits", "1", "--output", "/dev/full"}
                                  << "--output '/dev/full': unknown sound file type; use one of .wav, "
                                     ".flac, .aiff, .aif, .au, .snd, .caf, .w64, .rf64";
    // The duration is read before the digits: the first refusal is reported.
    QTest::newRow("first refusal wins") << QStringList{"--digits", "x", "--duration", "y"}
                                        << "--duration: 'y' is not a valid integer value";
}

void TestCommandLine::refused()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);

    CommandLine commandLine;
    const auto read = commandLine.read(Arguments(options));
    const auto *refusal = std::get_if<CommandLineRefusal>(&read);
    QVERIFY2(refusal, "accepted");
    QCOMPARE(QString::fromStdString(refusal->message), message);
}

void TestCommandLine::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::newRow("help alone") << QStringList{"--help"} << true << false;
    QTest::newRow("short help") << QStringList{"-h"} << true << false;
    QTest::newRow("version alone") << QStringList{"--version"} << false << true;
    QTest::newRow("help beside a refused value") << QStringList{"--tone", "0", "-h"} << true << false;
}

void TestCommandLine::helpAndVersion()
{
    QFETCH(QStringList, options);
    QFETCH(bool, help);
    QFETCH(bool, version);

    CommandLine commandLine;
    const auto read = commandLine.read(Arguments(options));
    QVERIFY(std::holds_alternative<CommandLineRequest>(read));
    QCOMPARE(commandLine.helpRequested(), help);
    QCOMPARE(commandLine.versionRequested(), version);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
