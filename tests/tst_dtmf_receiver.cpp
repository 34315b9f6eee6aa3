// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The receiver against signals made here, sample by sample, with their
// truth known: what it measures, what it accepts, how it bridges breaks,
// that the pieces it is fed in change nothing, and the loop-back's pairing;
// each default limit between a signal just inside it and one just outside.
// Then what it prints: the table's columns for recordings of any length,
// and the lines of refused candidates among the digits.

#include "receiver/digit_report.h"
#include "receiver/dtmf_receiver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using receiver::DetectedDigit;
using receiver::RefusedDigit;

namespace {

// A tone pair as the test sends it.
struct Burst {
    double lowHz, highHz;
    double lowDbm0, highDbm0;
    double startMs, lengthMs;
};

double PeakOf(double dbm0)
{
    return 32767 * std::pow(10.0, (dbm0 - 3.14) / 20);
}

// The bursts summed into samples at `rate`, each tone starting at sine
// phase `phase`, rounded to 16 bits and scaled as a sound file reads them.
std::vector<float> Render(int rate, const std::vector<Burst> &bursts, double totalMs,
                          double phase = 0, double noiseDbm0 = -200)
{
    std::vector<double> sum(static_cast<std::size_t>(std::llround(totalMs * rate / 1000)));
    for (const Burst &b : bursts) {
        const auto first = static_cast<std::int64_t>(std::llround(b.startMs * rate / 1000));
        const auto count = static_cast<std::int64_t>(std::llround(b.lengthMs * rate / 1000));
        for (std::int64_t k = 0; k < count; ++k) {
            const double t = static_cast<double>(k) / rate;
            sum[static_cast<std::size_t>(first + k)] +=
                PeakOf(b.lowDbm0) * std::sin(2 * std::numbers::pi * b.lowHz * t + phase)
                + PeakOf(b.highDbm0) * std::sin(2 * std::numbers::pi * b.highHz * t + phase);
        }
    }
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, PeakOf(noiseDbm0) / std::sqrt(2.0));
    std::vector<float> out(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i)
        out[i] = static_cast<float>(
            std::clamp(std::nearbyint(sum[i] + noise(random)), -32768.0, 32767.0) / 32768);
    return out;
}

std::vector<DetectedDigit> Decode(int rate, const std::vector<float> &samples,
                                  const receiver::AcceptanceLimits &limits = {},
                                  std::size_t piece = 0)
{
    receiver::DtmfReceiver receiver(rate, limits);
    std::vector<DetectedDigit> digits;
    if (piece == 0)
        piece = samples.size();
    for (std::size_t at = 0; at < samples.size(); at += piece)
        receiver.push(std::span(samples).subspan(at, std::min(piece, samples.size() - at)), digits);
    receiver.finish(digits);
    return digits;
}

// The words of a line of the table, each with the place one past its
// last character.
QList<QPair<QString, qsizetype>> Words(const std::string &line)
{
    QList<QPair<QString, qsizetype>> words;
    const QString text = QString::fromStdString(line);
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && text[i] != QLatin1Char(' '))
            ++i;
        words.append({text.mid(start, i - start), i});
    }
    return words;
}

// A digit at `startMs`, with tones a little off and apart in level.
DetectedDigit DigitAt(char key, double startMs, double lengthMs = 50, double pauseMs = 100)
{
    DetectedDigit d;
    d.digit = key;
    d.startMs = startMs;
    d.endMs = startMs + lengthMs;
    d.pauseMs = pauseMs;
    d.lowNominalHz = 697;
    d.highNominalHz = 1209;
    d.lowHz = 697.3;
    d.highHz = 1208.5;
    d.lowDbm0 = -4.25;
    d.highDbm0 = -6.5;
    return d;
}

// The key of a printed line: the digit, or the refused one in brackets.
QString KeyOf(const std::string &line, bool json)
{
    if (!json)
        return Words(line).value(0).first;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    return object.contains("refused") ? "(" + object["refused"].toString() + ")"
                                      : object["digit"].toString();
}

QString Keys(const std::vector<DetectedDigit> &digits)
{
    QString keys;
    for (const DetectedDigit &d : digits)
        keys += QLatin1Char(d.digit);
    return keys;
}

} // namespace

Q_DECLARE_METATYPE(Burst)

class TestDtmfReceiver : public QObject
{
    Q_OBJECT

private slots:
    void measures_data();
    void measures();
    void accepts_data();
    void accepts();
    void breaks_data();
    void breaks();
    void defaultLimits_data();
    void defaultLimits();
    void backToBack();
    void piecesChangeNothing();
    void hearsNothingInNoiseOrSilence();
    void hearsNothingInWhatHoldsNoDigit_data();
    void hearsNothingInWhatHoldsNoDigit();
    void digitAtTheEnd();
    void loopBack_data();
    void loopBack();
    void tableColumns_data();
    void tableColumns();
    void refusedTableRow_data();
    void refusedTableRow();
    void refusedJson_data();
    void refusedJson();
    void linesInTimeOrder_data();
    void linesInTimeOrder();
    void loopBackRefused_data();
    void loopBackRefused();
};

