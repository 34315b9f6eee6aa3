// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Option texts to decimal fractions: what is accepted and to which double,
// what is refused and the exact message of a refusal.

#include "platform/app_error.h"
#include "platform/decimal_conversion.h"

#include <QTest>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

// The bits and a readable form, so that -0 and +0 or two neighbouring
// doubles show apart in a failure.
QByteArray Describe(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a (%.17g)", value, value);
    return text;
}

} // namespace

class TestDecimalConversion : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
};

void TestDecimalConversion::accepted_data()
{
    // The expected values are the compiler's reading of the same numbers,
    // or a value worked out by hand where no literal says it as well.
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kLargest = std::numeric_limits<double>::max();
    constexpr double kSmallest = std::numeric_limits<double>::denorm_min();
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("negative fraction") << QByteArray("-3.14") << -3.14;
    QTest::newRow("plus sign, half") << QByteArray("+0.5") << 0.5;
    QTest::newRow("leading spaces") << QByteArray("  12") << 12.0;
    QTest::newRow("leading and trailing zeros") << QByteArray("007.250") << 7.25;
    QTest::newRow("zero") << QByteArray("0") << 0.0;
    QTest::newRow("minus zero") << QByteArray("-0") << -0.0;
    QTest::newRow("minus zero with fraction") << QByteArray("-0.000") << -0.0;
    QTest::newRow("spaces then minus") << QByteArray("   -60") << -60.0;
    QTest::newRow("a tenth, rounded") << QByteArray("0.1") << 0.1;
    QTest::newRow("a tenth, written exactly")
        << QByteArray("0.1000000000000000055511151231257827021181583404541015625") << 0.1;
    // 2^53 + 1 lies halfway between two doubles: the even one, 2^53, wins.
    QTest::newRow("tie to even") << QByteArray("9007199254740993") << 9007199254740992.0;
    QTest::newRow("largest double") << QByteArray("17976931348623157" + QByteArray(292, '0')) << kLargest;
    QTest::newRow("huge") << QByteArray("1" + QByteArray(400, '0')) << kInfinity;
    QTest::newRow("huge negative") << QByteArray("-1" + QByteArray(400, '0') + ".5") << -kInfinity;
    QTest::newRow("smallest subnormal")
        << QByteArray("0." + QByteArray(323, '0') + "49406564584124654") << kSmallest;
    QTest::newRow("tiny") << QByteArray("0." + QByteArray(400, '0') + "1") << 0.0;
    QTest::newRow("tiny negative") << QByteArray("-0." + QByteArray(400, '0') + "1") << -0.0;
}

void TestDecimalConversion::accepted()
{
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    const std::optional<double> tried = platform::TryStrToDecimal(text.toStdString());
    QVERIFY2(tried, "TryStrToDecimal refused the text");
    // Compared bit for bit: QCOMPARE on doubles is fuzzy and takes -0 for 0.
    QVERIFY2(std::bit_cast<std::uint64_t>(*tried) == std::bit_cast<std::uint64_t>(value),
             QByteArray("TryStrToDecimal gives " + Describe(*tried) + ", expected " + Describe(value)).constData());
    const double converted = platform::StrToDecimal(text.toStdString());
    QVERIFY2(std::bit_cast<std::uint64_t>(converted) == std::bit_cast<std::uint64_t>(value),
             QByteArray("StrToDecimal gives " + Describe(converted) + ", expected " + Describe(value)).constData());
}

void TestDecimalConversion::refused_data()
{
    // Raw bytes: UTF-8 for the non-ASCII rows, a NUL in one.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("only spaces") << QByteArray("   ");
    QTest::newRow("sign alone") << QByteArray("-");
    QTest::newRow("point alone") << QByteArray(".");
    QTest::newRow("no digit before the point") << QByteArray(".5");
    QTest::newRow("sign, then point") << QByteArray("-.5");
    QTest::newRow("no digit after the point") << QByteArray("5.");
    QTest::newRow("two points") << QByteArray("1.2.3");
    QTest::newRow("exponent") << QByteArray("1e3");
    QTest::newRow("exponent after fraction") << QByteArray("1.5E-3");
    QTest::newRow("hexadecimal") << QByteArray("0x10");
    QTest::newRow("hexadecimal fraction") << QByteArray("0x1.8p1");
    QTest::newRow("dollar hexadecimal") << QByteArray("$10");
    QTest::newRow("trailing space") << QByteArray("1.5 ");
    QTest::newRow("trailing letter") << QByteArray("5dB");
    QTest::newRow("decimal comma") << QByteArray("1,5");
    QTest::newRow("tab before") << QByteArray("\t5");
    QTest::newRow("two signs") << QByteArray("+-5");
    QTest::newRow("two minus signs") << QByteArray("--5");
    QTest::newRow("space after sign") << QByteArray("- 5");
    QTest::newRow("Unicode minus sign") << QByteArray("\xE2\x88\x92" "5");
    QTest::newRow("no-break space before") << QByteArray("\xC2\xA0" "5");
    QTest::newRow("full-width digit") << QByteArray("\xEF\xBC\x95");
    QTest::newRow("nan") << QByteArray("nan");
    QTest::newRow("NaN") << QByteArray("NaN");
    QTest::newRow("inf") << QByteArray("inf");
    QTest::newRow("negative infinity") << QByteArray("-infinity");
    QTest::newRow("NUL inside") << QByteArray("1\0" "5", 3);
    QTest::newRow("NUL after") << QByteArray("1.5\0", 4);
}

void TestDecimalConversion::refused()
{
    QFETCH(QByteArray, text);
    const std::string bytes = text.toStdString();
    QCOMPARE(bytes.size(), std::size_t(text.size()));
    const std::optional<double> tried = platform::TryStrToDecimal(bytes);
    QVERIFY2(!tried, QByteArray("TryStrToDecimal accepted the text as " + Describe(tried.value_or(0))).constData());
    try {
        const double value = platform::StrToDecimal(bytes);
        QFAIL(QByteArray("StrToDecimal accepted the text as " + Describe(value)).constData());
    } catch (const platform::AppError &error) {
        // The message is a C string: of a text holding a NUL, it shows what
        // precedes the NUL.
        const QByteArray message = "'" + text + "' is not a valid decimal value";
        const qsizetype nul = message.indexOf('\0');
        QCOMPARE(QByteArray(error.what()), nul < 0 ? message : message.first(nul));
    }
}

QTEST_APPLESS_MAIN(TestDecimalConversion)
#include "tst_decimal_conversion.moc"
