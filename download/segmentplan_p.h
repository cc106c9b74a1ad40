// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_SEGMENTPLAN_P_H
#define NETWORKOPERATION_SEGMENTPLAN_P_H

#include <QByteArray>
#include <QList>

#include <optional>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// The bytes [begin, end) of a resource.
struct ByteRange
{
    qint64 begin = 0;
    qint64 end = 0; // one past the last byte

    qint64 size() const { return end - begin; }
    bool isEmpty() const { return end <= begin; }
    bool operator==(const ByteRange &other) const
    {
        return begin == other.begin && end == other.end;
    }
    bool operator!=(const ByteRange &other) const { return !(*this == other); }
};

// The bytes of a file that are in: sorted, disjoint ranges, merged where
// they touch.
class RangeSet
{
public:
    RangeSet() = default;
    // Also, for a file that holds its first bytes in order.
    static RangeSet upTo(qint64 end);

    void add(const ByteRange &range);
    const QList<ByteRange> &ranges() const { return m_ranges; }
    bool isEmpty() const { return m_ranges.isEmpty(); }
    // The bytes in, all ranges together.
    qint64 bytes() const;
    // The bytes in from byte 0 on, up to the first gap.
    qint64 prefix() const;
    bool covers(const ByteRange &range) const;
    // What is not in, of the first total bytes.
    QList<ByteRange> gaps(qint64 total) const;

    bool operator==(const RangeSet &other) const { return m_ranges == other.m_ranges; }

private:
    QList<ByteRange> m_ranges;
};

// What is stored with the partial file of a download over several
// connections, in place of the bare validator: the version of the bytes, the
// resource's size and which of its bytes are in. Encoded as a Content-Range
// of the ranges done, then the validator, one of:
//     bytes 0-1048575,4194304-5242879/10485760 "etag"
//     bytes */10485760 Sun, 06 Nov 1994 08:49:37 GMT
// (the second: nothing in yet). A stored value that is a validator alone is
// no record: its file holds its bytes in order, as a download over one
// connection leaves it.
struct RangeRecord
{
    qint64 total = 0;
    RangeSet done;
    QByteArray validator;

    QByteArray encode() const;
    // Only a value that encode() could have made, with ranges inside the
    // total and a valid validator; nothing for anything else.
    static std::optional<RangeRecord> decode(const QByteArray &stored);
    // Whether a stored value means to be a record, readable or not: then
    // the file's size tells nothing.
    static bool claims(const QByteArray &stored) { return stored.startsWith("bytes "); }
    // The most an encoded record takes, with the validator: room for 16
    // connections' worth of ranges and more.
    static constexpr int maximumSize = 4096;

    bool operator==(const RangeRecord &other) const
    {
        return total == other.total && done == other.done && validator == other.validator;
    }
};

// The head of the first reply of a download, as far as a split goes by it.
struct FirstReply
{
    int status = 0;
    qint64 total = -1; // the resource's size; -1 when it is not known
    qint64 from = 0; // the first byte of its body: 0, or where a 206 begins
    QByteArray acceptRanges;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray date;
};

// The validator that keeps ranges fetched apart from mixing versions: a
// strong entity tag, else a Last-Modified at least a second older than the
// reply's Date (a file changed twice within that second would pass for one
// version otherwise). Empty for none.
QByteArray rangeValidator(const QByteArray &etag, const QByteArray &lastModified,
                          const QByteArray &date);

// Whether and how the rest of a resource is fetched over several
// connections.
struct Split
{
    int connections = 1; // at most this many at once; 1: one connection, as without a split
    QByteArray validator; // the If-Range of every range request
};

// A reply that names its size and a strong validator, from a server that
// serves ranges (it says "Accept-Ranges: bytes", or its reply is a 206),
// splits the part not yet in into up to connections ranges of at least
// minimumSize bytes each: nothing below twice that splits. done is what the
// file holds already.
Split decideSplit(const FirstReply &reply, const RangeSet &done, int connections,
                  qint64 minimumSize);

/*
 * Which connection fetches which bytes of a resource, from the split at the
 * first reply to the last byte: the ranges that run, where each has come to,
 * and what is left for nobody yet. A connection that finishes its range takes
 * the largest range left; when none is, it takes the second half of the
 * largest range still running (work stealing), so the slowest connection
 * never decides the end. Pure bookkeeping: no I/O, no clock.
 */
class SegmentSchedule
{
public:
    // The least a connection takes from another's range: less is over sooner
    // than a new request gets an answer.
    static constexpr qint64 minimumSteal = 256 * 1024;

    struct Assignment
    {
        int id = -1;
        ByteRange range;
    };

    SegmentSchedule() = default;
    SegmentSchedule(qint64 total, const RangeSet &done, qint64 minimumSize);

    // The first ranges, for up to connections at once, in byte order: each
    // connection goes where the largest part is, a gap nobody has or a share
    // of one, and a gap is shared in equal parts of at least the minimum
    // size. The first range begins at the first gap, where a first reply
    // that asked for the rest goes on. What no connection got is left for
    // next().
    QList<Assignment> start(int connections);
    // The next range for a connection whose range is over: the largest one
    // left, else the second half of the largest running one, whose end then
    // moves to where that half begins (endOf() tells). Nothing when neither
    // is worth a request.
    std::optional<Assignment> next();

    // Where a running range has come to, and where it ends now.
    qint64 positionOf(int id) const;
    qint64 endOf(int id) const;
    bool isRunning(int id) const;
    int running() const { return int(m_running.size()); }
    // Counts bytes written at the range's position; as many as fit before its end.
    qint64 advance(int id, qint64 bytes);
    // The range is over: whole, or, should it stop short, its rest goes back
    // to what is left.
    void finish(int id);

    qint64 total() const { return m_total; }
    const RangeSet &done() const { return m_done; }
    bool isComplete() const { return m_done.bytes() == m_total; }
    // The bytes that no running range holds and nobody has fetched.
    QList<ByteRange> left() const;

private:
    struct Running
    {
        int id;
        qint64 position;
        qint64 end;
    };
    int indexOf(int id) const;
    Assignment assign(const ByteRange &range);

    qint64 m_total = 0;
    qint64 m_minimumSize = 0;
    RangeSet m_done;
    QList<Running> m_running;
    int m_nextId = 0;
};

} // namespace NetworkOperationInternal

#endif
