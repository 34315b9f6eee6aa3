// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/decimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace receiver {
namespace {

constexpr double kPi = std::numbers::pi;
// What would fold onto the passband is taken this far down.
constexpr double kStopbandDb = 90;

double BesselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

} // namespace

Decimator::Decimator(int rate, int factor, double passbandHz) : factor_(factor)
{
    if (factor_ == 1)
        return;
    const double outRate = static_cast<double>(rate) / factor;
    const double transition = outRate - 2 * passbandHz;
    const double beta = 0.1102 * (kStopbandDb - 8.7);
    int length = static_cast<int>(
                     std::ceil((kStopbandDb - 7.95) / (2.285 * 2 * kPi * transition / rate)))
                 + 1;
    length |= 1;
    half_ = length / 2;
    // The stream is taken as silent before its first sample.
    history_.assign(static_cast<std::size_t>(half_), 0.0);
    first_ = -half_;
    const double cutoff = outRate / 2 / rate; // cycles per input sample
    taps_.resize(static_cast<std::size_t>(length));
    double sum = 0;
    for (int i = 0; i < length; ++i) {
        const double t = i - half_;
        const double sinc = t == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * t) / (kPi * t);
        const double r = t / half_;
        const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(beta);
        taps_[static_cast<std::size_t>(i)] = sinc * window;
        sum += sinc * window;
    }
    for (double &tap : taps_)
        tap /= sum;
}

void Decimator::push(std::span<const double> in, std::vector<double> &out)
{
    inputs_ += static_cast<std::int64_t>(in.size());
    if (factor_ == 1) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    history_.insert(history_.end(), in.begin(), in.end());
    produce(inputs_, out);
}

void Decimator::finish(std::vector<double> &out)
{
    if (factor_ == 1)
        return;
    const std::int64_t end = inputs_;
    history_.insert(history_.end(), static_cast<std::size_t>(half_) + 1, 0.0);
    produce(end + half_ + 1, out, end);
}

void Decimator::produce(std::int64_t available, std::vector<double> &out, std::int64_t centreLimit)
{
    for (;;) {
        const std::int64_t centre = next_ * factor_;
        if (centreLimit >= 0 ? centre >= centreLimit : centre + half_ >= available)
            break;
        // The taps are symmetric: input centre - half + i meets tap i.
        const double *in = history_.data() + (centre - half_ - first_);
        const double *tap = taps_.data();
        const int length = 2 * half_ + 1;
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        int i = 0;
        for (; i + 4 <= length; i += 4) {
            s0 += tap[i] * in[i];
            s1 += tap[i + 1] * in[i + 1];
            s2 += tap[i + 2] * in[i + 2];
            s3 += tap[i + 3] * in[i + 3];
        }
        for (; i < length; ++i)
            s0 += tap[i] * in[i];
        out.push_back((s0 + s1) + (s2 + s3));
        ++next_;
    }
    // Keep what the next output reaches back to.
    const std::int64_t keep = next_ * factor_ - half_;
    if (keep - first_ > 4096) {
        history_.erase(history_.begin(), history_.begin() + (keep - first_));
        first_ = keep;
    }
}

} // namespace receiver
