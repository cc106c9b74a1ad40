// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "segmentplan_p.h"

#include <QTest>

using NetworkOperationInternal::ByteRange;
using NetworkOperationInternal::FirstReply;
using NetworkOperationInternal::RangeRecord;
using NetworkOperationInternal::RangeSet;
using NetworkOperationInternal::SegmentSchedule;

// Checks the arithmetic behind a download over several connections, with no network: sets of byte
// ranges, their stored record, the choice of a validator, the decision to split, and the schedule
// that hands out ranges. Ranges are half-open throughout, so {0, 100} is the bytes 0 to 99. The
// schedule is driven as a downloader would: start() gives the first assignments, advance() reports
// bytes, finish() ends a range and next() asks for more work. Most cases are data rows, and these
// declarations let Qt Test carry the types in their columns.
Q_DECLARE_METATYPE(ByteRange)
Q_DECLARE_METATYPE(RangeSet)
Q_DECLARE_METATYPE(FirstReply)

namespace {

using Ranges = QList<ByteRange>;

// Adds the ranges in the order given, without sorting them first, so rows can test that the set
// itself sorts and merges.
RangeSet setOf(const Ranges &ranges)
{
    RangeSet set;
    for (const ByteRange &range : ranges)
        set.add(range);
    return set;
}

// Writes ranges as "[0,10)[20,30)", so a failed comparison prints the ranges themselves. An empty
// list gives an empty text.
QByteArray text(const Ranges &ranges)
{
    QByteArray result;
    for (const ByteRange &range : ranges)
        result += '[' + QByteArray::number(range.begin) + ',' + QByteArray::number(range.end) + ')';
    return result;
}

// Drops the ids and keeps the order, so assignments can be compared with plain ranges.
Ranges rangesOf(const QList<SegmentSchedule::Assignment> &assignments)
{
    Ranges ranges;
    for (const auto &assignment : assignments)
        ranges << assignment.range;
    return ranges;
}

// A 64-bit constant, so products such as 100 * MiB are worked out in 64 bits.
constexpr qint64 MiB = 1024 * 1024;
// A strong tag, without the W/ prefix, and so one that can serve as a validator for ranges.
const QByteArray etag = "\"5f3a-1c\"";

// Builds a reply that meets each condition for a split except perhaps size. The rows below start
// from it and spoil one field at a time, so a single connection can be put down to that field.
FirstReply reply(qint64 total)
{
    FirstReply first;
    first.status = 200;
    first.total = total;
    first.acceptRanges = "bytes";
    first.etag = etag;
    return first;
}

} // namespace

class SegmentPlanTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rangeSet_data();
    void rangeSet();
    void record_data();
    void record();
    void validator_data();
    void validator();
    void split_data();
    void split();
    void start_data();
    void start();
    void next();
    void shortRangeGoesBack();
    void slowConnectionDoesNotDecideTheEnd();
};

// Each row gives the ranges to add, the merged set, how far it reaches unbroken from byte 0, and
// what is missing of 100 bytes.
void SegmentPlanTest::rangeSet_data()
{
    QTest::addColumn<Ranges>("added");
    QTest::addColumn<Ranges>("ranges");
    QTest::addColumn<qint64>("prefix");
    QTest::addColumn<Ranges>("gaps"); // of 100 bytes

    QTest::addRow("nothing") << Ranges {} << Ranges {} << qint64(0) << Ranges {{0, 100}};
    // Covers both an empty range and one whose end lies before its beginning; neither may change
    // the set.
    QTest::addRow("empty ranges add nothing")
            << Ranges {{5, 5}, {9, 3}} << Ranges {} << qint64(0) << Ranges {{0, 100}};
    QTest::addRow("out of order") << Ranges {{50, 60}, {10, 20}} << Ranges {{10, 20}, {50, 60}}
                                  << qint64(0) << Ranges {{0, 10}, {20, 50}, {60, 100}};
    QTest::addRow("touching merge")
            << Ranges {{0, 10}, {10, 20}} << Ranges {{0, 20}} << qint64(20) << Ranges {{20, 100}};
    QTest::addRow("overlapping merge")
            << Ranges {{30, 50}, {0, 35}} << Ranges {{0, 50}} << qint64(50) << Ranges {{50, 100}};
    // The last range, 5 to 45, overlaps the first and third and covers the second, so all four
    // become one range from 0 to 50.
    QTest::addRow("one bridges two") << Ranges {{0, 10}, {20, 30}, {40, 50}, {5, 45}}
                                     << Ranges {{0, 50}} << qint64(50) << Ranges {{50, 100}};
    QTest::addRow("inside another") << Ranges {{10, 90}, {20, 30}} << Ranges {{10, 90}} << qint64(0)
                                    << Ranges {{0, 10}, {90, 100}};
    QTest::addRow("whole") << Ranges {{60, 100}, {0, 60}} << Ranges {{0, 100}} << qint64(100)
                           << Ranges {};
    // The set knows no total and keeps 90 to 150 whole; only gaps() stops at the 100 it is given.
    QTest::addRow("past the total")
            << Ranges {{90, 150}} << Ranges {{90, 150}} << qint64(0) << Ranges {{0, 90}};
}

