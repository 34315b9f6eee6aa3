// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The command line: its options, and what they ask the program to sound.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <optional>
#include <string>
#include <variant>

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
};
