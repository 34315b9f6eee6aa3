// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Decoder test signals: where digits fall on the frame timeline, what a
// receiver within the usual limits is expected to make of a digit, the
// noise's repeatability and the saturation count.  The levels and
// frequencies themselves are measured by an independent analysis of the
// program's files (tests/signals).

#include "playback/battery.h"
#include "playback/decoder_signal.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace testsignal;

Q_DECLARE_METATYPE(Expectation)

namespace {

std::vector<std::int16_t> Render(SignalRenderer &renderer, const Slot &slot)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(slot.frames));
    renderer.render(slot, samples);
    return samples;
}

} // namespace

class TestDecoderSignal : public QObject
{
    Q_OBJECT

private slots:
    void framesRoundHalfToEven_data();
    void framesRoundHalfToEven();
    void digitsFollowOnTheTimeline_data();
    void digitsFollowOnTheTimeline();
    void expectation_data();
    void expectation();
    void noiseFollowsTheSeed();
    void saturatesAndCounts();
    void batteryManifest();
};

void TestDecoderSignal::framesRoundHalfToEven_data()
{
    QTest::addColumn<qint64>("microseconds");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("frame");
    QTest::newRow("exact") << qint64(50'000) << qint64(8000) << qint64(400);
    QTest::newRow("half, down to even") << qint64(500) << qint64(1000) << qint64(0);
    QTest::newRow("half, up to even") << qint64(1500) << qint64(1000) << qint64(2);
    // 1.5 s at 11,025 Hz is 16,537.5 frames: the whole seconds make the
    // integer part odd, so the tie goes up.
    QTest::newRow("tie past whole seconds") << qint64(1'500'000) << qint64(11'025) << qint64(16'538);
    QTest::newRow("2.5 s at 11,025 Hz, tie down") << qint64(2'500'000) << qint64(11'025) << qint64(27'562);
    QTest::newRow("above half") << qint64(37'500) << qint64(44'100) << qint64(1654);
    QTest::newRow("a day at 96 kHz") << qint64(86'400'000'000) << qint64(96'000)
                                     << qint64(8'294'400'000);
}

void TestDecoderSignal::framesRoundHalfToEven()
{
    QFETCH(qint64, microseconds);
    QFETCH(qint64, rate);
    QFETCH(qint64, frame);
    QCOMPARE(FrameAtMicroseconds(microseconds, rate), frame);
}

void TestDecoderSignal::digitsFollowOnTheTimeline_data()
{
    QTest::addColumn<int>("onMs");
    QTest::addColumn<int>("offMs");
    QTest::addColumn<int>("rate");
    QTest::newRow("40/60 at 8 kHz") << 40 << 60 << 8000;
    QTest::newRow("33/17 at 44.1 kHz: ties") << 33 << 17 << 44100;
    QTest::newRow("1/0 at 11,025 Hz") << 1 << 0 << 11025;
    QTest::newRow("0/7 at 22,050 Hz") << 0 << 7 << 22050;
}

// Digit k begins at round(k (on + off) R / 1000) and its tone lasts
// round(on R / 1000) frames, whatever came before.
void TestDecoderSignal::digitsFollowOnTheTimeline()
{
    QFETCH(int, onMs);
    QFETCH(int, offMs);
    QFETCH(int, rate);
    const auto round = [](std::int64_t numerator, std::int64_t denominator) {
        const std::int64_t whole = numerator / denominator, rest = numerator % denominator;
        return whole + (2 * rest > denominator || (2 * rest == denominator && whole % 2) ? 1 : 0);
    };
    DigitPlacer placer(rate);
    std::int64_t end = 0;
    for (int k = 0; k < 500; ++k) {
        DigitRequest request;
        request.lowNominalHz = 697;
        request.highNominalHz = 1209;
        request.onMicroseconds = onMs * 1000;
        request.offMicroseconds = offMs * 1000;
        const PlacedDigit placed = placer.place(request);
        QCOMPARE(placed.firstFrame, round(std::int64_t(k) * (onMs + offMs) * rate, 1000));
        QCOMPARE(placed.firstFrame, end);
        QCOMPARE(placed.slot.toneFrames, round(std::int64_t(onMs) * rate, 1000));
        end = placed.firstFrame + placed.slot.frames;
    }
}

void TestDecoderSignal::expectation_data()
{
    QTest::addColumn<double>("lowOffset");
    QTest::addColumn<double>("highOffset");
    QTest::addColumn<double>("lowDbm0");
    QTest::addColumn<double>("highDbm0");
    QTest::addColumn<double>("toneMs");
    QTest::addColumn<Expectation>("expect");
    const auto A = Expectation::Accept, R = Expectation::Reject, E = Expectation::Either;
    QTest::newRow("nominal") << 0.0 << 0.0 << -4.0 << -4.0 << 50.0 << A;
    QTest::newRow("offset 1.5 %") << -1.5 << 1.5 << -4.0 << -4.0 << 50.0 << A;
    QTest::newRow("offset 1.6 %") << 0.0 << 1.6 << -4.0 << -4.0 << 50.0 << E;
    QTest::newRow("offset 3.4 %") << -3.4 << 0.0 << -4.0 << -4.0 << 50.0 << E;
    QTest::newRow("offset 3.5 %") << -3.5 << 0.0 << -4.0 << -4.0 << 50.0 << R;
    QTest::newRow("0 dBm0") << 0.0 << 0.0 << 0.0 << 0.0 << 50.0 << A;
    QTest::newRow("above 0 dBm0") << 0.0 << 0.0 << 1.0 << -4.0 << 50.0 << E;
    QTest::newRow("-25 dBm0") << 0.0 << 0.0 << -25.0 << -25.0 << 50.0 << A;
    QTest::newRow("-26 dBm0") << 0.0 << 0.0 << -26.0 << -26.0 << 50.0 << E;
    QTest::newRow("-54 dBm0") << 0.0 << 0.0 << -54.0 << -54.0 << 50.0 << E;
    QTest::newRow("-55 dBm0, one tone") << 0.0 << 0.0 << -10.0 << -55.0 << 50.0 << R;
    QTest::newRow("reverse twist 4 dB") << 0.0 << 0.0 << -7.0 << -3.0 << 50.0 << A;
    QTest::newRow("reverse twist 5 dB") << 0.0 << 0.0 << -8.0 << -3.0 << 50.0 << E;
    QTest::newRow("normal twist 8 dB") << 0.0 << 0.0 << -3.0 << -11.0 << 50.0 << A;
    QTest::newRow("normal twist 9 dB") << 0.0 << 0.0 << -3.0 << -12.0 << 50.0 << E;
    QTest::newRow("40 ms") << 0.0 << 0.0 << -4.0 << -4.0 << 40.0 << A;
    QTest::newRow("39 ms") << 0.0 << 0.0 << -4.0 << -4.0 << 39.0 << E;
    QTest::newRow("20 ms") << 0.0 << 0.0 << -4.0 << -4.0 << 20.0 << E;
    QTest::newRow("19 ms") << 0.0 << 0.0 << -4.0 << -4.0 << 19.0 << R;
    QTest::newRow("reject beats accept") << 0.0 << 5.0 << -4.0 << -4.0 << 10.0 << R;
}

void TestDecoderSignal::expectation()
{
    QFETCH(double, lowOffset);
    QFETCH(double, highOffset);
    QFETCH(double, lowDbm0);
    QFETCH(double, highDbm0);
    QFETCH(double, toneMs);
    QFETCH(Expectation, expect);
    QCOMPARE(ExpectationName(Expect(lowOffset, highOffset, lowDbm0, highDbm0, toneMs)),
             ExpectationName(expect));
}

// The same seed gives the same noise, slot after slot; another seed other
// noise.
void TestDecoderSignal::noiseFollowsTheSeed()
{
    Slot slot;
    slot.frames = 4000;
    slot.noiseDbm0 = -20;
    SignalRenderer a(8000, 7, {}), b(8000, 7, {}), c(8000, 8, {});
    for (int k = 0; k < 3; ++k) {
        const auto first = Render(a, slot), second = Render(b, slot), other = Render(c, slot);
        QCOMPARE(first, second);
        QVERIFY(first != other);
        QVERIFY(std::any_of(first.begin(), first.end(), [](std::int16_t s) { return s != 0; }));
    }
}

// A tone at full scale over a dial tone at full scale: every sample within
// +-32,767, and each one the sum pushed beyond counted.
void TestDecoderSignal::saturatesAndCounts()
{
    Slot slot;
    slot.lowHz = 1000;
    slot.lowPeak = SinePeak(kFullScaleDbm0);
    slot.toneFrames = slot.frames = 8000;
    SignalRenderer renderer(8000, 0, kFullScaleDbm0);
    const auto samples = Render(renderer, slot);
    const auto atFullScale = std::count_if(samples.begin(), samples.end(),
                                           [](std::int16_t s) { return s == 32767 || s == -32767; });
    QVERIFY(std::none_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == -32768; }));
    QVERIFY(renderer.saturated() > 0);
    // A sample exactly at full scale is not saturated, so the count is at
    // most the samples found there.
    QVERIFY(renderer.saturated() <= atFullScale);
    QVERIFY(renderer.saturated() > atFullScale / 2);

    SignalRenderer quiet(8000, 0, -16);
    slot.lowPeak = SinePeak(-10);
    Render(quiet, slot);
    QCOMPARE(quiet.saturated(), std::int64_t(0));
}

