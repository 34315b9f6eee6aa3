// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "app/printing_receiver.h"

#include "receiver/digit_report.h"

#include <cstdio>

PrintingReceiver::PrintingReceiver(int rate, const ReceiverRequest &request)
    : receiver_(rate, request.limits), json_(request.json), explain_(request.explain)
{
    if (!json_)
        std::printf("%s\n", receiver::DigitTableHeader().c_str());
    std::fflush(stdout);
}

void PrintingReceiver::push(std::span<const float> samples)
{
    digits_.clear();
    refused_.clear();
    if (explain_)
        receiver_.push(samples, digits_, refused_);
    else
        receiver_.push(samples, digits_);
    print();
}

void PrintingReceiver::finish()
{
    digits_.clear();
    refused_.clear();
    if (explain_)
        receiver_.finish(digits_, refused_);
    else
        receiver_.finish(digits_);
    print();
}

void PrintingReceiver::print()
{
    for (const std::string &line : receiver::ReceiverLines(digits_, refused_, json_))
        std::printf("%s\n", line.c_str());
    for (const receiver::DetectedDigit &digit : digits_)
        heard_ += digit.digit;
    if (!digits_.empty() || !refused_.empty())
        std::fflush(stdout);
}
