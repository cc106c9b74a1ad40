// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// What counts as the whole resource, on headers made up here: the servers of
// tst_hostile send such replies over a real connection.

#include "replychecks_p.h"

#include <QTest>

using namespace NetworkOperationInternal;

namespace {

// Sets only the scheme, status and phrase, so a row built from it declares no length and no coding
// unless a helper below adds one. Rows whose fault text quotes the phrase pass their own.
ReplyHead httpHead(int status, const QString &reason = QStringLiteral("OK"))
{
    ReplyHead head;
    head.scheme = QStringLiteral("http");
    head.status = status;
    head.reason = reason;
    return head;
}

// Takes the head by value and returns the changed copy, so several rows can start from one shared
// head. The fields are the raw header text; repeated headers appear joined by commas, as in "50,
// 100".
ReplyHead withLength(ReplyHead head, const QByteArray &fields)
{
    // Set even for an empty value: that is what tells the row "empty" (badLength) from the row
    // "none" (noLength).
    head.hasContentLength = true;
    head.contentLength = fields;
    return head;
}

// Leaves a length already in the head alone, so wrapping withLength() gives a reply that carries
// both.
ReplyHead chunked(ReplyHead head)
{
    head.transferEncoding = "chunked";
    return head;
}

} // namespace

// Lets addColumn() and QFETCH carry a ReplyHead in a table. The macro has to stand outside any
// namespace, hence the qualified name.
Q_DECLARE_METATYPE(NetworkOperationInternal::ReplyHead)

class ReplyChecksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs each function with the one of the same name plus "_data" and runs it once for
    // every row added there, so renaming one means renaming both.
    void declaredLength_data();
    void declaredLength();
    void fault_data();
    void fault();
    void total_data();
    void total();
    void cleaning_data();
    void cleaning();
    void controls_data();
    void controls();
};

// Two results are not lengths: noLength when the reply declares none, badLength when it declares
// one that cannot be used. Qt Test checks each value against the type of its column, which is why
// the plain numbers are cast to qint64.
void ReplyChecksTest::declaredLength_data()
{
    QTest::addColumn<ReplyHead>("head");
    QTest::addColumn<qint64>("length");

    const ReplyHead ok = httpHead(200);
    QTest::addRow("none") << ok << noLength;
    QTest::addRow("plain") << withLength(ok, "100") << qint64(100);
    QTest::addRow("zero") << withLength(ok, "0") << qint64(0);
    // Repeats that agree count as one length. In the next row 50 and 100 contradict each other,
    // and neither is picked.
    QTest::addRow("two equal") << withLength(ok, "100, 100") << qint64(100);
    QTest::addRow("two that differ") << withLength(ok, "50, 100") << badLength;
    QTest::addRow("empty") << withLength(ok, "") << badLength;
    QTest::addRow("empty beside one") << withLength(ok, "100, ") << badLength;
    // QByteArray::toLongLong() would read "+12" and "-5" as numbers, so a check that relied on it
    // alone would fail these rows.
    QTest::addRow("+12") << withLength(ok, "+12") << badLength;
    QTest::addRow("-5") << withLength(ok, "-5") << badLength;
    QTest::addRow("1 00") << withLength(ok, "1 00") << badLength;
    QTest::addRow("0x64") << withLength(ok, "0x64") << badLength;
    // Twenty digits: the largest qint64 is 9223372036854775807, so the value must be refused, not
    // wrapped or clamped.
    QTest::addRow("past 64 bits") << withLength(ok, "99999999999999999999") << badLength;

    // Over a connection kept alive Qt may keep a redirect's fields in front.
    ReplyHead stale = withLength(ok, "5, 100");
    // With "5" known to be stale, "5, 100" leaves 100. Without this field the same text would be
    // two lengths that differ.
    stale.staleLength = "5";
    QTest::addRow("a redirect's length in front") << stale << qint64(100);
    // Nothing is left once the stale value is taken off, so the final reply declared no length,
    // which is not an error.
    stale.contentLength = "5";
    QTest::addRow("only the redirect's length") << stale << noLength;
    // The stale value has to match a whole list element: dropping "5" as a mere prefix would turn
    // 50 into 0.
    stale.contentLength = "50";
    QTest::addRow("a length that merely starts like it") << stale << qint64(50);
}

