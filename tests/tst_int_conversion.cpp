// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Field texts to whole numbers: what is accepted, what is refused and the
// exact message of a refusal.

#include "platform/app_error.h"
#include "platform/int_conversion.h"

#include <QTest>

class TestIntConversion : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
};

void TestIntConversion::accepted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << QByteArray("200") << 200;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("leading zeros") << QByteArray("000000000000042") << 42;
    QTest::newRow("leading spaces") << QByteArray("   7") << 7;
    QTest::newRow("plus sign") << QByteArray("+7") << 7;
    QTest::newRow("minus after spaces") << QByteArray(" -5") << -5;
    QTest::newRow("minus zero") << QByteArray("-0") << 0;
    QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
    QTest::newRow("smallest") << QByteArray("-2147483648") << int(-2147483647 - 1);
    QTest::newRow("dollar hex") << QByteArray("$10") << 16;
    QTest::newRow("x hex") << QByteArray("x1f") << 31;
    QTest::newRow("X hex") << QByteArray("XaB") << 171;
    QTest::newRow("0x hex") << QByteArray("0xC8") << 200;
    QTest::newRow("0X hex") << QByteArray("0X7fffffff") << 2147483647;
    QTest::newRow("eight hex digits wrap") << QByteArray("$FFFFFFFF") << -1;
    QTest::newRow("hex sign bit") << QByteArray("$80000000") << int(-2147483647 - 1);
    QTest::newRow("negated hex") << QByteArray("-$10") << -16;
    QTest::newRow("negated all-ones hex") << QByteArray("-$FFFFFFFF") << 1;
    QTest::newRow("negated sign-bit hex") << QByteArray("-0x80000000") << int(-2147483647 - 1);
    QTest::newRow("spaces, sign, hex") << QByteArray("  +0x0A") << 10;
}

void TestIntConversion::accepted()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(platform::StrToInt(text.toStdString()), value);
}

void TestIntConversion::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("only spaces") << "   ";
    QTest::newRow("letters") << "abc";
    QTest::newRow("trailing space") << "200 ";
    QTest::newRow("one digit, trailing space") << "5 ";
    QTest::newRow("trailing letter") << "5s";
    QTest::newRow("sign alone") << "-";
    QTest::newRow("two signs") << "+-5";
    QTest::newRow("space after sign") << "- 5";
    QTest::newRow("one past largest") << "2147483648";
    QTest::newRow("one past smallest") << "-2147483649";
    QTest::newRow("far too large") << "99999999999999999999";
    QTest::newRow("dollar alone") << "$";
    QTest::newRow("0x alone") << "0x";
    QTest::newRow("nine hex digits") << "$FFFFFFFFF";
    QTest::newRow("bad hex digit") << "$1G";
    QTest::newRow("decimal point") << "1.5";
    QTest::newRow("exponent") << "1e3";
    QTest::newRow("tab before") << "\t5";
    QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0663");
    QTest::newRow("full-width digit") << QStringLiteral("\uFF15");
    QTest::newRow("Cyrillic") << QStringLiteral("мСек");
    QTest::newRow("no-break space before") << QStringLiteral("\u00A05");
    QTest::newRow("Unicode minus sign") << QStringLiteral("\u22125");
}

void TestIntConversion::refused()
{
    QFETCH(QString, text);
    const std::string utf8 = text.toStdString();
    QVERIFY(!platform::TryStrToInt(utf8));
    try {
        platform::StrToInt(utf8);
        QFAIL("the text was accepted");
    } catch (const platform::AppError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), "'" + text + "' is not a valid integer value");
    }
}

QTEST_GUILESS_MAIN(TestIntConversion)
#include "tst_int_conversion.moc"
