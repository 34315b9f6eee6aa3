// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/report.h"

#include <cstdio>

void Report(const std::string &message)
{
    std::fprintf(stderr, "signal-dtmf: %s\n", message.c_str());
}

void ReportSaturation(std::int64_t samples)
{
    if (samples > 0)
        Report(std::to_string(samples) + (samples == 1 ? " sample" : " samples")
               + " saturated at full scale");
}