// Compares the set with the row, then checks bytes() and covers() against the expected ranges
// rather than against the set's own list.
void SegmentPlanTest::rangeSet()
{
    QFETCH(Ranges, added);
    QFETCH(Ranges, ranges);
    QFETCH(qint64, prefix);
    QFETCH(Ranges, gaps);

    const RangeSet set = setOf(added);
    QCOMPARE(text(set.ranges()), text(ranges));
    QCOMPARE(set.prefix(), prefix);
    QCOMPARE(text(set.gaps(100)), text(gaps));
    qint64 bytes = 0;
    // Summing the sizes is right because the expected ranges never overlap. Summing the added ones
    // would count twice: 30 to 50 and 0 to 35 make 55 bytes, but the set holds 50.
    for (const ByteRange &range : ranges)
        bytes += range.size();
    QCOMPARE(set.bytes(), bytes);
    for (const ByteRange &range : ranges)
        QVERIFY(set.covers(range));
    // Asks for the first byte of each gap, the one right after a covered range, where an end off
    // by one would show.
    for (const ByteRange &gap : gaps)
        QVERIFY(!set.covers({gap.begin, gap.begin + 1}));
}

// In the stored form a range's last number is its last byte, as in HTTP, so "0-99" reads as {0,
// 100}. A star stands for no ranges at all, and the validator follows the total after a blank.
void SegmentPlanTest::record_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<Ranges>("done");
    QTest::addColumn<QByteArray>("validator");

    const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
    QTest::addRow("nothing in yet")
            << QByteArray("bytes */1000 " + etag) << true << qint64(1000) << Ranges {} << etag;
    QTest::addRow("two ranges") << QByteArray("bytes 0-99,500-599/1000 " + etag) << true
                                << qint64(1000) << Ranges {{0, 100}, {500, 600}} << etag;
    // The date has blanks of its own, so the validator must be taken as the whole rest of the text
    // and not as its next word.
    QTest::addRow("a date, with its blanks")
            << QByteArray("bytes 0-0/1 " + date) << true << qint64(1) << Ranges {{0, 1}} << date;
    QTest::addRow("the last byte") << QByteArray("bytes 999-999/1000 " + etag) << true
                                   << qint64(1000) << Ranges {{999, 1000}} << etag;

    // Adds a row that must not decode. The total, ranges and validator are only fillers, since
    // record() returns before comparing them.
    const auto refused = [](const char *name, const QByteArray &stored) {
        QTest::addRow("%s", name) << stored << false << qint64(0) << Ranges {} << QByteArray();
    };
    refused("a bare validator", etag);
    refused("empty", QByteArray());
    refused("weak tag", "bytes */1000 W/\"x\"");
    refused("no validator", "bytes */1000");
    refused("no validator after the blank", "bytes */1000 ");
    // One byte too many: the last byte of 1000 is number 999, as in the accepted row above.
    refused("past the total", "bytes 0-1000/1000 " + etag);
    refused("ends before it begins", "bytes 9-5/1000 " + etag);
    refused("out of order", "bytes 500-599,0-99/1000 " + etag);
    // Such ranges have one accepted form, "0-199". Taking the split form would break the round
    // trip, since the set merges them and encode() would write something else.
    refused("touching, not merged", "bytes 0-99,100-199/1000 " + etag);
    refused("overlapping", "bytes 0-99,50-199/1000 " + etag);
    refused("leading zero", "bytes 00-99/1000 " + etag);
    refused("zero total", "bytes */0 " + etag);
    refused("negative", "bytes -5-9/1000 " + etag);
    refused("no total", "bytes 0-9/ " + etag);
    refused("unknown total", "bytes 0-9/* " + etag);
    refused("empty item", "bytes 0-9,,20-29/1000 " + etag);
    // The number is above the largest 64-bit signed value, about 9.2e18, and must be refused
    // rather than wrapped or cut.
    refused("huge number", "bytes 0-9/99999999999999999999 " + etag);
    refused("other unit", "items 0-9/1000 " + etag);
}

