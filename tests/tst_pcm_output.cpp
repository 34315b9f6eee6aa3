// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The byte rules, the synthesis of digits and tones (both the fast path and
// the extended-precision rule checked against reference streams computed by
// an independent program), and the play-and-wait sequence.

#include "platform/app_error.h"
#include "playback/pcm_output.h"
#include "playback/synthesis.h"
#include "playback_recorder.h"
#include "reference_stream.h"

#include <QCryptographicHash>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

namespace {

QString AppErrorText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const platform::AppError &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestPcmOutput : public QObject
{
    Q_OBJECT

private slots:
    void format();
    void sampleCount_data();
    void sampleCount();
    void storedByte_data();
    void storedByte();
    void dtmfTable_data();
    void dtmfTable();
    void computesCountPlusOneBytes_data();
    void computesCountPlusOneBytes();
    void toneOfFrequencyZero_data();
    void toneOfFrequencyZero();
    void referenceStreams_data();
    void referenceStreams();
    void durationRange_data();
    void durationRange();
    void playBufferSequence();
    void playBufferWithoutDeviceStillWaits();

private:
    std::vector<ReferenceRow> m_referenceRows;
};

void TestPcmOutput::format()
{
    PcmFormat format;
    format.nBlockAlign = 99;
    format.cbSize = 7;
    FillPcmFormat(format);
    QCOMPARE(format.wFormatTag, 1);
    QCOMPARE(format.nChannels, 2);
    QCOMPARE(format.nSamplesPerSec, 44100u);
    QCOMPARE(format.wBitsPerSample, 16);
    QCOMPARE(format.nBlockAlign, 4);
    QCOMPARE(format.nAvgBytesPerSec, 176400u);
    QCOMPARE(format.cbSize, 0);
}

void TestPcmOutput::sampleCount_data()
{
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<int>("bytes");
    QTest::newRow("0 ms") << 0 << 0;
    QTest::newRow("1 ms") << 1 << 88;
    QTest::newRow("5 ms") << 5 << 441;
    QTest::newRow("200 ms") << 200 << 17640;
    QTest::newRow("1000 ms") << 1000 << 88200;
    QTest::newRow("longest, 11337 ms") << 11337 << 999923;
    // 88.2 * 5k ends in .5 only for odd k: 2.5 and 7.5 round to even.
    QTest::newRow("tie down, 25 ms") << 25 << 2205;
    QTest::newRow("fraction .4 rounds down, 3 ms") << 3 << 265;
    QTest::newRow("fraction .6 rounds up, 2 ms") << 2 << 176;
}

void TestPcmOutput::sampleCount()
{
    QFETCH(int, durationMs);
    QFETCH(int, bytes);
    QCOMPARE(SampleCount(durationMs), bytes);
}

void TestPcmOutput::storedByte_data()
{
    QTest::addColumn<double>("sample");
    QTest::addColumn<int>("stored");
    QTest::newRow("zero") << 0.0 << 0x00;
    QTest::newRow("-70") << -70.0 << 0xBA;
    QTest::newRow("-1") << -1.0 << 0xFF;
    QTest::newRow("127") << 127.0 << 0x7F;
    QTest::newRow("-128") << -128.0 << 0x80;
    QTest::newRow("128 clamps") << 128.0 << 0x7F;
    QTest::newRow("140 clamps") << 140.0 << 0x7F;
    QTest::newRow("-129 clamps") << -129.0 << 0x80;
    QTest::newRow("-140 clamps") << -140.0 << 0x80;
    QTest::newRow("0.5 ties to even") << 0.5 << 0x00;
    QTest::newRow("1.5 ties to even") << 1.5 << 0x02;
    QTest::newRow("2.5 ties to even") << 2.5 << 0x02;
    QTest::newRow("-2.5 ties to even") << -2.5 << 0xFE;
    QTest::newRow("127.5 ties to 128, clamps") << 127.5 << 0x7F;
    QTest::newRow("-128.5 ties to -128") << -128.5 << 0x80;
    QTest::newRow("2.4999 rounds down") << 2.4999 << 0x02;
}

void TestPcmOutput::storedByte()
{
    QFETCH(double, sample);
    QFETCH(int, stored);
    QCOMPARE(int(StoredByte(sample)), stored);
}

void TestPcmOutput::dtmfTable_data()
{
    QTest::addColumn<char>("key");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    const char *rows[] = {"123A", "456B", "789C", "*0#D"};
    const int lows[] = {697, 770, 852, 941};
    const int highs[] = {1209, 1336, 1477, 1633};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const char key = rows[r][c];
            QTest::addRow("%c", key) << key << lows[r] << highs[c];
            if (key >= 'A' && key <= 'D')
                QTest::addRow("%c", key + 32) << char(key + 32) << lows[r] << highs[c];
        }
    }
    for (const char key : {'x', 'E', 'e', ' ', '+', '\0', char(0xD9)})
        QTest::addRow("not a digit: 0x%02x", key & 0xFF) << key << 0 << 0;
}

void TestPcmOutput::dtmfTable()
{
    QFETCH(char, key);
    QFETCH(int, low);
    QFETCH(int, high);
    const auto tones = LookupDtmf(key);
    QCOMPARE(tones.has_value(), low != 0);
    if (tones) {
        QCOMPARE(tones->low, low);
        QCOMPARE(tones->high, high);
    }
}

