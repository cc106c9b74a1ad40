// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "contentrange_p.h"

#include <QTest>

using NetworkOperationInternal::ContentRange;

Q_DECLARE_METATYPE(ContentRange)

class ContentRangeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void ContentRangeTest::parse_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<ContentRange>("range");

    const auto range = [](qint64 first, qint64 last, qint64 total) {
        ContentRange r;
        r.first = first;
        r.last = last;
        r.total = total;
        return r;
    };
    ContentRange unsatisfied;
    unsatisfied.satisfied = false;
    unsatisfied.total = 1000;
    const ContentRange none;

    QTest::addRow("range of a total") << QByteArray("bytes 0-99/1000") << true << range(0, 99, 1000);
    QTest::addRow("the last byte") << QByteArray("bytes 999-999/1000") << true
                                   << range(999, 999, 1000);
    QTest::addRow("total unknown") << QByteArray("bytes 5-9/*") << true
                                   << range(5, 9, ContentRange::unknown);
    QTest::addRow("unsatisfied") << QByteArray("bytes */1000") << true << unsatisfied;
    QTest::addRow("largest numbers")
            << QByteArray("bytes 0-9223372036854775806/9223372036854775807") << true
            << range(0, Q_INT64_C(9223372036854775806), Q_INT64_C(9223372036854775807));

    QTest::addRow("past its total") << QByteArray("bytes 0-1000/1000") << false << none;
    QTest::addRow("ends before it begins") << QByteArray("bytes 9-5/10") << false << none;
    QTest::addRow("overflow") << QByteArray("bytes 0-1/9223372036854775808") << false << none;
    QTest::addRow("negative") << QByteArray("bytes -5-9/10") << false << none;
    QTest::addRow("plus sign") << QByteArray("bytes +5-9/10") << false << none;
    QTest::addRow("leading zero") << QByteArray("bytes 05-9/10") << false << none;
    QTest::addRow("other unit") << QByteArray("items 0-1/2") << false << none;
    QTest::addRow("upper case unit") << QByteArray("BYTES 0-1/2") << false << none;
    QTest::addRow("two blanks") << QByteArray("bytes  0-1/2") << false << none;
    QTest::addRow("trailing blank") << QByteArray("bytes 0-1/2 ") << false << none;
    QTest::addRow("trailing garbage") << QByteArray("bytes 0-1/2x") << false << none;
    QTest::addRow("no total") << QByteArray("bytes 0-1") << false << none;
    QTest::addRow("no last") << QByteArray("bytes 0-/2") << false << none;
    QTest::addRow("unsatisfied without total") << QByteArray("bytes */*") << false << none;
    QTest::addRow("empty") << QByteArray() << false << none;
    QTest::addRow("unit only") << QByteArray("bytes ") << false << none;
}

void ContentRangeTest::parse()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, valid);
    QFETCH(ContentRange, range);

    const auto parsed = NetworkOperationInternal::parseContentRange(field);
    QCOMPARE(parsed.has_value(), valid);
    if (!valid)
        return;
    QVERIFY(*parsed == range);
    QCOMPARE(NetworkOperationInternal::formatContentRange(*parsed), field);
}

QTEST_GUILESS_MAIN(ContentRangeTest)
#include "tst_contentrange.moc"
