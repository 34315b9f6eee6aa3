// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The command line as a table: each accepted command line with the mode it
// selects and every field of its request, written out in one line; each
// refused one with its one-line reason.

#include "app/command_line.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

namespace {

QStringList Arguments(const QStringList &options)
{
    return QStringList{QStringLiteral("signal-dtmf")} + options;
}

QString Number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString Text(const std::string &text)
{
    return text.empty() ? QStringLiteral("-") : QString::fromStdString(text);
}

// Every field of the decoder signal options.
QString Describe(const std::optional<SignalRequest> &signal)
{
    if (!signal)
        return QStringLiteral("none");
    const auto optional = [](const std::optional<double> &value) {
        return value ? Number(*value) : QStringLiteral("-");
    };
    const char *encodings[] = {"pcm16", "alaw", "ulaw"};
    return QStringLiteral("on %1 off %2 level %3 twist %4 offsets %5/%6 noise %7 seed %8 "
                          "dial %9 rate %10 channels %11 %12")
        .arg(signal->onMicroseconds / 1000.0)
        .arg(signal->offMicroseconds / 1000.0)
        .arg(Number(signal->levelDbm0), Number(signal->twistDb), Number(signal->lowOffsetPct),
             Number(signal->highOffsetPct), optional(signal->noiseDbm0))
        .arg(signal->seed)
        .arg(optional(signal->dialToneDbm0))
        .arg(signal->rate)
        .arg(signal->channels)
        .arg(QLatin1String(encodings[static_cast<int>(signal->encoding)]));
}

QString Describe(const SoundRequest &sound)
{
    const QString what = sound.digits.empty()
                             ? QStringLiteral("tone %1").arg(sound.frequency)
                             : QStringLiteral("digits %1").arg(Text(sound.digits));
    return QStringLiteral("%1 repeat %2 duration %3 volume %4 signal %5")
        .arg(what)
        .arg(sound.repeat)
        .arg(sound.durationMs)
        .arg(sound.volume)
        .arg(Describe(sound.signal));
}

QString Describe(const ReceiverRequest &receiver)
{
    const receiver::AcceptanceLimits &l = receiver.limits;
    return QStringLiteral("json %1 explain %2 limits %3/%4/%5/%6/%7/%8")
        .arg(receiver.json)
        .arg(receiver.explain)
        .arg(Number(l.maxOffsetPct), Number(l.minLevelDbm0), Number(l.maxNormalTwistDb),
             Number(l.maxReverseTwistDb), Number(l.minToneMs), Number(l.maxBreakMs));
}

template <typename... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

// The mode and every field of its request.
QString Describe(const CommandLineRequest &request)
{
    return std::visit(
        Overloaded{
            [](const PlayRequest &r) { return QStringLiteral("play: ") + Describe(r.sound); },
            [](const WriteRequest &r) {
                const char *events[] = {"", " capture", " capture with events", " capture of events only"};
                const int kind = r.capture ? 1 + static_cast<int>(r.events) : 0;
                return QStringLiteral("write %1 format %2%3: ")
                           .arg(Text(r.path), Text(r.format), QLatin1String(events[kind]))
                       + Describe(r.sound);
            },
            [](const BatteryRequest &r) {
                return QStringLiteral("battery %1 bursts %2: ").arg(Text(r.directory)).arg(r.bursts)
                       + Describe(std::optional(r.signal));
            },
            [](const DecodeRequest &r) {
                return QStringLiteral("decode %1 channel %2%3: ")
                           .arg(Text(r.path),
                                r.channel ? QString::number(*r.channel) : QStringLiteral("mean"),
                                r.expect ? " expect " + QString::fromStdString(*r.expect) : QString())
                       + Describe(r.receiver);
            },
            [](const ListenRequest &r) {
                return QStringLiteral("listen %1 for %2: ")
                           .arg(Text(r.source),
                                r.forSeconds ? Number(*r.forSeconds) : QStringLiteral("ever"))
                       + Describe(r.receiver);
            },
            [](const LoopBackRequest &r) {
                return QStringLiteral("loop-back %1: ").arg(Text(r.source)) + Describe(r.sound)
                       + QStringLiteral("; ") + Describe(r.receiver);
            },
        },
        request);
}

const QString kDefaultSignal = QStringLiteral(
    "on 100 off 100 level -4 twist 0 offsets 0/0 noise - seed 0 dial - rate 44100 channels 2 pcm16");
const QString kDefaultReceiver = QStringLiteral("json 0 explain 0 limits 1.8/-40/9/5/30/25");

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
    void helpByMode();
};

