// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The receiver's signal primitives on signals whose truth is known: the
// decimator's passband, stopband and alignment, the two-tone fit and the
// frequency search, the band filter's gain, and what the search for other
// tones makes of a clean pair, of a voice's harmonics and of white noise.

#include "receiver/band_pass.h"
#include "receiver/decimator.h"
#include "receiver/other_tones.h"
#include "receiver/two_tones.h"

#include <QTest>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

using namespace receiver;

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<double> Sine(int count, double hz, double rate, double amplitude = 1000, double phase = 0)
{
    std::vector<double> x(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
        x[static_cast<std::size_t>(n)] = amplitude * std::cos(2 * kPi * hz * n / rate + phase);
    return x;
}

// The amplitude of `hz` in x[from, to), by a least-squares fit (beside a
// second tone far away, which the samples do not hold).
double AmplitudeAt(const std::vector<double> &x, std::size_t from, std::size_t to, double hz, double rate)
{
    const TwoToneFit fit = FitTwoTones(SampleView{&x, 0}, static_cast<std::int64_t>(from),
                                       static_cast<std::int64_t>(to), 2 * kPi * hz / rate, 2 * kPi * 3000 / rate);
    return std::abs(fit.low);
}

std::vector<double> Decimate(const std::vector<double> &in, int rate, int factor)
{
    Decimator decimator(rate, factor, 1800);
    std::vector<double> out;
    // In uneven pieces, as a stream arrives.
    std::size_t at = 0;
    for (std::size_t piece = 1; at < in.size(); piece = piece * 3 % 1000 + 1) {
        const std::size_t n = std::min(piece, in.size() - at);
        decimator.push(std::span(in).subspan(at, n), out);
        at += n;
    }
    decimator.finish(out);
    return out;
}

} // namespace

