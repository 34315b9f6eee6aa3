// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/command_line.h"

#include "app/exit_status.h"
#include "app/interrupt.h"
#include "app/runners.h"
#include "platform/app_error.h"
#include "platform/decimal_conversion.h"
#include "platform/int_conversion.h"
#include "platform/sound_file.h"
#include "playback/battery.h"
#include "playback/decoder_signal.h"
#include "playback/pcm_output.h"
#include "playback/synthesis.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// Every option, in the order --help and the refusals name them.
enum class Opt {
    Help, Version,
    Digits, Tone, Repeat, Duration, Volume,
    Output, Format, Events, EventsOnly,
    On, Off, Level, Twist, Offset, LowOffset, HighOffset, Noise, Seed, DialTone, Rate, Channels,
    Encoding,
    Battery, Bursts,
    Decode, Channel, Expect,
    Listen, Source, For,
    Json, Explain, MaxOffset, MinLevel, NormalTwist, ReverseTwist, MinTone, MaxBreak,
    Count
};
constexpr std::size_t kOptionCount = static_cast<std::size_t>(Opt::Count);

using OptList = std::vector<Opt>;

// The options that shape a decoder signal, and the receiver's.
const OptList kSignalOptions = {Opt::On,         Opt::Off,   Opt::Level,    Opt::Twist,
                                Opt::Offset,     Opt::LowOffset, Opt::HighOffset, Opt::Noise,
                                Opt::Seed,       Opt::DialTone, Opt::Rate,  Opt::Channels,
                                Opt::Encoding};
const OptList kReceiverOptions = {Opt::Json,        Opt::Explain,      Opt::MaxOffset,
                                  Opt::MinLevel,    Opt::NormalTwist,  Opt::ReverseTwist,
                                  Opt::MinTone,     Opt::MaxBreak};

// The range of the window's volume slider.
constexpr int kMaxVolume = 70;
// A capture's RTP stream: G.711 at telephone rate.
constexpr int kCaptureRate = 8000;

std::string Utf8(const QString &text)
{
    return text.toStdString();
}