void SegmentPlanTest::record()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, valid);
    QFETCH(qint64, total);
    QFETCH(Ranges, done);
    QFETCH(QByteArray, validator);

    const auto record = RangeRecord::decode(stored);
    QCOMPARE(record.has_value(), valid);
    // A refused text leaves the optional empty, so the fields must not be read after this.
    if (!valid)
        return;
    QCOMPARE(record->total, total);
    QCOMPARE(text(record->done.ranges()), text(done));
    QCOMPARE(record->validator, validator);
    // What is stored is what the next call reads back, byte for byte.
    QCOMPARE(record->encode(), stored);
}

// The columns are the tag, the modification time, the reply's own date and the validator expected.
// A strong tag is enough by itself; a modification time counts only if the reply's date is later.
void SegmentPlanTest::validator_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("validator");

    const QByteArray modified = "Sun, 06 Nov 1994 08:49:37 GMT";
    QTest::addRow("strong tag") << etag << modified << QByteArray() << etag;
    QTest::addRow("weak tag, no date")
            << QByteArray("W/\"x\"") << modified << QByteArray() << QByteArray();
    // One second later is enough: 08:49:38 against 08:49:37. In the same second the file could
    // have changed again without a new time, so the next row expects no validator.
    QTest::addRow("weak tag, an older date")
            << QByteArray("W/\"x\"") << modified << QByteArray("Sun, 06 Nov 1994 08:49:38 GMT")
            << modified;
    QTest::addRow("date in the same second")
            << QByteArray() << modified << modified << QByteArray();
    QTest::addRow("date before it") << QByteArray() << modified
                                    << QByteArray("Sun, 06 Nov 1994 08:49:36 GMT") << QByteArray();
    QTest::addRow("a day later") << QByteArray() << modified
                                 << QByteArray("Mon, 07 Nov 1994 08:49:37 GMT") << modified;
    QTest::addRow("no date") << QByteArray() << modified << QByteArray() << QByteArray();
    // Neither an unquoted tag nor dates that cannot be read may be taken over as they are.
    QTest::addRow("garbage") << QByteArray("x") << QByteArray("y") << QByteArray("z")
                             << QByteArray();
}

void SegmentPlanTest::validator()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, validator);

    QCOMPARE(NetworkOperationInternal::rangeValidator(etag, lastModified, date), validator);
}

