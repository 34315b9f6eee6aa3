// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "ui/error_report.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

QString ErrorReportText(const QString &message)
{
    return message.endsWith(u'.') ? message : message + u'.';
}

void ShowErrorReport(const QString &message)
{
    QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(),
                          ErrorReportText(message));
}

void RunEventHandler(const std::function<void()> &handler) noexcept
{
    try {
        handler();
    } catch (const std::exception &error) {
        ShowErrorReport(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowErrorReport(QStringLiteral("Unknown error"));
    }
}