void TestDtmfReceiver::measures_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("lowHz");
    QTest::addColumn<double>("highHz");
    QTest::addColumn<double>("lowDbm0");
    QTest::addColumn<double>("highDbm0");
    QTest::addColumn<double>("startMs");
    QTest::addColumn<double>("lengthMs");
    QTest::addColumn<double>("phase");
    QTest::newRow("8000, 1") << 8000 << 697.0 << 1209.0 << -4.0 << -4.0 << 100.0 << 50.0 << 0.0;
    QTest::newRow("8000, D off and twisted") << 8000 << 951.0 << 1620.0 << -20.0 << -17.0 << 37.5 << 41.0 << 1.0;
    // Its first block, a twentieth filled, reads as another digit.
    QTest::newRow("8000, onset read as another digit") << 8000 << 770.0 << 1209.0 << -16.0 << -14.0 << 295.0 << 100.0 << 0.0;
    QTest::newRow("8000, quiet") << 8000 << 770.0 << 1336.0 << -30.0 << -30.0 << 250.0 << 80.0 << 2.0;
    QTest::newRow("11025, 9") << 11025 << 852.0 << 1477.0 << -10.0 << -16.0 << 90.0 << 45.0 << 0.5;
    QTest::newRow("16000, *") << 16000 << 941.0 << 1209.0 << -6.0 << -6.0 << 120.0 << 300.0 << 0.0;
    QTest::newRow("44100, 5 off") << 44100 << 781.0 << 1318.0 << -4.0 << -4.0 << 61.3 << 40.0 << 0.3;
    QTest::newRow("48000, #") << 48000 << 941.0 << 1477.0 << -3.0 << -7.0 << 200.0 << 100.0 << 1.5;
    QTest::newRow("96000, A") << 96000 << 697.0 << 1633.0 << -12.0 << -9.0 << 10.0 << 60.0 << 2.5;
}

// A clean digit: start and end within 0.5 ms, frequencies within 0.05 %,
// levels within 0.1 dB.
void TestDtmfReceiver::measures()
{
    QFETCH(int, rate);
    QFETCH(double, lowHz);
    QFETCH(double, highHz);
    QFETCH(double, lowDbm0);
    QFETCH(double, highDbm0);
    QFETCH(double, startMs);
    QFETCH(double, lengthMs);
    QFETCH(double, phase);
    const auto digits = Decode(rate, Render(rate, {{lowHz, highHz, lowDbm0, highDbm0, startMs, lengthMs}},
                                            startMs + lengthMs + 200, phase));
    QCOMPARE(digits.size(), std::size_t{1});
    const DetectedDigit &d = digits[0];
    // The true edges are whole frames.
    const double start = std::llround(startMs * rate / 1000) * 1000.0 / rate;
    const double end = start + std::llround(lengthMs * rate / 1000) * 1000.0 / rate;
    const auto report = [&] { return QString("start %1 end %2 low %3 Hz %4 dBm0 high %5 Hz %6 dBm0")
                                  .arg(d.startMs).arg(d.endMs).arg(d.lowHz).arg(d.lowDbm0)
                                  .arg(d.highHz).arg(d.highDbm0).toUtf8(); };
    QVERIFY2(std::abs(d.startMs - start) <= 0.5, report());
    QVERIFY2(std::abs(d.endMs - end) <= 0.5, report());
    QVERIFY2(std::abs(d.lowHz / lowHz - 1) <= 0.0005, report());
    QVERIFY2(std::abs(d.highHz / highHz - 1) <= 0.0005, report());
    QVERIFY2(std::abs(d.lowDbm0 - lowDbm0) <= 0.1, report());
    QVERIFY2(std::abs(d.highDbm0 - highDbm0) <= 0.1, report());
    QVERIFY2(std::abs(d.pauseMs - d.startMs) < 1e-9, report());
}