// The expected number is the missing bytes divided by the minimum part, rounded down, at most the
// number wanted and at least 1. With 3 MiB less one byte that gives 2.
void SegmentPlanTest::split_data()
{
    QTest::addColumn<FirstReply>("first");
    QTest::addColumn<RangeSet>("done");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("connections");

    // A minimum part of 1 MiB throughout.
    const RangeSet none;
    QTest::addRow("just under twice the minimum") << reply(2 * MiB - 1) << none << 8 << 1;
    QTest::addRow("twice the minimum") << reply(2 * MiB) << none << 8 << 2;
    QTest::addRow("just under three times") << reply(3 * MiB - 1) << none << 8 << 2;
    QTest::addRow("as many parts as wanted") << reply(8 * MiB) << none << 8 << 8;
    QTest::addRow("no more than wanted") << reply(100 * MiB) << none << 8 << 8;
    QTest::addRow("one wanted") << reply(100 * MiB) << none << 1 << 1;
    // Only the missing bytes are divided: with 9 of 10 MiB in, 1 MiB is left, enough for one part.
    // With 6 MiB in, as in the next row, 4 are left for four parts.
    QTest::addRow("what is in does not count")
            << reply(10 * MiB) << RangeSet::upTo(9 * MiB) << 8 << 1;
    QTest::addRow("the rest of a resume splits")
            << reply(10 * MiB) << RangeSet::upTo(6 * MiB) << 8 << 4;

    FirstReply noAccept = reply(100 * MiB);
    noAccept.acceptRanges.clear();
    QTest::addRow("no Accept-Ranges") << noAccept << none << 8 << 1;
    FirstReply acceptNone = reply(100 * MiB);
    acceptNone.acceptRanges = "none";
    QTest::addRow("Accept-Ranges: none") << acceptNone << none << 8 << 1;
    // The unit is found among others in a list, and its case does not matter.
    FirstReply listed = reply(100 * MiB);
    listed.acceptRanges = "items, Bytes";
    QTest::addRow("bytes in a list") << listed << none << 8 << 8;
    // Copied from the reply without Accept-Ranges, so only the 206 status shows that the server
    // serves ranges. The 50 MiB left would make 50 parts and are held to the 8 wanted.
    FirstReply resumed = noAccept;
    resumed.status = 206;
    resumed.from = 50 * MiB;
    QTest::addRow("a 206 serves ranges") << resumed << RangeSet::upTo(50 * MiB) << 8 << 8;
    FirstReply weak = reply(100 * MiB);
    weak.etag = "W/\"x\"";
    QTest::addRow("weak tag only") << weak << none << 8 << 1;
    // A total of -1 stands for a size that is not known, which leaves nothing to divide.
    FirstReply unknown = reply(-1);
    QTest::addRow("size unknown") << unknown << none << 8 << 1;
    FirstReply error = reply(100 * MiB);
    error.status = 404;
    QTest::addRow("an error") << error << none << 8 << 1;
}

void SegmentPlanTest::split()
{
    QFETCH(FirstReply, first);
    QFETCH(RangeSet, done);
    QFETCH(int, wanted);
    QFETCH(int, connections);

    const auto split = NetworkOperationInternal::decideSplit(first, done, wanted, MiB);
    QCOMPARE(split.connections, connections);
    // The validator comes back only with a real split; for one connection it must be empty, even
    // when the reply has a strong tag.
    QCOMPARE(split.validator, connections > 1 ? first.etag : QByteArray());
}

