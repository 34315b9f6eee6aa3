// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/dtmf_receiver.h"

#include "playback/dtmf_table.h"
#include "receiver/acceptance.h"
#include "receiver/band_pass.h"
#include "receiver/block_runs.h"
#include "receiver/decimator.h"
#include "receiver/other_tones.h"
#include "receiver/two_tones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

namespace receiver {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// The telephone scale: a sine whose peak is 32,767 is +3.14 dBm0.  Samples
// arrive scaled by 1/32768 and are worked on in 16-bit units.
constexpr double kFullScaleDbm0 = 3.14;
constexpr double kFullScale = 32767;
constexpr double kInputScale = 32768;

double Dbm0(double peak)
{
    return kFullScaleDbm0 + 20 * std::log10(peak / kFullScale);
}

double Peak(double dbm0)
{
    return kFullScale * std::pow(10.0, (dbm0 - kFullScaleDbm0) / 20);
}

// The highest tone the analysis must keep, the top column tone 8 % high.
constexpr double kPassbandHz = 1800;

// Blocks of 12.8 ms, every 6.4 ms: long enough to tell the rows apart (73
// Hz), short enough to catch a tone of 20 ms whole.
constexpr double kHalfBlockSeconds = 0.0064;
// A block is a candidate for a digit when its strongest row and column
// tones hold this share of its energy, each is at least this far above
// the lowest level taken (a block only partly filled by a tone, or a tone
// off its nominal frequency, reads lower than the tone is), and every
// other row and column stands this far below them.  Speech that happens
// to hold a row and a column tone brings its other harmonics along; the
// last test keeps much of it out.
constexpr double kBlockShare = 0.25;
constexpr double kBlockLevelMarginDb = 12;
constexpr double kOtherToneMarginDb = 8;
// The band of the tones, where the share of a digit's energy its tones
// hold is measured, so that noise outside it counts for nothing.
constexpr double kBandLowHz = 500;
constexpr double kBandHighHz = 1800;
// Where other tones are looked for beside the pair: the telephone band.
constexpr double kOtherTonesLowHz = 80;
constexpr double kOtherTonesHighHz = 3400;
// ... over at most this much of the digit, from its middle.
constexpr double kOtherTonesSeconds = 0.1;
// How far from nominal the spectrum's peak is looked for: up to halfway to
// the next row or column (whose tones are at least 9 % apart).
constexpr double kSearchSpan = 0.07;
// The spectrum's peak is looked for over at most this much of a tone.
constexpr double kSearchSeconds = 0.032;
// Edges are balanced over this much on either side of them.
constexpr double kEdgeSeconds = 0.006;
// The envelope that finds breaks in a tone: two running means of 4 ms.
constexpr double kEnvelopeSeconds = 0.004;
// Pieces of tone shorter than this (ripple at an edge) are not pieces.
constexpr double kShortestPieceSeconds = 0.003;

// Where a digit's edge lies, to a fraction of a sample.  Walking from
// `inner` (inside the digit) out to `outer` (inclusive), the edge is where
// the model's own energy, summed from `inner`, reaches the energy that the
// model finds in the samples over the whole walk.  For a clean tone the
// two are equal sample for sample, so the edge falls on the frame where
// the tone begins or ends; where the tone fades, where the fade's energy
// would have sounded at full strength.  `forward` walks towards later
// samples (a digit's end), otherwise towards earlier ones (its start).
double BalanceEdge(const SampleView &x, const ToneModel &model, std::int64_t inner, std::int64_t outer,
                   bool forward)
{
    const std::int64_t step = forward ? 1 : -1;
    if (forward ? outer < inner : outer > inner)
        return static_cast<double>(outer) + 0.5 * step;
    const std::int64_t from = std::min(inner, outer), to = std::max(inner, outer) + 1;
    const std::vector<double> s = model.span(from, to);
    const auto at = [&](std::int64_t n) { return s[static_cast<std::size_t>(n - from)]; };
    double target = 0;
    for (std::int64_t n = from; n < to; ++n)
        target += x[n] * at(n);
    double sum = 0;
    for (std::int64_t n = inner;; n += step) {
        const double energy = at(n) * at(n);
        if (sum + energy >= target) {
            const double part = energy > 0 ? std::clamp((target - sum) / energy, 0.0, 1.0) : 0.5;
            return static_cast<double>(n) - step * (0.5 - part);
        }
        sum += energy;
        if (n == outer)
            return static_cast<double>(outer) + 0.5 * step;
    }
}

// A stretch of samples where both tones of a digit sound.
struct Piece {
    std::int64_t begin, end;
};

} // namespace

