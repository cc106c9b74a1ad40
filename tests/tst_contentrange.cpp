// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "contentrange_p.h"

#include <QTest>

using NetworkOperationInternal::ContentRange;
using NetworkOperationInternal::ResumedReply;
using NetworkOperationInternal::ResumeVerdict;

// Checks the two steps that decide whether a resumed download may go on: reading a Content-Range
// field, and judging the reply to a request that continues a file. Each test is a pair, where the
// _data slot fills a table and the slot of the same name runs once per row, fetching columns by
// name. No state passes between rows, so they can be added or reordered freely. This declaration
// lets ContentRange be a column type; it has to stand at global scope and before the first use in
// addColumn or QFETCH.
Q_DECLARE_METATYPE(ContentRange)

class ContentRangeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void resume_data();
    void resume();
};

// Rows down to "largest numbers" must parse to exactly the given range; the ones after it must
// yield no value at all, not a partly filled range.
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
    // Fills the column for invalid fields; parse() returns before it would compare it.
    const ContentRange none;

    QTest::addRow("range of a total")
            << QByteArray("bytes 0-99/1000") << true << range(0, 99, 1000);
    // Positions count from 0 and the last one is inclusive, so 999 is the highest that a total of
    // 1000 allows.
    QTest::addRow("the last byte")
            << QByteArray("bytes 999-999/1000") << true << range(999, 999, 1000);
    QTest::addRow("total unknown")
            << QByteArray("bytes 5-9/*") << true << range(5, 9, ContentRange::unknown);
    QTest::addRow("unsatisfied") << QByteArray("bytes */1000") << true << unsatisfied;
    // The total is the largest qint64 and the last byte lies one below it, so last + 1 still fits.
    QTest::addRow("largest numbers")
            << QByteArray("bytes 0-9223372036854775806/9223372036854775807") << true
            << range(0, Q_INT64_C(9223372036854775806), Q_INT64_C(9223372036854775807));

    // Last must be below the total: byte 1000 would need a total of at least 1001.
    QTest::addRow("past its total") << QByteArray("bytes 0-1000/1000") << false << none;
    QTest::addRow("ends before it begins") << QByteArray("bytes 9-5/10") << false << none;
    // This total is one more than the largest qint64, so it must be rejected rather than wrapped
    // or clamped.
    QTest::addRow("overflow") << QByteArray("bytes 0-1/9223372036854775808") << false << none;
    // The number itself fits a qint64, but the position after it, last + 1, would overflow. The
    // unknown total leaves no other bound to reject it by.
    QTest::addRow("no end after its last byte")
            << QByteArray("bytes 0-9223372036854775807/*") << false << none;
    // From here on the syntax is strict: bare digits without sign or leading zero, one blank after
    // a lower case unit, and nothing after the total.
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
    // QCOMPARE leaves the function on a mismatch, so the dereference below is reached only with a
    // value present.
    QCOMPARE(parsed.has_value(), valid);
    if (!valid)
        return;
    QVERIFY(*parsed == range);
}