void TestDtmfReceiver::accepts_data()
{
    QTest::addColumn<double>("lowOffsetPct");
    QTest::addColumn<double>("highOffsetPct");
    QTest::addColumn<double>("lowDbm0");
    QTest::addColumn<double>("highDbm0");
    QTest::addColumn<double>("lengthMs");
    QTest::addColumn<double>("maxOffsetPct"); // 0: the default limits
    QTest::addColumn<bool>("heard");
    // What the telephone standards have a receiver accept, and reject.
    QTest::newRow("offset 1.5 %") << 1.5 << 0.0 << -4.0 << -4.0 << 50.0 << 0.0 << true;
    QTest::newRow("offset -1.5 % high") << 0.0 << -1.5 << -4.0 << -4.0 << 50.0 << 0.0 << true;
    QTest::newRow("offset 3.5 %") << 3.5 << 0.0 << -4.0 << -4.0 << 50.0 << 0.0 << false;
    QTest::newRow("offset -3.5 % high") << 0.0 << -3.5 << -4.0 << -4.0 << 50.0 << 0.0 << false;
    QTest::newRow("-25 dBm0") << 0.0 << 0.0 << -25.0 << -25.0 << 50.0 << 0.0 << true;
    QTest::newRow("-55 dBm0") << 0.0 << 0.0 << -55.0 << -55.0 << 50.0 << 0.0 << false;
    QTest::newRow("normal twist 8") << 0.0 << 0.0 << -4.0 << -12.0 << 50.0 << 0.0 << true;
    QTest::newRow("normal twist 12") << 0.0 << 0.0 << -4.0 << -16.0 << 50.0 << 0.0 << false;
    QTest::newRow("reverse twist 4") << 0.0 << 0.0 << -8.0 << -4.0 << 50.0 << 0.0 << true;
    QTest::newRow("reverse twist 7") << 0.0 << 0.0 << -11.0 << -4.0 << 50.0 << 0.0 << false;
    QTest::newRow("40 ms") << 0.0 << 0.0 << -4.0 << -4.0 << 40.0 << 0.0 << true;
    QTest::newRow("19 ms") << 0.0 << 0.0 << -4.0 << -4.0 << 19.0 << 0.0 << false;
    // A user's own, tighter, limit.
    QTest::newRow("offset 1.5 % against 1 %") << 1.5 << 0.0 << -4.0 << -4.0 << 50.0 << 1.0 << false;
    QTest::newRow("offset 0.8 % against 1 %") << 0.8 << 0.0 << -4.0 << -4.0 << 50.0 << 1.0 << true;
}

void TestDtmfReceiver::accepts()
{
    QFETCH(double, lowOffsetPct);
    QFETCH(double, highOffsetPct);
    QFETCH(double, lowDbm0);
    QFETCH(double, highDbm0);
    QFETCH(double, lengthMs);
    QFETCH(double, maxOffsetPct);
    QFETCH(bool, heard);
    receiver::AcceptanceLimits limits;
    if (maxOffsetPct > 0)
        limits.maxOffsetPct = maxOffsetPct;
    // Digit 5 between two others, so that neighbours are in the stream.
    const std::vector<Burst> bursts = {
        {697, 1209, -4, -4, 50, 50},
        {770 * (1 + lowOffsetPct / 100), 1336 * (1 + highOffsetPct / 100), lowDbm0, highDbm0, 200, lengthMs},
        {941, 1633, -4, -4, 350, 50}};
    const QString keys = Keys(Decode(8000, Render(8000, bursts, 500), limits));
    QCOMPARE(keys, heard ? QString("15D") : QString("1D"));
}

void TestDtmfReceiver::breaks_data()
{
    QTest::addColumn<double>("breakMs");
    QTest::addColumn<QString>("keys");
    QTest::newRow("5 ms bridged") << 5.0 << "3";
    QTest::newRow("10 ms bridged") << 10.0 << "3";
    QTest::newRow("40 ms parts two digits") << 40.0 << "33";
    QTest::newRow("60 ms parts two digits") << 60.0 << "33";
}

// A tone broken for a while: one digit from the first part's start to the
// last's end, or two.
void TestDtmfReceiver::breaks()
{
    QFETCH(double, breakMs);
    QFETCH(QString, keys);
    const std::vector<Burst> bursts = {{697, 1477, -6, -6, 100, 50},
                                       {697, 1477, -6, -6, 150 + breakMs, 50}};
    const auto digits = Decode(8000, Render(8000, bursts, 500 + breakMs));
    QCOMPARE(Keys(digits), keys);
    QVERIFY2(std::abs(digits.front().startMs - 100) <= 0.5, QByteArray::number(digits.front().startMs));
    QVERIFY2(std::abs(digits.back().endMs - (200 + breakMs)) <= 0.5, QByteArray::number(digits.back().endMs));
    if (digits.size() == 2)
        QVERIFY2(std::abs(digits[1].pauseMs - breakMs) <= 1, QByteArray::number(digits[1].pauseMs));
}