// The battery's sections in order, their sizes, and a manifest row as a
// user reads it.
void TestDecoderSignal::batteryManifest()
{
    const std::vector<BatterySection> sections = BatterySections(3);
    QStringList names;
    std::vector<std::size_t> sizes;
    for (const BatterySection &section : sections) {
        names << QString::fromStdString(section.name);
        sizes.push_back(section.digits.size());
    }
    QCOMPARE(names.join(' '), QStringLiteral("decode frequency twist range guard noise dialtone"));
    QCOMPARE(sizes, (std::vector<std::size_t>{160, 4 * 2 * 121, 4 * 2 * 21, 4 * 53, 4 * 41, 35 * 3, 160}));
    QVERIFY(!sections[0].dialToneDbm0);
    QCOMPARE(*sections[6].dialToneDbm0, -16.0);

    // Digit 1 with its low tone 2.1 % below 697 Hz, the 40th of the sweep.
    const BatteryDigit &digit = sections[1].digits[39];
    DigitPlacer placer(8000);
    PlacedDigit placed;
    for (int k = 0; k <= 39; ++k)
        placed = placer.place(sections[1].digits[static_cast<std::size_t>(k)].request);
    QCOMPARE(QString::fromStdString(ManifestRow("frequency.wav", digit, placed)),
             QStringLiteral("frequency.wav\t31200\t400\t1\t682.363\t1209\t-4\t-4\t\teither"));
    QCOMPARE(QString::fromStdString(ManifestHeader()).split('\t').size(), 10);
}

QTEST_GUILESS_MAIN(TestDecoderSignal)
#include "tst_decoder_signal.moc"
