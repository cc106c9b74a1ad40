// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "segmentmanners_p.h"
#include "segmentreply_p.h"

#include <QTest>

using NetworkOperationInternal::SegmentReply;
using NetworkOperationInternal::SegmentVerdict;
using NetworkOperationInternal::ServerManners;

// Feeds hand-built replies to a ranged request, and made-up clock times, to the pure decisions
// behind a split download, with no network and no waiting. The verdict tests start from one
// faultless 206, spoil a single point of it per row, and compare the whole verdict, wording
// included. The Retry-After tests read the value directly and again through a verdict. The last
// test keeps one ServerManners through a sequence of refusals, so the order of its calls matters.
// The types are declared to the meta-type system because they travel through test data columns.
Q_DECLARE_METATYPE(SegmentReply)
Q_DECLARE_METATYPE(SegmentVerdict::Kind)

namespace {

const QByteArray etag = "\"v1\"";
const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
// 37 seconds before the date above; the Retry-After row that uses that date counts on this gap.
const QDateTime now = QDateTime(QDate(1994, 11, 6), QTime(8, 49, 0), Qt::UTC);

// The 206 that "Range: bytes=1000-1999" of 10000 bytes asks for.
SegmentReply exact()
{
    // asked ends one past its last byte, while Content-Range names the last byte itself: {1000,
    // 2000} is 1000-1999, a length of 2000 - 1000 = 1000. received is left at its default, so the
    // body's size is judged only in rows that set it.
    SegmentReply reply;
    reply.asked = {1000, 2000};
    reply.total = 10000;
    reply.validator = etag;
    reply.status = 206;
    reply.contentRange = "bytes 1000-1999/10000";
    reply.declaredLength = 1000;
    reply.etag = etag;
    reply.lastModified = date;
    return reply;
}

// Each call changes a new copy, so no row sees another row's change.
template<typename Change>
SegmentReply exactBut(Change change)
{
    SegmentReply reply = exact();
    change(reply);
    return reply;
}

} // namespace

class SegmentReplyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verdict_data();
    void verdict();
    void retryAfter_data();
    void retryAfter();
    void manners();
};