struct DtmfReceiver::State {
    State(int rate, const AcceptanceLimits &limits);

    int rate;
    AcceptanceLimits limits;
    int factor;
    double analysisRate;
    Decimator decimator;
    int half = 0, block = 0;
    double nominal[8]{};
    // Each nominal frequency's phasor over a half block, sample by sample,
    // interleaved: the real and imaginary parts of the eight, then the next
    // sample's.
    std::vector<double> table;
    Complex halfShift[8];
    double blockFloor = 0;
    double otherToneRatio = 0;
    BandPass band;
    BlockRuns runs;

    std::int64_t inputFrames = 0;
    // Decimated samples; samples[0] is sample `base` of the stream.
    std::vector<double> samples;
    std::int64_t base = 0;
    std::int64_t analysed = 0; // decimated samples taken into half blocks
    std::int64_t halves = 0;   // half blocks done
    std::array<Complex, 8> lastHalf{};
    double lastHalfEnergy = 0;

    // The end of the last segment's region, in decimated samples: the next
    // one's measurement starts no earlier.
    std::int64_t lastRegionEnd = 0;
    // The end of the last reported digit, in ms.
    double lastDigitEndMs = 0;

    std::vector<double> scratch;
    std::vector<ClosedSegment> closed;
    // Where refused candidates go, while a caller asks for them.
    std::vector<RefusedDigit> *refused = nullptr;

    SampleView view() const { return {&samples, base}; }

    void takeHalfBlocks(std::vector<DetectedDigit> &digits);
    std::optional<BlockKey> candidate(const std::array<Complex, 8> &bins, double energy) const;
    // Measures `segment` over the samples up to `regionEnd`; the next
    // segment's are looked at from `boundary` on.
    void close(const Segment &segment, std::int64_t regionEnd, std::int64_t boundary,
               std::vector<DetectedDigit> &digits);
    void measure(const Segment &segment, std::int64_t regionBegin, std::int64_t regionEnd,
                 std::vector<DetectedDigit> &digits);
    std::vector<Piece> findPieces(const Segment &segment, std::int64_t regionBegin,
                                  std::int64_t regionEnd) const;
    void measureDigit(const Segment &segment, const std::vector<Piece> &group, std::int64_t regionBegin,
                      std::int64_t outerBegin, std::int64_t outerEnd, std::vector<DetectedDigit> &digits);
    void report(DetectedDigit digit, const std::string &reason, std::vector<DetectedDigit> &digits);
    void refuse(const DetectedDigit &digit, std::string reason) const
    {
        if (refused)
            refused->push_back({digit, std::move(reason)});
    }
    DetectedDigit candidateDigit(const Segment &segment, double start, double end) const;
    void trim();
    double toMs(double decimatedTime) const { return (decimatedTime * factor + 0.5) * 1000.0 / rate; }
};

DtmfReceiver::State::State(int rate, const AcceptanceLimits &limits)
    : rate(rate), limits(limits), factor(std::max(1, rate / 8000)),
      analysisRate(static_cast<double>(rate) / factor), decimator(rate, factor, kPassbandHz),
      band(kBandLowHz, kBandHighHz, analysisRate), runs(0, 0)
{
    half = static_cast<int>(std::lround(analysisRate * kHalfBlockSeconds));
    block = 2 * half;
    for (int i = 0; i < 4; ++i) {
        nominal[i] = kDtmfRowHz[i];
        nominal[4 + i] = kDtmfColumnHz[i];
    }
    for (int f = 0; f < 8; ++f) {
        const double w = 2 * kPi * nominal[f] / analysisRate;
        table.resize(static_cast<std::size_t>(16 * half));
        for (int m = 0; m < half; ++m) {
            table[static_cast<std::size_t>(16 * m + f)] = std::cos(w * m);
            table[static_cast<std::size_t>(16 * m + 8 + f)] = -std::sin(w * m);
        }
        halfShift[f] = std::polar(1.0, -w * half);
    }
    const double breakSamples = limits.maxBreakMs / 1000 * analysisRate;
    // Blocks that lie wholly inside a break miss the tone; those that
    // overlap it hold enough of it.  Breaks that may be bridged are
    // bridged here, and measured on the samples.
    const std::int64_t gapBlocks =
        std::max<std::int64_t>(2, static_cast<std::int64_t>(std::floor((breakSamples - block) / half)) + 2);
    runs = BlockRuns(gapBlocks, limits.minToneMs / 1000 * analysisRate / half);
    blockFloor = Peak(limits.minLevelDbm0 - kBlockLevelMarginDb);
    otherToneRatio = std::pow(10.0, kOtherToneMarginDb / 10);
}

