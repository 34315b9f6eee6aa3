// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "receiver/dtmf_receiver.h"

#include "playback/dtmf_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <stdexcept>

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

// The rates the analysis runs at: from 8,000 up to 16,000 Hz; faster
// streams are decimated by a whole factor into that range.
constexpr int kHighestAnalysisRate = 16000;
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
// last test keeps it out.
constexpr double kBlockShare = 0.25;
constexpr double kBlockLevelMarginDb = 12;
constexpr double kOtherToneMarginDb = 8;
// A measured digit: its two fitted tones must hold this share of the
// energy where it sounds, in the band of the tones (kBandLowHz to
// kBandHighHz), so that noise outside it counts for nothing.
constexpr double kToneShare = 0.6;
constexpr double kBandLowHz = 500;
constexpr double kBandHighHz = 1800;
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

// --- Decimation ------------------------------------------------------------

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

// A linear-phase low-pass, Kaiser-windowed, that keeps 0 to kPassbandHz
// flat to within 0.001 dB and takes what would fold onto that band 90 dB
// down; output k is centred on input k * factor.
class Decimator {
public:
    Decimator(int rate, int factor) : factor_(factor)
    {
        if (factor_ == 1)
            return;
        const double outRate = static_cast<double>(rate) / factor;
        const double transition = outRate - 2 * kPassbandHz;
        const double attenuation = 90;
        const double beta = 0.1102 * (attenuation - 8.7);
        int length = static_cast<int>(
            std::ceil((attenuation - 7.95) / (2.285 * 2 * kPi * transition / rate))) + 1;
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

    // Appends the outputs whose inputs have all arrived.
    void push(std::span<const double> in, std::vector<double> &out)
    {
        if (factor_ == 1) {
            out.insert(out.end(), in.begin(), in.end());
            inputs_ += static_cast<std::int64_t>(in.size());
            return;
        }
        history_.insert(history_.end(), in.begin(), in.end());
        inputs_ += static_cast<std::int64_t>(in.size());
        produce(inputs_, out);
    }

    // Appends the outputs centred on inputs not yet covered, the stream
    // taken as silent after its end.
    void finish(std::vector<double> &out)
    {
        if (factor_ == 1)
            return;
        const std::int64_t end = inputs_;
        history_.insert(history_.end(), static_cast<std::size_t>(half_) + 1, 0.0);
        produce(end + half_ + 1, out, end);
    }

private:
    // Produces outputs centred below `centreLimit` (default: those whose
    // last input has arrived), inputs up to `available`.
    void produce(std::int64_t available, std::vector<double> &out,
                 std::int64_t centreLimit = -1)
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

    int factor_;
    int half_ = 0;
    std::vector<double> taps_;
    std::vector<double> history_;
    std::int64_t first_ = 0;  // the input index of history_[0]
    std::int64_t inputs_ = 0;
    std::int64_t next_ = 0;   // the next output
};

// --- Two tones fitted by least squares ------------------------------------

struct TwoToneFit {
    // Each tone as a complex amplitude at the fit's centre c: the tone is
    // Re(z * exp(i w (n - c))).
    Complex low, high;
    double centre = 0;
    bool ok = false;
};

// Solves the 4x4 symmetric system g x = b in place; false when singular.
bool Solve4(std::array<std::array<double, 4>, 4> g, std::array<double, 4> &b)
{
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(g[r][col]) > std::abs(g[pivot][col]))
                pivot = r;
        if (std::abs(g[pivot][col]) < 1e-9)
            return false;
        std::swap(g[col], g[pivot]);
        std::swap(b[col], b[pivot]);
        for (int r = col + 1; r < 4; ++r) {
            const double f = g[r][col] / g[col][col];
            for (int k = col; k < 4; ++k)
                g[r][k] -= f * g[col][k];
            b[r] -= f * b[col];
        }
    }
    for (int r = 3; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < 4; ++k)
            s -= g[r][k] * b[k];
        b[r] = s / g[r][r];
    }
    return true;
}