class TestReceiverSignals : public QObject {
    Q_OBJECT

private slots:
    void decimatorPassesTheTonesFlat_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("hz");
        QTest::newRow("44100 Hz, lowest row") << 44100 << 697.0;
        QTest::newRow("44100 Hz, highest column 8 % high") << 44100 << 1763.0;
        QTest::newRow("48000 Hz, a column") << 48000 << 1336.0;
        QTest::newRow("96000 Hz, a row") << 96000 << 941.0;
    }

    void decimatorPassesTheTonesFlat()
    {
        QFETCH(int, rate);
        QFETCH(double, hz);
        const int factor = rate / 8000;
        const std::vector<double> out = Decimate(Sine(rate, hz, rate), rate, factor);
        QCOMPARE(out.size(), static_cast<std::size_t>((rate + factor - 1) / factor));
        const double outRate = static_cast<double>(rate) / factor;
        // Away from the stream's edges, where the filter reaches past them.
        const double gainDb = 20 * std::log10(AmplitudeAt(out, 500, out.size() - 500, hz, outRate) / 1000);
        QVERIFY2(std::abs(gainDb) < 0.001, qPrintable(QString::number(gainDb)));
        // Output k is input k * factor: no delay, so the phase holds.
        for (const std::size_t k : {std::size_t{600}, std::size_t{4000}})
            QVERIFY(std::abs(out[k] - 1000 * std::cos(2 * kPi * hz * static_cast<double>(k * factor) / rate)) < 0.5);
    }

    void decimatorStopsWhatWouldFold()
    {
        // 44,100 / 5 = 8,820 Hz: 7,820 Hz would fold onto 1,000 Hz.
        const int rate = 44100;
        const std::vector<double> out = Decimate(Sine(rate, 7820, rate), rate, 5);
        const double level = 20 * std::log10(AmplitudeAt(out, 500, out.size() - 500, 1000, 8820) / 1000 + 1e-12);
        QVERIFY2(level < -85, qPrintable(QString::number(level)));
    }

    void twoTonesAreFoundAndFitted()
    {
        const double rate = 8000, lowHz = 703.2, highHz = 1221.7;
        std::vector<double> x = Sine(400, lowHz, rate, 5000, 0.3);
        const std::vector<double> high = Sine(400, highHz, rate, 2500, -1.1);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] += high[n];
        const SampleView view{&x, 0};
        const double lowFound = SearchPeak(view, 0, 400, 697, 0.07, 256, rate);
        const double highFound = SearchPeak(view, 0, 400, 1209, 0.07, 256, rate);
        QVERIFY(std::abs(lowFound - lowHz) < 2);
        QVERIFY(std::abs(highFound - highHz) < 2);
        double wl = 2 * kPi * lowFound / rate, wh = 2 * kPi * highFound / rate;
        RefineFrequencies(view, 0, 400, wl, wh);
        QVERIFY(std::abs(wl * rate / (2 * kPi) - lowHz) < 0.01);
        QVERIFY(std::abs(wh * rate / (2 * kPi) - highHz) < 0.01);
        const TwoToneFit fit = FitTwoTones(view, 0, 400, wl, wh);
        QVERIFY(fit.ok);
        QVERIFY(std::abs(std::abs(fit.low) - 5000) < 1);
        QVERIFY(std::abs(std::abs(fit.high) - 2500) < 1);
        // The model rebuilds the samples.
        const std::vector<double> model = ToneModel{wl, wh, fit}.span(0, 400);
        for (std::size_t n = 0; n < x.size(); n += 37)
            QVERIFY(std::abs(model[n] - x[n]) < 1);
    }

    void noToneNearNominalIsNoPeak()
    {
        // 800 Hz lies between the first two rows' search spans' edges.
        std::vector<double> x = Sine(400, 800, 8000);
        QCOMPARE(SearchPeak(SampleView{&x, 0}, 0, 400, 697, 0.07, 256, 8000), 0.0);
    }

    void bandPassKeepsTheTonesAndDropsTheRest()
    {
        const BandPass band(500, 1800, 8000);
        QVERIFY(std::abs(10 * std::log10(band.powerGain(2 * kPi * 1000 / 8000))) < 0.5);
        QVERIFY(10 * std::log10(band.powerGain(2 * kPi * 100 / 8000)) < -20);
        QVERIFY(10 * std::log10(band.powerGain(2 * kPi * 3800 / 8000)) < -12);
        // The energy it reports agrees with its gain.
        const std::vector<double> x = Sine(8000, 1000, 8000);
        const double energy = band.energy(x, 0, 2000, 8000);
        QVERIFY(std::abs(energy / (1000.0 * 1000 / 2 * 6000 * band.powerGain(2 * kPi * 1000 / 8000)) - 1) < 0.01);
    }

    void anOctaveFromAToneIsFound()
    {
        // A residual holding 700 Hz, half the pair's high tone, at that
        // tone's level; and one holding nothing an octave from either.
        std::vector<double> octave = Sine(400, 700, 8000, 2000);
        const OtherTones found = FindOtherTones(octave, 8000, 80, 3400, 800, 1400, 1000, 2000);
        QVERIFY2(std::abs(found.octaveDb) < 1, qPrintable(QString::number(found.octaveDb)));
        std::vector<double> apart = Sine(400, 1100, 8000, 2000);
        QVERIFY(FindOtherTones(apart, 8000, 80, 3400, 800, 1400, 1000, 2000).octaveDb < -40);
    }

    void otherTones_data()
    {
        QTest::addColumn<QString>("residual");
        QTest::addColumn<double>("leastDb");
        QTest::addColumn<double>("mostDb");
        QTest::addColumn<QString>("tonal");
        // Against a weaker tone of amplitude 1000.
        QTest::newRow("nothing left") << "silence" << -1e9 << -100.0 << "-";
        QTest::newRow("a voice's harmonics as strong as the tone") << "harmonics" << 3.0 << 8.0 << "yes";
        QTest::newRow("a dial tone 6 dB down is not counted") << "dial tone" << -1e9 << -30.0 << "-";
        QTest::newRow("white noise 2 dB over each tone, over the band") << "noise" << -14.0 << -4.5 << "no";
    }

    void otherTones()
    {
        QFETCH(QString, residual);
        QFETCH(double, leastDb);
        QFETCH(double, mostDb);
        QFETCH(QString, tonal);
        const double rate = 8000;
        std::vector<double> r(400, 0.0);
        if (residual == "harmonics") {
            // 200 Hz harmonics, the pair's own (800, 1400) taken away.
            for (int k = 1; k <= 15; ++k)
                if (k != 4 && k != 7) {
                    const std::vector<double> h = Sine(400, 200.0 * k, rate, 1000);
                    for (std::size_t n = 0; n < r.size(); ++n)
                        r[n] += h[n];
                }
        } else if (residual == "dial tone") {
            for (const double hz : {350.0, 440.0}) {
                const std::vector<double> h = Sine(400, hz, rate, 500);
                for (std::size_t n = 0; n < r.size(); ++n)
                    r[n] += h[n];
            }
        } else if (residual == "noise") {
            // A tone of peak 1000 has power 500 000; the noise's whole
            // power 2 dB over it, as where the receiver must still hear
            // every digit.
            std::mt19937 random(7);
            std::normal_distribution<double> gauss(0, std::sqrt(500000.0 * std::pow(10.0, 0.2)));
            for (double &v : r)
                v = gauss(random);
        }
        const OtherTones found = FindOtherTones(r, rate, 80, 3400, 800, 1400, 1000, 2000);
        QVERIFY2(found.strongestDb >= leastDb && found.strongestDb <= mostDb,
                 qPrintable(QString::number(found.strongestDb)));
        if (tonal != "-")
            QCOMPARE(found.peakOverMedianDb >= 14, tonal == "yes");
    }
};

QTEST_GUILESS_MAIN(TestReceiverSignals)
#include "tst_receiver_signals.moc"