void DtmfReceiver::State::takeHalfBlocks(std::vector<DetectedDigit> &digits)
{
    const std::int64_t available = base + static_cast<std::int64_t>(samples.size());
    while (analysed + half <= available) {
        // Eight correlations at once, kept in plain arrays that the
        // compiler can hold in vector registers.
        double re[8] = {}, im[8] = {};
        double energy = 0;
        const double *x = view().at(analysed);
        for (int m = 0; m < half; ++m) {
            const double v = x[m];
            const double *phasor = table.data() + 16 * m;
            energy += v * v;
            for (int f = 0; f < 8; ++f) {
                re[f] += v * phasor[f];
                im[f] += v * phasor[8 + f];
            }
        }
        std::array<Complex, 8> bins;
        for (int f = 0; f < 8; ++f)
            bins[static_cast<std::size_t>(f)] = {re[f], im[f]};
        analysed += half;
        if (halves > 0) {
            std::array<Complex, 8> whole;
            for (int f = 0; f < 8; ++f)
                whole[static_cast<std::size_t>(f)] =
                    lastHalf[static_cast<std::size_t>(f)] + bins[static_cast<std::size_t>(f)] * halfShift[f];
            closed.clear();
            runs.take(halves - 1, candidate(whole, lastHalfEnergy + energy), closed);
            for (const ClosedSegment &c : closed)
                close(c.segment, c.regionEnd * half, c.boundary * half, digits);
        }
        lastHalf = bins;
        lastHalfEnergy = energy;
        ++halves;
    }
    trim();
}

std::optional<BlockKey> DtmfReceiver::State::candidate(const std::array<Complex, 8> &bins,
                                                       double energy) const
{
    int row = 0, column = 4;
    for (int f = 1; f < 4; ++f)
        if (std::norm(bins[static_cast<std::size_t>(f)]) > std::norm(bins[static_cast<std::size_t>(row)]))
            row = f;
    for (int f = 5; f < 8; ++f)
        if (std::norm(bins[static_cast<std::size_t>(f)]) > std::norm(bins[static_cast<std::size_t>(column)]))
            column = f;
    const double rowPower = std::norm(bins[static_cast<std::size_t>(row)]);
    const double columnPower = std::norm(bins[static_cast<std::size_t>(column)]);
    // A tone of peak A fills a bin with A * block / 2, and the block with
    // A^2 / 2 of energy a sample.
    const double floor = blockFloor * block / 2;
    for (int f = 0; f < 8; ++f)
        if (f != row && f != column
            && std::norm(bins[static_cast<std::size_t>(f)]) * otherToneRatio > (f < 4 ? rowPower : columnPower))
            return std::nullopt;
    if (energy > 0 && rowPower >= floor * floor && columnPower >= floor * floor
        && 2 * (rowPower + columnPower) / block >= kBlockShare * energy)
        return BlockKey{row, column - 4};
    return std::nullopt;
}

void DtmfReceiver::State::trim()
{
    std::int64_t keep = analysed - 2 * block;
    if (runs.open())
        keep = std::min(keep, runs.open()->firstBlock * half - block);
    keep = std::max(keep, lastRegionEnd - block);
    keep = std::min(keep, analysed);
    if (keep - base > 65536) {
        samples.erase(samples.begin(), samples.begin() + (keep - base));
        base = keep;
    }
}