// Samples addressed by their place in the stream.
struct SampleView {
    const std::vector<double> *samples;
    std::int64_t base; // the place of (*samples)[0]
    double operator[](std::int64_t n) const { return (*samples)[static_cast<std::size_t>(n - base)]; }
};

// Fits A cos + B sin of each tone (radians per sample) to x[begin, end).
TwoToneFit FitTwoTones(const SampleView &x, std::int64_t begin, std::int64_t end, double wLow,
                       double wHigh)
{
    TwoToneFit fit;
    fit.centre = 0.5 * static_cast<double>(begin + end - 1);
    if (end - begin < 4)
        return fit;
    std::array<std::array<double, 4>, 4> g{};
    std::array<double, 4> b{};
    Complex pLow = std::polar(1.0, wLow * (static_cast<double>(begin) - fit.centre));
    Complex pHigh = std::polar(1.0, wHigh * (static_cast<double>(begin) - fit.centre));
    const Complex stepLow = std::polar(1.0, wLow), stepHigh = std::polar(1.0, wHigh);
    for (std::int64_t n = begin; n < end; ++n) {
        const double v[4] = {pLow.real(), pLow.imag(), pHigh.real(), pHigh.imag()};
        for (int i = 0; i < 4; ++i) {
            for (int k = i; k < 4; ++k)
                g[i][k] += v[i] * v[k];
            b[i] += v[i] * x[n];
        }
        pLow *= stepLow;
        pHigh *= stepHigh;
    }
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < i; ++k)
            g[i][k] = g[k][i];
    if (!Solve4(g, b))
        return fit;
    fit.low = Complex(b[0], -b[1]);
    fit.high = Complex(b[2], -b[3]);
    fit.ok = true;
    return fit;
}

// The fitted model's sample n.
struct ToneModel {
    double wLow = 0, wHigh = 0;
    TwoToneFit fit;
    // Samples begin..end-1 of the model.
    std::vector<double> span(std::int64_t begin, std::int64_t end) const
    {
        std::vector<double> out(static_cast<std::size_t>(std::max<std::int64_t>(0, end - begin)));
        const double t = static_cast<double>(begin) - fit.centre;
        Complex low = fit.low * std::polar(1.0, wLow * t);
        Complex high = fit.high * std::polar(1.0, wHigh * t);
        const Complex stepLow = std::polar(1.0, wLow), stepHigh = std::polar(1.0, wHigh);
        for (double &v : out) {
            v = low.real() + high.real();
            low *= stepLow;
            high *= stepHigh;
        }
        return out;
    }
};

// A second-order Butterworth high- or low-pass (the usual bilinear form).
struct Biquad {
    double b0, b1, b2, a1, a2;

    static Biquad Make(bool highPass, double hz, double rate)
    {
        const double w = 2 * kPi * hz / rate;
        const double alpha = std::sin(w) / std::sqrt(2.0);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        const double edge = highPass ? (1 + c) / 2 : (1 - c) / 2;
        return {edge / a0, (highPass ? -2 : 2) * edge / a0, edge / a0, -2 * c / a0, (1 - alpha) / a0};
    }