std::vector<QCommandLineOption> MakeOptions()
{
    const auto option = [](const QString &name, const QString &description,
                           const QString &value = {}, const QString &defaultValue = {}) {
        return QCommandLineOption(name, description, value, defaultValue);
    };
    const QString extensions = QString::fromStdString(platform::SoundFileExtensions());
    const QString formats = QString::fromStdString(platform::SoundFormatNames());
    std::vector<QCommandLineOption> options;
    options.reserve(kOptionCount);
    options.emplace_back(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                         QStringLiteral("Show this help."));
    options.emplace_back(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                         QStringLiteral("Show the program's version."));
    options.push_back(option(
        QStringLiteral("digits"),
        QStringLiteral("Play STRING as DTMF digits (0-9, *, #, A-D; a-d are A-D), one every "
                       "duration, as the sequence button does; a comma is a silent one."),
        QStringLiteral("STRING")));
    options.push_back(option(QStringLiteral("tone"),
                             QStringLiteral("Play one sine tone of HZ hertz (a negative HZ gives "
                                            "the same tone inverted)."),
                             QStringLiteral("HZ")));
    options.push_back(option(
        QStringLiteral("repeat"),
        QStringLiteral("Play the digits or the tone N times; repeated tones start one duration "
                       "+ 500 ms apart. 0 repeats until interrupted (not with --output)."),
        QStringLiteral("N")));
    options.push_back(option(QStringLiteral("duration"),
                             QStringLiteral("The time one digit or tone takes, 0 to 11337 ms "
                                            "(default 200); it sounds for about half of it."),
                             QStringLiteral("MS"), QStringLiteral("200")));
    options.push_back(option(QStringLiteral("volume"),
                             QStringLiteral("The volume, 0 to 70 (default 60)."),
                             QStringLiteral("N"), QStringLiteral("60")));
    options.push_back(option(
        QStringLiteral("output"),
        QStringLiteral("Write the sound to FILE instead of playing it. The extension picks the "
                       "lossless format: %1; or .pcap, a packet capture of the sound as an RTP "
                       "stream of G.711 at 8000 Hz. - writes standard output, as it is made; name "
                       "its format with --format.")
            .arg(extensions),
        QStringLiteral("FILE")));
    options.push_back(option(QStringLiteral("format"),
                             QStringLiteral("The format of --output whatever its name: %1 (raw: "
                                            "the bare samples, 16-bit ones little-endian), or "
                                            "pcap.")
                                 .arg(formats),
                             QStringLiteral("NAME")));
    options.push_back(option(
        QStringLiteral("events"),
        QStringLiteral("With --output FILE.pcap, also sends each digit as RFC 4733 telephone "
                       "events beside its tones; as --events only, sends the events over silent "
                       "audio.")));
    // "--events only" is read as this one.
    options.push_back(option(QStringLiteral("events-only"),
                             QStringLiteral("The digits as telephone events over silent audio.")));
    options.push_back(option(QStringLiteral("on"),
                             QStringLiteral("Each digit's tone lasts MS, 0 to 60000 (default "
                                            "100); with --off it replaces --duration."),
                             QStringLiteral("MS")));
    options.push_back(option(QStringLiteral("off"),
                             QStringLiteral("The pause after each digit's tone, 0 to 60000 ms "
                                            "(default 100)."),
                             QStringLiteral("MS")));
    options.push_back(option(QStringLiteral("level"),
                             QStringLiteral("The level of the low-group tone (or of the tone) in "
                                            "dBm0, -60 to 3.14 (default -4); a sine whose peak is "
                                            "full scale is 3.14 dBm0."),
                             QStringLiteral("DBM0")));
    options.push_back(option(QStringLiteral("twist"),
                             QStringLiteral("Puts the high-group tone DB above the low one "
                                            "(negative: below), -20 to 20 (default 0)."),
                             QStringLiteral("DB")));
    options.push_back(option(QStringLiteral("offset"),
                             QStringLiteral("Moves both tones by PCT per cent of their "
                                            "frequency, -10 to 10."),
                             QStringLiteral("PCT")));
    options.push_back(option(QStringLiteral("low-offset"),
                             QStringLiteral("Moves the low-group tone by PCT per cent, -10 to "
                                            "10."),
                             QStringLiteral("PCT")));
    options.push_back(option(QStringLiteral("high-offset"),
                             QStringLiteral("Moves the high-group tone by PCT per cent, -10 to "
                                            "10."),
                             QStringLiteral("PCT")));
    options.push_back(option(QStringLiteral("noise"),
                             QStringLiteral("Adds white Gaussian noise of that power over the "
                                            "whole sound, -90 to 3.14 dBm0."),
                             QStringLiteral("DBM0")));
    options.push_back(option(QStringLiteral("seed"),
                             QStringLiteral("Picks the noise: the same seed always gives the "
                                            "same samples (default 0)."),
                             QStringLiteral("N")));
    options.push_back(option(QStringLiteral("dial-tone"),
                             QStringLiteral("Adds a dial tone underneath, 350 Hz and 440 Hz each "
                                            "at that level, -60 to 3.14 dBm0."),
                             QStringLiteral("DBM0")));
    options.push_back(option(QStringLiteral("rate"),
                             QStringLiteral("Frames per second, 8000 to 96000 (default 44100; "
                                            "8000 for --battery)."),
                             QStringLiteral("HZ")));
    options.push_back(option(QStringLiteral("channels"),
                             QStringLiteral("1 or 2 channels, the same sound on each (default 2; "
                                            "1 for --battery)."),
                             QStringLiteral("N")));
    options.push_back(option(
        QStringLiteral("encoding"),
        QStringLiteral("The samples of a file: pcm16 (default), alaw or ulaw, where the format "
                       "holds them (%1).")
            .arg(QString::fromStdString(
                platform::SoundFileExtensions(platform::SampleEncoding::ALaw))),
        QStringLiteral("NAME")));
    options.push_back(option(QStringLiteral("battery"),
                             QStringLiteral("Writes the decoder test battery into DIR (made if "
                                            "missing): a WAV file per section and manifest.tsv, "
                                            "which says what each digit is and what a receiver "
                                            "must make of it."),
                             QStringLiteral("DIR")));
    options.push_back(option(QStringLiteral("bursts"),
                             QStringLiteral("Digits per step of the battery's noise section, 1 "
                                            "to 1000 (default 20)."),
                             QStringLiteral("N")));
    options.push_back(option(
        QStringLiteral("decode"),
        QStringLiteral("Decodes the DTMF digits in FILE (any format libsndfile reads, 8000 Hz or "
                       "more; - reads standard input): one line per digit with its start and "
                       "end, its tones' frequencies and levels. A pipe is decoded as it comes, "
                       "each digit's line printed as the digit ends. A packet capture (pcap or "
                       "pcapng) is decoded call by call: the digits sent as RFC 4733 events, as "
                       "tones in G.711 audio and as SIP INFO, each with its method and stream."),
        QStringLiteral("FILE")));
    options.push_back(option(QStringLiteral("channel"),
                             QStringLiteral("Decodes channel N of the file (from 1) instead of "
                                            "the mean of all."),
                             QStringLiteral("N")));
    options.push_back(option(QStringLiteral("expect"),
                             QStringLiteral("Exit status 3 unless the file (every call of a "
                                            "capture) carried exactly DIGITS, once each."),
                             QStringLiteral("DIGITS")));
    options.push_back(option(
        QStringLiteral("listen"),
        QStringLiteral("Decodes the sound server's source live, a line per digit as it ends, "
                       "until interrupted. With --digits, plays them while listening and reports "
                       "which came back (exit status 3 when not exactly those).")));
    options.push_back(option(QStringLiteral("source"),
                             QStringLiteral("Listens to the sound server's source NAME instead "
                                            "of the default one (PULSE_SOURCE)."),
                             QStringLiteral("NAME")));
    options.push_back(option(QStringLiteral("for"),
                             QStringLiteral("Listens for SECONDS, 0.1 to 86400, then ends."),
                             QStringLiteral("SECONDS")));
    options.push_back(option(QStringLiteral("json"),
                             QStringLiteral("Prints the receiver's lines as JSON objects, one a "
                                            "line.")));
    options.push_back(option(
        QStringLiteral("explain"),
        QStringLiteral("Also prints each candidate the receiver refused, among the digits in time "
                       "order: when it sounded, the digit it looked like, and why it was "
                       "refused.")));
    options.push_back(option(QStringLiteral("max-offset"),
                             QStringLiteral("The receiver takes tones up to PCT per cent off "
                                            "their nominal frequency, 0 to 7 (default 1.8)."),
                             QStringLiteral("PCT")));
    options.push_back(option(QStringLiteral("min-level"),
                             QStringLiteral("The receiver takes tones of DBM0 and louder, -70 to "
                                            "3.14 (default -40)."),
                             QStringLiteral("DBM0")));
    options.push_back(option(QStringLiteral("normal-twist"),
                             QStringLiteral("The receiver takes the high-group tone up to DB "
                                            "below the low one, 0 to 40 (default 9)."),
                             QStringLiteral("DB")));
    options.push_back(option(QStringLiteral("reverse-twist"),
                             QStringLiteral("The receiver takes the high-group tone up to DB "
                                            "above the low one, 0 to 40 (default 5)."),
                             QStringLiteral("DB")));
    options.push_back(option(QStringLiteral("min-tone"),
                             QStringLiteral("The receiver takes tones of MS and longer, 1 to "
                                            "1000 (default 30)."),
                             QStringLiteral("MS")));
    options.push_back(option(QStringLiteral("max-break"),
                             QStringLiteral("The receiver bridges breaks in a tone of up to MS, "
                                            "0 to 1000 (default 25); a longer break ends the "
                                            "digit."),
                             QStringLiteral("MS")));
    return options;
}