void DtmfReceiver::State::close(const Segment &segment, std::int64_t regionEnd, std::int64_t boundary,
                                std::vector<DetectedDigit> &digits)
{
    const std::int64_t available = base + static_cast<std::int64_t>(samples.size());
    const std::int64_t regionBegin = std::max({base, lastRegionEnd, segment.firstBlock * half - block});
    regionEnd = std::min(regionEnd, available);
    lastRegionEnd = std::max(lastRegionEnd, std::min(regionEnd, boundary));
    if (regionEnd - regionBegin >= block)
        measure(segment, regionBegin, regionEnd, digits);
}

// The digit a segment is a candidate for, from `start` to `end` (decimated
// samples), its tones not yet measured.
DetectedDigit DtmfReceiver::State::candidateDigit(const Segment &segment, double start, double end) const
{
    DetectedDigit digit;
    digit.digit = kDtmfKeypad[segment.key.row][segment.key.column];
    digit.startMs = std::max(0.0, toMs(start));
    digit.endMs = std::min(toMs(end), 1000.0 * static_cast<double>(inputFrames) / rate);
    digit.lowNominalHz = nominal[segment.key.row];
    digit.highNominalHz = nominal[4 + segment.key.column];
    return digit;
}

// The pieces of the region where both of the segment's tones sound: the
// envelope of each tone, demodulated at its nominal frequency and smoothed
// twice by a running mean, at half or more of its median inside the
// blocks that heard the digit.  A tone off by the most the frequency
// search finds loses under a third of its envelope to the running means,
// alike everywhere, so the envelope is read relative to itself; against
// its median rather than its peak, so that a tone that wavers (as a
// low-rate codec's does) is one piece, not many.
std::vector<Piece> DtmfReceiver::State::findPieces(const Segment &segment, std::int64_t regionBegin,
                                                   std::int64_t regionEnd) const
{
    const SampleView x = view();
    // The blocks that heard the digit, less half a block at either end,
    // are taken to be inside it.
    std::int64_t innerBegin = (segment.firstBlock + 1) * half;
    std::int64_t innerEnd = (segment.lastBlock + 1) * half;
    if (innerEnd - innerBegin < half) {
        innerBegin = segment.firstBlock * half + half / 2;
        innerEnd = (segment.lastBlock + 2) * half - half / 2;
    }
    innerBegin = std::clamp(innerBegin, regionBegin, regionEnd);
    innerEnd = std::clamp(innerEnd, innerBegin, regionEnd);
    if (innerEnd - innerBegin < 8)
        return {};

    const std::int64_t count = regionEnd - regionBegin;
    const int mean = static_cast<int>(std::lround(kEnvelopeSeconds * analysisRate)) | 1;
    std::vector<double> both(static_cast<std::size_t>(count), 1e300);
    for (const double hz : {nominal[segment.key.row], nominal[4 + segment.key.column]}) {
        const double w = 2 * kPi * hz / analysisRate;
        // The tone brought to 0 Hz, its parts apart (the processor keeps
        // them in registers, which it does not for std::complex).
        std::vector<double> re(static_cast<std::size_t>(count)), im(static_cast<std::size_t>(count));
        const double rotateRe = std::cos(w), rotateIm = -std::sin(w);
        double phasorRe = std::cos(w * static_cast<double>(regionBegin));
        double phasorIm = -std::sin(w * static_cast<double>(regionBegin));
        for (std::int64_t n = 0; n < count; ++n) {
            const double v = x[regionBegin + n];
            re[static_cast<std::size_t>(n)] = v * phasorRe;
            im[static_cast<std::size_t>(n)] = v * phasorIm;
            const double next = phasorRe * rotateRe - phasorIm * rotateIm;
            phasorIm = phasorRe * rotateIm + phasorIm * rotateRe;
            phasorRe = next;
        }
        // Both parts in one loop: two running sums, side by side.
        const double scale = 1.0 / mean;
        const std::int64_t reach = mean / 2;
        std::vector<double> smoothRe(re.size()), smoothIm(im.size());
        for (int pass = 0; pass < 2; ++pass) {
            double sumRe = 0, sumIm = 0;
            for (std::int64_t n = -reach; n < count + reach; ++n) {
                const std::int64_t in = n + reach, out = n - reach - 1;
                if (in < count) {
                    sumRe += re[static_cast<std::size_t>(in)];
                    sumIm += im[static_cast<std::size_t>(in)];
                }
                if (out >= 0) {
                    sumRe -= re[static_cast<std::size_t>(out)];
                    sumIm -= im[static_cast<std::size_t>(out)];
                }
                if (n >= 0 && n < count) {
                    smoothRe[static_cast<std::size_t>(n)] = sumRe * scale;
                    smoothIm[static_cast<std::size_t>(n)] = sumIm * scale;
                }
            }
            re.swap(smoothRe);
            im.swap(smoothIm);
        }
        const auto power = [&](std::int64_t n) {
            return re[static_cast<std::size_t>(n)] * re[static_cast<std::size_t>(n)]
                   + im[static_cast<std::size_t>(n)] * im[static_cast<std::size_t>(n)];
        };
        // Compared as powers: half the envelope is a quarter of the power.
        std::vector<double> inner;
        for (std::int64_t n = innerBegin; n < innerEnd; ++n)
            inner.push_back(power(n - regionBegin));
        auto middle = inner.begin() + static_cast<std::ptrdiff_t>(inner.size() / 2);
        std::nth_element(inner.begin(), middle, inner.end());
        const double typical = *middle;
        if (typical <= 0)
            return {};
        for (std::int64_t n = 0; n < count; ++n)
            both[static_cast<std::size_t>(n)] = std::min(both[static_cast<std::size_t>(n)], power(n) / typical);
    }

    std::vector<Piece> pieces;
    const auto shortest = static_cast<std::int64_t>(kShortestPieceSeconds * analysisRate);
    for (std::int64_t n = 0; n < count;) {
        if (both[static_cast<std::size_t>(n)] < 0.25) {
            ++n;
            continue;
        }
        std::int64_t end = n;
        while (end < count && both[static_cast<std::size_t>(end)] >= 0.25)
            ++end;
        if (end - n >= shortest)
            pieces.push_back({regionBegin + n, regionBegin + end});
        n = end;
    }
    return pieces;
}