void TestCommandLine::accepted_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("request");

    const auto play = [](const QString &sound) { return "play: " + sound + " signal none"; };
    const auto signal = [](const QString &from, const QString &to) {
        return QString(kDefaultSignal).replace(from, to);
    };

    // The window's digits and tones.
    QTest::newRow("digits, defaults") << QStringList{"--digits", "0123456789*#ABCD"}
                                      << play("digits 0123456789*#ABCD repeat 1 duration 200 volume 60");
    QTest::newRow("lower-case letters are digits")
        << QStringList{"--digits=abcd"} << play("digits abcd repeat 1 duration 200 volume 60");
    QTest::newRow("tone, defaults") << QStringList{"--tone", "1000"}
                                    << play("tone 1000 repeat 1 duration 200 volume 60");
    QTest::newRow("negative tone") << QStringList{"--tone", "-440"}
                                   << play("tone -440 repeat 1 duration 200 volume 60");
    QTest::newRow("repeat until interrupted") << QStringList{"--tone", "1000", "--repeat", "0"}
                                              << play("tone 1000 repeat 0 duration 200 volume 60");
    QTest::newRow("digits repeated") << QStringList{"--digits", "*72#", "--repeat", "3"}
                                     << play("digits *72# repeat 3 duration 200 volume 60");
    QTest::newRow("field forms: leading spaces, $ hex")
        << QStringList{"--tone", "$3E8", "--duration", " 80", "--volume", "0x20"}
        << play("tone 1000 repeat 1 duration 80 volume 32");
    QTest::newRow("lowest duration and volume")
        << QStringList{"--digits", "5", "--duration", "0", "--volume", "0"}
        << play("digits 5 repeat 1 duration 0 volume 0");
    QTest::newRow("highest duration and volume")
        << QStringList{"--digits", "5", "--duration", "11337", "--volume", "70"}
        << play("digits 5 repeat 1 duration 11337 volume 70");
    QTest::newRow("wav file") << QStringList{"--digits", "5", "--output", "out.wav"}
                              << "write out.wav format -: digits 5 repeat 1 duration 200 volume 60 signal none";
    QTest::newRow("extension in any case")
        << QStringList{"--tone", "1", "--output", "a/b.FLAC"}
        << "write a/b.FLAC format -: tone 1 repeat 1 duration 200 volume 60 signal none";
    QTest::newRow("standard output, format named")
        << QStringList{"--digits", "1", "--output", "-", "--format", "au"}
        << "write - format au: digits 1 repeat 1 duration 200 volume 60 signal none";
    QTest::newRow("a named format beats the extension")
        << QStringList{"--digits", "1", "--output", "a.pcm", "--format", "raw"}
        << "write a.pcm format raw: digits 1 repeat 1 duration 200 volume 60 signal none";

    // Decoder signals.
    const QString one = QStringLiteral("play: digits 1 repeat 1 duration 200 volume 60 signal ");
    QTest::newRow("--rate alone switches to the formula")
        << QStringList{"--digits", "1", "--rate", "44100"} << one + kDefaultSignal;
    QTest::newRow("on and off, field forms") << QStringList{"--digits", "1", "--on", "$28", "--off", "60"}
                                              << one + signal("on 100 off 100", "on 40 off 60");
    QTest::newRow("duration halves into tone and pause")
        << QStringList{"--digits", "1", "--duration", "75", "--level", "-10"}
        << QStringLiteral("play: digits 1 repeat 1 duration 75 volume 60 signal ")
               + signal("on 100 off 100 level -4", "on 37.5 off 37.5 level -10");
    QTest::newRow("lowest bounds")
        << QStringList{"--digits", "1", "--on", "0", "--off", "1", "--level", "-60", "--twist", "-20",
                       "--low-offset", "-10", "--high-offset", "-10", "--noise", "-90", "--dial-tone",
                       "-60", "--rate", "8000", "--channels", "1", "--seed", "0"}
        << one + "on 0 off 1 level -60 twist -20 offsets -10/-10 noise -90 seed 0 dial -60 rate 8000 "
                 "channels 1 pcm16";
    QTest::newRow("highest bounds: a single tone at full scale")
        << QStringList{"--tone", "1000", "--on", "60000", "--off", "60000", "--level", "3.14",
                       "--offset", "10", "--noise", "3.14", "--dial-tone", "3.14", "--rate", "96000",
                       "--seed", "2147483647", "--encoding", "alaw", "--output", "a.wav"}
        << "write a.wav format -: tone 1000 repeat 1 duration 200 volume 60 signal on 60000 off 60000 "
           "level 3.14 twist 0 offsets 10/10 noise 3.14 seed 2147483647 dial 3.14 rate 96000 channels 2 alaw";
    QTest::newRow("twist up to what fits full scale")
        << QStringList{"--digits", "1", "--level", "-20", "--twist", "20"}
        << one + signal("level -4 twist 0", "level -20 twist 20");
    QTest::newRow("two tones at -3 dBm0 just fit")
        << QStringList{"--digits", "1", "--level", "-3.0"} << one + signal("level -4", "level -3");
    QTest::newRow("decimal fractions, signs and spaces")
        << QStringList{"--digits", "1", "--level", " -12.25", "--low-offset", "+1.5", "--high-offset", "-0.05"}
        << one + signal("level -4 twist 0 offsets 0/0", "level -12.25 twist 0 offsets 1.5/-0.05");
    QTest::newRow("a comma pauses") << QStringList{"--digits", "1,2", "--on", "50"}
                                    << QStringLiteral("play: digits 1,2 repeat 1 duration 200 volume 60 signal ")
                                           + signal("on 100", "on 50");
    QTest::newRow("mu-law in an AU file")
        << QStringList{"--digits", "1", "--encoding", "ulaw", "--output", "a.au"}
        << "write a.au format -: digits 1 repeat 1 duration 200 volume 60 signal " + signal("pcm16", "ulaw");
    QTest::newRow("A-law to standard output as raw samples")
        << QStringList{"--digits", "1", "--encoding", "alaw", "--rate", "8000", "--output", "-",
                       "--format", "raw"}
        << "write - format raw: digits 1 repeat 1 duration 200 volume 60 signal "
               + signal("rate 44100 channels 2 pcm16", "rate 8000 channels 2 alaw");

    // Captures: a decoder signal at 8 kHz, one channel, µ-law unless A-law.
    const QString capture = signal("rate 44100 channels 2 pcm16", "rate 8000 channels 1 ulaw");
    QTest::newRow("a capture") << QStringList{"--digits", "123", "--output", "call.pcap"}
                               << "write call.pcap format - capture: digits 123 repeat 1 duration 200 "
                                  "volume 60 signal " + capture;
    QTest::newRow("a capture with events, in A-law, named by --format")
        << QStringList{"--digits", "1", "--on", "60", "--output", "-", "--format", "pcap", "--events",
                       "--encoding", "alaw"}
        << "write - format pcap capture with events: digits 1 repeat 1 duration 200 volume 60 signal "
               + QString(capture).replace("on 100", "on 60").replace("ulaw", "alaw");
    QTest::newRow("events only, the word after the option")
        << QStringList{"--digits", "1", "--events", "only", "--output", "Call.PCAP"}
        << "write Call.PCAP format - capture of events only: digits 1 repeat 1 duration 200 volume 60 "
           "signal " + capture;

    // The battery.
    QTest::newRow("battery: 8 kHz mono by default")
        << QStringList{"--battery", "out"}
        << "battery out bursts 20: " + signal("rate 44100 channels 2", "rate 8000 channels 1");
    QTest::newRow("battery with format, seed and bursts")
        << QStringList{"--battery", "b", "--rate", "44100", "--encoding", "alaw", "--seed", "9",
                       "--bursts", "5"}
        << "battery b bursts 5: "
               + signal("seed 0 dial - rate 44100 channels 2 pcm16", "seed 9 dial - rate 44100 channels 1 alaw");

    // The receiver's modes.
    QTest::newRow("decode, every limit")
        << QStringList{"--decode", "-", "--channel", "2", "--json", "--max-offset", "1.5",
                       "--min-level", "-25", "--normal-twist", "8", "--reverse-twist", "4",
                       "--min-tone", "40", "--max-break", "10"}
        << "decode - channel 1: json 1 explain 0 limits 1.5/-25/8/4/40/10";
    QTest::newRow("decode, explained") << QStringList{"--decode", "call.wav", "--explain"}
                                       << "decode call.wav channel mean: json 0 explain 1 limits 1.8/-40/9/5/30/25";
    QTest::newRow("decode, explained as json") << QStringList{"--explain", "--decode", "-", "--json"}
                                               << "decode - channel mean: json 1 explain 1 limits 1.8/-40/9/5/30/25";
    QTest::newRow("decode, expecting digits") << QStringList{"--decode", "call.pcap", "--expect", "12ab#"}
                                              << "decode call.pcap channel mean expect 12AB#: " + kDefaultReceiver;
    QTest::newRow("listen") << QStringList{"--listen"} << "listen - for ever: " + kDefaultReceiver;
    QTest::newRow("listen for a while, explained")
        << QStringList{"--listen", "--explain", "--for", "5", "--source", "s"}
        << "listen s for 5: json 0 explain 1 limits 1.8/-40/9/5/30/25";
    QTest::newRow("loop-back: the digits as a decoder signal")
        << QStringList{"--listen", "--digits", "15", "--on", "60", "--source", "line.monitor"}
        << "loop-back line.monitor: digits 15 repeat 1 duration 200 volume 60 signal "
               + signal("on 100", "on 60") + "; " + kDefaultReceiver;
    QTest::newRow("loop-back, explained")
        << QStringList{"--digits", "159", "--listen", "--explain", "--repeat", "2"}
        << "loop-back -: digits 159 repeat 2 duration 200 volume 60 signal " + kDefaultSignal
               + "; json 0 explain 1 limits 1.8/-40/9/5/30/25";
}