const std::vector<QCommandLineOption> &Options()
{
    static const std::vector<QCommandLineOption> options = MakeOptions();
    return options;
}

const QCommandLineOption &OptionOf(Opt id)
{
    return Options()[static_cast<std::size_t>(id)];
}

// "--name", as messages and the help write an option.
QString Flag(Opt id)
{
    if (id == Opt::EventsOnly)
        return QStringLiteral("--events only");
    return QStringLiteral("--") + OptionOf(id).names().constLast();
}

// The field conversion of the window, its message prefixed with the
// option's name.
int ConvertValue(Opt id, const QString &text)
{
    try {
        return platform::StrToInt(Utf8(text));
    } catch (const platform::AppError &error) {
        throw platform::AppError(Utf8(Flag(id)) + ": " + error.what());
    }
}

// `digits` of --digits (a comma is a silent one) or of --expect.
void CheckDigits(const QString &digits, bool expected = false)
{
    const std::string option = expected ? "--expect" : "--digits";
    if (digits.isEmpty())
        throw platform::AppError(option + (expected ? ": no digit" : ": no digit to play"));
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const QChar c = digits[i];
        if (c == QLatin1Char(',') && !expected)
            continue;
        if (c.unicode() > 0x7F || !LookupDtmf(static_cast<char>(c.unicode())))
            throw platform::AppError(option + ": '" + Utf8(QString(c)) + "' at position "
                                     + std::to_string(i + 1)
                                     + " is not a DTMF digit (0-9, *, #, A-D)");
    }
}

platform::SampleEncoding ReadEncoding(const QString &text)
{
    if (text == QLatin1String("pcm16"))
        return platform::SampleEncoding::Pcm16;
    if (text == QLatin1String("alaw"))
        return platform::SampleEncoding::ALaw;
    if (text == QLatin1String("ulaw"))
        return platform::SampleEncoding::MuLaw;
    throw platform::AppError("--encoding '" + Utf8(text)
                             + "' is not an encoding: pcm16, alaw or ulaw");
}

// The tone's synthesis refuses what the window refuses (frequency 0); one
// byte of it is enough to ask.
void CheckTone(int frequency, int volume)
{
    PcmFormat format;
    FillPcmFormat(format);
    std::array<std::uint8_t, 1> probe{};
    try {
        SynthesiseTone(probe, 0, frequency, volume, format.nSamplesPerSec);
    } catch (const platform::AppError &error) {
        throw platform::AppError("--tone " + std::to_string(frequency) + ": " + error.what());
    }
}

// Whether --output writes a packet capture: by --format, or else by the
// extension.
bool IsCaptureTarget(const std::string &path, const std::string &format)
{
    if (!format.empty())
        return format == "pcap";
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    QString extension = QString::fromStdString(path.substr(dot + 1)).toLower();
    return extension == QLatin1String("pcap");
}

// A target that names its format by extension, or by --format.
void CheckOutputPath(const std::string &path, const std::string &format)
{
    if (path.empty())
        throw platform::AppError("--output: no file name");
    if (IsCaptureTarget(path, format))
        return;
    if (!format.empty()) {
        if (!platform::IsSoundFormatName(format))
            throw platform::AppError("--format '" + format + "' is not a format: "
                                     + platform::SoundFormatNames() + ", pcap");
        return;
    }
    if (path == "-")
        throw platform::AppError("--output -: standard output has no extension; name its "
                                 "format with --format (" + platform::SoundFormatNames()
                                 + ", pcap)");
    if (platform::IsSoundFileName(path))
        return;
    const std::string formats = "; use one of " + platform::SoundFileExtensions();
    if (platform::IsLossySoundFileName(path))
        throw platform::AppError("--output '" + path
                                 + "': a lossy format cannot hold the exact samples" + formats);
    throw platform::AppError("--output '" + path + "': unknown sound file type" + formats);
}

} // namespace

// --- reading ---------------------------------------------------------------

// The reading of one command line: what was given, and each mode's reader.
struct CommandLine::Reader {
    const QCommandLineParser &parser;

