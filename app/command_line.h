// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The command line: its options, and what they ask the program to sound.
#pragma once

#include "platform/sound_file.h"
#include "receiver/dtmf_receiver.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// The options that make signals for testing a decoder.  With any of them,
// every sample comes from one formula (playback/decoder_signal.h) instead
// of the window's synthesis.
struct SignalRequest {
    std::int64_t onMicroseconds = 100'000;
    std::int64_t offMicroseconds = 100'000;
    double levelDbm0 = -4;   // the low group's tone, or the single tone
    double twistDb = 0;      // the high group's tone above the low
    double lowOffsetPct = 0;
    double highOffsetPct = 0;
    std::optional<double> noiseDbm0;
    std::uint32_t seed = 0;
    std::optional<double> dialToneDbm0;
    int rate = 44100;
    int channels = 2;
    platform::SampleEncoding encoding = platform::SampleEncoding::Pcm16;
};

// What to listen to: a file, or the sound server's source (alone, or
// while the digits of the request play: a loop-back).
struct ReceiveRequest {
    // The file to decode, "-" for standard input; empty to listen.
    std::string path;
    // The channel to decode, from 0; the mean of all when unset.
    std::optional<int> channel;
    bool json = false;
    // Whether each candidate the receiver refused is printed too, with why.
    bool explain = false;
    // The source to listen to; empty for the server's default.
    std::string source;
    // How long to listen; until interrupted when unset.
    std::optional<double> forSeconds;
    receiver::AcceptanceLimits limits;
};

// What to sound, every value checked.
struct CommandLineRequest {
    // The DTMF digits to play; empty for a tone.
    std::string digits;
    // The tone's frequency in hertz, when there are no digits.
    int frequency = 0;
    // How many times the digits or the tone sound; 0 until interrupted.
    int repeat = 1;
    int durationMs = 200;
    int volume = 60;
    // The file to write; empty to play through the sound server.
    std::string outputPath;
    // Set when any decoder signal option is given.
    std::optional<SignalRequest> signal;
    // The folder to write the decoder test battery into, instead of the
    // above; the signal's rate, channels, encoding and seed apply.
    std::string batteryDirectory;
    int bursts = 20;
    // Set for --decode and --listen.  With digits too, they are played as
    // a decoder signal while the source is listened to.
    std::optional<ReceiveRequest> receive;
};

// An argument that was refused, and why (one line, without the program's
// name).
struct CommandLineRefusal {
    std::string message;
};

// The options and their reading.  Needs a QCoreApplication for --help and
// --version.
class CommandLine {
public:
    CommandLine();

    // Reads `arguments` (the program's name first).  Every check is made
    // here, before anything is played or written.
    std::variant<CommandLineRequest, CommandLineRefusal> read(const QStringList &arguments);

    // After read(): whether --help or --version was given, which take
    // precedence over everything else.
    bool helpRequested() const;
    bool versionRequested() const;

    // Print to standard output and end the program with status 0.
    [[noreturn]] void showHelp();
    [[noreturn]] void showVersion();

private:
    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    QCommandLineOption digits_;
    QCommandLineOption tone_;
    QCommandLineOption repeat_;
    QCommandLineOption duration_;
    QCommandLineOption volume_;
    QCommandLineOption output_;
    QCommandLineOption on_;
    QCommandLineOption off_;
    QCommandLineOption level_;
    QCommandLineOption twist_;
    QCommandLineOption offset_;
    QCommandLineOption lowOffset_;
    QCommandLineOption highOffset_;
    QCommandLineOption noise_;
    QCommandLineOption seed_;
    QCommandLineOption dialTone_;
    QCommandLineOption rate_;
    QCommandLineOption channels_;
    QCommandLineOption encoding_;
    QCommandLineOption battery_;
    QCommandLineOption bursts_;
    QCommandLineOption decode_;
    QCommandLineOption listen_;
    QCommandLineOption channel_;
    QCommandLineOption json_;
    QCommandLineOption explain_;
    QCommandLineOption source_;
    QCommandLineOption for_;
    QCommandLineOption maxOffset_;
    QCommandLineOption minLevel_;
    QCommandLineOption normalTwist_;
    QCommandLineOption reverseTwist_;
    QCommandLineOption minTone_;
    QCommandLineOption maxBreak_;

    // Reading of the decoder signal options, after the ones above.
    void readSignal(CommandLineRequest &request);
    void readBattery(CommandLineRequest &request);
    // Reading of the receiver's options; false when none is given.
    bool readReceive(CommandLineRequest &request);
    QString name(const QCommandLineOption &option) const;
    // The options of the list that were given, by name.
    QStringList given(const QList<const QCommandLineOption *> &options) const;
};
