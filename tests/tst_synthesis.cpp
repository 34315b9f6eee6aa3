// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The fast synthesis against the extended-precision rule it stands in for:
// whole buffers of every digit and of tones across the frequency range, at
// volumes on both sides of the point where DTMF sums start to saturate.

#include "playback/pcm_output.h"
#include "playback/synthesis.h"

#include <QTest>

#include <climits>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Full buffers: the longest digit or tone any player computes.
constexpr int kFullCount = int(kSampleBufferSize) - 1;

const int kVolumes[] = {0, 1, 37, 60, 63, 64, 70};

// Index of the first byte where the two differ, or -1.
int FirstDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return int(i);
    return -1;
}

// Runs `part(first, last)` over 0..count in two halves, one of them on a
// second thread: the rule takes a while over a full buffer.
void InTwoHalves(int count, const std::function<void(int, int)> &part)
{
    const int middle = count / 2;
    std::thread second(part, middle + 1, count);
    part(0, middle);
    second.join();
}

} // namespace

class TestSynthesis : public QObject
{
    Q_OBJECT

private slots:
    void dtmfEqualsRule_data();
    void dtmfEqualsRule();
    void toneEqualsRule_data();
    void toneEqualsRule();
    void shortBuffersEqualRule_data();
    void shortBuffersEqualRule();

private:
    std::vector<std::uint8_t> m_fast = std::vector<std::uint8_t>(kSampleBufferSize);
    std::vector<std::uint8_t> m_rule = std::vector<std::uint8_t>(kSampleBufferSize);
};

void TestSynthesis::dtmfEqualsRule_data()
{
    QTest::addColumn<char>("digit");
    QTest::addColumn<int>("volume");
    for (const char digit : QByteArray("123A456B789C*0#D"))
        for (const int volume : kVolumes)
            QTest::addRow("'%c' volume %d", digit, volume) << digit << volume;
}

void TestSynthesis::dtmfEqualsRule()
{
    QFETCH(char, digit);
    QFETCH(int, volume);
    const DtmfTones tones = *LookupDtmf(digit);
    // Poison both so a byte either one leaves out shows as a difference.
    std::fill(m_fast.begin(), m_fast.end(), 0xEE);
    std::fill(m_rule.begin(), m_rule.end(), 0x11);
    SynthesiseDtmf(m_fast, kFullCount, tones, volume, 44100);
    InTwoHalves(kFullCount, [&](int first, int last) {
        SynthesiseDtmfExtended(m_rule, last, tones, volume, 44100, first);
    });
    QCOMPARE(FirstDifference(m_fast, m_rule), -1);
}

void TestSynthesis::toneEqualsRule_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("volume");
    // 1050 Hz puts byte 14 exactly on sin(pi/6): at an odd volume the sum
    // is a half-integer, which only the rule itself can round.  The
    // extremes of the range give the rule its largest phase error.
    const int frequencies[] = {1,     697,   770,  852,  941,   1209,  1336,    1477,   1633,
                               1000,  1050,  22050, 44100, 176400, -1,   -697,  -1000,
                               -44100, INT_MAX, INT_MIN};
    for (const int frequency : frequencies)
        for (const int volume : kVolumes)
            QTest::addRow("%d Hz volume %d", frequency, volume) << frequency << volume;
}

void TestSynthesis::toneEqualsRule()
{
    QFETCH(int, frequency);
    QFETCH(int, volume);
    std::fill(m_fast.begin(), m_fast.end(), 0xEE);
    std::fill(m_rule.begin(), m_rule.end(), 0x11);
    SynthesiseTone(m_fast, kFullCount, frequency, volume, 44100);
    InTwoHalves(kFullCount, [&](int first, int last) {
        SynthesiseToneExtended(m_rule, last, frequency, volume, 44100, first);
    });
    QCOMPARE(FirstDifference(m_fast, m_rule), -1);
}

// Short buffers leave the bytes past count + 1 alone, and another sample
// rate (which no player uses) still follows the rule.
void TestSynthesis::shortBuffersEqualRule_data()
{
    QTest::addColumn<bool>("tone");
    QTest::addColumn<int>("count");
    QTest::addColumn<unsigned>("rate");
    for (const bool tone : {false, true}) {
        const char *kind = tone ? "tone" : "dtmf";
        QTest::addRow("%s, count 0", kind) << tone << 0 << 44100u;
        QTest::addRow("%s, default digit", kind) << tone << 17640 << 44100u;
        QTest::addRow("%s, 8000 Hz rate", kind) << tone << 17640 << 8000u;
    }
}

void TestSynthesis::shortBuffersEqualRule()
{
    QFETCH(bool, tone);
    QFETCH(int, count);
    QFETCH(unsigned, rate);
    std::vector<std::uint8_t> fast(std::size_t(count) + 8, 0xEE);
    std::vector<std::uint8_t> rule(std::size_t(count) + 8, 0xEE);
    if (tone) {
        SynthesiseTone(fast, count, 1000, 37, rate);
        SynthesiseToneExtended(rule, count, 1000, 37, rate);
    } else {
        SynthesiseDtmf(fast, count, {852, 1477}, 37, rate);
        SynthesiseDtmfExtended(rule, count, {852, 1477}, 37, rate);
    }
    QCOMPARE(FirstDifference(fast, rule), -1);
    QCOMPARE(fast.back(), std::uint8_t(0xEE));
}

QTEST_GUILESS_MAIN(TestSynthesis)
#include "tst_synthesis.moc"