    bool isSet(Opt id) const { return parser.isSet(OptionOf(id)); }
    QString value(Opt id) const { return parser.value(OptionOf(id)); }

    // The options of the list that were given, by name.
    QStringList given(const OptList &options) const
    {
        QStringList names;
        for (const Opt id : options)
            if (isSet(id))
                names << Flag(id);
        return names;
    }

    // A whole number within [lowest, highest]; `unit` follows the range in
    // the message.
    int integerIn(Opt id, int lowest, int highest, const std::string &unit = {}) const
    {
        const int number = ConvertValue(id, value(id));
        if (number < lowest || number > highest)
            throw platform::AppError(Utf8(Flag(id)) + " " + std::to_string(number)
                                     + " is out of range " + std::to_string(lowest) + " to "
                                     + std::to_string(highest) + unit);
        return number;
    }

    // A decimal fraction within [lowest, highest], named in messages as the
    // user wrote it.
    double decimalIn(Opt id, double lowest, double highest, const std::string &range) const
    {
        const QString text = value(id);
        double number = 0;
        try {
            number = platform::StrToDecimal(Utf8(text));
        } catch (const platform::AppError &error) {
            throw platform::AppError(Utf8(Flag(id)) + ": " + error.what());
        }
        if (!(number >= lowest && number <= highest))
            throw platform::AppError(Utf8(Flag(id)) + " " + Utf8(text.trimmed())
                                     + " is out of range " + range);
        return number;
    }

    std::string fullScale() const
    {
        return testsignal::ShortestDecimal(testsignal::kFullScaleDbm0);
    }

    // What the window's keys or tone panel sound, or a decoder signal of the
    // same digits or tone: for playing, writing and the loop-back, which
    // always sends a decoder signal and needs an end.  `output` is the
    // target of a file, or null.
    SoundRequest sound(bool loopBack, const std::string *output) const
    {
        SoundRequest sound;
        const QStringList signalOptions = given(kSignalOptions);
        const bool capture = output && IsCaptureTarget(*output, Utf8(value(Opt::Format)));
        if (!signalOptions.isEmpty() || loopBack || capture) {
            if (isSet(Opt::Volume))
                throw platform::AppError(
                    "--volume is the window's scale and cannot be given with "
                    + (capture ? std::string("a capture, which sends its digits as a decoder signal")
                               : Utf8(signalOptions.first()))
                    + "; give the level in dBm0 with --level");
            if (isSet(Opt::Duration) && (isSet(Opt::On) || isSet(Opt::Off)))
                throw platform::AppError(
                    "--duration cannot be given with --on or --off, which replace it");
            sound.signal = SignalRequest{};
            if (capture) {
                sound.signal->rate = kCaptureRate;
                sound.signal->channels = 1;
                sound.signal->encoding = platform::SampleEncoding::MuLaw;
            }
        }
        if (isSet(Opt::Digits) == isSet(Opt::Tone))
            throw platform::AppError(isSet(Opt::Digits)
                                         ? "--digits and --tone cannot be given together"
                                         : "nothing to play: give --digits or --tone");

        sound.durationMs = ConvertValue(Opt::Duration, value(Opt::Duration));
        CheckDuration(sound.durationMs);
        sound.volume = ConvertValue(Opt::Volume, value(Opt::Volume));
        if (sound.volume < 0 || sound.volume > kMaxVolume)
            throw platform::AppError("Volume " + std::to_string(sound.volume)
                                     + " is out of range 0 to " + std::to_string(kMaxVolume));

        if (isSet(Opt::Digits)) {
            CheckDigits(value(Opt::Digits));
            sound.digits = Utf8(value(Opt::Digits));
        } else {
            sound.frequency = ConvertValue(Opt::Tone, value(Opt::Tone));
            CheckTone(sound.frequency, sound.volume);
        }

        if (isSet(Opt::Repeat)) {
            sound.repeat = ConvertValue(Opt::Repeat, value(Opt::Repeat));
            if (sound.repeat < 0)
                throw platform::AppError("--repeat " + std::to_string(sound.repeat)
                                         + " is out of range: 0 (until interrupted) or more");
        }
        if (loopBack && sound.repeat == 0)
            throw platform::AppError("--repeat 0 plays until interrupted; --listen needs an end "
                                     "to report what came back");
        if (output) {
            CheckOutputPath(*output, Utf8(value(Opt::Format)));
            if (sound.repeat == 0)
                throw platform::AppError(
                    "--repeat 0 plays until interrupted and cannot be written to a file");
        }
        if (sound.signal)
            signal(*sound.signal, &sound, output);
        if (capture) {
            // G.711 on a telephone line.
            if (sound.signal->rate != kCaptureRate)
                throw platform::AppError("--rate " + std::to_string(sound.signal->rate)
                                         + ": a capture carries G.711 at 8000 Hz");
            if (sound.signal->channels != 1)
                throw platform::AppError("--channels 2: a capture carries one channel");
            if (sound.signal->encoding == platform::SampleEncoding::Pcm16)
                throw platform::AppError("--encoding pcm16: a capture carries G.711, alaw or ulaw");
        }
        return sound;
    }