void SegmentReplyTest::verdict_data()
{
    QTest::addColumn<SegmentReply>("reply");
    QTest::addColumn<SegmentVerdict::Kind>("kind");
    QTest::addColumn<bool>("noRanges");
    QTest::addColumn<QString>("problem");

    const auto row = [](const char *name, const SegmentReply &reply, SegmentVerdict::Kind kind,
                        bool noRanges = false, const QString &problem = QString()) {
        // The values must follow the order and types of the columns above. The name goes through
        // "%s" so that a percent sign in it would not be read as a format.
        QTest::addRow("%s", name) << reply << kind << noRanges << problem;
    };
    row("exactly its range", exact(), SegmentVerdict::Accept);
    // -1 stands for a missing length; Content-Range alone then vouches for the range.
    row("without a Content-Length", exactBut([](SegmentReply &r) { r.declaredLength = -1; }),
        SegmentVerdict::Accept);
    row("its whole body", exactBut([](SegmentReply &r) { r.received = 1000; }),
        SegmentVerdict::Accept);
    // The validator decides which field is compared: with a date it is Last-Modified, and the
    // differing tag does not count.
    row("held to a date", exactBut([](SegmentReply &r) {
            r.validator = date;
            r.etag = "\"another\"";
        }),
        SegmentVerdict::Accept);

    // The status outweighs the headers: Content-Range still fits here, yet the reply is refused.
    // This row and the next are the ones that also report a server without ranges.
    row("a 200", exactBut([](SegmentReply &r) { r.status = 200; }), SegmentVerdict::StartOver, true,
        QStringLiteral("The server sent the whole file for bytes 1000-1999."));
    row("a 416", exactBut([](SegmentReply &r) { r.status = 416; }), SegmentVerdict::StartOver, true,
        QStringLiteral("The server did not serve bytes 1000-1999."));
    row("another tag", exactBut([](SegmentReply &r) { r.etag = "\"v2\""; }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The file changed on the server during the download."));
    // A missing tag counts as a change. The Last-Modified still present is no substitute when the
    // validator is a tag.
    row("no tag", exactBut([](SegmentReply &r) { r.etag.clear(); }), SegmentVerdict::StartOver,
        false, QStringLiteral("The file changed on the server during the download."));
    row("another date", exactBut([](SegmentReply &r) {
            r.validator = date;
            r.lastModified = "Mon, 07 Nov 1994 08:49:37 GMT";
        }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The file changed on the server during the download."));
    row("a short range",
        exactBut([](SegmentReply &r) { r.contentRange = "bytes 1000-1499/10000"; }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The server sent another range for bytes 1000-1999 (Content-Range: bytes "
                       "1000-1499/10000)."));
    // The right length, 1000 bytes, but from the wrong place.
    row("another start", exactBut([](SegmentReply &r) { r.contentRange = "bytes 0-999/10000"; }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The server sent another range for bytes 1000-1999 (Content-Range: bytes "
                       "0-999/10000)."));
    row("another total",
        exactBut([](SegmentReply &r) { r.contentRange = "bytes 1000-1999/20000"; }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The server sent another range for bytes 1000-1999 (Content-Range: bytes "
                       "1000-1999/20000)."));
    // An unknown total cannot be matched with the 10000 known from before, so it is refused like a
    // wrong one.
    row("total unknown", exactBut([](SegmentReply &r) { r.contentRange = "bytes 1000-1999/*"; }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The server sent another range for bytes 1000-1999 (Content-Range: bytes "
                       "1000-1999/*)."));
    row("no Content-Range", exactBut([](SegmentReply &r) { r.contentRange.clear(); }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The server sent another range for bytes 1000-1999 (Content-Range: )."));
    // The escape byte must come out as "?" in the message. The hex escape ends at "[", which is no
    // hex digit.
    row("a control character shown cleaned",
        exactBut([](SegmentReply &r) { r.contentRange = "bytes\x1b[2J"; }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The server sent another range for bytes 1000-1999 (Content-Range: "
                       "bytes?[2J)."));
    // Content-Range fits, so the message adds the length that does not: 500 instead of 1000.
    row("a Content-Length of another size",
        exactBut([](SegmentReply &r) { r.declaredLength = 500; }), SegmentVerdict::StartOver, false,
        QStringLiteral("The server sent another range for bytes 1000-1999 (Content-Range: bytes "
                       "1000-1999/10000, Content-Length: 500)."));
    row("a body short of its range", exactBut([](SegmentReply &r) { r.received = 999; }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The body of bytes 1000-1999 ended after 999 of 1000 bytes."));
    row("a body past its range", exactBut([](SegmentReply &r) { r.received = 1001; }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The body of bytes 1000-1999 ended after 1001 of 1000 bytes."));
    row("a 204", exactBut([](SegmentReply &r) { r.status = 204; }), SegmentVerdict::StartOver,
        false, QStringLiteral("The server answered bytes 1000-1999 with HTTP 204."));
    row("a redirect not followed", exactBut([](SegmentReply &r) { r.status = 302; }),
        SegmentVerdict::StartOver, false,
        QStringLiteral("The server answered bytes 1000-1999 with HTTP 302."));

    // From here on the rows expect no problem text and noRanges false, the defaults of row.
    row("a 503", exactBut([](SegmentReply &r) { r.status = 503; }), SegmentVerdict::BackOff);
    row("a 429", exactBut([](SegmentReply &r) { r.status = 429; }), SegmentVerdict::BackOff);
    row("a 404", exactBut([](SegmentReply &r) { r.status = 404; }), SegmentVerdict::Fail);
    row("a 500", exactBut([](SegmentReply &r) { r.status = 500; }), SegmentVerdict::Fail);
}

void SegmentReplyTest::verdict()
{
    QFETCH(SegmentReply, reply);
    QFETCH(SegmentVerdict::Kind, kind);
    QFETCH(bool, noRanges);
    QFETCH(QString, problem);

    const SegmentVerdict verdict = NetworkOperationInternal::checkSegment(reply, now);
    QCOMPARE(verdict.kind, kind);
    QCOMPARE(verdict.noRanges, noRanges);
    // Compared word for word: rewording a message means changing its rows too.
    QCOMPARE(verdict.problem, problem);
}

void SegmentReplyTest::retryAfter_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("msecs");

    // 0 is a valid wait that is already over; -1 means that no usable wait was given.
    QTest::addRow("seconds") << QByteArray("120") << qint64(120000);
    QTest::addRow("zero") << QByteArray("0") << qint64(0);
    QTest::addRow("blanks around") << QByteArray(" 5 ") << qint64(5000);
    // Capped at one day: 24 * 3600 * 1000 = 86400000.
    QTest::addRow("more than a day") << QByteArray("999999999999") << qint64(86400000);
    // 08:49:37 less 08:49:00 is 37 seconds.
    QTest::addRow("a date ahead") << date << qint64(37000);
    // A past date gives 0, not a negative number that could pass for "none".
    QTest::addRow("a date past") << QByteArray("Sun, 06 Nov 1994 08:00:00 GMT") << qint64(0);
    QTest::addRow("none") << QByteArray() << qint64(-1);
    QTest::addRow("a sign") << QByteArray("-5") << qint64(-1);
    QTest::addRow("a fraction") << QByteArray("1.5") << qint64(-1);
    QTest::addRow("garbage") << QByteArray("soon") << qint64(-1);
}

void SegmentReplyTest::retryAfter()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, msecs);

    QCOMPARE(NetworkOperationInternal::retryAfterMsecs(value, now), msecs);
    // The verdict carries it.
    SegmentReply busy = exact();
    busy.status = 503;
    busy.retryAfter = value;
    QCOMPARE(NetworkOperationInternal::checkSegment(busy, now).retryAfterMs, msecs);
}

void SegmentReplyTest::manners()
{
    ServerManners manners;
    const QString busy = QStringLiteral("http://busy:80");
    const QString plain = QStringLiteral("http://plain:80");
    const QString other = QStringLiteral("http://other:80");

    QCOMPARE(manners.connectionsFor(busy, 8, 0), 8);
    // Refused while 8 ran: 7 until its Retry-After is over, for every file.
    manners.noteBusy(busy, 8, 5000, 1000);
    // The wait runs from 1000 to 1000 + 5000 = 6000, with 8 - 1 = 7 connections allowed.
    QCOMPARE(manners.connectionsFor(busy, 8, 1000), 7);
    // The limit is a ceiling: a call that wants 3 gets 3, even in the last millisecond.
    QCOMPARE(manners.connectionsFor(busy, 3, 5999), 3);
    // Refused again with 7: fewer still, never more for a shorter wait.
    manners.noteBusy(busy, 7, 0, 2000);
    // The second wait alone would end at 2000, but the earlier end at 6000 holds, now with 7 - 1 =
    // 6.
    QCOMPARE(manners.connectionsFor(busy, 8, 5999), 6);
    QCOMPARE(manners.connectionsFor(busy, 8, 6000), 8);
    // Never none, and a minute when the server names no wait.
    manners.noteBusy(busy, 1, -1, 10000);
    // 1 - 1 would leave none, so the limit stays at 1 until the default wait ends.
    QCOMPARE(manners.connectionsFor(busy, 8, 10000 + ServerManners::defaultBackOffMs - 1), 1);
    QCOMPARE(manners.connectionsFor(busy, 8, 10000 + ServerManners::defaultBackOffMs), 8);

    // A server without ranges keeps one connection per file.
    manners.noteNoRanges(plain);
    QCOMPARE(manners.connectionsFor(plain, 8, 0), 1);
    // Some 34 years on, still 1: unlike a refusal, this does not run out. The 64-bit constant is
    // needed to shift by 40.
    QCOMPARE(manners.connectionsFor(plain, 8, Q_INT64_C(1) << 40), 1);
    // What was noted of two origins leaves a third at its full 8.
    QCOMPARE(manners.connectionsFor(other, 8, 0), 8);
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(SegmentReplyTest)

#include "tst_segmentreply.moc"
