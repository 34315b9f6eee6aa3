// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The receiver of the command line's decoding and listening: its digits
// printed on standard output as they end.
#pragma once

#include "app/command_line.h"
#include "receiver/dtmf_receiver.h"

#include <span>
#include <string>
#include <vector>

// The rate the server's source is recorded at: the receiver works at
// 8,000 Hz, and this leaves the server's resampler a wide margin.
inline constexpr int kListenRate = 16000;
// The pieces a source or a stream is read in: short, so that a digit's
// line follows its end closely.
inline constexpr int kListenPieceMs = 10;

// A receiver whose digits are printed as they come, in the table or as
// JSON lines; with --explain, among them the candidates it refused.
class PrintingReceiver {
public:
    // Prints the table's header unless JSON is asked for.
    PrintingReceiver(int rate, const ReceiverRequest &request);

    void push(std::span<const float> samples);
    void finish();

    std::int64_t frames() const { return receiver_.frames(); }
    // The digits printed so far, in order.
    const std::string &heard() const { return heard_; }

private:
    void print();

    receiver::DtmfReceiver receiver_;
    bool json_;
    bool explain_;
    std::vector<receiver::DetectedDigit> digits_;
    std::vector<receiver::RefusedDigit> refused_;
    std::string heard_;
};