// The last column lists the ranges that no connection has taken yet, which the schedule keeps for
// later calls of next().
void SegmentPlanTest::start_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<Ranges>("done");
    QTest::addColumn<int>("connections");
    QTest::addColumn<Ranges>("ranges");
    QTest::addColumn<Ranges>("left");

    // A minimum part of 100 bytes throughout.
    QTest::addRow("equal parts") << qint64(1000) << Ranges {} << 4
                                 << Ranges {{0, 250}, {250, 500}, {500, 750}, {750, 1000}}
                                 << Ranges {};
    // Each border is rounded down from the exact third: 333.67 gives 333 and 667.33 gives 667. The
    // last part ends at the total, so no byte is lost to rounding.
    QTest::addRow("uneven total") << qint64(1001) << Ranges {} << 3
                                  << Ranges {{0, 333}, {333, 667}, {667, 1001}} << Ranges {};
    // Of eight connections only three are used, since 350 bytes hold three parts of at least 100.
    QTest::addRow("no part below the minimum")
            << qint64(350) << Ranges {} << 8 << Ranges {{0, 116}, {116, 233}, {233, 350}}
            << Ranges {};
    QTest::addRow("after a resume")
            << qint64(1000) << Ranges {{0, 600}} << 8
            << Ranges {{600, 700}, {700, 800}, {800, 900}, {900, 1000}} << Ranges {};
    // The gaps are 100 and 400 bytes long, so five connections divide as one and four, with 100
    // bytes for each.
    QTest::addRow("each gap its share")
            << qint64(1000) << Ranges {{100, 200}, {600, 1000}} << 5
            << Ranges {{0, 100}, {200, 300}, {300, 400}, {400, 500}, {500, 600}} << Ranges {};
    QTest::addRow("small gaps get a connection of their own")
            << qint64(1000) << Ranges {{10, 500}, {520, 1000}} << 4 << Ranges {{0, 10}, {500, 520}}
            << Ranges {};
    // The gaps are 10, 10 and 400 bytes long. The first is taken for its place and the last for
    // its size, so 100 to 110 has to wait.
    QTest::addRow("more gaps than connections: the first and the largest")
            << qint64(1000) << Ranges {{10, 100}, {110, 500}, {900, 1000}} << 2
            << Ranges {{0, 10}, {500, 900}} << Ranges {{100, 110}};
    QTest::addRow("one connection, the first gap") << qint64(1000) << Ranges {{100, 200}} << 1
                                                   << Ranges {{0, 100}} << Ranges {{200, 1000}};
    QTest::addRow("nothing left") << qint64(1000) << Ranges {{0, 1000}} << 4 << Ranges {}
                                  << Ranges {};
}

// Builds the schedule with the bytes already in and checks the first assignments. Each connection
// must stand at the beginning of its range with the range's end as its limit.
void SegmentPlanTest::start()
{
    QFETCH(qint64, total);
    QFETCH(Ranges, done);
    QFETCH(int, connections);
    QFETCH(Ranges, ranges);
    QFETCH(Ranges, left);

    SegmentSchedule schedule(total, setOf(done), 100);
    const auto assignments = schedule.start(connections);
    QCOMPARE(text(rangesOf(assignments)), text(ranges));
    QCOMPARE(text(schedule.left()), text(left));
    QCOMPARE(schedule.running(), ranges.size());
    for (const auto &assignment : assignments) {
        QCOMPARE(schedule.positionOf(assignment.id), assignment.range.begin);
        QCOMPARE(schedule.endOf(assignment.id), assignment.range.end);
    }
}

void SegmentPlanTest::next()
{
    // Serves as the minimum part too, so the positions below can be read as multiples of it.
    constexpr qint64 steal = SegmentSchedule::minimumSteal;
    SegmentSchedule schedule(16 * steal, RangeSet(), steal);
    // The two connections get 0 to 8 and 8 to 16, counted in units of steal.
    const auto first = schedule.start(2);
    QCOMPARE(first.size(), 2);
    QCOMPARE(schedule.advance(first[0].id, 8 * steal), 8 * steal);
    schedule.finish(first[0].id);
    // The second has 2 * steal of its 8 behind it: the thief takes the back
    // half of the 6 left.
    QCOMPARE(schedule.advance(first[1].id, 2 * steal), 2 * steal);
    const auto stolen = schedule.next();
    QVERIFY(stolen);
    QCOMPARE(stolen->range, (ByteRange {13 * steal, 16 * steal}));
    QCOMPARE(schedule.endOf(first[1].id), 13 * steal);
    // Writes past the new end do not count: those bytes are the thief's.
    QCOMPARE(schedule.advance(first[1].id, 4 * steal), 3 * steal);
    QCOMPARE(schedule.positionOf(first[1].id), 13 * steal);
    schedule.finish(first[1].id);

    // What is left for a whole request but not worth half of it: 2 * steal - 2
    // bytes left in the thief's range, whose half is one byte short.
    QCOMPARE(schedule.advance(stolen->id, steal + 2), steal + 2);
    // No work to hand out does not mean the download is done: the thief still has bytes to fetch,
    // so a caller must keep its connection going.
    QVERIFY(!schedule.next());
    QVERIFY(!schedule.isComplete());
    // More is reported than the range has left, and only the missing 2 * steal - 2 bytes are
    // counted.
    QCOMPARE(schedule.advance(stolen->id, 2 * steal), 2 * steal - 2);
    schedule.finish(stolen->id);
    QVERIFY(schedule.isComplete());
    QCOMPARE(schedule.done().ranges(), (Ranges {{0, 16 * steal}}));
    QVERIFY(!schedule.next());
}