void TestPcmOutput::computesCountPlusOneBytes_data()
{
    QTest::addColumn<bool>("tone");
    QTest::addColumn<int>("count");
    for (const bool tone : {false, true}) {
        const char *kind = tone ? "tone" : "dtmf";
        QTest::addRow("%s: nothing for a negative count", kind) << tone << -1;
        QTest::addRow("%s: one byte for count 0", kind) << tone << 0;
        QTest::addRow("%s: eleven bytes for count 10", kind) << tone << 10;
    }
}

void TestPcmOutput::computesCountPlusOneBytes()
{
    QFETCH(bool, tone);
    QFETCH(int, count);
    // Byte 0 is always 0 (sine of 0); mark it differently so it shows up.
    std::vector<std::uint8_t> buffer(32, 0xEE);
    if (tone)
        SynthesiseTone(buffer, count, 1000, 60, 44100);
    else
        SynthesiseDtmf(buffer, count, {697, 1209}, 60, 44100);
    for (int i = 0; i < int(buffer.size()); ++i)
        QCOMPARE(buffer[i] == 0xEE, i > count);
}

void TestPcmOutput::toneOfFrequencyZero_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");
    QTest::newRow("refused with a byte to compute") << 0 << "Floating point division by zero";
    QTest::newRow("refused for a long buffer") << 17640 << "Floating point division by zero";
    QTest::newRow("nothing to compute, nothing refused") << -1 << QString();
}

void TestPcmOutput::toneOfFrequencyZero()
{
    QFETCH(int, count);
    QFETCH(QString, error);
    std::vector<std::uint8_t> buffer(17641, 0xEE);
    QCOMPARE(AppErrorText([&] { SynthesiseTone(buffer, count, 0, 60, 44100); }), error);
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

void TestPcmOutput::referenceStreams_data()
{
    QTest::addColumn<bool>("fast");
    QTest::addColumn<int>("row");

    m_referenceRows.clear();
    for (const char *kind : {"dtmf", "tone"}) {
        const auto rows = ReadReferenceRows(QFINDTESTDATA("data/reference_streams.tsv").toStdString(), kind);
        QVERIFY(!rows.empty());
        m_referenceRows.insert(m_referenceRows.end(), rows.begin(), rows.end());
    }
    for (const bool fast : {true, false}) {
        for (std::size_t i = 0; i < m_referenceRows.size(); ++i) {
            const ReferenceRow &row = m_referenceRows[i];
            QTest::addRow("%s: %s '%s' volume %d %d ms", fast ? "fast" : "rule", row.kind.c_str(),
                          row.text.c_str(), row.volume, row.durationMs)
                << fast << int(i);
        }
    }
}

void TestPcmOutput::referenceStreams()
{
    QFETCH(bool, fast);
    QFETCH(int, row);
    const ReferenceRow &expected = m_referenceRows[std::size_t(row)];

    const Synthesis synthesis = fast ? Synthesis::Fast : Synthesis::Rule;
    const std::vector<std::uint8_t> handedOver =
        expected.kind == "tone"
            ? ReferenceToneStream(std::stoi(expected.text), expected.volume, expected.durationMs, synthesis)
            : ReferenceDtmfStream(expected.text, expected.volume, expected.durationMs, synthesis);
    const QByteArray stream(reinterpret_cast<const char *>(handedOver.data()), qsizetype(handedOver.size()));
    QCOMPARE(stream.size(), expected.bytes);
    QCOMPARE(stream.left(16).toHex(), QByteArray::fromStdString(expected.head));
    QCOMPARE(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex(),
             QByteArray::fromStdString(expected.sha256));
}

void TestPcmOutput::durationRange_data()
{
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<QString>("error");
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("11337") << 11337 << QString();
    QTest::newRow("-1") << -1 << "Duration -1 ms is out of range 0 to 11337 ms";
    QTest::newRow("11338") << 11338 << "Duration 11338 ms is out of range 0 to 11337 ms";
    QTest::newRow("lowest int") << int(-2147483647 - 1)
                                << "Duration -2147483648 ms is out of range 0 to 11337 ms";
}

void TestPcmOutput::durationRange()
{
    QFETCH(int, durationMs);
    QFETCH(QString, error);
    QCOMPARE(AppErrorText([=] { CheckDuration(durationMs); }), error);
}

void TestPcmOutput::playBufferSequence()
{
    PlaybackRecorder recorder;
    PcmFormat format;
    FillPcmFormat(format);
    const std::vector<std::uint8_t> buffer{1, 2, 3, 4, 5, 6, 7};

    QVERIFY(PlayBuffer(format, buffer, 5, 42, "DTMF 7"));

    using K = PlaybackEvent;
    QCOMPARE(recorder.kinds(), (std::vector{K::Open, K::Write, K::Sleep, K::Finish, K::Close}));
    QCOMPARE(recorder.writes().front(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    QCOMPARE(recorder.sleeps(), std::vector<int>{42});
    QCOMPARE(recorder.openedFormats.size(), 1u);
    QCOMPARE(recorder.openedFormats.front().nAvgBytesPerSec, 176400u);
    QCOMPARE(recorder.openedTitles, std::vector<std::string>{"DTMF 7"});
}

void TestPcmOutput::playBufferWithoutDeviceStillWaits()
{
    PlaybackRecorder recorder;
    recorder.refuseOpen = true;
    PcmFormat format;
    FillPcmFormat(format);
    const std::vector<std::uint8_t> buffer(100);

    QVERIFY(!PlayBuffer(format, buffer, 88, 200, "Tone 1000 Hz"));

    QCOMPARE(recorder.kinds(), std::vector{PlaybackEvent::Sleep});
    QCOMPARE(recorder.elapsedMs, 200);
}

QTEST_GUILESS_MAIN(TestPcmOutput)
#include "tst_pcm_output.moc"