void DtmfReceiver::State::measure(const Segment &segment, std::int64_t regionBegin, std::int64_t regionEnd,
                                  std::vector<DetectedDigit> &digits)
{
    const std::vector<Piece> pieces = findPieces(segment, regionBegin, regionEnd);
    if (pieces.empty()) {
        refuse(candidateDigit(segment, static_cast<double>(segment.firstBlock * half),
                              static_cast<double>((segment.lastBlock + 2) * half)),
               "no stretch where both tones sound");
        return;
    }
    // Pieces apart by a break the limits bridge make one digit.
    const double breakSamples = limits.maxBreakMs / 1000 * analysisRate;
    std::vector<std::vector<Piece>> groups;
    for (const Piece &piece : pieces) {
        if (groups.empty() || static_cast<double>(piece.begin - groups.back().back().end) > breakSamples)
            groups.emplace_back();
        groups.back().push_back(piece);
    }
    // Each digit's edges are looked for no further out than the samples
    // of the digits either side leave it: after the one before's last
    // piece, before the next one's first.
    const auto edge = static_cast<std::int64_t>(kEdgeSeconds * analysisRate);
    std::int64_t previousEnd = regionBegin;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<Piece> &group = groups[g];
        const std::int64_t nextBegin = g + 1 < groups.size() ? groups[g + 1].front().begin : regionEnd;
        // Right after another digit, which may share a tone with this one,
        // the start is looked for where this digit's envelope rises; right
        // before another, the end where it falls.
        const std::int64_t outerBegin = g == 0 && segment.followsAnother
                                            ? std::max(previousEnd, group.front().begin)
                                            : std::max(previousEnd, group.front().begin - edge);
        const std::int64_t outerEnd = g + 1 == groups.size() && segment.followedByAnother
                                          ? std::min(nextBegin, group.back().end)
                                          : std::min(nextBegin, group.back().end + edge);
        measureDigit(segment, group, regionBegin, outerBegin, outerEnd, digits);
        previousEnd = group.back().end;
    }
}