    // The decoder signal's options, over the defaults in `signal`.  `sound`
    // is null for the battery, whose sections set their own digits.
    void signal(SignalRequest &signal, const SoundRequest *sound, const std::string *output) const
    {
        constexpr int kMaxSlotMs = 60'000;
        if (sound && isSet(Opt::Duration)) {
            // As the window sounds a digit: the tone for half the duration.
            signal.onMicroseconds = std::int64_t{sound->durationMs} * 500;
            signal.offMicroseconds = std::int64_t{sound->durationMs} * 1000 - signal.onMicroseconds;
        }
        if (isSet(Opt::On))
            signal.onMicroseconds = std::int64_t{1000} * integerIn(Opt::On, 0, kMaxSlotMs, " ms");
        if (isSet(Opt::Off))
            signal.offMicroseconds = std::int64_t{1000} * integerIn(Opt::Off, 0, kMaxSlotMs, " ms");
        if (sound && signal.onMicroseconds + signal.offMicroseconds == 0)
            throw platform::AppError("a digit with no tone and no pause takes no time: give --on "
                                     "or --off above 0");

        const bool tone = sound && sound->digits.empty();
        if (isSet(Opt::Level))
            signal.levelDbm0 = decimalIn(Opt::Level, -60, testsignal::kFullScaleDbm0,
                                         "-60 to " + fullScale() + " dBm0");
        if (isSet(Opt::Twist)) {
            if (tone)
                throw platform::AppError("--twist: a single tone has no high group");
            signal.twistDb = decimalIn(Opt::Twist, -20, 20, "-20 to 20 dB");
        }
        if (isSet(Opt::Offset)) {
            if (isSet(Opt::LowOffset) || isSet(Opt::HighOffset))
                throw platform::AppError("--offset moves both tones and cannot be given with "
                                         "--low-offset or --high-offset");
            signal.lowOffsetPct = signal.highOffsetPct =
                decimalIn(Opt::Offset, -10, 10, "-10 to 10 %");
        }
        for (const auto &[id, offset] : {std::pair{Opt::LowOffset, &signal.lowOffsetPct},
                                         std::pair{Opt::HighOffset, &signal.highOffsetPct}}) {
            if (!isSet(id))
                continue;
            if (tone)
                throw platform::AppError(Utf8(Flag(id))
                                         + ": a single tone has no groups; use --offset");
            *offset = decimalIn(id, -10, 10, "-10 to 10 %");
        }
        if (isSet(Opt::Noise))
            signal.noiseDbm0 = decimalIn(Opt::Noise, -90, testsignal::kFullScaleDbm0,
                                         "-90 to " + fullScale() + " dBm0");
        if (isSet(Opt::Seed))
            signal.seed = static_cast<std::uint32_t>(
                integerIn(Opt::Seed, 0, std::numeric_limits<int>::max()));
        if (isSet(Opt::DialTone))
            signal.dialToneDbm0 = decimalIn(Opt::DialTone, -60, testsignal::kFullScaleDbm0,
                                            "-60 to " + fullScale() + " dBm0");
        if (isSet(Opt::Rate))
            signal.rate = integerIn(Opt::Rate, 8000, 96000, " Hz");
        if (isSet(Opt::Channels))
            signal.channels = integerIn(Opt::Channels, 1, 2);
        if (isSet(Opt::Encoding)) {
            const QString name = value(Opt::Encoding);
            signal.encoding = ReadEncoding(name);
            const bool toFile = output || !sound;
            if (signal.encoding != platform::SampleEncoding::Pcm16 && !toFile)
                throw platform::AppError("--encoding " + Utf8(name)
                                         + " is for files (--output, --battery); the sound "
                                           "server is sent 16-bit samples");
            const std::string format = Utf8(value(Opt::Format));
            if (output && !IsCaptureTarget(*output, format)
                && !platform::CanHoldEncoding(*output, signal.encoding, format))
                throw platform::AppError(
                    "--encoding " + Utf8(name) + ": "
                    + (format.empty() ? "'" + *output + "' is of a format that cannot hold it; "
                                        "use one of " + platform::SoundFileExtensions(signal.encoding)
                                      : "the format " + format + " cannot hold it; use one of "
                                            + platform::SoundFormatNames(signal.encoding)));
        }

        if (!sound)
            return;
        testsignal::DigitRequest loudest;
        loudest.lowNominalHz = 1;
        loudest.highNominalHz = tone ? 0 : 1;
        loudest.lowDbm0 = signal.levelDbm0;
        loudest.highDbm0 = signal.levelDbm0 + signal.twistDb;
        if (!testsignal::TonesFit(loudest))
            throw platform::AppError(
                tone ? "the tone at " + Utf8(value(Opt::Level).trimmed()) + " dBm0 passes full scale"
                     : "the tones at " + testsignal::ShortestDecimal(loudest.lowDbm0) + " and "
                           + testsignal::ShortestDecimal(loudest.highDbm0)
                           + " dBm0 together pass full scale; lower --level or --twist");
    }