void ReplyChecksTest::declaredLength()
{
    QFETCH(ReplyHead, head);
    QFETCH(qint64, length);
    QCOMPARE(NetworkOperationInternal::declaredLength(head), length);
}

// Every row feeds the same head and byte count to two functions, replyFault() and shortBodyText().
// The second has a text only for a body that ended too early, so most faults leave its column
// empty.
void ReplyChecksTest::fault_data()
{
    QTest::addColumn<ReplyHead>("head");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("shortBody"); // what a cut connection is reported as

    // A null string stands for no fault; QCOMPARE takes null and empty strings as equal.
    const QString none;
    const QString ended = QStringLiteral("The body ended after 50 of 100 bytes.");
    QTest::addRow("200, length met")
            << withLength(httpHead(200), "100") << qint64(100) << none << none;
    QTest::addRow("200, no length") << httpHead(200) << qint64(7) << none << none;
    QTest::addRow("299") << httpHead(299, QStringLiteral("Odd")) << qint64(0) << none << none;
    QTest::addRow("200, body short")
            << withLength(httpHead(200), "100") << qint64(50) << ended << ended;
    // Too many bytes are a fault as well, but no cut connection explains them, so shortBody stays
    // empty.
    QTest::addRow("200, body long")
            << withLength(httpHead(200), "100") << qint64(150)
            << QStringLiteral("The body ended after 150 of 100 bytes.") << none;
    // Chunked coding overrides the length: 50 of 100 bytes pass here, while the same numbers
    // without the coding are a fault above.
    QTest::addRow("200, chunked beside a length")
            << chunked(withLength(httpHead(200), "100")) << qint64(50) << none << none;
    // The 12 bytes received match what "+12" might be read as, and the header is still reported.
    QTest::addRow("200, invalid length")
            << withLength(httpHead(200), "+12") << qint64(12)
            << QStringLiteral("The server sent an invalid Content-Length.") << none;
    // The body is short too, 50 of 100, but the status is reported first and shortBodyText() stays
    // silent.
    QTest::addRow("206 unasked") << withLength(httpHead(206, QStringLiteral("Partial Content")),
                                               "100")
                                 << qint64(50)
                                 << QStringLiteral("Unexpected HTTP status 206 Partial Content")
                                 << none;
    QTest::addRow("304 without a phrase") << httpHead(304, QString()) << qint64(0)
                                          << QStringLiteral("Unexpected HTTP status 304") << none;
    QTest::addRow("102, Qt 5's status line for a phrase")
            << httpHead(102, QStringLiteral("HTTP/1.1 102")) << qint64(0)
            << QStringLiteral("Unexpected HTTP status 102") << none;
    QTest::addRow("404 reaches here only without Qt's error")
            << httpHead(404, QStringLiteral("Not Found")) << qint64(0)
            << QStringLiteral("Unexpected HTTP status 404 Not Found") << none;

    // A status counts only together with an HTTP scheme, so the 200 set here does not help.
    ReplyHead file = httpHead(200);
    file.scheme = QStringLiteral("file");
    const QString noStatus = QStringLiteral("The reply carried no HTTP status.");
    QTest::addRow("file: with a status of 200") << file << qint64(0) << noStatus << none;
    ReplyHead statusless = httpHead(200);
    // An invalid QVariant means that there was no status at all, which is different from a status
    // of 0.
    statusless.status = QVariant();
    QTest::addRow("http without a status") << statusless << qint64(0) << noStatus << none;
}

void ReplyChecksTest::fault()
{
    QFETCH(ReplyHead, head);
    QFETCH(qint64, received);
    QFETCH(QString, fault);
    QFETCH(QString, shortBody);
    QCOMPARE(replyFault(head, received), fault);
    QCOMPARE(shortBodyText(head, received), shortBody);
}

