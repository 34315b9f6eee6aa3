// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Start-up: the application, its sound output and its one window.

#include "platform/pulse_wave_out.h"
#include "platform/sleep.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include <memory>

int main(int argc, char *argv[])
{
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

    platform::setWaveOut(std::make_unique<platform::PulseWaveOut>(platform::ClientIdentity{
        "signal-dtmf", SIGNAL_DTMF_APP_ID, SIGNAL_DTMF_APP_ID, SIGNAL_DTMF_VERSION}));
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