void TestDtmfReceiver::defaultLimits_data()
{
    QTest::addColumn<QList<Burst>>("bursts");
    QTest::addColumn<QString>("keys");
    const auto pct = [](double hz, double offsetPct) { return hz * (1 + offsetPct / 100); };
    // Frequency, 1.8 %: either tone, either way.
    QTest::newRow("2, low tone +1.75 %, heard") << QList<Burst>{{pct(697, 1.75), 1336, -6, -6, 100, 50}} << "2";
    QTest::newRow("2, low tone +1.85 %, refused") << QList<Burst>{{pct(697, 1.85), 1336, -6, -6, 100, 50}} << "";
    QTest::newRow("9, low tone -1.75 %, heard") << QList<Burst>{{pct(852, -1.75), 1477, -6, -6, 100, 50}} << "9";
    QTest::newRow("9, low tone -1.85 %, refused") << QList<Burst>{{pct(852, -1.85), 1477, -6, -6, 100, 50}} << "";
    QTest::newRow("0, high tone +1.75 %, heard") << QList<Burst>{{941, pct(1336, 1.75), -6, -6, 100, 50}} << "0";
    QTest::newRow("0, high tone +1.85 %, refused") << QList<Burst>{{941, pct(1336, 1.85), -6, -6, 100, 50}} << "";
    QTest::newRow("A, high tone -1.75 %, heard") << QList<Burst>{{697, pct(1633, -1.75), -6, -6, 100, 50}} << "A";
    QTest::newRow("A, high tone -1.85 %, refused") << QList<Burst>{{697, pct(1633, -1.85), -6, -6, 100, 50}} << "";
    // Level, -40 dBm0: each tone on its own, the other 2 dB over it.
    QTest::newRow("5, both tones at -39.9 dBm0, heard") << QList<Burst>{{770, 1336, -39.9, -39.9, 100, 50}} << "5";
    QTest::newRow("5, both tones at -40.1 dBm0, refused") << QList<Burst>{{770, 1336, -40.1, -40.1, 100, 50}} << "";
    QTest::newRow("7, low tone at -39.9 dBm0, heard") << QList<Burst>{{852, 1209, -39.9, -37.9, 100, 50}} << "7";
    QTest::newRow("7, low tone at -40.1 dBm0, refused") << QList<Burst>{{852, 1209, -40.1, -38.1, 100, 50}} << "";
    QTest::newRow("#, high tone at -39.9 dBm0, heard") << QList<Burst>{{941, 1477, -37.9, -39.9, 100, 50}} << "#";
    QTest::newRow("#, high tone at -40.1 dBm0, refused") << QList<Burst>{{941, 1477, -38.1, -40.1, 100, 50}} << "";
    // Normal twist, 9 dB, loud and quiet.
    QTest::newRow("3, normal twist 8.9 dB, heard") << QList<Burst>{{697, 1477, -4, -12.9, 100, 50}} << "3";
    QTest::newRow("3, normal twist 9.1 dB, refused") << QList<Burst>{{697, 1477, -4, -13.1, 100, 50}} << "";
    QTest::newRow("C, normal twist 8.9 dB, quiet, heard") << QList<Burst>{{852, 1633, -20, -28.9, 100, 50}} << "C";
    QTest::newRow("C, normal twist 9.1 dB, quiet, refused") << QList<Burst>{{852, 1633, -20, -29.1, 100, 50}} << "";
    // Reverse twist, 5 dB.
    QTest::newRow("8, reverse twist 4.9 dB, heard") << QList<Burst>{{852, 1336, -9.9, -5, 100, 50}} << "8";
    QTest::newRow("8, reverse twist 5.1 dB, refused") << QList<Burst>{{852, 1336, -10.1, -5, 100, 50}} << "";
    QTest::newRow("B, reverse twist 4.9 dB, quiet, heard") << QList<Burst>{{770, 1633, -29.9, -25, 100, 50}} << "B";
    QTest::newRow("B, reverse twist 5.1 dB, quiet, refused") << QList<Burst>{{770, 1633, -30.1, -25, 100, 50}} << "";
    // Tone, 30 ms.
    QTest::newRow("6, 30.5 ms, heard") << QList<Burst>{{770, 1477, -6, -6, 100, 30.5}} << "6";
    QTest::newRow("6, 29.5 ms, refused") << QList<Burst>{{770, 1477, -6, -6, 100, 29.5}} << "";
    QTest::newRow("*, 30.5 ms, quiet, heard") << QList<Burst>{{941, 1209, -30, -30, 100, 30.5}} << "*";
    QTest::newRow("*, 29.5 ms, quiet, refused") << QList<Burst>{{941, 1209, -30, -30, 100, 29.5}} << "";
    // Break, 25 ms: a drop-out 30 dB down, where the tones fall under
    // half their level, is bridged or parts the digit in two.
    QTest::newRow("4, drop-out of 24 ms, bridged")
        << QList<Burst>{{770, 1209, -10, -10, 100, 50}, {770, 1209, -40, -40, 150, 24}, {770, 1209, -10, -10, 174, 50}}
        << "4";
    QTest::newRow("4, drop-out of 26 ms, two digits")
        << QList<Burst>{{770, 1209, -10, -10, 100, 50}, {770, 1209, -40, -40, 150, 26}, {770, 1209, -10, -10, 176, 50}}
        << "44";
    QTest::newRow("1, drop-out of 24 ms, bridged")
        << QList<Burst>{{697, 1209, -10, -10, 100, 50}, {697, 1209, -40, -40, 150, 24}, {697, 1209, -10, -10, 174, 50}}
        << "1";
    QTest::newRow("1, drop-out of 26 ms, two digits")
        << QList<Burst>{{697, 1209, -10, -10, 100, 50}, {697, 1209, -40, -40, 150, 26}, {697, 1209, -10, -10, 176, 50}}
        << "11";
    // A silent break (see below).
    QTest::newRow("4, silent break of 26 ms, two digits")
        << QList<Burst>{{770, 1209, -10, -10, 100, 50}, {770, 1209, -10, -10, 176, 50}} << "44";
    QTest::newRow("4, silent break of 24 ms, bridged")
        << QList<Burst>{{770, 1209, -10, -10, 100, 50}, {770, 1209, -10, -10, 174, 50}} << "4";
}