// qtTotal is the size Qt reports and total is what honestTotal() passes on, with -1 for unknown. A
// size that the head or the bytes received contradict becomes -1.
void ReplyChecksTest::total_data()
{
    QTest::addColumn<ReplyHead>("head");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("qtTotal");
    QTest::addColumn<qint64>("total");

    const ReplyHead sized = withLength(httpHead(200), "100");
    QTest::addRow("honest") << sized << qint64(40) << qint64(100) << qint64(100);
    QTest::addRow("unknown") << httpHead(200) << qint64(40) << qint64(-1) << qint64(-1);
    // 140 bytes have arrived, so a total of 100 would put progress past its end.
    QTest::addRow("below what arrived") << sized << qint64(140) << qint64(100) << qint64(-1);
    QTest::addRow("negative length")
            << withLength(httpHead(200), "-5") << qint64(1) << qint64(-5) << qint64(-1);
    QTest::addRow("malformed length")
            << withLength(httpHead(200), "+12") << qint64(1) << qint64(12) << qint64(-1);
    QTest::addRow("length beside chunked coding")
            << chunked(withLength(httpHead(200), "7")) << qint64(1) << qint64(7) << qint64(-1);
    // No length is declared that could be wrong, and 10 bytes received fit a size of 10, so Qt's
    // figure stands.
    QTest::addRow("chunked, Qt's size at the end")
            << chunked(httpHead(200)) << qint64(10) << qint64(10) << qint64(10);
}

void ReplyChecksTest::total()
{
    QFETCH(ReplyHead, head);
    QFETCH(qint64, received);
    QFETCH(qint64, qtTotal);
    QFETCH(qint64, total);
    QCOMPARE(honestTotal(head, received, qtTotal), total);
}

// The function gets Qt's whole text and the server's phrase separately, because the two are
// treated differently: control characters are replaced throughout, the length is cut in the phrase
// alone.
void ReplyChecksTest::cleaning_data()
{
    QTest::addColumn<QString>("qtText");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("clean");

    const QString prefix = QStringLiteral("Error transferring http://h/p - server replied: ");
    QTest::addRow("plain") << prefix + QStringLiteral("Not Found") << QStringLiteral("Not Found")
                           << prefix + QStringLiteral("Not Found");
    // The escape and the carriage return each become one question mark; the printable "[2K"
    // between them stays.
    const QString painted = QStringLiteral("Not\x1b[2K\rFound");
    QTest::addRow("escape and carriage return")
            << prefix + painted << painted << prefix + QStringLiteral("Not?[2K?Found");
    const QString bidi = QStringLiteral(u"\u202ednuoF\u2066");
    QTest::addRow("bidi controls") << prefix + bidi << bidi << prefix + QStringLiteral("?dnuoF?");
    // The phrase shrinks from 100000 characters to 64 while the prefix keeps its full length.
    const QString longReason(100000, QLatin1Char('x'));
    QTest::addRow("long, cut to 64")
            << prefix + longReason << longReason << prefix + QString(64, QLatin1Char('x'));
    const QString tabs = QStringLiteral("a\tb\u00a0c\u0085d");
    QTest::addRow("tab stays, C1 goes")
            << prefix + tabs << tabs << prefix + QStringLiteral("a?b\u00a0c?d");
    // Also a control character that comes from elsewhere, such as a redirect target.
    QTest::addRow("control outside the phrase")
            << QStringLiteral(u"Error transferring http://h/\u202ep - server replied: Gone")
            << QStringLiteral("Gone")
            << QStringLiteral("Error transferring http://h/?p - server replied: Gone");
    QTest::addRow("no phrase") << QStringLiteral("Connection refused") << QString()
                               << QStringLiteral("Connection refused");
}

void ReplyChecksTest::cleaning()
{
    QFETCH(QString, qtText);
    QFETCH(QString, reason);
    QFETCH(QString, clean);
    QCOMPARE(cleanErrorText(qtText, reason), clean);
}

void ReplyChecksTest::controls_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("control");

    // Most rows sit on both sides of a range's edge, such as 0x7e and 0x7f or 0x202e and 0x202f,
    // so a bound that is off by one fails a row.
    const struct
    {
        int code;
        bool control;
    } rows[] = {{0x00, true},   {0x09, false},  {0x0a, true},    {0x1f, true},    {0x20, false},
                {0x7e, false},  {0x7f, true},   {0x9f, true},    {0xa0, false},   {0x2029, false},
                {0x202a, true}, {0x202e, true}, {0x202f, false}, {0x2065, false}, {0x2066, true},
                {0x2069, true}, {0x206a, false}};
    for (const auto &row : rows)
        QTest::addRow("U+%04X", row.code) << row.code << row.control;
}

void ReplyChecksTest::controls()
{
    QFETCH(int, code);
    QFETCH(bool, control);
    // A QChar holds one UTF-16 unit, so codes in the table must not exceed 0xffff.
    QCOMPARE(isControl(QChar(code)), control);
}

QTEST_GUILESS_MAIN(ReplyChecksTest)
#include "tst_replychecks.moc"