    // The power gain at `w` radians a sample.
    double powerGain(double w) const
    {
        const Complex z = std::polar(1.0, -w);
        return std::norm((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
    }
};

// The band of the tones: a high-pass and a low-pass, one after the other.
class BandPass {
public:
    BandPass(double rate)
        : high_(Biquad::Make(true, kBandLowHz, rate)), low_(Biquad::Make(false, kBandHighHz, rate))
    {
    }

    double powerGain(double w) const { return high_.powerGain(w) * low_.powerGain(w); }

    // The energy of x[from, end) in the band, the filters settled from
    // `settle` on.
    template <typename Samples>
    double energy(const Samples &x, std::int64_t settle, std::int64_t from, std::int64_t end) const
    {
        double sum = 0;
        double hx1 = 0, hx2 = 0, hy1 = 0, hy2 = 0, ly1 = 0, ly2 = 0;
        for (std::int64_t n = settle; n < end; ++n) {
            const double v = x[n];
            const double h = high_.b0 * v + high_.b1 * hx1 + high_.b2 * hx2 - high_.a1 * hy1 - high_.a2 * hy2;
            hx2 = hx1;
            hx1 = v;
            const double l = low_.b0 * h + low_.b1 * hy1 + low_.b2 * hy2 - low_.a1 * ly1 - low_.a2 * ly2;
            hy2 = hy1;
            hy1 = h;
            ly2 = ly1;
            ly1 = l;
            if (n >= from)
                sum += l * l;
        }
        return sum;
    }

private:
    Biquad high_, low_;
};

double WrapPhase(double phase)
{
    return std::remainder(phase, 2 * kPi);
}

// --- The receiver's state --------------------------------------------------

struct Segment {
    int row = 0, column = 0;
    std::int64_t firstBlock = 0;
    std::int64_t lastBlock = 0;
    // Another digit sounds right before this one, or right after it,
    // with no pause between them.
    bool followsAnother = false;
    bool followedByAnother = false;
};

} // namespace

struct DtmfReceiver::State {
    State(int rate, const AcceptanceLimits &limits)
        : rate(rate), limits(limits), factor(std::max(1, rate / 8000)),
          analysisRate(static_cast<double>(rate) / factor), decimator(rate, factor)
    {
        half = static_cast<int>(std::lround(analysisRate * kHalfBlockSeconds));
        block = 2 * half;
        for (int i = 0; i < 4; ++i) {
            nominal[i] = kDtmfRowHz[i];
            nominal[4 + i] = kDtmfColumnHz[i];
        }
        for (int f = 0; f < 8; ++f) {
            const double w = 2 * kPi * nominal[f] / analysisRate;
            table[f].resize(static_cast<std::size_t>(half));
            for (int m = 0; m < half; ++m)
                table[f][static_cast<std::size_t>(m)] = std::polar(1.0, -w * m);
            halfShift[f] = std::polar(1.0, -w * half);
        }
        const double breakSamples = limits.maxBreakMs / 1000 * analysisRate;
        // Blocks that lie wholly inside a break miss the tone; those that
        // overlap it hold enough of it.  Breaks that may be bridged are
        // bridged here, and measured on the samples.
        gapBlocks = std::max<std::int64_t>(
            2, static_cast<std::int64_t>(std::floor((breakSamples - block) / half)) + 2);
        blockFloor = Peak(limits.minLevelDbm0 - kBlockLevelMarginDb);
        otherToneRatio = std::pow(10.0, kOtherToneMarginDb / 10);
    }

    int rate;
    AcceptanceLimits limits;
    int factor;
    double analysisRate;
    Decimator decimator;
    int half = 0, block = 0;
    double nominal[8]{};
    std::vector<Complex> table[8];
    Complex halfShift[8];
    std::int64_t gapBlocks = 0;
    double blockFloor = 0;
    double otherToneRatio = 0;
    BandPass band{analysisRate};

    std::int64_t inputFrames = 0;
    // Decimated samples; samples[0] is sample `base` of the stream.
    std::vector<double> samples;
    std::int64_t base = 0;
    std::int64_t analysed = 0; // decimated samples taken into half blocks
    std::int64_t halves = 0;   // half blocks done
    std::array<Complex, 8> lastHalf{};
    double lastHalfEnergy = 0;

    std::optional<Segment> open;
    // A block of another digit while one is open.
    std::optional<Segment> other;
    // The end of the last segment's region, in decimated samples: the next
    // one's measurement starts no earlier.
    std::int64_t lastRegionEnd = 0;
    // The end of the last reported digit, in ms.
    double lastDigitEndMs = 0;

