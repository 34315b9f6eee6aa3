// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/command_line.h"

#include "platform/app_error.h"
#include "platform/decimal_conversion.h"
#include "platform/int_conversion.h"
#include "platform/sound_file.h"
#include "playback/battery.h"
#include "playback/decoder_signal.h"
#include "playback/pcm_output.h"
#include "playback/synthesis.h"

#include <QCoreApplication>

#include <array>
#include <limits>
#include <utility>

namespace {

// The range of the window's volume slider.
constexpr int kMaxVolume = 70;

std::string Utf8(const QString &text)
{
    return text.toStdString();
}

// The field conversion of the window, its message prefixed with the
// option's name.
int ConvertValue(const QString &option, const QString &text)
{
    try {
        return platform::StrToInt(Utf8(text));
    } catch (const platform::AppError &error) {
        throw platform::AppError("--" + Utf8(option) + ": " + error.what());
    }
}

// A whole number of an option within [lowest, highest]; `unit` follows the
// range in the message.
int IntegerIn(const QString &option, const QString &text, int lowest, int highest,
              const std::string &unit)
{
    const int value = ConvertValue(option, text);
    if (value < lowest || value > highest)
        throw platform::AppError("--" + Utf8(option) + " " + std::to_string(value)
                                 + " is out of range " + std::to_string(lowest) + " to "
                                 + std::to_string(highest) + unit);
    return value;
}

// A decimal fraction of an option within [lowest, highest], named in
// messages as the user wrote it.
double DecimalIn(const QString &option, const QString &text, double lowest, double highest,
                 const std::string &range)
{
    double value = 0;
    try {
        value = platform::StrToDecimal(Utf8(text));
    } catch (const platform::AppError &error) {
        throw platform::AppError("--" + Utf8(option) + ": " + error.what());
    }
    if (!(value >= lowest && value <= highest))
        throw platform::AppError("--" + Utf8(option) + " " + Utf8(text.trimmed())
                                 + " is out of range " + range);
    return value;
}

void CheckDigits(const QString &digits)
{
    if (digits.isEmpty())
        throw platform::AppError("--digits: no digit to play");
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const QChar c = digits[i];
        if (c == QLatin1Char(','))
            continue;
        if (c.unicode() > 0x7F || !LookupDtmf(static_cast<char>(c.unicode())))
            throw platform::AppError("--digits: '" + Utf8(QString(c)) + "' at position "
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

// A file that is to hold companded samples must be of a format that can.
void CheckEncoding(const QString &encodingText, platform::SampleEncoding encoding,
                   const std::string &path)
{
    if (encoding == platform::SampleEncoding::Pcm16 || platform::CanHoldEncoding(path, encoding))
        return;
    throw platform::AppError("--encoding " + Utf8(encodingText) + ": '" + path
                             + "' is of a format that cannot hold it; use one of "
                             + platform::SoundFileExtensions(encoding));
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

void CheckOutputPath(const std::string &path)
{
    if (path.empty())
        throw platform::AppError("--output: no file name");
    if (platform::IsSoundFileName(path))
        return;
    const std::string formats = "; use one of " + platform::SoundFileExtensions();
    if (platform::IsLossySoundFileName(path))
        throw platform::AppError("--output '" + path
                                 + "': a lossy format cannot hold the exact samples" + formats);
    throw platform::AppError("--output '" + path + "': unknown sound file type"
                             + formats);
}

} // namespace

CommandLine::CommandLine()
    : help_({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")),
      version_({QStringLiteral("v"), QStringLiteral("version")},
               QStringLiteral("Show the program's version.")),
      digits_(QStringLiteral("digits"),
              QStringLiteral("Play STRING as DTMF digits (0-9, *, #, A-D; a-d are A-D), "
                             "one every duration, as the sequence button does; a comma is a "
                             "silent one."),
              QStringLiteral("STRING")),
      tone_(QStringLiteral("tone"),
            QStringLiteral("Play one sine tone of HZ hertz (a negative HZ gives the same tone "
                           "inverted)."),
            QStringLiteral("HZ")),
      repeat_(QStringLiteral("repeat"),
              QStringLiteral("Play the digits or the tone N times; repeated tones start one "
                             "duration + 500 ms apart. 0 repeats until interrupted (not with "
                             "--output)."),
              QStringLiteral("N")),
      duration_(QStringLiteral("duration"),
                QStringLiteral("The time one digit or tone takes, 0 to 11337 ms (default 200); "
                               "it sounds for about half of it."),
                QStringLiteral("MS"), QStringLiteral("200")),
      volume_(QStringLiteral("volume"), QStringLiteral("The volume, 0 to 70 (default 60)."),
              QStringLiteral("N"), QStringLiteral("60")),
      output_(QStringLiteral("output"),
              QStringLiteral("Write the sound to FILE instead of playing it. The extension picks "
                             "the lossless format: %1.")
                  .arg(QString::fromStdString(platform::SoundFileExtensions())),
              QStringLiteral("FILE")),
      on_(QStringLiteral("on"),
          QStringLiteral("Each digit's tone lasts MS, 0 to 60000 (default 100); with --off it "
                         "replaces --duration."),
          QStringLiteral("MS")),
      off_(QStringLiteral("off"),
           QStringLiteral("The pause after each digit's tone, 0 to 60000 ms (default 100)."),
           QStringLiteral("MS")),
      level_(QStringLiteral("level"),
             QStringLiteral("The level of the low-group tone (or of the tone) in dBm0, -60 to "
                            "3.14 (default -4); a sine whose peak is full scale is 3.14 dBm0."),
             QStringLiteral("DBM0")),
      twist_(QStringLiteral("twist"),
             QStringLiteral("Puts the high-group tone DB above the low one (negative: below), "
                            "-20 to 20 (default 0)."),
             QStringLiteral("DB")),
      offset_(QStringLiteral("offset"),
              QStringLiteral("Moves both tones by PCT per cent of their frequency, -10 to 10."),
              QStringLiteral("PCT")),
      lowOffset_(QStringLiteral("low-offset"),
                 QStringLiteral("Moves the low-group tone by PCT per cent, -10 to 10."),
                 QStringLiteral("PCT")),
      highOffset_(QStringLiteral("high-offset"),
                  QStringLiteral("Moves the high-group tone by PCT per cent, -10 to 10."),
                  QStringLiteral("PCT")),
      noise_(QStringLiteral("noise"),
             QStringLiteral("Adds white Gaussian noise of that power over the whole sound, -90 "
                            "to 3.14 dBm0."),
             QStringLiteral("DBM0")),
      seed_(QStringLiteral("seed"),
            QStringLiteral("Picks the noise: the same seed always gives the same samples "
                           "(default 0)."),
            QStringLiteral("N")),
      dialTone_(QStringLiteral("dial-tone"),
                QStringLiteral("Adds a dial tone underneath, 350 Hz and 440 Hz each at that "
                               "level, -60 to 3.14 dBm0."),
                QStringLiteral("DBM0")),
      rate_(QStringLiteral("rate"),
            QStringLiteral("Frames per second, 8000 to 96000 (default 44100; 8000 for "
                           "--battery)."),
            QStringLiteral("HZ")),
      channels_(QStringLiteral("channels"),
                QStringLiteral("1 or 2 channels, the same sound on each (default 2; 1 for "
                               "--battery)."),
                QStringLiteral("N")),
      encoding_(QStringLiteral("encoding"),
                QStringLiteral("The samples of a file: pcm16 (default), alaw or ulaw, where the "
                               "format holds them (%1).")
                    .arg(QString::fromStdString(
                        platform::SoundFileExtensions(platform::SampleEncoding::ALaw))),
                QStringLiteral("NAME")),
      battery_(QStringLiteral("battery"),
               QStringLiteral("Writes the decoder test battery into DIR (made if missing): a "
                              "WAV file per section and manifest.tsv, which says what each "
                              "digit is and what a receiver must make of it."),
               QStringLiteral("DIR")),
      bursts_(QStringLiteral("bursts"),
              QStringLiteral("Digits per step of the battery's noise section, 1 to 1000 "
                             "(default 20)."),
              QStringLiteral("N")),
      decode_(QStringLiteral("decode"),
              QStringLiteral("Decodes the DTMF digits in FILE (any format libsndfile reads, 8000 "
                             "Hz or more; - reads standard input): one line per digit with its "
                             "start and end, its tones' frequencies and levels. A pipe is decoded "
                             "as it comes, each digit's line printed as the digit ends."),
              QStringLiteral("FILE")),
      listen_(QStringLiteral("listen"),
              QStringLiteral("Decodes the sound server's source live, a line per digit as it "
                             "ends, until interrupted. With --digits, plays them while listening "
                             "and reports which came back (exit status 3 when not exactly "
                             "those).")),
      channel_(QStringLiteral("channel"),
               QStringLiteral("Decodes channel N of the file (from 1) instead of the mean of "
                              "all."),
               QStringLiteral("N")),
      json_(QStringLiteral("json"),
            QStringLiteral("Prints the receiver's lines as JSON objects, one a line.")),
      explain_(QStringLiteral("explain"),
               QStringLiteral("Also prints each candidate the receiver refused, among the digits "
                              "in time order: when it sounded, the digit it looked like, and why "
                              "it was refused.")),
      source_(QStringLiteral("source"),
              QStringLiteral("Listens to the sound server's source NAME instead of the default "
                             "one (PULSE_SOURCE)."),
              QStringLiteral("NAME")),
      for_(QStringLiteral("for"),
           QStringLiteral("Listens for SECONDS, 0.1 to 86400, then ends."),
           QStringLiteral("SECONDS")),
      maxOffset_(QStringLiteral("max-offset"),
                 QStringLiteral("The receiver takes tones up to PCT per cent off their nominal "
                                "frequency, 0 to 7 (default 1.8)."),
                 QStringLiteral("PCT")),
      minLevel_(QStringLiteral("min-level"),
                QStringLiteral("The receiver takes tones of DBM0 and louder, -70 to 3.14 "
                               "(default -40)."),
                QStringLiteral("DBM0")),
      normalTwist_(QStringLiteral("normal-twist"),
                   QStringLiteral("The receiver takes the high-group tone up to DB below the "
                                  "low one, 0 to 40 (default 9)."),
                   QStringLiteral("DB")),
      reverseTwist_(QStringLiteral("reverse-twist"),
                    QStringLiteral("The receiver takes the high-group tone up to DB above the "
                                   "low one, 0 to 40 (default 5)."),
                    QStringLiteral("DB")),
      minTone_(QStringLiteral("min-tone"),
               QStringLiteral("The receiver takes tones of MS and longer, 1 to 1000 (default "
                              "30)."),
               QStringLiteral("MS")),
      maxBreak_(QStringLiteral("max-break"),
                QStringLiteral("The receiver bridges breaks in a tone of up to MS, 0 to 1000 "
                               "(default 25); a longer break ends the digit."),
                QStringLiteral("MS"))
{
    parser_.setApplicationDescription(QStringLiteral(
        "Plays DTMF digits and sine tones through the sound server, or writes them to a "
        "sound file. Started without options, it opens its window.\n"
        "An interrupt (SIGINT, SIGTERM) lets the tone that sounds finish, then ends the "
        "program.\n"
        "With any of --on, --off, --level, --twist, the offsets, --noise, --seed, "
        "--dial-tone, --rate, --channels or --encoding, each sample is "
        "A_low sin(2 pi f_low n/R) + A_high sin(2 pi f_high n/R) plus the noise and the "
        "dial tone, rounded and saturated at full scale: signals that test a decoder.\n"
        "With --decode or --listen, it is a DTMF receiver; its limits' defaults lie between "
        "what the telephone standards have a receiver accept and reject.\n"
        "Exit status: 0 done, 1 a failure while running (no sound server, a file that "
        "cannot be written or read), 2 a refused argument, 3 a loop-back that did not get "
        "exactly its digits back."));
    parser_.addOptions({help_, version_, digits_, tone_, repeat_, duration_, volume_, output_,
                        on_, off_, level_, twist_, offset_, lowOffset_, highOffset_, noise_,
                        seed_, dialTone_, rate_, channels_, encoding_, battery_, bursts_,
                        decode_, listen_, channel_, json_, explain_, source_, for_, maxOffset_,
                        minLevel_, normalTwist_, reverseTwist_, minTone_, maxBreak_});
}

QString CommandLine::name(const QCommandLineOption &option) const
{
    return option.names().constLast();
}

QStringList CommandLine::given(const QList<const QCommandLineOption *> &options) const
{
    QStringList names;
    for (const QCommandLineOption *option : options)
        if (parser_.isSet(*option))
            names << QStringLiteral("--") + name(*option);
    return names;
}

void CommandLine::readBattery(CommandLineRequest &request)
{
    const QStringList others =
        given({&digits_, &tone_, &repeat_, &duration_, &volume_, &output_, &on_, &off_, &level_,
               &twist_, &offset_, &lowOffset_, &highOffset_, &noise_, &dialTone_, &decode_,
               &listen_, &channel_, &json_, &explain_, &source_, &for_, &maxOffset_, &minLevel_,
               &normalTwist_, &reverseTwist_, &minTone_, &maxBreak_});
    if (!others.isEmpty())
        throw platform::AppError(Utf8(others.first())
                                 + " cannot be given with --battery, whose sections set their "
                                   "own digits and signals");
    request.batteryDirectory = Utf8(parser_.value(battery_));
    if (request.batteryDirectory.empty())
        throw platform::AppError("--battery: no folder name");
    SignalRequest signal;
    signal.rate = 8000;
    signal.channels = 1;
    request.signal = signal;
    readSignal(request);
    if (parser_.isSet(bursts_))
        request.bursts = IntegerIn(name(bursts_), parser_.value(bursts_), 1, 1000, "");
}

bool CommandLine::readReceive(CommandLineRequest &request)
{
    const QStringList receiverOptions =
        given({&channel_, &json_, &explain_, &source_, &for_, &maxOffset_, &minLevel_,
               &normalTwist_, &reverseTwist_, &minTone_, &maxBreak_});
    const bool decode = parser_.isSet(decode_);
    const bool listen = parser_.isSet(listen_);
    if (!decode && !listen) {
        if (!receiverOptions.isEmpty())
            throw platform::AppError(Utf8(receiverOptions.first())
                                     + " applies to --decode and --listen only");
        return false;
    }
    if (decode && listen)
        throw platform::AppError("--decode and --listen cannot be given together");

    ReceiveRequest receive;
    if (decode) {
        const QStringList others =
            given({&digits_, &tone_, &repeat_, &duration_, &volume_, &output_, &on_, &off_,
                   &level_, &twist_, &offset_, &lowOffset_, &highOffset_, &noise_, &seed_,
                   &dialTone_, &rate_, &channels_, &encoding_, &battery_, &bursts_, &source_,
                   &for_});
        if (!others.isEmpty())
            throw platform::AppError(Utf8(others.first()) + " cannot be given with --decode");
        receive.path = Utf8(parser_.value(decode_));
        if (receive.path.empty())
            throw platform::AppError("--decode: no file name");
        if (parser_.isSet(channel_))
            receive.channel = IntegerIn(name(channel_), parser_.value(channel_), 1, 1024, "") - 1;
    } else {
        const QStringList others = given({&channel_, &tone_, &output_, &battery_, &bursts_});
        if (!others.isEmpty())
            throw platform::AppError(Utf8(others.first()) + " cannot be given with --listen"
                                     + (others.first() == QLatin1String("--tone")
                                            ? std::string(", which hears DTMF digits")
                                            : std::string()));
        if (parser_.isSet(source_)) {
            receive.source = Utf8(parser_.value(source_));
            if (receive.source.empty())
                throw platform::AppError("--source: no source name");
        }
        if (!parser_.isSet(digits_)) {
            const QStringList sending =
                given({&repeat_, &duration_, &volume_, &on_, &off_, &level_, &twist_, &offset_,
                       &lowOffset_, &highOffset_, &noise_, &seed_, &dialTone_, &rate_,
                       &channels_, &encoding_});
            if (!sending.isEmpty())
                throw platform::AppError(Utf8(sending.first())
                                         + " sets the digits a loop-back sends; give them with "
                                           "--digits");
        }
        if (parser_.isSet(for_) && parser_.isSet(digits_))
            throw platform::AppError("--for cannot be given with --digits: a loop-back listens "
                                     "as long as its digits play");
        if (parser_.isSet(for_))
            receive.forSeconds = DecimalIn(name(for_), parser_.value(for_), 0.1, 86400,
                                           "0.1 to 86400 s");
    }
    receive.json = parser_.isSet(json_);
    receive.explain = parser_.isSet(explain_);
    receiver::AcceptanceLimits &limits = receive.limits;
    const std::string fullScale = testsignal::ShortestDecimal(testsignal::kFullScaleDbm0);
    const auto decimal = [&](const QCommandLineOption &option, double &value, double lowest,
                             double highest, const std::string &range) {
        if (parser_.isSet(option))
            value = DecimalIn(name(option), parser_.value(option), lowest, highest, range);
    };
    decimal(maxOffset_, limits.maxOffsetPct, 0, 7, "0 to 7 %");
    decimal(minLevel_, limits.minLevelDbm0, -70, testsignal::kFullScaleDbm0,
            "-70 to " + fullScale + " dBm0");
    decimal(normalTwist_, limits.maxNormalTwistDb, 0, 40, "0 to 40 dB");
    decimal(reverseTwist_, limits.maxReverseTwistDb, 0, 40, "0 to 40 dB");
    decimal(minTone_, limits.minToneMs, 1, 1000, "1 to 1000 ms");
    decimal(maxBreak_, limits.maxBreakMs, 0, 1000, "0 to 1000 ms");
    request.receive = receive;
    return true;
}

void CommandLine::readSignal(CommandLineRequest &request)
{
    SignalRequest &signal = *request.signal;
    constexpr int kMaxSlotMs = 60'000;
    if (parser_.isSet(duration_)) {
        // As the window sounds a digit: the tone for half the duration.
        signal.onMicroseconds = std::int64_t{request.durationMs} * 500;
        signal.offMicroseconds = std::int64_t{request.durationMs} * 1000 - signal.onMicroseconds;
    }
    if (parser_.isSet(on_))
        signal.onMicroseconds =
            std::int64_t{1000} * IntegerIn(name(on_), parser_.value(on_), 0, kMaxSlotMs, " ms");
    if (parser_.isSet(off_))
        signal.offMicroseconds =
            std::int64_t{1000} * IntegerIn(name(off_), parser_.value(off_), 0, kMaxSlotMs, " ms");
    if (request.batteryDirectory.empty() && signal.onMicroseconds + signal.offMicroseconds == 0)
        throw platform::AppError("a digit with no tone and no pause takes no time: give --on or "
                                 "--off above 0");

    const bool tone = request.digits.empty() && request.batteryDirectory.empty();
    const std::string fullScale = testsignal::ShortestDecimal(testsignal::kFullScaleDbm0);
    if (parser_.isSet(level_))
        signal.levelDbm0 = DecimalIn(name(level_), parser_.value(level_), -60,
                                     testsignal::kFullScaleDbm0, "-60 to " + fullScale + " dBm0");
    if (parser_.isSet(twist_)) {
        if (tone)
            throw platform::AppError("--twist: a single tone has no high group");
        signal.twistDb = DecimalIn(name(twist_), parser_.value(twist_), -20, 20, "-20 to 20 dB");
    }
    if (parser_.isSet(offset_)) {
        if (parser_.isSet(lowOffset_) || parser_.isSet(highOffset_))
            throw platform::AppError("--offset moves both tones and cannot be given with "
                                     "--low-offset or --high-offset");
        signal.lowOffsetPct = signal.highOffsetPct =
            DecimalIn(name(offset_), parser_.value(offset_), -10, 10, "-10 to 10 %");
    }
    for (const auto &[option, offset] : {std::pair{&lowOffset_, &signal.lowOffsetPct},
                                         std::pair{&highOffset_, &signal.highOffsetPct}}) {
        if (!parser_.isSet(*option))
            continue;
        if (tone)
            throw platform::AppError("--" + Utf8(name(*option))
                                     + ": a single tone has no groups; use --offset");
        *offset = DecimalIn(name(*option), parser_.value(*option), -10, 10, "-10 to 10 %");
    }
    if (parser_.isSet(noise_))
        signal.noiseDbm0 = DecimalIn(name(noise_), parser_.value(noise_), -90,
                                     testsignal::kFullScaleDbm0, "-90 to " + fullScale + " dBm0");
    if (parser_.isSet(seed_))
        signal.seed = static_cast<std::uint32_t>(
            IntegerIn(name(seed_), parser_.value(seed_), 0, std::numeric_limits<int>::max(), ""));
    if (parser_.isSet(dialTone_))
        signal.dialToneDbm0 = DecimalIn(name(dialTone_), parser_.value(dialTone_), -60,
                                        testsignal::kFullScaleDbm0, "-60 to " + fullScale + " dBm0");
    if (parser_.isSet(rate_))
        signal.rate = IntegerIn(name(rate_), parser_.value(rate_), 8000, 96000, " Hz");
    if (parser_.isSet(channels_))
        signal.channels = IntegerIn(name(channels_), parser_.value(channels_), 1, 2, "");
    if (parser_.isSet(encoding_)) {
        signal.encoding = ReadEncoding(parser_.value(encoding_));
        if (signal.encoding != platform::SampleEncoding::Pcm16 && request.outputPath.empty()
            && request.batteryDirectory.empty())
            throw platform::AppError("--encoding " + Utf8(parser_.value(encoding_))
                                     + " is for files (--output, --battery); the sound server "
                                       "is sent 16-bit samples");
        if (!request.outputPath.empty())
            CheckEncoding(parser_.value(encoding_), signal.encoding, request.outputPath);
    }

    if (!request.batteryDirectory.empty())
        return;
    testsignal::DigitRequest loudest;
    loudest.lowNominalHz = 1;
    loudest.highNominalHz = tone ? 0 : 1;
    loudest.lowDbm0 = signal.levelDbm0;
    loudest.highDbm0 = signal.levelDbm0 + signal.twistDb;
    if (!testsignal::TonesFit(loudest))
        throw platform::AppError(
            tone ? "the tone at " + Utf8(parser_.value(level_).trimmed()) + " dBm0 passes full scale"
                 : "the tones at " + testsignal::ShortestDecimal(loudest.lowDbm0) + " and "
                       + testsignal::ShortestDecimal(loudest.highDbm0)
                       + " dBm0 together pass full scale; lower --level or --twist");
}

std::variant<CommandLineRequest, CommandLineRefusal> CommandLine::read(const QStringList &arguments)
{
    if (!parser_.parse(arguments))
        return CommandLineRefusal{Utf8(parser_.errorText())};
    if (helpRequested() || versionRequested())
        return CommandLineRequest{};

    CommandLineRequest request;
    try {
        if (const QStringList extra = parser_.positionalArguments(); !extra.isEmpty())
            throw platform::AppError("unexpected argument '" + Utf8(extra.first())
                                     + "' (the options are in --help)");
        if (parser_.isSet(battery_)) {
            readBattery(request);
            return request;
        }
        if (parser_.isSet(bursts_))
            throw platform::AppError("--bursts applies to --battery only");
        // Listening alone, or decoding a file, sounds nothing.
        if (readReceive(request) && (!request.receive->path.empty() || !parser_.isSet(digits_)))
            return request;
        const bool loopBack = request.receive.has_value();
        const QStringList signalOptions =
            given({&on_, &off_, &level_, &twist_, &offset_, &lowOffset_, &highOffset_, &noise_,
                   &seed_, &dialTone_, &rate_, &channels_, &encoding_});
        if (!signalOptions.isEmpty() || loopBack) {
            if (parser_.isSet(volume_) && loopBack)
                throw platform::AppError("--volume is the window's scale and cannot be given with "
                                         "--listen, which sends its digits as a decoder signal; "
                                         "give the level in dBm0 with --level");
            if (parser_.isSet(volume_))
                throw platform::AppError("--volume is the window's scale and cannot be given with "
                                         + Utf8(signalOptions.first())
                                         + "; give the level in dBm0 with --level");
            if (parser_.isSet(duration_) && (parser_.isSet(on_) || parser_.isSet(off_)))
                throw platform::AppError(
                    "--duration cannot be given with --on or --off, which replace it");
            request.signal = SignalRequest{};
        }
        if (parser_.isSet(digits_) == parser_.isSet(tone_))
            throw platform::AppError(parser_.isSet(digits_)
                                         ? "--digits and --tone cannot be given together"
                                         : "nothing to play: give --digits or --tone");

        request.durationMs = ConvertValue(duration_.names().first(), parser_.value(duration_));
        CheckDuration(request.durationMs);
        request.volume = ConvertValue(volume_.names().first(), parser_.value(volume_));
        if (request.volume < 0 || request.volume > kMaxVolume)
            throw platform::AppError("Volume " + std::to_string(request.volume)
                                     + " is out of range 0 to " + std::to_string(kMaxVolume));

        if (parser_.isSet(digits_)) {
            CheckDigits(parser_.value(digits_));
            request.digits = Utf8(parser_.value(digits_));
        } else {
            request.frequency = ConvertValue(tone_.names().first(), parser_.value(tone_));
            CheckTone(request.frequency, request.volume);
        }

        if (parser_.isSet(repeat_)) {
            request.repeat = ConvertValue(repeat_.names().first(), parser_.value(repeat_));
            if (request.repeat < 0)
                throw platform::AppError("--repeat " + std::to_string(request.repeat)
                                         + " is out of range: 0 (until interrupted) or more");
        }
        if (loopBack && request.repeat == 0)
            throw platform::AppError("--repeat 0 plays until interrupted; --listen needs an end "
                                     "to report what came back");
        if (parser_.isSet(output_)) {
            request.outputPath = Utf8(parser_.value(output_));
            CheckOutputPath(request.outputPath);
            if (request.repeat == 0)
                throw platform::AppError(
                    "--repeat 0 plays until interrupted and cannot be written to a file");
        }
        if (request.signal)
            readSignal(request);
    } catch (const platform::AppError &error) {
        return CommandLineRefusal{error.what()};
    }
    return request;
}

bool CommandLine::helpRequested() const
{
    return parser_.isSet(help_);
}

bool CommandLine::versionRequested() const
{
    return parser_.isSet(version_);
}

void CommandLine::showHelp()
{
    parser_.showHelp(0);
}

void CommandLine::showVersion()
{
    parser_.showVersion();
}