// Measures one digit, the pieces of `group`, its edges looked for from
// `outerBegin` to before `outerEnd`, and reports it or refuses it.
void DtmfReceiver::State::measureDigit(const Segment &segment, const std::vector<Piece> &group,
                                       std::int64_t regionBegin, std::int64_t outerBegin,
                                       std::int64_t outerEnd, std::vector<DetectedDigit> &digits)
{
    const SampleView x = view();
    DetectedDigit digit = candidateDigit(segment, static_cast<double>(group.front().begin) - 0.5,
                                         static_cast<double>(group.back().end) - 0.5);
    const auto margin = std::max<std::int64_t>(1, static_cast<std::int64_t>(0.001 * analysisRate));
    // The stretch of a piece that a fit uses: the piece less a margin at
    // either end, where the tone may still be rising or falling.
    const auto inside = [&](const Piece &piece) {
        if (piece.end - piece.begin - 2 * margin < 8)
            return piece;
        return Piece{piece.begin + margin, piece.end - margin};
    };

    // Frequency and levels from the longest piece of the digit.
    const Piece longest = inside(*std::max_element(group.begin(), group.end(), [](const Piece &p, const Piece &q) {
        return p.end - p.begin < q.end - q.begin;
    }));
    const auto searchLongest = static_cast<std::int64_t>(kSearchSeconds * analysisRate);
    const double lowHz = SearchPeak(x, longest.begin, longest.end, digit.lowNominalHz, kSearchSpan,
                                    searchLongest, analysisRate);
    const double highHz = SearchPeak(x, longest.begin, longest.end, digit.highNominalHz, kSearchSpan,
                                     searchLongest, analysisRate);
    if (lowHz == 0 || highHz == 0) {
        refuse(digit, lowHz == 0 ? "no low tone near its nominal frequency"
                                 : "no high tone near its nominal frequency");
        return;
    }
    double wl = 2 * kPi * lowHz / analysisRate;
    double wh = 2 * kPi * highHz / analysisRate;
    if (longest.end - longest.begin >= 2 * half)
        RefineFrequencies(x, longest.begin, longest.end, wl, wh);
    const TwoToneFit fit = FitTwoTones(x, longest.begin, longest.end, wl, wh);
    // Each edge is placed by the model of the piece it bounds.
    const auto model = [&](const Piece &piece) {
        const Piece fitted = inside(piece);
        return ToneModel{wl, wh, FitTwoTones(x, fitted.begin, fitted.end, wl, wh)};
    };
    const Piece &first = group.front(), &last = group.back();
    const ToneModel startModel = model(first);
    const ToneModel endModel = &last == &first ? startModel : model(last);
    if (!fit.ok || !startModel.fit.ok || !endModel.fit.ok) {
        refuse(digit, "the tones cannot be fitted");
        return;
    }
    const auto edge = static_cast<std::int64_t>(kEdgeSeconds * analysisRate);
    const double start =
        BalanceEdge(x, startModel, first.begin + std::min(edge, (first.end - first.begin) / 2), outerBegin, false);
    const double end =
        BalanceEdge(x, endModel, last.end - std::min(edge, (last.end - last.begin) / 2), outerEnd - 1, true);
    digit = candidateDigit(segment, start, end);
    digit.lowHz = wl * analysisRate / (2 * kPi);
    digit.highHz = wh * analysisRate / (2 * kPi);
    const double lowPeak = std::abs(fit.low), highPeak = std::abs(fit.high);
    digit.lowDbm0 = Dbm0(lowPeak);
    digit.highDbm0 = Dbm0(highPeak);

    CandidateEvidence evidence;
    evidence.pieces = static_cast<int>(group.size());
    evidence.longestShare = static_cast<double>(longest.end - longest.begin)
                            / std::max(1.0, end - start);
    {
        // Each half of the longest piece on its own: how far the tones
        // glide from one half to the other.
        const std::int64_t middle = (longest.begin + longest.end) / 2;
        double firstLow = wl, firstHigh = wh, secondLow = wl, secondHigh = wh;
        // One round from the whole piece's frequencies is enough: the
        // halves differ from them by little.
        RefineFrequencies(x, longest.begin, middle, firstLow, firstHigh, 1);
        RefineFrequencies(x, middle, longest.end, secondLow, secondHigh, 1);
        evidence.glideHz = std::max(std::abs(secondLow - firstLow), std::abs(secondHigh - firstHigh))
                           * analysisRate / (2 * kPi);
    }
    const double bandEnergy = band.energy(x, std::max(regionBegin, longest.begin - block), longest.begin, longest.end);
    const double toneEnergy = (lowPeak * lowPeak * band.powerGain(wl) + highPeak * highPeak * band.powerGain(wh))
                              / 2 * static_cast<double>(longest.end - longest.begin);
    evidence.toneShare = bandEnergy > 0 ? toneEnergy / bandEnergy : 0;
    {
        // What is left of the longest piece once the pair is taken away.
        std::int64_t from = longest.begin, to = longest.end;
        const auto most = static_cast<std::int64_t>(kOtherTonesSeconds * analysisRate);
        if (to - from > most) {
            from = (from + to - most) / 2;
            to = from + most;
        }
        std::vector<double> residual = ToneModel{wl, wh, fit}.span(from, to);
        for (std::int64_t n = from; n < to; ++n)
            residual[static_cast<std::size_t>(n - from)] = x[n] - residual[static_cast<std::size_t>(n - from)];
        evidence.otherTones = FindOtherTones(residual, analysisRate, kOtherTonesLowHz, kOtherTonesHighHz,
                                             digit.lowHz, digit.highHz, lowPeak, highPeak);
    }
    report(digit, RefusalReason(digit, evidence, limits), digits);
}

