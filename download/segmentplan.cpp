// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "segmentplan_p.h"

#include "filerules_p.h"

#include <QVector>

#include <algorithm>

namespace NetworkOperationInternal {

namespace {

// A plain decimal number without a sign or a leading zero, as encode() writes one.
std::optional<qint64> plainNumber(const QByteArray &text)
{
    // Eighteen digits stay below the largest qint64, so the loop below cannot overflow. "0" alone
    // passes, "007" does not.
    if (text.isEmpty() || text.size() > 18 || (text.size() > 1 && text.startsWith('0')))
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Compares whole items without regard to case, so "none, Bytes" holds bytes but "kilobytes" does
// not.
bool hasToken(const QByteArray &list, const char *token)
{
    const QList<QByteArray> items = list.split(',');
    return std::any_of(items.cbegin(), items.cend(), [token](const QByteArray &item) {
        return item.trimmed().compare(token, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

RangeSet RangeSet::upTo(qint64 end)
{
    RangeSet set;
    set.add({0, end});
    return set;
}

// Rebuilds the list so that it stays sorted, with a gap between neighbours; prefix(), covers() and
// gaps() rely on that. Ends are exclusive: adding 10 to 20 to the ranges 0 to 10 and 20 to 30
// leaves one range, 0 to 30.
void RangeSet::add(const ByteRange &range)
{
    if (range.isEmpty())
        return;
    ByteRange merged = range;
    QList<ByteRange> result;
    result.reserve(m_ranges.size() + 1);
    bool placed = false;
    for (const ByteRange &existing : qAsConst(m_ranges)) {
        // The strict comparison sends a range that merely touches to the merging branch.
        if (existing.end < merged.begin) {
            result.append(existing);
        } else if (merged.end < existing.begin) {
            // The first range wholly behind the new one marks its place. Those after it lie
            // further on still, so merged cannot grow any more.
            if (!placed) {
                result.append(merged);
                placed = true;
            }
            result.append(existing);
        } else {
            merged.begin = std::min(merged.begin, existing.begin);
            merged.end = std::max(merged.end, existing.end);
        }
    }
    // Reached unplaced when no existing range lies behind the new one, also when the set was
    // empty.
    if (!placed)
        result.append(merged);
    m_ranges = result;
}

qint64 RangeSet::bytes() const
{
    qint64 sum = 0;
    for (const ByteRange &range : m_ranges)
        sum += range.size();
    return sum;
}

qint64 RangeSet::prefix() const
{
    // Touching ranges have been merged, so the end of a first range that begins at 0 is the full
    // count of unbroken bytes from the start.
    return !m_ranges.isEmpty() && m_ranges.constFirst().begin == 0 ? m_ranges.constFirst().end : 0;
}

bool RangeSet::covers(const ByteRange &range) const
{
    // One range has to hold it all: two ranges that together covered it without a gap would have
    // been merged by add().
    return range.isEmpty()
            || std::any_of(m_ranges.cbegin(), m_ranges.cend(), [&range](const ByteRange &in) {
                   return in.begin <= range.begin && range.end <= in.end;
               });
}

// Walks the sorted ranges and collects the space before each: 10 to 20 and 30 to 40 of 50 bytes
// leave 0 to 10, 20 to 30 and 40 to 50.
QList<ByteRange> RangeSet::gaps(qint64 total) const
{
    QList<ByteRange> result;
    qint64 from = 0;
    for (const ByteRange &range : m_ranges) {
        // Ranges from here on lie past the total; the space before it is added after the loop.
        if (range.begin >= total)
            break;
        if (range.begin > from)
            result.append({from, range.begin});
        from = std::max(from, range.end);
    }
    if (from < total)
        result.append({from, total});
    return result;
}

QByteArray RangeRecord::encode() const
{
    QByteArray ranges;
    for (const ByteRange &range : done.ranges()) {
        if (!ranges.isEmpty())
            ranges += ',';
        // Stored ends are inclusive, as in HTTP, hence the -1. The ranges 0 to 100 and 200 to 300
        // of 1000 bytes become "bytes 0-99,200-299/1000" before the validator.
        ranges += QByteArray::number(range.begin) + '-' + QByteArray::number(range.end - 1);
    }
    if (ranges.isEmpty())
        ranges = "*";
    return "bytes " + ranges + '/' + QByteArray::number(total) + ' ' + validator;
}

// Accepts just the form that encode() writes and gives up on anything else, so a damaged record is
// dropped whole and not used in part.
std::optional<RangeRecord> RangeRecord::decode(const QByteArray &stored)
{
    if (!stored.startsWith("bytes "))
        return std::nullopt;
    // The validator may itself hold blanks and slashes, as a date or an entity tag can. So the
    // first blank after "bytes " ends the total, and the slash is sought backwards from there.
    const int blank = int(stored.indexOf(' ', 6));
    const int slash = int(stored.lastIndexOf('/', blank));
    if (blank < 0 || slash < 6)
        return std::nullopt;
    RangeRecord record;
    record.validator = stored.mid(blank + 1);
    const auto total = plainNumber(stored.mid(slash + 1, blank - slash - 1));
    if (!total || *total == 0 || !isValidator(record.validator))
        return std::nullopt;
    record.total = *total;
    const QByteArray ranges = stored.mid(6, slash - 6);
    if (ranges == "*")
        return record;
    qint64 next = 0; // where the next range may begin: past a gap after the last
    for (const QByteArray &item : ranges.split(',')) {
        const int dash = int(item.indexOf('-'));
        const auto first = plainNumber(item.left(dash));
        const auto last = plainNumber(item.mid(dash + 1));
        // Ranges must ascend with at least one byte between them. After 0-99 next is 101, so
        // 100-199 is refused: encode() would have written 0-199.
        if (dash < 0 || !first || !last || *first < next || *last < *first || *last >= *total)
            return std::nullopt;
        record.done.add({*first, *last + 1});
        next = *last + 2;
    }
    return record;
}

// Picks what can tie later range requests to the same version of the file: a strong entity tag
// first, else a Last-Modified date, else nothing. If-Range needs a strong comparison, which rules
// weak tags out.
QByteArray rangeValidator(const QByteArray &etag, const QByteArray &lastModified,
                          const QByteArray &date)
{
    bool weak = false;
    QByteArray tag = etag.trimmed();
    if (isEntityTag(tag, &weak) && !weak)
        return tag;
    QByteArray modified = lastModified.trimmed();
    const QDateTime modifiedTime = httpDateTime(modified);
    const QDateTime dateTime = httpDateTime(date.trimmed());
    // A file changed in the very second of the reply could change again within it under the same
    // date. One second between the two rules that out. The server's own spelling is returned, not
    // a reformatted date.
    if (modifiedTime.isValid() && dateTime.isValid() && modifiedTime.secsTo(dateTime) >= 1)
        return modified;
    return QByteArray();
}

// Each early return hands back the default Split, which carries no validator.
Split decideSplit(const FirstReply &reply, const RangeSet &done, int connections,
                  qint64 minimumSize)
{
    Split split;
    if ((reply.status != 200 && reply.status != 206) || reply.total <= 0 || connections < 2)
        return split;
    // A 206 has already shown that the server serves ranges; a 200 has to say so in Accept-Ranges.
    if (reply.status != 206 && !hasToken(reply.acceptRanges, "bytes"))
        return split;
    // Without a validator, parts fetched by separate requests could come from different versions
    // of the file.
    const QByteArray validator = rangeValidator(reply.etag, reply.lastModified, reply.date);
    if (validator.isEmpty())
        return split;
    qint64 rest = 0;
    for (const ByteRange &gap : done.gaps(reply.total))
        rest += gap.size();
    // Just the missing bytes count. With 10 MB left and a minimum of 3 MB there are 3 parts, so 8
    // allowed connections become 3. The floor of 1 avoids a division by zero.
    const qint64 parts = rest / std::max<qint64>(1, minimumSize);
    if (parts < 2)
        return split;
    split.connections = int(std::min<qint64>(connections, parts));
    split.validator = validator;
    return split;
}

SegmentSchedule::SegmentSchedule(qint64 total, const RangeSet &done, qint64 minimumSize)
    : m_total(total)
    , m_minimumSize(std::max<qint64>(1, minimumSize))
    , m_done(done)
{ }

// What is neither done nor assigned. A running segment claims its bytes from position to end;
// those before position are in m_done already.
QList<ByteRange> SegmentSchedule::left() const
{
    RangeSet taken = m_done;
    for (const Running &running : m_running)
        taken.add({running.position, running.end});
    return taken.gaps(m_total);
}

SegmentSchedule::Assignment SegmentSchedule::assign(const ByteRange &range)
{
    // Ids go up and are not reused, so a late call with the id of a finished segment finds nothing
    // instead of hitting a newer one.
    const Assignment assignment {m_nextId++, range};
    m_running.append({assignment.id, range.begin, range.end});
    return assignment;
}

QList<SegmentSchedule::Assignment> SegmentSchedule::start(int connections)
{
    const QList<ByteRange> gaps = left();
    if (gaps.isEmpty() || connections < 1)
        return {};
    // Each further connection goes where the largest part is now: to a gap
    // nobody has yet, or to share one more finely while its parts stay at
    // least the minimum size.
    QVector<int> shares(gaps.size(), 0);
    // The first connection takes the earliest gap, whatever its size.
    shares[0] = 1;
    const auto part = [&](int i) {
        return shares[i] == 0 ? gaps[i].size() : gaps[i].size() / shares[i];
    };
    for (int more = connections - 1; more > 0; --more) {
        int best = -1;
        for (int i = 0; i < gaps.size(); ++i) {
            // An untouched gap may be smaller than the minimum, since somebody has to fetch it.
            // The minimum applies just to cutting a gap further.
            const bool fits = shares[i] == 0 || gaps[i].size() / (shares[i] + 1) >= m_minimumSize;
            if (fits && (best < 0 || part(i) > part(best)))
                best = i;
        }
        if (best < 0)
            break;
        ++shares[best];
    }
    QList<Assignment> assignments;
    for (int i = 0; i < gaps.size(); ++i) {
        const ByteRange &gap = gaps[i];
        for (int j = 0; j < shares[i]; ++j) {
            // Multiplying before dividing makes each part end where the next begins, without
            // losing the remainder: 100 bytes in 3 shares give 0 to 33, 33 to 66 and 66 to 100.
            const qint64 begin = gap.begin + gap.size() * j / shares[i];
            const qint64 end = gap.begin + gap.size() * (j + 1) / shares[i];
            assignments.append(assign({begin, end}));
        }
    }
    return assignments;
}

// Finds work for a connection that is free: the largest unassigned gap, or else the back half of
// the running segment with the most left to fetch.
std::optional<SegmentSchedule::Assignment> SegmentSchedule::next()
{
    const QList<ByteRange> gaps = left();
    if (!gaps.isEmpty()) {
        const auto largest = std::max_element(
                gaps.cbegin(), gaps.cend(),
                [](const ByteRange &a, const ByteRange &b) { return a.size() < b.size(); });
        return assign(*largest);
    }
    const auto victim = std::max_element(m_running.begin(), m_running.end(),
                                         [](const Running &a, const Running &b) {
                                             return a.end - a.position < b.end - b.position;
                                         });
    if (victim == m_running.end())
        return std::nullopt;
    // Rounds down, so the running segment keeps the odd byte. At position 100 with end 201, half
    // is 50: it keeps 100 to 151 and gives up 151 to 201.
    const qint64 half = (victim->end - victim->position) / 2;
    if (half < minimumSteal)
        return std::nullopt;
    const ByteRange stolen {victim->end - half, victim->end};
    // Shortened before assign(), which appends to m_running and may move its elements, leaving
    // victim dangling.
    victim->end = stolen.begin;
    return assign(stolen);
}

int SegmentSchedule::indexOf(int id) const
{
    for (int i = 0; i < m_running.size(); ++i) {
        if (m_running[i].id == id)
            return i;
    }
    return -1;
}

qint64 SegmentSchedule::positionOf(int id) const
{
    const int i = indexOf(id);
    return i < 0 ? -1 : m_running[i].position;
}

qint64 SegmentSchedule::endOf(int id) const
{
    const int i = indexOf(id);
    return i < 0 ? -1 : m_running[i].end;
}

bool SegmentSchedule::isRunning(int id) const
{
    return indexOf(id) >= 0;
}

// Counts bytes that arrived for a segment and returns how many belong to it. next() may have
// pulled the end in meanwhile: at position 140 with end 151, 20 bytes count as 11, and the rest
// belong to another segment.
qint64 SegmentSchedule::advance(int id, qint64 bytes)
{
    const int i = indexOf(id);
    if (i < 0 || bytes <= 0)
        return 0;
    Running &running = m_running[i];
    const qint64 taken = std::min(bytes, running.end - running.position);
    m_done.add({running.position, running.position + taken});
    running.position += taken;
    return taken;
}

// Drops the claim and nothing else. Bytes that were fetched stay in m_done, and an unfetched
// remainder shows up in left() again for next() to hand out.
void SegmentSchedule::finish(int id)
{
    const int i = indexOf(id);
    if (i >= 0)
        m_running.removeAt(i);
}

} // namespace NetworkOperationInternal
