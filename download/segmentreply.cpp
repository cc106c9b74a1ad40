// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "segmentreply_p.h"

#include "contentrange_p.h"
#include "filerules_p.h"
#include "replychecks_p.h"

namespace NetworkOperationInternal {

namespace {

// The version a reply names, in the form of the validator it is held to: a
// tag against a tag, a date against a date.
bool sameVersion(const SegmentReply &reply)
{
    // The form of the stored validator picks the header to compare, so a reply that carries only
    // the other header counts as another version.
    const bool byDate = isHttpDate(reply.validator);
    const QByteArray named = byDate ? reply.lastModified.trimmed() : reply.etag.trimmed();
    // The match is byte for byte after trimming, and a missing header is a mismatch, even against
    // an empty validator.
    return !named.isEmpty() && named == reply.validator;
}

SegmentVerdict startOver(const QString &problem, bool noRanges = false)
{
    SegmentVerdict verdict;
    verdict.kind = SegmentVerdict::StartOver;
    verdict.noRanges = noRanges;
    verdict.problem = problem;
    return verdict;
}

} // namespace

// The order of the checks matters: status first, then place, version and lengths, with the first
// mismatch deciding. With received at -1 the last check is skipped, so the same function serves at
// the head and again at the end of the body.
SegmentVerdict checkSegment(const SegmentReply &reply, const QDateTime &now)
{
    // ByteRange excludes its end while HTTP names the last byte, so [0, 1048576) is written "bytes
    // 0-1048575".
    const QString asked =
            QStringLiteral("bytes %1-%2")
                    .arg(QString::number(reply.asked.begin), QString::number(reply.asked.end - 1));
    if (reply.status == 200)
        return startOver(QStringLiteral("The server sent the whole file for %1.").arg(asked), true);
    // Like 503 and 429 below, this has to come before the general test for 400 and up, which would
    // fail the download instead.
    if (reply.status == 416)
        return startOver(QStringLiteral("The server did not serve %1.").arg(asked), true);
    if (reply.status == 503 || reply.status == 429) {
        SegmentVerdict verdict;
        verdict.kind = SegmentVerdict::BackOff;
        verdict.retryAfterMs = retryAfterMsecs(reply.retryAfter, now);
        return verdict;
    }
    if (reply.status >= 400) {
        SegmentVerdict verdict;
        verdict.kind = SegmentVerdict::Fail;
        return verdict;
    }
    // The server chose it: shown as its reason phrase would be.
    const QString field = cleanReason(QString::fromLatin1(reply.contentRange));
    if (reply.status != 206)
        return startOver(QStringLiteral("The server answered %1 with HTTP %2.")
                                 .arg(asked, QString::number(reply.status)));
    const auto range = parseContentRange(reply.contentRange);
    // The range must match exactly: for [100, 200) of 1000 bytes, only first 100, last 199 and
    // total 1000 pass.
    if (!range || !range->satisfied || range->first != reply.asked.begin
        || range->last + 1 != reply.asked.end || range->total != reply.total)
        return startOver(QStringLiteral("The server sent another range for %1 (Content-Range: %2).")
                                 .arg(asked, field));
    if (!sameVersion(reply))
        return startOver(QStringLiteral("The file changed on the server during the download."));
    const qint64 length = reply.asked.size();
    if (reply.declaredLength >= 0 && reply.declaredLength != length)
        return startOver(QStringLiteral("The server sent another range for %1 (Content-Range: %2, "
                                        "Content-Length: %3).")
                                 .arg(asked, field, QString::number(reply.declaredLength)));
    // For [0, 1000), a body of 900 bytes ends here, and so does one of 1100.
    if (reply.received >= 0 && reply.received != length)
        return startOver(
                QStringLiteral("The body of %1 ended after %2 of %3 bytes.")
                        .arg(asked, QString::number(reply.received), QString::number(length)));
    SegmentVerdict verdict;
    verdict.kind = SegmentVerdict::Accept;
    return verdict;
}

qint64 retryAfterMsecs(const QByteArray &value, const QDateTime &now)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return -1;
    bool digits = true;
    // A sign, a point or an inner space clears the flag, and the value is then tried as a date.
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        // A day is the longest wait worth keeping; longer ones are the same.
        constexpr qint64 day = 24 * 3600;
        // The length is tested first, so toLongLong() never sees a number too big for it. "120"
        // gives 120000, while "999999" is capped at 86400000.
        return text.size() > 6 ? day * 1000 : std::min(day, text.toLongLong()) * 1000;
    }
    const QDateTime until = httpDateTime(text);
    if (!until.isValid())
        return -1;
    // A past date gives a negative difference; raising it to 0 keeps it distinct from -1, which
    // means no usable value.
    return std::max<qint64>(0, now.msecsTo(until));
}

} // namespace NetworkOperationInternal
