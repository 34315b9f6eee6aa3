// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The module of the command line (see app/sound_module.h): the one function
// it exports.

#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/sound_module.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int RunCommandLine(int argc, char *argv[], const platform::ClientIdentity &identity)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromStdString(identity.name));
    QCoreApplication::setApplicationVersion(QString::fromStdString(identity.version));

    CommandLine commandLine;
    const auto read = commandLine.read(QCoreApplication::arguments());
    if (commandLine.helpRequested())
        commandLine.showHelp();
    if (commandLine.versionRequested())
        commandLine.showVersion();
    if (const auto *refusal = std::get_if<CommandLineRefusal>(&read)) {
        std::fprintf(stderr, "%s: %s\n", identity.name.c_str(), refusal->message.c_str());
        return kExitRefused;
    }
    return RunCommandLineRequest(std::get<CommandLineRequest>(read), identity);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const SoundModule *
signal_dtmf_sound_module(platform::ProcessHooks &programHooks)
{
    // One sound output, one wait and one event pump for the whole process.
    platform::UseProcessHooks(programHooks);
    static const SoundModule module{nullptr, RunCommandLine};
    return &module;
}
