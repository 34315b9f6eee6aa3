// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Whether a measured candidate is a digit, and the one reason it is not:
// a digit just inside every test, then one test broken at a time, each row
// with the words a tester reads.

#include "receiver/acceptance.h"

#include <QTest>

using receiver::AcceptanceLimits;
using receiver::CandidateEvidence;
using receiver::DetectedDigit;

namespace {

// A '5' measured well inside the default limits, with the evidence of a
// clean pair.
DetectedDigit GoodDigit()
{
    DetectedDigit digit;
    digit.digit = '5';
    digit.startMs = 100;
    digit.endMs = 150;
    digit.lowNominalHz = 770;
    digit.highNominalHz = 1336;
    digit.lowHz = 770;
    digit.highHz = 1336;
    digit.lowDbm0 = -10;
    digit.highDbm0 = -10;
    return digit;
}

CandidateEvidence CleanEvidence()
{
    CandidateEvidence evidence;
    evidence.toneShare = 0.99;
    evidence.otherTones = {-60, 9};
    return evidence;
}

} // namespace

class TestAcceptance : public QObject {
    Q_OBJECT

private slots:
    void reasons_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a clean digit") << "none" << 0.0 << "";
        QTest::newRow("tones hold too little of their band") << "share" << 0.55
                                                             << "tones hold 55 % of their band's energy, under 60";
        QTest::newRow("other sounds as strong as the weaker tone")
            << "other sounds" << -2.5 << "voice-like: other sounds at -2.5 dB of its weaker tone, over -4";
        QTest::newRow("other sounds just under the limit") << "other sounds" << -4.1 << "";
        QTest::newRow("other tones of a voice or a chord")
            << "other tones" << -5.0 << "voice-like: other tones at -5.0 dB of its weaker tone, over -5.5";
        QTest::newRow("other tones further down") << "other tones" << -6.5 << "";
        QTest::newRow("a short candidate's other sounds, held to the stricter test")
            << "short, other sounds" << -5.0 << "voice-like: other sounds at -5.0 dB of its weaker tone, over -6";
        QTest::newRow("a short candidate broken in three")
            << "short, pieces" << 3.0 << "voice-like: its tones come and go, 3 pieces, over 2";
        QTest::newRow("tones that come and go") << "pieces" << 4.0
                                                << "voice-like: its tones come and go, 4 pieces, over 3";
        QTest::newRow("three pieces, as breaks make") << "pieces" << 3.0 << "";
        QTest::newRow("no steady stretch") << "longest" << 0.25
                                           << "voice-like: its longest steady stretch is 25 % of it, under 30";
        QTest::newRow("an octave from a tone as strong as it")
            << "octave" << -1.5 << "voice-like: an octave from a tone sounds at -1.5 dB of it, over -3";
        QTest::newRow("an octave further down") << "octave" << -3.5 << "";
        QTest::newRow("a gliding tone") << "glide" << 62.0 << "voice-like: a tone glides 62 Hz, over 50";
        QTest::newRow("low tone off") << "low offset" << 2.2 << "low tone 2.20 % off, over 1.8";
        QTest::newRow("high tone off below") << "high offset" << -1.85 << "high tone 1.85 % off, over 1.8";
        QTest::newRow("high tone just inside") << "high offset" << 1.78 << "";
        QTest::newRow("low tone too quiet") << "low level" << -40.3 << "low tone at -40.30 dBm0, under -40";
        QTest::newRow("normal twist") << "twist" << -9.2 << "twist 9.20 dB, over 9";
        QTest::newRow("normal twist inside") << "twist" << -8.8 << "";
        QTest::newRow("reverse twist") << "twist" << 5.2 << "reverse twist 5.20 dB, over 5";
        QTest::newRow("reverse twist inside") << "twist" << 4.8 << "";
        QTest::newRow("too short") << "length" << 29.5 << "29.50 ms, shorter than 30";
        QTest::newRow("just long enough") << "length" << 30.0 << "";
    }

    void reasons()
    {
        QFETCH(QString, change);
        QFETCH(double, value);
        QFETCH(QString, reason);
        DetectedDigit digit = GoodDigit();
        CandidateEvidence evidence = CleanEvidence();
        if (change == "share")
            evidence.toneShare = value;
        else if (change == "other sounds")
            evidence.otherTones = {value, 9};
        else if (change == "other tones")
            evidence.otherTones = {value, 20};
        else if (change == "short, other sounds") {
            digit.endMs = digit.startMs + 35;
            evidence.otherTones = {value, 9};
        } else if (change == "short, pieces") {
            digit.endMs = digit.startMs + 35;
            evidence.pieces = static_cast<int>(value);
        } else if (change == "pieces")
            evidence.pieces = static_cast<int>(value);
        else if (change == "longest")
            evidence.longestShare = value;
        else if (change == "octave")
            evidence.otherTones.octaveDb = value;
        else if (change == "glide")
            evidence.glideHz = value;
        else if (change == "low offset")
            digit.lowHz = digit.lowNominalHz * (1 + value / 100);
        else if (change == "high offset")
            digit.highHz = digit.highNominalHz * (1 + value / 100);
        else if (change == "low level")
            digit.lowDbm0 = value;
        else if (change == "twist")
            digit.highDbm0 = digit.lowDbm0 + value;
        else if (change == "length")
            digit.endMs = digit.startMs + value;
        QCOMPARE(QString::fromStdString(receiver::RefusalReason(digit, evidence, AcceptanceLimits{})), reason);
    }

    void theFirstBrokenTestIsTheReason()
    {
        // Short, off and twisted at once: the offset is named first.
        DetectedDigit digit = GoodDigit();
        digit.lowHz = 800;
        digit.highDbm0 = -20;
        digit.endMs = 110;
        QCOMPARE(QString::fromStdString(receiver::RefusalReason(digit, CleanEvidence(), AcceptanceLimits{})),
                 QStringLiteral("low tone 3.90 % off, over 1.8"));
    }

    void limitsComeFromTheCaller()
    {
        AcceptanceLimits limits;
        limits.maxNormalTwistDb = 12;
        limits.minToneMs = 20;
        DetectedDigit digit = GoodDigit();
        digit.highDbm0 = -20;
        digit.endMs = digit.startMs + 25;
        QCOMPARE(QString::fromStdString(receiver::RefusalReason(digit, CleanEvidence(), limits)), QString());
    }
};

QTEST_GUILESS_MAIN(TestAcceptance)
#include "tst_acceptance.moc"