    ReceiverRequest receiver() const
    {
        ReceiverRequest request;
        request.json = isSet(Opt::Json);
        request.explain = isSet(Opt::Explain);
        receiver::AcceptanceLimits &limits = request.limits;
        const auto decimal = [&](Opt id, double &limit, double lowest, double highest,
                                 const std::string &range) {
            if (isSet(id))
                limit = decimalIn(id, lowest, highest, range);
        };
        decimal(Opt::MaxOffset, limits.maxOffsetPct, 0, 7, "0 to 7 %");
        decimal(Opt::MinLevel, limits.minLevelDbm0, -70, testsignal::kFullScaleDbm0,
                "-70 to " + fullScale() + " dBm0");
        decimal(Opt::NormalTwist, limits.maxNormalTwistDb, 0, 40, "0 to 40 dB");
        decimal(Opt::ReverseTwist, limits.maxReverseTwistDb, 0, 40, "0 to 40 dB");
        decimal(Opt::MinTone, limits.minToneMs, 1, 1000, "1 to 1000 ms");
        decimal(Opt::MaxBreak, limits.maxBreakMs, 0, 1000, "0 to 1000 ms");
        return request;
    }

    std::string source() const
    {
        if (!isSet(Opt::Source))
            return {};
        const std::string source = Utf8(value(Opt::Source));
        if (source.empty())
            throw platform::AppError("--source: no source name");
        return source;
    }

    // --- the modes' readers ---

    CommandLineRequest play() const { return PlayRequest{sound(false, nullptr)}; }

    CommandLineRequest write() const
    {
        WriteRequest request;
        request.path = Utf8(value(Opt::Output));
        request.format = Utf8(value(Opt::Format));
        request.sound = sound(false, &request.path);
        request.capture = IsCaptureTarget(request.path, request.format);
        const bool events = isSet(Opt::Events) || isSet(Opt::EventsOnly);
        if (events && !request.capture)
            throw platform::AppError(Utf8(Flag(isSet(Opt::Events) ? Opt::Events : Opt::EventsOnly))
                                     + " applies to a capture: --output FILE.pcap");
        if (isSet(Opt::Events) && isSet(Opt::EventsOnly))
            throw platform::AppError("--events and --events only cannot be given together");
        if (events && request.sound.digits.empty())
            throw platform::AppError("--events: a tone is no digit; give --digits");
        request.events = isSet(Opt::EventsOnly) ? RtpEvents::Only
                         : isSet(Opt::Events)   ? RtpEvents::Beside
                                                : RtpEvents::None;
        return request;
    }

    CommandLineRequest battery() const
    {
        BatteryRequest request;
        request.directory = Utf8(value(Opt::Battery));
        if (request.directory.empty())
            throw platform::AppError("--battery: no folder name");
        request.signal.rate = 8000;
        request.signal.channels = 1;
        signal(request.signal, nullptr, nullptr);
        if (isSet(Opt::Bursts))
            request.bursts = integerIn(Opt::Bursts, 1, 1000);
        return request;
    }

    CommandLineRequest decode() const
    {
        DecodeRequest request;
        request.path = Utf8(value(Opt::Decode));
        if (request.path.empty())
            throw platform::AppError("--decode: no file name");
        if (isSet(Opt::Channel))
            request.channel = integerIn(Opt::Channel, 1, 1024) - 1;
        if (isSet(Opt::Expect)) {
            CheckDigits(value(Opt::Expect), true);
            std::string expected;
            for (const QChar c : value(Opt::Expect))
                expected += DtmfKey(static_cast<char>(c.unicode()));
            request.expect = expected;
        }
        request.receiver = receiver();
        return request;
    }

    CommandLineRequest listen() const
    {
        ListenRequest request;
        request.source = source();
        if (isSet(Opt::For))
            request.forSeconds = decimalIn(Opt::For, 0.1, 86400, "0.1 to 86400 s");
        request.receiver = receiver();
        return request;
    }

    CommandLineRequest loopBack() const
    {
        LoopBackRequest request;
        request.source = source();
        request.receiver = receiver();
        request.sound = sound(true, nullptr);
        return request;
    }
};

