// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The command line: its modes, the options each takes, and what a command
// asks for.  The mode is decided once, from the table in command_line.cpp,
// and each mode's request holds only its own fields; RunCommandLineRequest
// hands it to the mode's runner.
#pragma once

#include "platform/client_identity.h"
#include "playback/rtp_sender.h"
#include "playback/schedule.h"
#include "receiver/dtmf_receiver.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <optional>
#include <string>
#include <variant>
#include <vector>

// What the receiver prints, and its limits.
struct ReceiverRequest {
    bool json = false;
    // Whether each candidate the receiver refused is printed too, with why.
    bool explain = false;
    receiver::AcceptanceLimits limits;
};

// --digits or --tone: played through the sound server.
struct PlayRequest {
    SoundRequest sound;
};

// --output: the same sound written to a file, or to standard output.
struct WriteRequest {
    SoundRequest sound;
    // A file name, or "-" for standard output.
    std::string path;
    // The format named by --format; empty to take it from the extension.
    std::string format;
    // A packet capture: the sound as an RTP stream of G.711, and its digits
    // as telephone events when asked.
    bool capture = false;
    RtpEvents events = RtpEvents::None;
};

// --battery: the decoder test battery written into a folder.
struct BatteryRequest {
    std::string directory;
    // The rate, channels, encoding and seed of every section.
    SignalRequest signal;
    int bursts = 20;
};

// --decode: the digits of a sound file.
struct DecodeRequest {
    // The file, "-" for standard input.
    std::string path;
    // The channel to decode, from 0; the mean of all when unset.
    std::optional<int> channel;
    // The digits the file, or every call of a capture, must carry.
    std::optional<std::string> expect;
    ReceiverRequest receiver;
};

// --listen: the digits of the sound server's source, live.
struct ListenRequest {
    // The source; empty for the server's default.
    std::string source;
    // How long to listen; until interrupted when unset.
    std::optional<double> forSeconds;
    ReceiverRequest receiver;
};

// --listen with --digits: the digits played as a decoder signal while the
// source is listened to, and what came back compared with them.
struct LoopBackRequest {
    SoundRequest sound;
    std::string source;
    ReceiverRequest receiver;
};

// One alternative a mode, in the order of the mode table.
using CommandLineRequest = std::variant<PlayRequest, WriteRequest, BatteryRequest, DecodeRequest,
                                        ListenRequest, LoopBackRequest>;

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
    ~CommandLine();
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // Reads `arguments` (the program's name first).  Every check is made
    // here, before anything is played or written.  With --help or
    // --version the request is an empty PlayRequest, not to be run.
    std::variant<CommandLineRequest, CommandLineRefusal> read(const QStringList &arguments);

    // After read(): whether --help or --version was given, which take
    // precedence over everything else.
    bool helpRequested() const;
    bool versionRequested() const;

    // The help: the program, then each mode and the options it takes.
    static QString helpText();

    // Print to standard output and end the program with status 0.
    [[noreturn]] void showHelp();
    [[noreturn]] void showVersion();

    struct Reader;

private:
    QCommandLineParser parser_;
};

// Runs a request with the runner its mode's row names; returns the exit
// status, after one line on standard error for a failure.  An interrupt
// (SIGINT, SIGTERM) is caught from here on: what it does is each runner's.
int RunCommandLineRequest(const CommandLineRequest &request,
                          const platform::ClientIdentity &identity);
