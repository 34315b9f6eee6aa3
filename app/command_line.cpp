// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/command_line.h"

#include "platform/app_error.h"
#include "platform/int_conversion.h"
#include "platform/sound_file.h"
#include "playback/pcm_output.h"

#include <QCoreApplication>

#include <array>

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

void CheckDigits(const QString &digits)
{
    if (digits.isEmpty())
        throw platform::AppError("--digits: no digit to play");
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const QChar c = digits[i];
        if (c.unicode() > 0x7F || !LookupDtmf(static_cast<char>(c.unicode())))
            throw platform::AppError("--digits: '" + Utf8(QString(c)) + "' at position "
                                     + std::to_string(i + 1)
                                     + " is not a DTMF digit (0-9, *, #, A-D)");
    }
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
                             "one every duration, as the sequence button does."),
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
              QStringLiteral("FILE"))
{
    parser_.setApplicationDescription(QStringLiteral(
        "Plays DTMF digits and sine tones through the sound server, or writes them to a "
        "sound file. Started without options, it opens its window.\n"
        "An interrupt (SIGINT, SIGTERM) lets the tone that sounds finish, then ends the "
        "program.\n"
        "Exit status: 0 done, 1 a failure while running (no sound server, a file that "
        "cannot be written), 2 a refused argument."));
    parser_.addOptions({help_, version_, digits_, tone_, repeat_, duration_, volume_, output_});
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
        if (parser_.isSet(output_)) {
            request.outputPath = Utf8(parser_.value(output_));
            CheckOutputPath(request.outputPath);
            if (request.repeat == 0)
                throw platform::AppError(
                    "--repeat 0 plays until interrupted and cannot be written to a file");
        }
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