// Every row is judged as a resume from byte 40, which resume() sets; a row that needs another
// offset needs a column for it.
void ContentRangeTest::resume_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<qint64>("declaredLength"); // -1: chunked, or none
    QTest::addColumn<qint64>("received"); // -1: the head alone
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("length");

    // The file holds 40 of 100 bytes.
    const int append = ResumeVerdict::Append;
    // The kinds are kept as int because a row's values must have exactly the type of their column;
    // the casts to int and qint64 in the rows serve the same end.
    const int refuse = ResumeVerdict::Refuse;
    const int unsatisfiable = ResumeVerdict::Unsatisfiable;
    // Stands for three things by column: no declared length, body not yet received, and no length
    // expected in the verdict.
    const qint64 none = -1;
    // Bytes 40 to 99 are 99 - 40 + 1 = 60, which agrees with the declared length, and 99 is the
    // last byte of 100.
    QTest::addRow("206 from the end of the file")
            << 206 << QByteArray("bytes 40-99/100") << qint64(60) << none << append << qint64(60);
    // With no declared length and no body yet, the 60 can come only from the range.
    QTest::addRow("206, chunked, head")
            << 206 << QByteArray("bytes 40-99/100") << none << none << append << qint64(60);
    QTest::addRow("206, chunked, whole at its end")
            << 206 << QByteArray("bytes 40-99/100") << none << qint64(60) << append << qint64(60);
    QTest::addRow("206, total unknown")
            << 206 << QByteArray("bytes 40-99/*") << qint64(60) << none << append << qint64(60);
    // The range promises 60 bytes but the length declares 30; the two must agree.
    QTest::addRow("206 short by its length")
            << 206 << QByteArray("bytes 40-99/100") << qint64(30) << none << refuse << none;
    QTest::addRow("206 short by its chunked end")
            << 206 << QByteArray("bytes 40-99/100") << none << qint64(20) << refuse << none;
    QTest::addRow("206 longer at its chunked end")
            << 206 << QByteArray("bytes 40-99/100") << none << qint64(61) << refuse << none;
    // The range is well formed and starts at 40, yet promises far more than the 60 bytes declared,
    // so the mismatch has to be found without overflowing at the top of qint64.
    QTest::addRow("206 beyond its total by length")
            << 206 << QByteArray("bytes 40-9223372036854775806/9223372036854775807") << qint64(60)
            << none << refuse << none;
    QTest::addRow("206 beyond its total, chunked")
            << 206 << QByteArray("bytes 40-9223372036854775806/9223372036854775807") << none
            << qint64(60) << refuse << none;
    QTest::addRow("206 that starts elsewhere")
            << 206 << QByteArray("bytes 0-99/100") << qint64(100) << none << refuse << none;
    // Length and range agree on 50 bytes, but bytes 90 to 99 would still be lacking, so agreement
    // alone is not enough.
    QTest::addRow("206 that stops before its total")
            << 206 << QByteArray("bytes 40-89/100") << qint64(50) << none << refuse << none;
    QTest::addRow("206 without Content-Range")
            << 206 << QByteArray() << qint64(60) << none << refuse << none;
    QTest::addRow("206 for a 416's range")
            << 206 << QByteArray("bytes */100") << qint64(60) << none << refuse << none;
    QTest::addRow("200 to a resume")
            << 200 << QByteArray() << qint64(100) << none << int(ResumeVerdict::Rewrite) << none;
    // The total equals the 40 bytes already held, so nothing is left to fetch.
    QTest::addRow("416, the file is whole") << 416 << QByteArray("bytes */40") << none << none
                                            << int(ResumeVerdict::Complete) << none;
    // For an unsatisfiable range the verdict's length is the total the server names, not a count
    // of bytes to append.
    QTest::addRow("416 with a larger total")
            << 416 << QByteArray("bytes */100") << none << none << unsatisfiable << qint64(100);
    QTest::addRow("416 with a smaller total")
            << 416 << QByteArray("bytes */30") << none << none << unsatisfiable << qint64(30);
    QTest::addRow("416 without Content-Range")
            << 416 << QByteArray() << none << none << unsatisfiable << none;
    QTest::addRow("416 with a satisfied range")
            << 416 << QByteArray("bytes 0-39/40") << none << none << unsatisfiable << none;
    QTest::addRow("404") << 404 << QByteArray() << qint64(9) << none << int(ResumeVerdict::Other)
                         << none;
}

void ContentRangeTest::resume()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(qint64, declaredLength);
    QFETCH(qint64, received);
    QFETCH(int, kind);
    QFETCH(qint64, length);

    ResumedReply reply;
    reply.from = 40;
    reply.status = status;
    reply.contentRange = contentRange;
    reply.declaredLength = declaredLength;
    reply.received = received;
    const ResumeVerdict verdict = NetworkOperationInternal::checkResume(reply);
    QCOMPARE(int(verdict.kind), kind);
    // The other kinds carry no length that the table states, so their rows' -1 is not compared.
    if (kind == ResumeVerdict::Append || kind == ResumeVerdict::Unsatisfiable)
        QCOMPARE(verdict.length, length);
    // Only a refusal explains itself, and names the field or the bytes.
    QCOMPARE(verdict.problem.isEmpty(), kind != ResumeVerdict::Refuse);
}

QTEST_GUILESS_MAIN(ContentRangeTest)
#include "tst_contentrange.moc"
