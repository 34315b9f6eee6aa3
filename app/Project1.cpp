// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Start-up: with options, the command line without a window; without them,
// the application, its sound output and its one window.  The command line
// and the sound output are in modules of their own, loaded when first
// needed.

#include "app/display_check.h"
#include "app/exit_status.h"
#include "app/sound_module.h"
#include "platform/sleep.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The program as the sound server's mixers show it.
platform::ClientIdentity Identity()
{
    return {"signal-dtmf", SIGNAL_DTMF_APP_ID, SIGNAL_DTMF_APP_ID, SIGNAL_DTMF_VERSION};
}

// Opens /dev/null on each of standard input, output and error that the
// program was started without.  Otherwise the first file the program opens
// takes the number: "--decode -" would read its own event descriptor and
// wait for ever, and a message meant for standard error would land in it.
void OpenMissingStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd)
            close(opened);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    OpenMissingStandardStreams();
    if (argc > 1) {
        const SoundModule *module = LoadCommandLineModule();
        return module ? module->runCommandLine(argc, argv, Identity()) : kExitFailed;
    }
    X11Connection x11;
    if (const std::string noDisplay = NoDisplay(x11); !noDisplay.empty()) {
        std::fprintf(stderr,
                     "signal-dtmf: %s; to play or write tones without one, use the options in "
                     "'signal-dtmf --help'\n",
                     noDisplay.c_str());
        return kExitFailed;
    }

    QApplication app(argc, argv);
    x11.close();
    QApplication::setApplicationName(QStringLiteral("signal-dtmf"));
    QApplication::setApplicationVersion(QStringLiteral(SIGNAL_DTMF_VERSION));
    // The launcher entry the window belongs to, and its icon.  The icon is
    // read as the PNG it is: left to guess, the reader would load every
    // image format plugin to ask it.
    QApplication::setDesktopFileName(QStringLiteral(SIGNAL_DTMF_APP_ID));
    QImageReader icon(QStringLiteral(":/icons/" SIGNAL_DTMF_APP_ID ".png"), "png");
    icon.setAutoDetectImageFormat(false);
    QApplication::setWindowIcon(QPixmap::fromImage(icon.read()));

    platform::setWaveOut(CreateServerOutputOnDemand(Identity()));
    platform::setEventPump([] { QCoreApplication::processEvents(); });

    // The window's font for the whole program, so that the desktop's default
    // font, which no control shows, is never loaded.
    QApplication::setFont(TForm1::TextFont());

    TForm1 form;
    Form1 = &form;
    form.show();
    const int status = QApplication::exec();
    Form1 = nullptr;

    platform::setEventPump({});
    platform::setWaveOut(nullptr);
    return status;
}