void DtmfReceiver::State::report(DetectedDigit digit, const std::string &reason,
                                 std::vector<DetectedDigit> &digits)
{
    if (!reason.empty()) {
        refuse(digit, reason);
        return;
    }
    // Two digits never sound at once: one that overlaps the last reported
    // is heard from that one's end, if it is still long enough then.
    if (digit.startMs < lastDigitEndMs) {
        digit.startMs = lastDigitEndMs;
        if (digit.durationMs() < limits.minToneMs) {
            refuse(digit, "overlaps the digit before it; what is left is shorter than the shortest digit");
            return;
        }
    }
    digit.pauseMs = digit.startMs - lastDigitEndMs;
    lastDigitEndMs = digit.endMs;
    digits.push_back(digit);
}

DtmfReceiver::DtmfReceiver(int rate, const AcceptanceLimits &limits)
{
    if (rate < kMinimumRate)
        throw std::invalid_argument("a DTMF receiver needs " + std::to_string(kMinimumRate)
                                    + " frames per second or more");
    state_ = std::make_unique<State>(rate, limits);
}

DtmfReceiver::~DtmfReceiver() = default;

void DtmfReceiver::push(std::span<const float> samples, std::vector<DetectedDigit> &digits)
{
    State &s = *state_;
    std::vector<double> &in = s.scratch;
    in.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float v = samples[i];
        in[i] = std::isfinite(v) ? static_cast<double>(v) * kInputScale : 0.0;
    }
    s.inputFrames += static_cast<std::int64_t>(samples.size());
    s.decimator.push(in, s.samples);
    s.takeHalfBlocks(digits);
}

void DtmfReceiver::push(std::span<const float> samples, std::vector<DetectedDigit> &digits,
                        std::vector<RefusedDigit> &refused)
{
    state_->refused = &refused;
    push(samples, digits);
    state_->refused = nullptr;
}

void DtmfReceiver::finish(std::vector<DetectedDigit> &digits)
{
    State &s = *state_;
    s.decimator.finish(s.samples);
    // The last part of a half block, and what blocks still need, taken as
    // silence.
    s.samples.insert(s.samples.end(), static_cast<std::size_t>(s.runs.gapBlocks() + 6) * s.half + s.block,
                     0.0);
    s.takeHalfBlocks(digits);
    if (const std::optional<Segment> open = s.runs.takeOpen()) {
        const std::int64_t end = s.base + static_cast<std::int64_t>(s.samples.size());
        s.close(*open, end, end, digits);
    }
}

void DtmfReceiver::finish(std::vector<DetectedDigit> &digits, std::vector<RefusedDigit> &refused)
{
    state_->refused = &refused;
    finish(digits);
    state_->refused = nullptr;
}

std::int64_t DtmfReceiver::frames() const
{
    return state_->inputFrames;
}

} // namespace receiver
