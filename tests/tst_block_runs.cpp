// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The decision over successive blocks, row by row: a pattern of block
// verdicts ("-" no candidate, a letter a candidate for that digit) and the
// runs it makes, each with the blocks it spans and where it is measured.

#include "receiver/block_runs.h"

#include <QTest>

#include <optional>
#include <vector>

using receiver::BlockKey;
using receiver::BlockRuns;
using receiver::ClosedSegment;

namespace {

// Letters stand for digits: A and B share no tone, A and C share the row.
std::optional<BlockKey> KeyOf(char c)
{
    switch (c) {
    case 'A': return BlockKey{0, 0};
    case 'B': return BlockKey{1, 1};
    case 'C': return BlockKey{0, 2};
    default: return std::nullopt;
    }
}

char LetterOf(const BlockKey &key)
{
    for (const char c : {'A', 'B', 'C'})
        if (KeyOf(c) == key)
            return c;
    return '?';
}

// "A 2-5 region 9 from 7 <-" : the digit, its first and last blocks, the
// half block its region ends on, where the next run is looked at from, and
// whether another digit sounds right before ("<") or after (">") it.
QString Describe(const ClosedSegment &c)
{
    return QStringLiteral("%1 %2-%3 region %4 from %5%6%7")
        .arg(LetterOf(c.segment.key))
        .arg(c.segment.firstBlock)
        .arg(c.segment.lastBlock)
        .arg(c.regionEnd)
        .arg(c.boundary)
        .arg(c.segment.followsAnother ? " <" : "")
        .arg(c.segment.followedByAnother ? " >" : "");
}

} // namespace

class TestBlockRuns : public QObject {
    Q_OBJECT

private slots:
    void patterns_data()
    {
        // A gap of two blocks is bridged; the shortest digit is six half
        // blocks.  A run still open at the pattern's end is shown last,
        // with "open".
        QTest::addColumn<QString>("blocks");
        QTest::addColumn<QStringList>("runs");
        QTest::newRow("nothing") << "------" << QStringList{};
        QTest::newRow("a run ends after the gap")
            << "--AAAA----" << QStringList{"A 2-5 region 9 from 7"};
        QTest::newRow("a run still sounding") << "--AAAA" << QStringList{"A 2-5 open"};
        QTest::newRow("a break within the gap is bridged")
            << "--AA--AA----" << QStringList{"A 2-7 region 11 from 9"};
        QTest::newRow("a break longer than the gap parts two runs")
            << "-AA---AA----" << QStringList{"A 1-2 region 6 from 4", "A 6-7 region 11 from 9"};
        QTest::newRow("a lone block of another digit is a break's splash")
            << "--AABAA----" << QStringList{"A 2-6 region 10 from 8"};
        QTest::newRow("two blocks of another digit end the run where it began")
            << "-AAAAAABB----" << QStringList{"A 1-6 region 9 from 7 >", "B 7-8 region 12 from 10 <"};
        QTest::newRow("a digit sharing the row follows with no pause")
            << "-AAAAAACC----" << QStringList{"A 1-6 region 9 from 7 >", "C 7-8 region 12 from 10 <"};
        QTest::newRow("a run too short for a digit, then two blocks of another")
            << "-AAAABB----" << QStringList{"B 1-6 region 10 from 8"};
        QTest::newRow("a run too short for a digit is the next one's onset")
            << "-ABBBB----" << QStringList{"B 1-5 region 9 from 7"};
        QTest::newRow("a splash and then the digit again")
            << "-AAB-AA----" << QStringList{"A 1-6 region 10 from 8"};
        QTest::newRow("another digit starting after the gap")
            << "-AA---B----" << QStringList{"A 1-2 region 6 from 4", "B 6-6 region 10 from 8"};
        QTest::newRow("the block that ends a run begins another")
            << "-AA--BB----" << QStringList{"A 1-2 region 6 from 4", "B 5-6 region 10 from 8"};
    }

    void patterns()
    {
        QFETCH(QString, blocks);
        QFETCH(QStringList, runs);
        BlockRuns decision(2, 6);
        std::vector<ClosedSegment> closed;
        for (qsizetype i = 0; i < blocks.size(); ++i)
            decision.take(i, KeyOf(blocks[i].toLatin1()), closed);
        QStringList seen;
        for (const ClosedSegment &c : closed)
            seen << Describe(c);
        if (const std::optional<receiver::Segment> open = decision.takeOpen())
            seen << QStringLiteral("%1 %2-%3 open").arg(LetterOf(open->key)).arg(open->firstBlock).arg(open->lastBlock);
        QCOMPARE(seen, runs);
        QVERIFY(!decision.open());
    }
};

QTEST_GUILESS_MAIN(TestBlockRuns)
#include "tst_block_runs.moc"
