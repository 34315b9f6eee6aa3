// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The one place where errors of event handlers end: a modal message box
// titled with the application's name.  No exception ever leaves a handler
// into Qt's event dispatch.
#pragma once

#include <QString>

#include <functional>

// The report's text: `message` with a full stop added unless it already
// ends in one.
QString ErrorReportText(const QString &message);

// Shows the report and returns when the user has closed it.  The window
// underneath takes no input meanwhile.
void ShowErrorReport(const QString &message);

// Runs an event handler and reports whatever it throws.
void RunEventHandler(const std::function<void()> &handler) noexcept;
