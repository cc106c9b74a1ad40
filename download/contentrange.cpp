// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "contentrange_p.h"

#include "replychecks_p.h"

#include <limits>

namespace NetworkOperationInternal {

namespace {

// A plain decimal number from at up to the first byte that is not a digit,
// with no leading zero and no overflow; at is moved past it.
std::optional<qint64> number(const QByteArray &text, qsizetype &at)
{
    const char *const data = text.constData();
    const qsizetype begin = at;
    qint64 value = 0;
    while (at < text.size() && data[at] >= '0' && data[at] <= '9') {
        const int digit = data[at] - '0';
        // Tested before the multiplication, so value cannot overflow. With 922337203685477580 read
        // so far, a 7 still fits and gives the largest qint64; an 8 lowers the quotient to
        // 922337203685477579 and is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        ++at;
    }
    // An at still on begin means that no digit was there. A lone "0" passes, "007" does not.
    if (at == begin || (data[begin] == '0' && at - begin > 1))
        return std::nullopt;
    return value;
}

// Moves at past c on a match and leaves it alone otherwise, so a caller can try '*' and then read
// a number from the same place.
bool expect(const QByteArray &text, qsizetype &at, char c)
{
    if (at >= text.size() || text.constData()[at] != c)
        return false;
    ++at;
    return true;
}

} // namespace

std::optional<ContentRange> parseContentRange(const QByteArray &field)
{
    static const QByteArray unit("bytes ");
    if (!field.startsWith(unit))
        return std::nullopt;
    qsizetype at = unit.size();
    ContentRange range;
    if (expect(field, at, '*')) {
        range.satisfied = false;
        if (!expect(field, at, '/'))
            return std::nullopt;
        const auto total = number(field, at);
        if (!total || at != field.size())
            return std::nullopt;
        range.total = *total;
        return range;
    }
    const auto first = number(field, at);
    if (!first || !expect(field, at, '-'))
        return std::nullopt;
    const auto last = number(field, at);
    // A range must have a length and an end (last + 1) that a qint64 holds.
    if (!last || *last < *first || *last == std::numeric_limits<qint64>::max()
        || !expect(field, at, '/'))
        return std::nullopt;
    range.first = *first;
    range.last = *last;
    if (!expect(field, at, '*')) {
        const auto total = number(field, at);
        // last is inclusive, so it must stay below the total: "0-99/100" fits, "0-99/99" does not.
        // After a '*' the total stays unknown.
        if (!total || *last >= *total)
            return std::nullopt;
        range.total = *total;
    }
    if (at != field.size())
        return std::nullopt;
    return range;
}

ResumeVerdict checkResume(const ResumedReply &reply)
{
    ResumeVerdict verdict;
    const auto range = parseContentRange(reply.contentRange);
    if (reply.status == 416) {
        if (range && !range->satisfied && range->total == reply.from) {
            verdict.kind = ResumeVerdict::Complete;
        } else {
            verdict.kind = ResumeVerdict::Unsatisfiable;
            verdict.length = range && !range->satisfied ? range->total : -1;
        }
        return verdict;
    }
    if (reply.status < 200 || reply.status > 299)
        return verdict;
    if (reply.status != 206) {
        verdict.kind = ResumeVerdict::Rewrite;
        return verdict;
    }
    // The server chose it: shown as its reason phrase would be.
    const QString field = cleanReason(QString::fromLatin1(reply.contentRange));
    // Set ahead of the checks, so each return below needs just its problem text; Append replaces
    // it once all have passed.
    verdict.kind = ResumeVerdict::Refuse;
    // For from = 100, "100-199/200" passes and "100-149/200" does not, as 150 is not the total.
    // The test of range itself comes first because the others dereference it.
    if (!range || !range->satisfied || range->first != reply.from
        || (range->total != ContentRange::unknown && range->last + 1 != range->total)) {
        verdict.problem =
                QStringLiteral(
                        "The server did not continue the file at byte %1 (Content-Range: %2).")
                        .arg(QString::number(reply.from), field);
        return verdict;
    }
    // Both ends count: 100-199 holds 100 bytes. The parser refuses the largest qint64 as last, so
    // the sum cannot overflow.
    const qint64 length = range->last - range->first + 1;
    if (reply.declaredLength >= 0 && reply.declaredLength != length) {
        verdict.problem = QStringLiteral("The server did not continue the file at byte %1 "
                                         "(Content-Range: %2, Content-Length: %3).")
                                  .arg(QString::number(reply.from), field,
                                       QString::number(reply.declaredLength));
        return verdict;
    }
    // A received of -1 passes this test and the next, so the head can be judged before the body
    // has come, and the reply again at its end.
    if (reply.received >= 0 && reply.received < length) {
        verdict.problem = QStringLiteral("The body ended after %1 of %2 bytes.")
                                  .arg(QString::number(reply.received), QString::number(length));
        return verdict;
    }
    if (reply.received > length) {
        verdict.problem =
                QStringLiteral("The body is longer than the %1 bytes of its range.").arg(length);
        return verdict;
    }
    verdict.kind = ResumeVerdict::Append;
    verdict.length = length;
    return verdict;
}

} // namespace NetworkOperationInternal