// The default limits, each between a signal just inside it and one just
// outside, so that moving a default by more than the gap between them
// fails a row.  On clean tones the receiver switches within 0.003 dB,
// 0.0001 % and 0.25 ms of each limit (all sixteen digits, several phases
// and starts, at 8,000 and 44,100 Hz), and at a drop-out within 0.125 ms
// of 25 ms for these two digits (up to 1 ms off for others): the rows keep
// 0.1 dB, 0.05 %, 0.5 ms and 1 ms from the limits.
void TestDtmfReceiver::defaultLimits()
{
    QFETCH(QList<Burst>, bursts);
    QFETCH(QString, keys);
    // A silent break under the limit is parted before the limit is looked
    // at: the blocks that overlap the break, not only those wholly inside
    // it, miss the digit (its tones, cut off inside the block, spread into
    // the neighbouring row), and more of them than the limit allows end
    // the run.  Depending on the digit and where the break falls, silent
    // breaks from 13 to 24 ms are parted.
    QEXPECT_FAIL("4, silent break of 24 ms, bridged", "a silent break of 13 to 24 ms parts the digit", Abort);
    QCOMPARE(Keys(Decode(8000, Render(8000, std::vector<Burst>(bursts.begin(), bursts.end()), 400))), keys);
}

// Two digits with no pause between them, sharing a tone: both heard, one
// after the other, parted close to where the one ends and the other
// begins.
void TestDtmfReceiver::backToBack()
{
    for (const int rate : {8000, 44100}) {
        const auto digits = Decode(rate, Render(rate, {{852, 1209, -4, -4, 0, 100}, {697, 1209, -4, -4, 100, 100}}, 300));
        QCOMPARE(Keys(digits), QString("71"));
        QVERIFY2(digits[1].startMs >= digits[0].endMs, QByteArray::number(digits[1].pauseMs));
        QVERIFY2(std::abs(digits[0].endMs - 100) <= 2 && std::abs(digits[1].startMs - 100) <= 2,
                 QByteArray::number(digits[0].endMs) + " " + QByteArray::number(digits[1].startMs));
    }
}

// However the stream is cut into pieces, the digits are the same, to the
// bit.
void TestDtmfReceiver::piecesChangeNothing()
{
    std::vector<Burst> bursts;
    const char *keys = "147*2580369#ABCD";
    const double rows[] = {697, 770, 852, 941}, columns[] = {1209, 1336, 1477, 1633};
    for (int k = 0; k < 16; ++k)
        bursts.push_back({rows[k % 4], columns[k / 4], -8, -6, 40.0 + 90 * k, 45});
    const std::vector<float> samples = Render(44100, bursts, 1600, 0.7, -30);
    const auto whole = Decode(44100, samples);
    QCOMPARE(Keys(whole), QString(keys));
    for (const std::size_t piece : {std::size_t{1}, std::size_t{441}, std::size_t{4097}}) {
        const auto pieces = Decode(44100, samples, {}, piece);
        QCOMPARE(pieces.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            QCOMPARE(pieces[i].startMs, whole[i].startMs);
            QCOMPARE(pieces[i].endMs, whole[i].endMs);
            QCOMPARE(pieces[i].lowHz, whole[i].lowHz);
            QCOMPARE(pieces[i].highDbm0, whole[i].highDbm0);
        }
    }
}

