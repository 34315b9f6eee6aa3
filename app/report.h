// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The command line's messages on standard error.
#pragma once

#include <cstdint>
#include <string>

// One line, "signal-dtmf: " and `message`.
void Report(const std::string &message);

// Saturated samples are no failure, but the user should know the signal is
// not the one the formula gives: one line when there were any.
void ReportSaturation(std::int64_t samples);
