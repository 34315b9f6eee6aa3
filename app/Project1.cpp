// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Start-up: with options, the command line without a window; without them,
// the application, its sound output and its one window.  The command line
// and the sound output are in the sound module, loaded when first needed.

#include "app/request_runner.h"
#include "platform/sleep.h"
#include "platform/sound_module.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The program as the sound server's mixers show it.
platform::ClientIdentity Identity()
{
    return {"signal-dtmf", SIGNAL_DTMF_APP_ID, SIGNAL_DTMF_APP_ID, SIGNAL_DTMF_VERSION};
}

bool IsSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// Whether the toolkit will find a display to open the window on.  Without
// one it would abort.  A platform the user names (a list is tried in order)
// is taken at its word, unless it needs a display server that is not set.
bool HasDisplay()
{
    const char *platforms = std::getenv("QT_QPA_PLATFORM");
    if (!platforms || !*platforms)
        return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
    for (const QString &platform : QString::fromLocal8Bit(platforms).split(u';')) {
        if (platform.startsWith(u"xcb")) {
            if (IsSet("DISPLAY"))
                return true;
        } else if (platform.startsWith(u"wayland")) {
            if (IsSet("WAYLAND_DISPLAY"))
                return true;
        } else {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1) {
        const platform::SoundModule *module = platform::LoadSoundModule();
        return module ? module->runCommandLine(argc, argv, Identity()) : kExitFailed;
    }
    if (!HasDisplay()) {
        std::fputs("signal-dtmf: no display to open the window on; to play or write tones "
                   "without one, use the options in 'signal-dtmf --help'\n",
                   stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("signal-dtmf"));
    QApplication::setApplicationVersion(QStringLiteral(SIGNAL_DTMF_VERSION));
    // The launcher entry the window belongs to, and its icon.  The icon is
    // read as the PNG it is: left to guess, the reader would load every
    // image format plugin to ask it.
    QApplication::setDesktopFileName(QStringLiteral(SIGNAL_DTMF_APP_ID));
    QImageReader icon(QStringLiteral(":/icons/" SIGNAL_DTMF_APP_ID ".png"), "png");
    icon.setAutoDetectImageFormat(false);
    QApplication::setWindowIcon(QPixmap::fromImage(icon.read()));

    platform::setWaveOut(platform::CreateServerOutputOnDemand(Identity()));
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