void TestCommandLine::accepted()
{
    QFETCH(QStringList, options);
    QFETCH(QString, request);

    CommandLine commandLine;
    const auto read = commandLine.read(Arguments(options));
    if (const auto *refusal = std::get_if<CommandLineRefusal>(&read))
        QFAIL(refusal->message.c_str());
    QCOMPARE(Describe(std::get<CommandLineRequest>(read)), request);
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
    // Decoder signal options: each bound's refused neighbour, the forms a
    // number cannot take, and the options that cannot go together.
    const QStringList one{"--digits", "1"};
    QTest::newRow("on too long") << one + QStringList{"--on", "60001"}
                                 << "--on 60001 is out of range 0 to 60000 ms";
    QTest::newRow("negative off") << one + QStringList{"--off", "-1"}
                                  << "--off -1 is out of range 0 to 60000 ms";
    QTest::newRow("on as a fraction") << one + QStringList{"--on", "40.5"}
                                      << "--on: '40.5' is not a valid integer value";
    QTest::newRow("no tone and no pause") << one + QStringList{"--on", "0", "--off", "0"}
        << "a digit with no tone and no pause takes no time: give --on or --off above 0";
    QTest::newRow("duration beside on") << one + QStringList{"--on", "40", "--duration", "100"}
                                        << "--duration cannot be given with --on or --off, which replace it";
    QTest::newRow("volume beside level") << one + QStringList{"--level", "-10", "--volume", "30"}
        << "--volume is the window's scale and cannot be given with --level; give the level in dBm0 "
           "with --level";
    QTest::newRow("volume beside rate") << one + QStringList{"--volume", "30", "--rate", "8000"}
        << "--volume is the window's scale and cannot be given with --rate; give the level in dBm0 "
           "with --level";
    QTest::newRow("level too high") << one + QStringList{"--level", "3.15"}
                                    << "--level 3.15 is out of range -60 to 3.14 dBm0";
    QTest::newRow("level too low") << one + QStringList{"--level", "-60.01"}
                                   << "--level -60.01 is out of range -60 to 3.14 dBm0";
    QTest::newRow("level with an exponent") << one + QStringList{"--level", "-1e1"}
                                            << "--level: '-1e1' is not a valid decimal value";
    QTest::newRow("level with a comma") << one + QStringList{"--level", "-3,5"}
                                        << "--level: '-3,5' is not a valid decimal value";
    QTest::newRow("level in hexadecimal") << one + QStringList{"--level", "$A"}
                                          << "--level: '$A' is not a valid decimal value";
    QTest::newRow("twist too far") << one + QStringList{"--twist", "20.5"}
                                   << "--twist 20.5 is out of range -20 to 20 dB";
    QTest::newRow("tones past full scale") << one + QStringList{"--level", "-2"}
        << "the tones at -2 and -2 dBm0 together pass full scale; lower --level or --twist";
    QTest::newRow("twist past full scale") << one + QStringList{"--level", "-10", "--twist", "14"}
        << "the tones at -10 and 4 dBm0 together pass full scale; lower --level or --twist";
    QTest::newRow("twist of a single tone") << QStringList{"--tone", "1000", "--twist", "3"}
                                            << "--twist: a single tone has no high group";
    QTest::newRow("group offset of a single tone") << QStringList{"--tone", "1000", "--low-offset", "1"}
        << "--low-offset: a single tone has no groups; use --offset";
    QTest::newRow("offset beside a group's") << one + QStringList{"--offset", "1", "--high-offset", "2"}
        << "--offset moves both tones and cannot be given with --low-offset or --high-offset";
    QTest::newRow("offset too far") << one + QStringList{"--offset", "-10.1"}
                                    << "--offset -10.1 is out of range -10 to 10 %";
    QTest::newRow("high offset too far") << one + QStringList{"--high-offset", "11"}
                                         << "--high-offset 11 is out of range -10 to 10 %";
    QTest::newRow("noise too loud") << one + QStringList{"--noise", "4"}
                                    << "--noise 4 is out of range -90 to 3.14 dBm0";
    QTest::newRow("noise too quiet") << one + QStringList{"--noise", "-90.5"}
                                     << "--noise -90.5 is out of range -90 to 3.14 dBm0";
    QTest::newRow("negative seed") << one + QStringList{"--seed", "-1"}
                                   << "--seed -1 is out of range 0 to 2147483647";
    QTest::newRow("dial tone too quiet") << one + QStringList{"--dial-tone", "-61"}
                                         << "--dial-tone -61 is out of range -60 to 3.14 dBm0";
    QTest::newRow("rate too low") << one + QStringList{"--rate", "7999"}
                                  << "--rate 7999 is out of range 8000 to 96000 Hz";
    QTest::newRow("rate too high") << one + QStringList{"--rate", "96001"}
                                   << "--rate 96001 is out of range 8000 to 96000 Hz";
    QTest::newRow("three channels") << one + QStringList{"--channels", "3"}
                                    << "--channels 3 is out of range 1 to 2";
    QTest::newRow("no channel") << one + QStringList{"--channels", "0"}
                                << "--channels 0 is out of range 1 to 2";
    QTest::newRow("unknown encoding") << one + QStringList{"--encoding", "gsm", "--output", "a.wav"}
                                      << "--encoding 'gsm' is not an encoding: pcm16, alaw or ulaw";
    QTest::newRow("A-law played") << one + QStringList{"--encoding", "alaw"}
        << "--encoding alaw is for files (--output, --battery); the sound server is sent 16-bit "
           "samples";
    QTest::newRow("A-law in FLAC") << one + QStringList{"--encoding", "alaw", "--output", "a.flac"}
        << "--encoding alaw: 'a.flac' is of a format that cannot hold it; use one of .wav, .aiff, "
           ".aif, .au, .snd, .caf, .w64, .rf64";
    QTest::newRow("standard output without a format") << one + QStringList{"--output", "-"}
        << "--output -: standard output has no extension; name its format with --format (wav, "
           "flac, aiff, au, caf, w64, rf64, raw, pcap)";
    QTest::newRow("unknown format") << one + QStringList{"--output", "-", "--format", "mp3"}
        << "--format 'mp3' is not a format: wav, flac, aiff, au, caf, w64, rf64, raw, pcap";
    QTest::newRow("format without output") << one + QStringList{"--format", "wav"}
                                           << "--format applies to --output only";
    QTest::newRow("A-law in a format named FLAC")
        << one + QStringList{"--encoding", "alaw", "--output", "-", "--format", "flac"}
        << "--encoding alaw: the format flac cannot hold it; use one of wav, aiff, au, caf, w64, "
           "rf64, raw";
    QTest::newRow("events without a capture") << one + QStringList{"--output", "a.wav", "--events"}
                                              << "--events applies to a capture: --output FILE.pcap";
    QTest::newRow("events only, played") << one + QStringList{"--events", "only"}
                                         << "--events only applies to a capture: --output FILE.pcap";
    QTest::newRow("events of a tone") << QStringList{"--tone", "440", "--output", "a.pcap", "--events"}
                                      << "--events: a tone is no digit; give --digits";
    QTest::newRow("a capture at 16 kHz") << one + QStringList{"--output", "a.pcap", "--rate", "16000"}
                                         << "--rate 16000: a capture carries G.711 at 8000 Hz";
    QTest::newRow("a capture in stereo") << one + QStringList{"--output", "a.pcap", "--channels", "2"}
                                         << "--channels 2: a capture carries one channel";
    QTest::newRow("a capture of linear samples")
        << one + QStringList{"--output", "a.pcap", "--encoding", "pcm16"}
        << "--encoding pcm16: a capture carries G.711, alaw or ulaw";
    QTest::newRow("a capture at a volume") << one + QStringList{"--output", "a.pcap", "--volume", "30"}
        << "--volume is the window's scale and cannot be given with a capture, which sends its digits "
           "as a decoder signal; give the level in dBm0 with --level";
    QTest::newRow("expect while playing") << one + QStringList{"--expect", "1"}
                                          << "--expect applies to --decode only";
    QTest::newRow("expect, not a digit") << QStringList{"--decode", "a.pcap", "--expect", "1,2"}
                                         << "--expect: ',' at position 2 is not a DTMF digit (0-9, *, #, A-D)";
    QTest::newRow("bursts without battery") << one + QStringList{"--bursts", "3"}
                                            << "--bursts applies to --battery only";
    QTest::newRow("no bursts") << QStringList{"--battery", "b", "--bursts", "0"}
                               << "--bursts 0 is out of range 1 to 1000";
    QTest::newRow("battery beside digits") << QStringList{"--battery", "b", "--digits", "1"}
        << "--digits cannot be given with --battery, whose sections set their own digits and signals";
    QTest::newRow("battery beside level") << QStringList{"--battery", "b", "--level", "-3"}
        << "--level cannot be given with --battery, whose sections set their own digits and signals";
    QTest::newRow("battery beside output") << QStringList{"--battery", "b", "--output", "a.wav"}
        << "--output cannot be given with --battery, whose sections set their own digits and signals";
    QTest::newRow("battery without a folder") << QStringList{"--battery", ""}
                                              << "--battery: no folder name";

    // The receiver's options: what they cannot be given with, and their
    // bounds.
    QTest::newRow("battery beside both ways of hearing")
        << QStringList{"--battery", "b", "--decode", "a.wav", "--listen"}
        << "--decode cannot be given with --battery, whose sections set their own digits and signals";
    QTest::newRow("format with decode") << QStringList{"--decode", "a.wav", "--format", "wav"}
                                        << "--format cannot be given with --decode";
    QTest::newRow("decode and listen") << QStringList{"--decode", "a.wav", "--listen"}
                                       << "--decode and --listen cannot be given together";
    QTest::newRow("decode beside digits") << QStringList{"--decode", "a.wav", "--digits", "1"}
                                          << "--digits cannot be given with --decode";
    QTest::newRow("decode beside source") << QStringList{"--decode", "a.wav", "--source", "s"}
                                          << "--source cannot be given with --decode";
    QTest::newRow("decode without a file") << QStringList{"--decode", ""} << "--decode: no file name";
    QTest::newRow("channel 0") << QStringList{"--decode", "a.wav", "--channel", "0"}
                               << "--channel 0 is out of range 1 to 1024";
    QTest::newRow("json alone") << QStringList{"--digits", "1", "--json"}
                                << "--json applies to --decode and --listen only";
    QTest::newRow("listen beside tone") << QStringList{"--listen", "--tone", "440"}
        << "--tone cannot be given with --listen, which hears DTMF digits";
    QTest::newRow("listen beside output") << QStringList{"--listen", "--digits", "1", "--output", "a.wav"}
                                          << "--output cannot be given with --listen";
    QTest::newRow("listen beside channel") << QStringList{"--listen", "--channel", "1"}
                                           << "--channel cannot be given with --listen";
    QTest::newRow("listen with level, no digits") << QStringList{"--listen", "--level", "-3"}
        << "--level sets the digits a loop-back sends; give them with --digits";
    QTest::newRow("loop-back with volume") << QStringList{"--listen", "--digits", "1", "--volume", "30"}
        << "--volume is the window's scale and cannot be given with --listen, which sends its "
           "digits as a decoder signal; give the level in dBm0 with --level";
    QTest::newRow("loop-back endless") << QStringList{"--listen", "--digits", "1", "--repeat", "0"}
        << "--repeat 0 plays until interrupted; --listen needs an end to report what came back";
    QTest::newRow("loop-back for") << QStringList{"--listen", "--digits", "1", "--for", "3"}
        << "--for cannot be given with --digits: a loop-back listens as long as its digits play";
    QTest::newRow("for too short") << QStringList{"--listen", "--for", "0.05"}
                                   << "--for 0.05 is out of range 0.1 to 86400 s";
    QTest::newRow("empty source") << QStringList{"--listen", "--source", ""}
                                  << "--source: no source name";
    QTest::newRow("offset past the search") << QStringList{"--listen", "--max-offset", "7.5"}
                                            << "--max-offset 7.5 is out of range 0 to 7 %";
    QTest::newRow("min-level too high") << QStringList{"--decode", "a", "--min-level", "3.2"}
                                        << "--min-level 3.2 is out of range -70 to 3.14 dBm0";
    QTest::newRow("negative twist") << QStringList{"--decode", "a", "--normal-twist", "-1"}
                                    << "--normal-twist -1 is out of range 0 to 40 dB";
    QTest::newRow("min-tone 0") << QStringList{"--decode", "a", "--min-tone", "0"}
                                << "--min-tone 0 is out of range 1 to 1000 ms";
    QTest::newRow("max-break alone") << QStringList{"--max-break", "10"}
                                     << "--max-break applies to --decode and --listen only";
    QTest::newRow("explain with digits alone") << QStringList{"--digits", "1", "--explain"}
                                               << "--explain applies to --decode and --listen only";
    QTest::newRow("explain with a tone written") << QStringList{"--tone", "440", "--output", "a.wav", "--explain"}
                                                 << "--explain applies to --decode and --listen only";
    QTest::newRow("battery beside explain") << QStringList{"--battery", "b", "--explain"}
        << "--explain cannot be given with --battery, whose sections set their own digits and signals";
    QTest::newRow("battery beside decode") << QStringList{"--battery", "b", "--decode", "a.wav"}
        << "--decode cannot be given with --battery, whose sections set their own digits and signals";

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


// The help lists the options mode by mode: every mode's heading, and
// every option the parser knows described once, under its mode or group.
void TestCommandLine::helpByMode()
{
    const QString help = CommandLine::helpText();
    for (const char *heading : {"Play through the sound server: --digits STRING | --tone HZ",
                                "Write a sound file: --output FILE",
                                "Write the decoder test battery: --battery DIR",
                                "Decode a sound file: --decode FILE",
                                "Listen to the sound server: --listen",
                                "Loop-back: play digits and hear what comes back: --listen --digits STRING",
                                "Decoder signal options.", "The receiver's options."})
        QVERIFY2(help.contains(QLatin1String(heading)), heading);
    const QStringList options = {
        "digits", "tone", "repeat", "duration", "volume", "output", "format", "events", "on", "off",
        "level", "twist", "offset", "low-offset", "high-offset", "noise", "seed", "dial-tone",
        "rate", "channels", "encoding", "battery", "bursts", "decode", "channel", "expect", "listen",
        "source", "for", "json", "explain", "max-offset", "min-level", "normal-twist",
        "reverse-twist", "min-tone", "max-break", "help", "version"};
    for (const QString &option : options) {
        const QRegularExpression described(QStringLiteral("\\n  (-\\w, )?--%1( [A-Z0-9]+)?\\n")
                                               .arg(QRegularExpression::escape(option)));
        QVERIFY2(help.count(described) == 1, qPrintable(option));
    }
    // Nothing else is described: the list above is every option.
    QCOMPARE(help.count(QRegularExpression(QStringLiteral("\\n  (-\\w, )?--[a-z-]+( [A-Z0-9]+)?\\n"))),
             options.size());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