namespace {

// --- the modes ---------------------------------------------------------------

// Why an option that does not belong to a mode is refused there.
using ForeignRefusal = std::string (*)(Opt option);

bool In(const OptList &list, Opt id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The options of the sounding modes that only shape a loop-back's digits.
OptList SendingOptions()
{
    OptList options = {Opt::Repeat, Opt::Duration, Opt::Volume};
    options.insert(options.end(), kSignalOptions.begin(), kSignalOptions.end());
    return options;
}

std::string RefusedBesideSound(Opt option)
{
    if (option == Opt::Bursts)
        return "--bursts applies to --battery only";
    if (option == Opt::Format)
        return "--format applies to --output only";
    if (option == Opt::Events || option == Opt::EventsOnly)
        return Utf8(Flag(option)) + " applies to a capture: --output FILE.pcap";
    if (option == Opt::Expect)
        return "--expect applies to --decode only";
    return Utf8(Flag(option)) + " applies to --decode and --listen only";
}

std::string RefusedBesideBattery(Opt option)
{
    return Utf8(Flag(option))
           + " cannot be given with --battery, whose sections set their own digits and signals";
}

std::string RefusedBesideDecode(Opt option)
{
    return Utf8(Flag(option)) + " cannot be given with --decode";
}

std::string RefusedBesideListen(Opt option)
{
    if (option == Opt::Tone)
        return "--tone cannot be given with --listen, which hears DTMF digits";
    if (In(SendingOptions(), option))
        return Utf8(Flag(option)) + " sets the digits a loop-back sends; give them with --digits";
    return Utf8(Flag(option)) + " cannot be given with --listen";
}

std::string RefusedBesideLoopBack(Opt option)
{
    if (option == Opt::Volume)
        return "--volume is the window's scale and cannot be given with --listen, which sends "
               "its digits as a decoder signal; give the level in dBm0 with --level";
    if (option == Opt::For)
        return "--for cannot be given with --digits: a loop-back listens as long as its digits "
               "play";
    if (option == Opt::Tone)
        return RefusedBesideListen(option);
    return Utf8(Flag(option)) + " cannot be given with --listen";
}

template <typename Request, int (*Run)(const Request &, const platform::ClientIdentity &)>
int RunAs(const CommandLineRequest &request, const platform::ClientIdentity &identity)
{
    return Run(std::get<Request>(request), identity);
}

// A mode: how --help shows it, what selects it, the options it takes, how
// its request is read and how it runs.  The rows are in the order of the
// variant's alternatives.
struct Mode {
    const char *title;
    // The options that select it, as the help shows them.
    const char *selection;
    // Checked from the lowest rank up; the first mode whose selector was
    // given (and whose companion was or was not) is the one.  The last
    // mode is taken when no other is.
    int rank;
    std::optional<Opt> selector;
    std::optional<Opt> with;
    std::optional<Opt> without;
    // The options the help describes in its section, then the rest it
    // takes, and the groups of options it takes.
    OptList own;
    OptList also;
    bool signalOptions;
    bool receiverOptions;
    ForeignRefusal foreign;
    CommandLineRequest (CommandLine::Reader::*read)() const;
    int (*run)(const CommandLineRequest &, const platform::ClientIdentity &);

    OptList allowed() const
    {
        OptList options = {Opt::Help, Opt::Version};
        options.insert(options.end(), own.begin(), own.end());
        options.insert(options.end(), also.begin(), also.end());
        if (signalOptions)
            options.insert(options.end(), kSignalOptions.begin(), kSignalOptions.end());
        if (receiverOptions)
            options.insert(options.end(), kReceiverOptions.begin(), kReceiverOptions.end());
        // "--events only" goes where --events does.
        if (std::find(options.begin(), options.end(), Opt::Events) != options.end())
            options.push_back(Opt::EventsOnly);
        return options;
    }
};

const Mode kModes[] = {
    {"Play through the sound server", "--digits STRING | --tone HZ", 5, std::nullopt,
     std::nullopt, std::nullopt, {Opt::Digits, Opt::Tone, Opt::Repeat, Opt::Duration, Opt::Volume},
     {}, true, false, RefusedBesideSound, &CommandLine::Reader::play, RunAs<PlayRequest, RunPlay>},
    {"Write a sound file", "--output FILE, with --digits or --tone", 4, Opt::Output,
     std::nullopt, std::nullopt, {Opt::Output, Opt::Format, Opt::Events},
     {Opt::Digits, Opt::Tone, Opt::Repeat, Opt::Duration, Opt::Volume}, true, false,
     RefusedBesideSound, &CommandLine::Reader::write, RunAs<WriteRequest, RunWrite>},
    {"Write the decoder test battery", "--battery DIR", 0, Opt::Battery, std::nullopt,
     std::nullopt, {Opt::Battery, Opt::Bursts},
     {Opt::Seed, Opt::Rate, Opt::Channels, Opt::Encoding}, false, false, RefusedBesideBattery,
     &CommandLine::Reader::battery, RunAs<BatteryRequest, RunBattery>},
    {"Decode a sound file", "--decode FILE", 1, Opt::Decode, std::nullopt, std::nullopt,
     {Opt::Decode, Opt::Channel, Opt::Expect}, {}, false, true, RefusedBesideDecode,
     &CommandLine::Reader::decode, RunAs<DecodeRequest, RunDecode>},
    {"Listen to the sound server", "--listen", 3, Opt::Listen, std::nullopt, Opt::Digits,
     {Opt::Listen, Opt::Source, Opt::For}, {}, false, true, RefusedBesideListen,
     &CommandLine::Reader::listen, RunAs<ListenRequest, RunListen>},
    {"Loop-back: play digits and hear what comes back", "--listen --digits STRING", 2,
     Opt::Listen, Opt::Digits, std::nullopt, {},
     {Opt::Listen, Opt::Digits, Opt::Repeat, Opt::Duration, Opt::Source}, true, true,
     RefusedBesideLoopBack, &CommandLine::Reader::loopBack, RunAs<LoopBackRequest, RunLoopBack>},
};
static_assert(std::size(kModes) == std::variant_size_v<CommandLineRequest>);

// The mode the given options select.
const Mode &SelectMode(const CommandLine::Reader &reader)
{
    const Mode *chosen = nullptr;
    for (const Mode &mode : kModes) {
        const bool selected = !mode.selector
                              || (reader.isSet(*mode.selector)
                                  && (!mode.with || reader.isSet(*mode.with))
                                  && (!mode.without || !reader.isSet(*mode.without)));
        if (selected && (!chosen || mode.rank < chosen->rank))
            chosen = &mode;
    }
    // The two ways of hearing are one too many, rather than one beside the
    // other's options.
    if (chosen->selector == Opt::Decode && reader.isSet(Opt::Listen))
        throw platform::AppError("--decode and --listen cannot be given together");
    return *chosen;
}

// `text` broken into lines of at most 79 columns at spaces, each line
// after `indent`.
QString Wrapped(const QString &text, int indent)
{
    constexpr int kWidth = 79;
    const QString margin(indent, QLatin1Char(' '));
    QString wrapped;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > kWidth) {
            wrapped += margin + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        wrapped += margin + line + QLatin1Char('\n');
    return wrapped;
}

// The help's text of one option: its names and value, then its description.
QString OptionHelp(Opt id)
{
    const QCommandLineOption &option = OptionOf(id);
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString line = QStringLiteral("  ") + names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        line += QLatin1Char(' ') + option.valueName();
    return line + QLatin1Char('\n') + Wrapped(option.description(), 6);
}

QString OptionNames(const OptList &options)
{
    QStringList names;
    for (const Opt id : options)
        names << Flag(id);
    return names.join(QStringLiteral(", "));
}

} // namespace

CommandLine::CommandLine()
{
    for (const QCommandLineOption &option : Options())
        parser_.addOption(option);
}

CommandLine::~CommandLine() = default;

std::variant<CommandLineRequest, CommandLineRefusal> CommandLine::read(const QStringList &given)
{
    // "--events only" is one option with an optional word, which the parser
    // does not know: it reads it as --events-only.
    QStringList arguments = given;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--events") && arguments[i + 1] == QLatin1String("only")) {
            arguments[i] = QStringLiteral("--events-only");
            arguments.removeAt(i + 1);
        }
    if (!parser_.parse(arguments))
        return CommandLineRefusal{Utf8(parser_.errorText())};
    if (helpRequested() || versionRequested())
        return CommandLineRequest{};