    std::vector<double> scratch;

    const double *at(std::int64_t n) const { return samples.data() + (n - base); }
    SampleView view() const { return {&samples, base}; }

    void takeHalfBlocks(std::vector<DetectedDigit> &digits);
    void classify(std::int64_t blockIndex, const std::array<Complex, 8> &bins, double energy,
                  std::vector<DetectedDigit> &digits);
    // Measures the open segment over the samples up to `regionEnd`; the
    // next segment's are looked at from `boundary` on.
    void close(std::int64_t regionEnd, std::vector<DetectedDigit> &digits, std::int64_t boundary);
    void measure(const Segment &segment, std::int64_t regionBegin, std::int64_t regionEnd,
                 std::vector<DetectedDigit> &digits);
    double searchPeak(std::int64_t begin, std::int64_t end, double nominalHz) const;
    void refine(std::int64_t begin, std::int64_t end, double &wLow, double &wHigh) const;
    void trim();
    double toMs(double decimatedTime) const
    {
        return (decimatedTime * factor + 0.5) * 1000.0 / rate;
    }
};

void DtmfReceiver::State::takeHalfBlocks(std::vector<DetectedDigit> &digits)
{
    const std::int64_t available = base + static_cast<std::int64_t>(samples.size());
    while (analysed + half <= available) {
        std::array<Complex, 8> bins{};
        double energy = 0;
        const double *x = at(analysed);
        for (int m = 0; m < half; ++m) {
            const double v = x[m];
            energy += v * v;
            for (int f = 0; f < 8; ++f)
                bins[static_cast<std::size_t>(f)] += v * table[f][static_cast<std::size_t>(m)];
        }
        analysed += half;
        if (halves > 0) {
            std::array<Complex, 8> whole;
            for (int f = 0; f < 8; ++f)
                whole[static_cast<std::size_t>(f)] =
                    lastHalf[static_cast<std::size_t>(f)] + bins[static_cast<std::size_t>(f)] * halfShift[f];
            classify(halves - 1, whole, lastHalfEnergy + energy, digits);
        }
        lastHalf = bins;
        lastHalfEnergy = energy;
        ++halves;
    }
    trim();
}

void DtmfReceiver::State::classify(std::int64_t blockIndex, const std::array<Complex, 8> &bins,
                                   double energy, std::vector<DetectedDigit> &digits)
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
    bool alone = true;
    for (int f = 0; f < 8; ++f)
        if (f != row && f != column
            && std::norm(bins[static_cast<std::size_t>(f)]) * otherToneRatio > (f < 4 ? rowPower : columnPower))
            alone = false;
    const bool candidate = energy > 0 && rowPower >= floor * floor && columnPower >= floor * floor
                           && 2 * (rowPower + columnPower) / block >= kBlockShare * energy && alone;
    column -= 4;

    if (open) {
        const bool same = candidate && open->row == row && open->column == column;
        if (same) {
            open->lastBlock = blockIndex;
            other.reset();
            return;
        }
        // A block of another digit is taken for a break in the open one
        // (a break's edges splash energy into other rows and columns)
        // until a second block in a row agrees with it: the other digit
        // then ends the open one where it began.
        if (candidate) {
            const Segment next{row, column, blockIndex, blockIndex};
            if (other && other->row == row && other->column == column
                && other->lastBlock == blockIndex - 1) {
                const Segment began = *other;
                other.reset();
                if (static_cast<double>((open->lastBlock + 2 - open->firstBlock) * half)
                    < limits.minToneMs / 1000 * analysisRate) {
                    // Too short for a digit: the onset of the other one,
                    // whose first blocks, only partly filled, read as
                    // another.
                    open = Segment{row, column, open->firstBlock, blockIndex};
                    return;
                }
                open->followedByAnother = true;
                close(began.firstBlock * half + block, digits, began.firstBlock * half);
                open = began;
                open->lastBlock = blockIndex;
                open->followsAnother = true;
                return;
            }
            other = next;
        }
        if (blockIndex - open->lastBlock > gapBlocks) {
            close((open->lastBlock + 2) * half + block, digits, (open->lastBlock + 2) * half);
            if (other && other->lastBlock == blockIndex) {
                open = other;
                other.reset();
            }
        }
        return;
    }
    if (candidate)
        open = Segment{row, column, blockIndex, blockIndex};
}