void SegmentPlanTest::shortRangeGoesBack()
{
    SegmentSchedule schedule(1000, RangeSet(), 100);
    const auto ranges = schedule.start(4);
    QCOMPARE(ranges.size(), 4);
    // The second is cut after 100 of its 250 bytes.
    QCOMPARE(schedule.advance(ranges[1].id, 100), 100);
    // Finishing a range before its end puts the rest back: the second range is 250 to 500, and
    // with 100 bytes in, 350 to 500 is free again.
    schedule.finish(ranges[1].id);
    QCOMPARE(text(schedule.left()), text({{350, 500}}));
    // A range that is left goes before any stealing, whatever its size.
    QCOMPARE(schedule.advance(ranges[0].id, 250), 250);
    schedule.finish(ranges[0].id);
    const auto taken = schedule.next();
    QVERIFY(taken);
    QCOMPARE(taken->range, (ByteRange {350, 500}));
    // A range handed out by next() is no longer left, so no other connection can be given it too.
    QVERIFY(schedule.left().isEmpty());
}

// Seven connections at one speed and one at a tenth of it: with stealing,
// the download ends when the fast ones would have fetched it all with a
// little help, not when the slow one is through its eighth.
void SegmentPlanTest::slowConnectionDoesNotDecideTheEnd()
{
    constexpr qint64 total = 64 * MiB;
    constexpr qint64 tick = 64 * 1024; // what a fast connection fetches at a time
    SegmentSchedule schedule(total, RangeSet(), MiB);
    QHash<int, qint64> speed; // by range
    int slot = 0;
    // The fourth connection is the slow one, with 65536 / 10 = 6553 bytes a tick.
    for (const auto &assignment : schedule.start(8))
        speed.insert(assignment.id, slot++ == 3 ? tick / 10 : tick);
    QCOMPARE(speed.size(), 8);

    int ticks = 0;
    while (!schedule.isComplete()) {
        // Ends the loop with a failure if the schedule stops handing out work before everything is
        // in.
        QVERIFY2(++ticks < 100000, "no progress");
        // Walks a copy of the ids, because the hash changes inside the loop. A range added in this
        // tick starts to move in the next one.
        const QList<int> ids = speed.keys();
        for (const int id : ids) {
            schedule.advance(id, speed.value(id));
            // The end is asked for anew each time, since a steal may have moved it forward after
            // the range was assigned.
            if (schedule.positionOf(id) < schedule.endOf(id))
                continue;
            // Its connection goes on with another range, at its own speed.
            const qint64 connectionSpeed = speed.take(id);
            schedule.finish(id);
            // With nothing worth stealing the connection drops out, and the remaining ones finish
            // their own ranges.
            if (const auto next = schedule.next())
                speed.insert(next->id, connectionSpeed);
        }
    }
    // Alone, the slow connection would need 8 * 10 = 80 ticks per MiB of
    // its 8; all together fetch 7.1 * 16 MiB per MiB-tick: about 9 ticks per
    // MiB for 64 MiB, plus the tail that is not worth stealing.
    const qint64 alone = (total / 8) / (tick / 10);
    // With all connections busy to the end it would take 64 MiB / 465305 = 144 ticks.
    const qint64 ideal = total / (7 * tick + tick / 10);
    QVERIFY2(ticks < alone / 4, QByteArray::number(ticks));
    // The slack is the time the slow connection needs for twice the smallest steal. A rest shorter
    // than that is not divided any more, so it may have to fetch it alone.
    QVERIFY2(ticks < ideal + 2 * SegmentSchedule::minimumSteal / (tick / 10),
             QByteArray::number(ticks) + " ticks, ideal " + QByteArray::number(ideal));
}

QTEST_GUILESS_MAIN(SegmentPlanTest)

#include "tst_segmentplan.moc"