    const Reader reader{parser_};
    try {
        if (const QStringList extra = parser_.positionalArguments(); !extra.isEmpty())
            throw platform::AppError("unexpected argument '" + Utf8(extra.first())
                                     + "' (the options are in --help)");
        const Mode &mode = SelectMode(reader);
        const OptList allowed = mode.allowed();
        for (std::size_t i = 0; i < kOptionCount; ++i) {
            const auto id = static_cast<Opt>(i);
            if (reader.isSet(id) && !In(allowed, id))
                throw platform::AppError(mode.foreign(id));
        }
        return (reader.*mode.read)();
    } catch (const platform::AppError &error) {
        return CommandLineRefusal{error.what()};
    }
}

bool CommandLine::helpRequested() const
{
    return parser_.isSet(OptionOf(Opt::Help));
}

bool CommandLine::versionRequested() const
{
    return parser_.isSet(OptionOf(Opt::Version));
}

QString CommandLine::helpText()
{
    const QString program = QCoreApplication::applicationName();
    QString text = QStringLiteral("Usage: %1 [OPTIONS]\n\n").arg(program);
    text += Wrapped(QStringLiteral("Plays DTMF digits and sine tones through the sound server, "
                                   "writes them to a sound file, or hears them. Started without "
                                   "options, it opens its window."),
                    0);
    text += Wrapped(QStringLiteral("An interrupt (SIGINT, SIGTERM) lets the tone that sounds "
                                   "finish, then ends the program."),
                    0);
    text += Wrapped(QStringLiteral("Exit status: 0 done, 1 a failure while running (no sound "
                                   "server, a file that cannot be written or read), 2 a refused "
                                   "argument, 3 a loop-back that did not get exactly its digits "
                                   "back, or a file or capture that did not carry exactly the "
                                   "digits --expect names."),
                    0);
    for (const Mode &mode : kModes) {
        text += QStringLiteral("\n%1: %2\n").arg(QLatin1String(mode.title),
                                                  QLatin1String(mode.selection));
        for (const Opt id : mode.own)
            text += OptionHelp(id);
        QStringList also;
        if (!mode.also.empty())
            also << OptionNames(mode.also);
        if (mode.signalOptions)
            also << QStringLiteral("the decoder signal options");
        if (mode.receiverOptions)
            also << QStringLiteral("the receiver's options");
        if (!also.isEmpty())
            text += Wrapped(QStringLiteral("Also: %1.").arg(also.join(QStringLiteral("; "))), 2);
    }
    text += QLatin1Char('\n')
            + Wrapped(QStringLiteral("Decoder signal options. With any of them each sample is "
                                     "A_low sin(2 pi f_low n/R) + A_high sin(2 pi f_high n/R) "
                                     "plus the noise and the dial tone, rounded and saturated at "
                                     "full scale: signals that test a decoder."),
                      0);
    for (const Opt id : kSignalOptions)
        text += OptionHelp(id);
    text += QLatin1Char('\n')
            + Wrapped(QStringLiteral("The receiver's options. Its limits' defaults lie between "
                                     "what the telephone standards have a receiver accept and "
                                     "reject."),
                      0);
    for (const Opt id : kReceiverOptions)
        text += OptionHelp(id);
    text += QStringLiteral("\nOther options:\n") + OptionHelp(Opt::Help) + OptionHelp(Opt::Version);
    return text;
}

void CommandLine::showHelp()
{
    const QByteArray text = helpText().toUtf8();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fflush(stdout);
    std::exit(kExitDone);
}

void CommandLine::showVersion()
{
    parser_.showVersion();
}

int RunCommandLineRequest(const CommandLineRequest &request,
                          const platform::ClientIdentity &identity)
{
    CatchInterrupts();
    return kModes[request.index()].run(request, identity);
}