void DtmfReceiver::State::trim()
{
    std::int64_t keep = analysed - 2 * block;
    if (open)
        keep = std::min(keep, open->firstBlock * half - block);
    keep = std::max(keep, lastRegionEnd - block);
    keep = std::min(keep, analysed);
    if (keep - base > 65536) {
        samples.erase(samples.begin(), samples.begin() + (keep - base));
        base = keep;
    }
}

void DtmfReceiver::State::close(std::int64_t regionEnd, std::vector<DetectedDigit> &digits,
                                std::int64_t boundary)
{
    const Segment segment = *open;
    open.reset();
    const std::int64_t available = base + static_cast<std::int64_t>(samples.size());
    const std::int64_t regionBegin =
        std::max({base, lastRegionEnd, segment.firstBlock * half - block});
    regionEnd = std::min(regionEnd, available);
    lastRegionEnd = std::max(lastRegionEnd, std::min(regionEnd, boundary));
    if (regionEnd - regionBegin >= block)
        measure(segment, regionBegin, regionEnd, digits);
}

// The frequency near `nominalHz` where the Hann-windowed spectrum of
// x[begin, end) peaks; 0 when the peak lies at the edge of the span looked
// at (no tone near nominal).
double DtmfReceiver::State::searchPeak(std::int64_t begin, std::int64_t end, double nominalHz) const
{
    const std::int64_t longest = static_cast<std::int64_t>(kSearchSeconds * analysisRate);
    if (end - begin > longest) {
        begin = (begin + end - longest) / 2;
        end = begin + longest;
    }
    const std::int64_t count = end - begin;
    const double seconds = static_cast<double>(count) / analysisRate;
    // A quarter of the window's main lobe between points.
    const double step = 0.5 / seconds;
    const int points = static_cast<int>(std::ceil(kSearchSpan * nominalHz / step));
    std::vector<double> windowed(static_cast<std::size_t>(count));
    const double *x = at(begin);
    const Complex turn = std::polar(1.0, 2 * kPi / static_cast<double>(count));
    Complex angle = std::polar(1.0, kPi / static_cast<double>(count));
    for (std::int64_t n = 0; n < count; ++n) {
        windowed[static_cast<std::size_t>(n)] = x[n] * (0.5 - 0.5 * angle.real());
        angle *= turn;
    }
    std::vector<double> magnitude(static_cast<std::size_t>(2 * points + 1));
    for (int p = -points; p <= points; ++p) {
        const double w = 2 * kPi * (nominalHz + p * step) / analysisRate;
        const Complex rotate = std::polar(1.0, -w);
        Complex phasor = 1, sum = 0;
        for (std::int64_t n = 0; n < count; ++n) {
            sum += windowed[static_cast<std::size_t>(n)] * phasor;
            phasor *= rotate;
        }
        magnitude[static_cast<std::size_t>(p + points)] = std::abs(sum);
    }
    const auto best = std::max_element(magnitude.begin(), magnitude.end()) - magnitude.begin();
    if (best == 0 || best == static_cast<std::ptrdiff_t>(magnitude.size()) - 1)
        return 0;
    // A parabola through the logarithms of the three points about the peak.
    const double a = std::log(magnitude[static_cast<std::size_t>(best - 1)] + 1e-300);
    const double b = std::log(magnitude[static_cast<std::size_t>(best)] + 1e-300);
    const double c = std::log(magnitude[static_cast<std::size_t>(best + 1)] + 1e-300);
    const double denominator = a - 2 * b + c;
    const double shift = denominator < 0 ? 0.5 * (a - c) / denominator : 0;
    return nominalHz + (static_cast<double>(best - points) + shift) * step;
}