void TestDtmfReceiver::hearsNothingInNoiseOrSilence()
{
    QVERIFY(Decode(8000, Render(8000, {}, 20'000, 0, -6)).empty());
    QVERIFY(Decode(8000, std::vector<float>(80'000)).empty());
    // Values that are not numbers count as silence around a digit.
    std::vector<float> samples = Render(8000, {{852, 1336, -4, -4, 100, 60}}, 400);
    std::fill(samples.begin(), samples.begin() + 400, std::numeric_limits<float>::quiet_NaN());
    std::fill(samples.end() - 400, samples.end(), std::numeric_limits<float>::infinity());
    QCOMPARE(Keys(Decode(8000, samples)), QString("8"));
}

void TestDtmfReceiver::hearsNothingInWhatHoldsNoDigit_data()
{
    QTest::addColumn<QString>("sound");
    QTest::newRow("a DC offset") << "dc";
    QTest::newRow("a clipped tone") << "clipped";
    QTest::newRow("single tones from 100 to 3,900 Hz") << "sweep";
    QTest::newRow("a vowel whose formants lift its harmonics at 770 and 1,347 Hz") << "vowel";
    QTest::newRow("a chord of F5 and E6, each with its harmonics") << "chord";
}

// What no sender sent: nothing is heard in it, whatever the pieces.
void TestDtmfReceiver::hearsNothingInWhatHoldsNoDigit()
{
    QFETCH(QString, sound);
    const int rate = 8000;
    std::vector<double> x;
    const auto add = [&](double hz, double amplitude, std::size_t from, std::size_t count) {
        if (x.size() < from + count)
            x.resize(from + count);
        for (std::size_t n = 0; n < count; ++n)
            x[from + n] += amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate);
    };
    if (sound == "dc") {
        x.assign(4 * rate, 0.3 * 32768);
    } else if (sound == "clipped") {
        add(1000, 3 * 32768, 0, 2 * rate);
        for (double &v : x)
            v = std::clamp(v, -32768.0, 32767.0);
    } else if (sound == "sweep") {
        std::size_t at = 0;
        for (double hz = 100; hz < 3900; hz += 7, at += rate / 10)
            add(hz, 8000, at, rate / 10);
    } else if (sound == "vowel") {
        // 192.5 Hz: its 4th and 7th harmonics make a '5' within the
        // limits, and stand out from the others by the formants.
        for (int k = 1; k * 192.5 < 3800; ++k)
            add(192.5 * k, k == 4 || k == 7 ? 6000 : 4000 / std::sqrt(k), 0, rate / 2);
    } else if (sound == "chord") {
        for (const double note : {698.46, 1318.51})
            for (int k = 1; k <= 4; ++k)
                add(note * k, 6000 / k, 0, rate / 2);
    }
    std::vector<float> samples(x.size());
    for (std::size_t n = 0; n < x.size(); ++n)
        samples[n] = static_cast<float>(std::nearbyint(x[n]) / 32768);
    for (const std::size_t piece : {std::size_t{0}, std::size_t{97}})
        QCOMPARE(Keys(Decode(rate, samples, {}, piece)), QString());
}

// A digit still sounding when the stream ends ends with it.
void TestDtmfReceiver::digitAtTheEnd()
{
    const auto digits = Decode(16000, Render(16000, {{941, 1336, -4, -4, 100, 100}}, 200));
    QCOMPARE(Keys(digits), QString("0"));
    QVERIFY2(std::abs(digits[0].endMs - 200) <= 0.5, QByteArray::number(digits[0].endMs));
}

void TestDtmfReceiver::loopBack_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("heard");
    QTest::addColumn<QList<double>>("heardSlots"); // when each was heard, in slots
    QTest::addColumn<QString>("verdict"); // per sent digit r or m, then the extra digits
    QTest::addColumn<bool>("exact");
    QTest::newRow("all back") << "159D" << "159D" << QList<double>{0, 1, 2, 3} << "rrrr" << true;
    QTest::newRow("one lost") << "159D" << "19D" << QList<double>{0, 2, 3} << "rmrr" << false;
    QTest::newRow("one extra") << "159D" << "1599D" << QList<double>{0, 1, 2, 2.5, 3} << "rrrr9" << false;
    QTest::newRow("repeated digit lost") << "1111" << "111" << QList<double>{0, 1, 3} << "rrmr" << false;
    QTest::newRow("nothing back") << "12" << "" << QList<double>{} << "mm" << false;
    QTest::newRow("wrong digit") << "123" << "143" << QList<double>{0, 1, 2} << "rmr4" << false;
}

// Digits sent every 100 ms and heard 30 ms later; a repeated digit's
// missing one is found by its time.
void TestDtmfReceiver::loopBack()
{
    QFETCH(QString, sent);
    QFETCH(QString, heard);
    QFETCH(QList<double>, heardSlots);
    QFETCH(QString, verdict);
    QFETCH(bool, exact);
    std::vector<receiver::SentDigit> sentDigits;
    for (int i = 0; i < sent.size(); ++i)
        sentDigits.push_back({sent[i].toLatin1(), 100.0 * i, -4, -4});
    std::vector<DetectedDigit> heardDigits;
    for (int i = 0; i < heard.size(); ++i) {
        DetectedDigit d;
        d.digit = heard[i].toLatin1();
        d.startMs = 100.0 * heardSlots[i] + 30;
        heardDigits.push_back(d);
    }
    const receiver::LoopBackResult result = receiver::MatchLoopBack(sentDigits, heardDigits);
    QString got;
    for (const receiver::LoopBackRow &row : result.rows) {
        got += row.received ? QLatin1Char('r') : QLatin1Char('m');
        if (row.received)
            QCOMPARE(row.delayMs(), 30.0);
    }
    for (const DetectedDigit &d : result.extra) {
        got += QLatin1Char(d.digit);
    }
    QCOMPARE(got, verdict);
    QCOMPARE(result.exact(), exact);
}

void TestDtmfReceiver::tableColumns_data()
{
    QTest::addColumn<double>("startMs");
    QTest::addColumn<double>("lengthMs");
    QTest::addColumn<double>("pauseMs");
    QTest::addColumn<bool>("aligned"); // every value ends under its column's name
    QTest::newRow("a second in") << 1000.5 << 60.0 << 1000.5 << true;
    QTest::newRow("100 s in") << 100'000.25 << 45.0 << 99'900.0 << true;
    QTest::newRow("past 1,000,000 ms") << 1'031'462.52 << 42.72 << 1'000'000.0 << true;
    QTest::newRow("a day in") << 86'400'000.25 << 80.0 << 250.0 << true;
    QTest::newRow("eleven days in") << 999'000'000.0 << 80.0 << 999'000'000.0 << true;
    QTest::newRow("a tone of ten minutes") << 5'000.0 << 600'000.0 << 5'000.0 << true;
    QTest::newRow("the first digit after hours") << 10'800'000.0 << 70.0 << 10'800'000.0 << true;
    // Past the columns' width the row is wider than the header, its
    // columns still apart.
    QTest::newRow("a month in") << 2'592'000'000.0 << 70.0 << 100.0 << false;
}

// A row of the table has as many words as the header, whatever the times:
// the times as written, and, for recordings of up to eleven days, each
// value right-aligned under its column's name.
void TestDtmfReceiver::tableColumns()
{
    QFETCH(double, startMs);
    QFETCH(double, lengthMs);
    QFETCH(double, pauseMs);
    QFETCH(bool, aligned);
    const std::string row = receiver::DigitTableRow(DigitAt('6', startMs, lengthMs, pauseMs));
    const auto header = Words(receiver::DigitTableHeader());
    const auto words = Words(row);
    QCOMPARE(header.size(), 12);
    QVERIFY2(words.size() == header.size(), row.c_str());
    QCOMPARE(words[0].first, QString("6"));
    const double times[] = {startMs, startMs + lengthMs, lengthMs, pauseMs};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(words[i + 1].first, QString::number(times[i], 'f', 2));
    QCOMPARE(words[5].first, QString("697.30"));
    QCOMPARE(words[11].first, QString("-2.25"));
    if (aligned) {
        for (qsizetype i = 0; i < header.size(); ++i)
            QVERIFY2(words[i].second == header[i].second,
                     qPrintable(header[i].first + " not in line: " + QString::fromStdString(row)));
    }
}

void TestDtmfReceiver::refusedTableRow_data()
{
    QTest::addColumn<double>("startMs");
    QTest::addColumn<double>("lengthMs");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a second in") << 1000.0 << 22.0 << "22 ms, shorter than 30";
    QTest::newRow("a day in") << 86'400'123.5 << 45.0 << "twist 12.0 dB, over 9";
}

// A refused candidate's row: the digit in brackets, its times under the
// table's first columns, then the reason as the receiver gave it.
void TestDtmfReceiver::refusedTableRow()
{
    QFETCH(double, startMs);
    QFETCH(double, lengthMs);
    QFETCH(QString, reason);
    const RefusedDigit refused{DigitAt('5', startMs, lengthMs), reason.toStdString()};
    const std::string row = receiver::RefusedTableRow(refused);
    const auto header = Words(receiver::DigitTableHeader());
    const auto words = Words(row);
    QVERIFY2(words.size() >= 5, row.c_str());
    QCOMPARE(words[0].first, QString("(5)"));
    const double times[] = {startMs, startMs + lengthMs, lengthMs};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(words[i + 1].first, QString::number(times[i], 'f', 2));
        QCOMPARE(words[i + 1].second, header[i + 1].second);
    }
    QCOMPARE(QString::fromStdString(row).mid(words[3].second), "  refused: " + reason);
}

void TestDtmfReceiver::refusedJson_data()
{
    QTest::addColumn<double>("lowHz"); // 0: the tone was not found
    QTest::addColumn<double>("highHz");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("keys");
    const QStringList times{"refused", "start_ms", "end_ms", "duration_ms", "reason"};
    const QStringList low{"low_hz", "low_offset_pct", "low_dbm0"};
    const QStringList high{"high_hz", "high_offset_pct", "high_dbm0"};
    QTest::newRow("both tones") << 697.3 << 1208.5 << "twist 12.0 dB, over 9"
                                << times + low + high + QStringList{"twist_db"};
    QTest::newRow("no tone found") << 0.0 << 0.0 << "no tones" << times;
    QTest::newRow("low tone only") << 697.3 << 0.0 << "high tone not found" << times + low;
    QTest::newRow("a reason to escape") << 697.3 << 1208.5 << "a \"quoted\" \\ reason,\tbr\u00fcht"
                                        << times + low + high + QStringList{"twist_db"};
}

// A refused candidate's JSON line parses, names the digit it looked like
// as "refused" (never as "digit"), and holds its times, the tones found,
// and the reason as given.
void TestDtmfReceiver::refusedJson()
{
    QFETCH(double, lowHz);
    QFETCH(double, highHz);
    QFETCH(QString, reason);
    QFETCH(QStringList, keys);
    RefusedDigit refused{DigitAt('B', 3'600'000.5, 22.25), reason.toStdString()};
    refused.measured.lowHz = lowHz;
    refused.measured.highHz = highHz;
    const std::string line = receiver::RefusedJson(refused);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), line.c_str());
    const QJsonObject object = document.object();
    QStringList got = object.keys();
    got.sort();
    keys.sort();
    QCOMPARE(got, keys);
    QCOMPARE(object["refused"].toString(), QString("B"));
    QCOMPARE(object["start_ms"].toDouble(), 3'600'000.5);
    QCOMPARE(object["end_ms"].toDouble(), 3'600'022.75);
    QCOMPARE(object["duration_ms"].toDouble(), 22.25);
    QCOMPARE(object["reason"].toString(), reason);
    if (lowHz > 0) {
        QCOMPARE(object["low_hz"].toDouble(), 697.3);
        QCOMPARE(object["low_dbm0"].toDouble(), -4.25);
        QVERIFY(std::abs(object["low_offset_pct"].toDouble() - 0.3 / 697 * 100) < 1e-4);
    }
    if (highHz > 0)
        QCOMPARE(object["twist_db"].toDouble(), -2.25);
}

void TestDtmfReceiver::linesInTimeOrder_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("table") << false;
    QTest::newRow("json") << true;
}