// Refines both tones' frequencies by the phase each gains from the first
// half of x[begin, end) to the second.
void DtmfReceiver::State::refine(std::int64_t begin, std::int64_t end, double &wLow,
                                 double &wHigh) const
{
    const SampleView x = view();
    for (int round = 0; round < 3; ++round) {
        const std::int64_t middle = (begin + end) / 2;
        const TwoToneFit first = FitTwoTones(x, begin, middle, wLow, wHigh);
        const TwoToneFit second = FitTwoTones(x, middle, end, wLow, wHigh);
        if (!first.ok || !second.ok)
            return;
        const double distance = second.centre - first.centre;
        wLow += WrapPhase(std::arg(second.low / first.low) - wLow * distance) / distance;
        wHigh += WrapPhase(std::arg(second.high / first.high) - wHigh * distance) / distance;
    }
}

void DtmfReceiver::State::measure(const Segment &segment, std::int64_t regionBegin,
                                  std::int64_t regionEnd, std::vector<DetectedDigit> &digits)
{
    const SampleView x = view();
    const double lowNominal = nominal[segment.row];
    const double highNominal = nominal[4 + segment.column];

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
        return;

    // The envelopes follow the tones at their nominal frequencies: a tone
    // off by the most the search below finds loses under a third of its
    // envelope to the running means, alike everywhere, and the envelope is
    // read relative to its own highest.  Each digit's frequencies are then
    // found on a stretch where its tones run unbroken.
    const double wLow = 2 * kPi * lowNominal / analysisRate;
    const double wHigh = 2 * kPi * highNominal / analysisRate;

    // The envelope of each tone over the region, relative to its highest
    // inside the blocks that heard the digit: the tone demodulated to 0 Hz
    // and smoothed twice by a running mean.  Where both stand at half or
    // more, the digit sounds.
    const std::int64_t count = regionEnd - regionBegin;
    const int mean = static_cast<int>(std::lround(kEnvelopeSeconds * analysisRate)) | 1;
    std::vector<double> both(static_cast<std::size_t>(count), 1e300);
    for (const double w : {wLow, wHigh}) {
        std::vector<Complex> d(static_cast<std::size_t>(count));
        const Complex rotate = std::polar(1.0, -w);
        Complex phasor = std::polar(1.0, -w * static_cast<double>(regionBegin));
        for (std::int64_t n = 0; n < count; ++n) {
            d[static_cast<std::size_t>(n)] = x[regionBegin + n] * phasor;
            phasor *= rotate;
        }
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<Complex> smoothed(d.size());
            Complex sum = 0;
            const std::int64_t reach = mean / 2;
            for (std::int64_t n = -reach; n < count + reach; ++n) {
                const std::int64_t in = n + reach, out = n - reach - 1;
                if (in < count)
                    sum += d[static_cast<std::size_t>(in)];
                if (out >= 0)
                    sum -= d[static_cast<std::size_t>(out)];
                if (n >= 0 && n < count)
                    smoothed[static_cast<std::size_t>(n)] = sum / static_cast<double>(mean);
            }
            d.swap(smoothed);
        }
        // Compared as powers: half the envelope is a quarter of the power.
        double highest = 0;
        for (std::int64_t n = innerBegin; n < innerEnd; ++n)
            highest = std::max(highest, std::norm(d[static_cast<std::size_t>(n - regionBegin)]));
        if (highest <= 0)
            return;
        for (std::int64_t n = 0; n < count; ++n)
            both[static_cast<std::size_t>(n)] = std::min(
                both[static_cast<std::size_t>(n)], std::norm(d[static_cast<std::size_t>(n)]) / highest);
    }

    struct Piece {
        std::int64_t begin, end;
    };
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
    if (pieces.empty())
        return;

    // Pieces apart by a break the limits bridge make one digit.
    const double breakSamples = limits.maxBreakMs / 1000 * analysisRate;
    std::vector<std::vector<Piece>> groups;
    for (const Piece &piece : pieces) {
        if (groups.empty() || static_cast<double>(piece.begin - groups.back().back().end) > breakSamples)
            groups.emplace_back();
        groups.back().push_back(piece);
    }

    const auto edge = static_cast<std::int64_t>(kEdgeSeconds * analysisRate);
    const auto margin = std::max<std::int64_t>(1, static_cast<std::int64_t>(0.001 * analysisRate));
    std::int64_t previousEnd = regionBegin;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<Piece> &group = groups[g];
        const std::int64_t nextBegin = g + 1 < groups.size() ? groups[g + 1].front().begin : regionEnd;

        // Frequency and levels from the longest piece of the digit, its
        // frequency refined once more on it alone.
        const Piece longest = *std::max_element(group.begin(), group.end(), [](const Piece &p, const Piece &q) {
            return p.end - p.begin < q.end - q.begin;
        });
        std::int64_t fitBegin = longest.begin + margin, fitEnd = longest.end - margin;
        if (fitEnd - fitBegin < 8) {
            fitBegin = longest.begin;
            fitEnd = longest.end;
        }
        const double pieceLowHz = searchPeak(fitBegin, fitEnd, lowNominal);
        const double pieceHighHz = searchPeak(fitBegin, fitEnd, highNominal);
        if (pieceLowHz == 0 || pieceHighHz == 0)
            continue;
        double wl = 2 * kPi * pieceLowHz / analysisRate;
        double wh = 2 * kPi * pieceHighHz / analysisRate;
        if (fitEnd - fitBegin >= 2 * half)
            refine(fitBegin, fitEnd, wl, wh);
        // The model of one piece: both tones fitted inside it.
        const auto model = [&](const Piece &piece) {
            ToneModel m{wl, wh, {}};
            std::int64_t b = piece.begin + margin, e = piece.end - margin;
            if (e - b < 8) {
                b = piece.begin;
                e = piece.end;
            }
            m.fit = FitTwoTones(x, b, e, wl, wh);
            return m;
        };

        // The start: the energy the model of the first piece finds from
        // well before it up to inside it, laid back from inside it as the
        // model's own energy.
        const Piece &first = group.front();
        const ToneModel startModel = model(first);
        const Piece &last = group.back();
        const ToneModel endModel = &last == &first ? startModel : model(last);
        if (!startModel.fit.ok || !endModel.fit.ok)
            continue;
        double start = 0, end = 0;
        {
            // Right after another digit, which may share a tone with this
            // one, the balance starts where this digit's envelope rises.
            const std::int64_t a = g == 0 && segment.followsAnother
                                       ? std::max(previousEnd, first.begin)
                                       : std::max(previousEnd, first.begin - edge);
            const std::int64_t m = first.begin + std::min(edge, (first.end - first.begin) / 2);
            const std::vector<double> s = startModel.span(a, m + 1);
            double target = 0;
            for (std::int64_t n = a; n <= m; ++n)
                target += x[n] * s[static_cast<std::size_t>(n - a)];
            double acc = 0;
            std::int64_t n = m;
            double s2 = 0;
            for (; n >= a; --n) {
                s2 = s[static_cast<std::size_t>(n - a)] * s[static_cast<std::size_t>(n - a)];
                if (acc + s2 >= target)
                    break;
                acc += s2;
            }
            start = n < a ? a - 0.5 : n + 0.5 - (s2 > 0 ? std::clamp((target - acc) / s2, 0.0, 1.0) : 0.5);
        }
        {
            const std::int64_t b = g + 1 == groups.size() && segment.followedByAnother
                                       ? std::min(nextBegin, last.end)
                                       : std::min(nextBegin, last.end + edge);
            const std::int64_t m = last.end - std::min(edge, (last.end - last.begin) / 2);
            const std::vector<double> s = endModel.span(m, b);
            double target = 0;
            for (std::int64_t n = m; n < b; ++n)
                target += x[n] * s[static_cast<std::size_t>(n - m)];
            double acc = 0;
            std::int64_t n = m;
            double s2 = 0;
            for (; n < b; ++n) {
                s2 = s[static_cast<std::size_t>(n - m)] * s[static_cast<std::size_t>(n - m)];
                if (acc + s2 >= target)
                    break;
                acc += s2;
            }
            end = n >= b ? b - 0.5 : n - 0.5 + (s2 > 0 ? std::clamp((target - acc) / s2, 0.0, 1.0) : 0.5);
        }
        previousEnd = last.end;

        const TwoToneFit fit = FitTwoTones(x, fitBegin, fitEnd, wl, wh);
        if (!fit.ok)
            continue;
        const double energy = band.energy(x, std::max(regionBegin, fitBegin - block), fitBegin, fitEnd);
        const double lowPeak = std::abs(fit.low), highPeak = std::abs(fit.high);
        const double toneEnergy = (lowPeak * lowPeak * band.powerGain(wl)
                                   + highPeak * highPeak * band.powerGain(wh))
                                  / 2 * static_cast<double>(fitEnd - fitBegin);

        DetectedDigit digit;
        digit.digit = kDtmfKeypad[segment.row][segment.column];
        digit.startMs = std::max(0.0, toMs(start));
        digit.endMs = std::min(toMs(end), 1000.0 * static_cast<double>(inputFrames) / rate);
        digit.lowNominalHz = lowNominal;
        digit.highNominalHz = highNominal;
        digit.lowHz = wl * analysisRate / (2 * kPi);
        digit.highHz = wh * analysisRate / (2 * kPi);
        digit.lowDbm0 = Dbm0(lowPeak);
        digit.highDbm0 = Dbm0(highPeak);

        const double twist = digit.twistDb();
        const bool accepted =
            toneEnergy >= kToneShare * energy
            && std::abs(digit.lowOffsetPct()) <= limits.maxOffsetPct
            && std::abs(digit.highOffsetPct()) <= limits.maxOffsetPct
            && digit.lowDbm0 >= limits.minLevelDbm0 && digit.highDbm0 >= limits.minLevelDbm0
            && twist <= limits.maxReverseTwistDb && -twist <= limits.maxNormalTwistDb
            && digit.durationMs() >= limits.minToneMs;
        if (!accepted)
            continue;
        // Two digits never sound at once: one that overlaps the last
        // reported is heard from that one's end, if it is still long
        // enough then.
        if (digit.startMs < lastDigitEndMs) {
            digit.startMs = lastDigitEndMs;
            if (digit.durationMs() < limits.minToneMs)
                continue;
        }
        digit.pauseMs = digit.startMs - lastDigitEndMs;
        lastDigitEndMs = digit.endMs;
        digits.push_back(digit);
    }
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

void DtmfReceiver::finish(std::vector<DetectedDigit> &digits)
{
    State &s = *state_;
    s.decimator.finish(s.samples);
    // The last part of a half block, and what blocks still need, taken as
    // silence.
    s.samples.insert(s.samples.end(),
                     static_cast<std::size_t>((s.gapBlocks + 6) * s.half + s.block), 0.0);
    s.takeHalfBlocks(digits);
    if (s.open) {
        const std::int64_t end = s.base + static_cast<std::int64_t>(s.samples.size());
        s.close(end, digits, end);
    }
}

std::int64_t DtmfReceiver::frames() const
{
    return state_->inputFrames;
}

} // namespace receiver