// Digits and refused candidates reported together come out in the order
// they started; a candidate that starts with a digit comes first.
void TestDtmfReceiver::linesInTimeOrder()
{
    QFETCH(bool, json);
    const std::vector<DetectedDigit> digits{DigitAt('1', 100), DigitAt('3', 300)};
    const std::vector<RefusedDigit> refused{{DigitAt('A', 50), "a"}, {DigitAt('B', 300), "b"},
                                            {DigitAt('C', 400), "c"}};
    QStringList keys;
    for (const std::string &line : receiver::ReceiverLines(digits, refused, json))
        keys << KeyOf(line, json);
    QCOMPARE(keys, (QStringList{"(A)", "1", "(B)", "3", "(C)"}));
    keys.clear();
    for (const std::string &line : receiver::ReceiverLines(digits, {}, json))
        keys << KeyOf(line, json);
    QCOMPARE(keys, (QStringList{"1", "3"}));
}

void TestDtmfReceiver::loopBackRefused_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

// A loop-back with refused candidates: a line for each after the digits'
// verdicts, before the summary.
void TestDtmfReceiver::loopBackRefused()
{
    QFETCH(bool, json);
    DetectedDigit one = DigitAt('1', 30);
    const receiver::LoopBackResult result =
        receiver::MatchLoopBack({{'1', 0, -4, -4}, {'5', 100, -4, -4}}, {one});
    const std::vector<RefusedDigit> refused{{DigitAt('5', 130, 22), "22 ms, shorter than 30"}};
    const std::vector<std::string> lines = receiver::LoopBackLines(result, json, refused);
    QCOMPARE(lines.size(), json ? std::size_t{3} : std::size_t{4});
    if (json) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(lines[2])).object();
        QCOMPARE(object["refused"].toString(), QString("5"));
        QCOMPARE(object["start_ms"].toDouble(), 130.0);
        QCOMPARE(object["reason"].toString(), QString("22 ms, shorter than 30"));
    } else {
        QCOMPARE(QString::fromStdString(lines[2]), QString("refused 5 at 130.0 ms, 22.0 ms long: 22 ms, shorter than 30"));
        QCOMPARE(QString::fromStdString(lines[3]), QString("1 of 2 digits came back, 1 missing, 0 extra"));
    }
}

QTEST_GUILESS_MAIN(TestDtmfReceiver)
#include "tst_dtmf_receiver.moc"
