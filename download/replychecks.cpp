// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "replychecks_p.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace NetworkOperationInternal {

namespace {

constexpr int reasonLength = 64;

QString bodyEndedText(qint64 receivedBytes, qint64 length)
{
    return QStringLiteral("The body ended after %1 of %2 bytes.")
            .arg(QString::number(receivedBytes), QString::number(length));
}

} // namespace

// Copies what the checks need, so that they no longer depend on the reply. rawHeader() gives an
// empty array for a missing field as well as for an empty one, which is why hasContentLength is
// kept apart.
ReplyHead ReplyHead::of(const QNetworkReply *reply, const QByteArray &staleLength)
{
    ReplyHead head;
    head.scheme = reply->url().scheme();
    head.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    head.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    head.hasContentLength = reply->hasRawHeader("Content-Length");
    head.contentLength = reply->rawHeader("Content-Length");
    head.transferEncoding = reply->rawHeader("Transfer-Encoding");
    head.staleLength = staleLength;
    return head;
}

// 300, 304 and 306 are left out, so they go on to the ordinary status checks.
bool isRedirectStatus(int status)
{
    switch (status) {
    case 301:
    case 302:
    case 303:
    case 305:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

bool isSuccessStatus(const ReplyHead &head)
{
    if (!head.status.isValid())
        return false;
    const int code = head.status.toInt();
    // A 206 is a success to HTTP but holds just a part, so it does not count as the whole
    // resource. Callers that asked for a range test for it themselves.
    return code >= 200 && code <= 299 && code != 206;
}

bool isChunked(const ReplyHead &head)
{
    // A substring test on the lowered value, so "gzip, Chunked" counts too.
    return head.transferEncoding.toLower().contains("chunked");
}

// First takes off what a redirect left behind, then reads the rest as a comma-separated list whose
// items must agree: "5, 5" gives 5, "5, 6" gives badLength.
qint64 declaredLength(const ReplyHead &head)
{
    if (!head.hasContentLength)
        return noLength;
    QByteArray fields = head.contentLength;
    // With a stale "0", the fields "0, 1234" become "1234". With a stale "12", the single field
    // "1234" also starts the same way, but no ", " follows the match, so it is left whole.
    if (!head.staleLength.isEmpty() && fields.startsWith(head.staleLength)) {
        // Nothing but the redirect's own field is there, so this reply is taken to have declared
        // no length.
        if (fields.size() == head.staleLength.size())
            return noLength;
        if (fields.mid(head.staleLength.size(), 2) == ", ")
            fields.remove(0, head.staleLength.size() + 2);
    }
    // Qt joins repeated fields with ", " and would read "+12" or "-5" as numbers.
    qint64 length = noLength;
    const QList<QByteArray> values = fields.split(',');
    for (const QByteArray &field : values) {
        // An empty item is bad, as in "5,,5". So is a field that is present but empty, since
        // split() then returns one empty item.
        const QByteArray digits = field.trimmed();
        if (digits.isEmpty())
            return badLength;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return badLength;
        }
        bool ok = false;
        const qint64 value = digits.toLongLong(&ok);
        // The conversion fails on a number too large for qint64. Values cannot be negative after
        // the digit test, so noLength reliably marks that no item has been read yet.
        if (!ok || (length != noLength && value != length))
            return badLength;
        length = value;
    }
    return length;
}

// Qt reports a reply as complete that is not the resource, or not all of it,
// in several cases: a 1xx taken as final, an unasked 304 or 206, a 300 without
// a Location, odd status lines, and a body that its Content-Length does not
// describe.
QString replyFault(const ReplyHead &head, qint64 receivedBytes, bool partial)
{
    // Qt also reads file: and data: URLs, and may give them a status of 200.
    if ((head.scheme != QLatin1String("http") && head.scheme != QLatin1String("https"))
        || !head.status.isValid())
        return QStringLiteral("The reply carried no HTTP status.");
    // The status is judged before the length, so an error page is reported by its status even when
    // its body is cut short.
    if (!isSuccessStatus(head) && !(partial && head.status.toInt() == 206)) {
        const QString reason = reasonPhrase(head);
        // The two-argument arg() replaces both markers in one pass, so a "%1" inside the server's
        // phrase is shown as it is and not filled in.
        return reason.isEmpty()
                ? QStringLiteral("Unexpected HTTP status %1").arg(head.status.toInt())
                : QStringLiteral("Unexpected HTTP status %1 %2")
                          .arg(QString::number(head.status.toInt()), reason);
    }
    // Chunked coding marks the end of the body itself, so a Content-Length beside it is not
    // compared, not even when it is malformed.
    if (isChunked(head))
        return QString();
    const qint64 length = declaredLength(head);
    if (length == badLength)
        return QStringLiteral("The server sent an invalid Content-Length.");
    // A difference either way is a fault here, while shortBodyText() and shortRangeText() speak up
    // just for a body that is too short.
    if (length != noLength && receivedBytes != length)
        return bodyEndedText(receivedBytes, length);
    return QString();
}

QString shortBodyText(const ReplyHead &head, qint64 receivedBytes)
{
    if (!isSuccessStatus(head) || isChunked(head))
        return QString();
    const qint64 length = declaredLength(head);
    // Both noLength and badLength are negative, so one test covers a missing and an unusable
    // length.
    if (length < 0 || receivedBytes >= length)
        return QString();
    return bodyEndedText(receivedBytes, length);
}

QString shortRangeText(const ReplyHead &head, qint64 receivedBytes)
{
    // isSuccessStatus() turns 206 down, so for one head at most one of shortBodyText() and this
    // method returns a text. An invalid status converts to 0 and stops here.
    if (head.status.toInt() != 206 || isChunked(head))
        return QString();
    const qint64 length = declaredLength(head);
    if (length < 0 || receivedBytes >= length)
        return QString();
    return bodyEndedText(receivedBytes, length);
}

qint64 honestTotal(const ReplyHead &head, qint64 bytesReceived, qint64 bytesTotal)
{
    // A negative total means that the size is unknown. One below the bytes already received is
    // disproved: 100 expected with 150 received gives -1.
    if (bytesTotal < 0 || bytesTotal < bytesReceived)
        return -1;
    // For a chunked reply, the mere presence of a Content-Length makes the total doubtful.
    // Otherwise just a malformed or contradictory one does; a missing field lets the given total
    // through.
    if (isChunked(head) ? head.hasContentLength : declaredLength(head) == badLength)
        return -1;
    return bytesTotal;
}

QString cleanReason(const QString &reason)
{
    // Cutting first bounds the work, whatever length the server sent. Each replacement is one for
    // one, so the result keeps its length.
    QString clean = reason.left(reasonLength);
    for (QChar &c : clean) {
        // A tab is not printable and so becomes '?' here, although isControl() lets it pass.
        if (!c.isPrint() || isControl(c))
            c = QLatin1Char('?');
    }
    return clean;
}

QString reasonPhrase(const ReplyHead &head)
{
    // Qt 5 gives the whole status line when there is no phrase.
    if (head.reason.startsWith(QLatin1String("HTTP/")))
        return QString();
    return cleanReason(head.reason);
}

// A status that is not in the table, 200 for instance, gives an empty text, so callers must cope
// without a phrase.
QString standardReasonPhrase(int status)
{
    static const struct
    {
        int status;
        const char *phrase;
    } phrases[] = {
            {300, "Multiple Choices"},
            {301, "Moved Permanently"},
            {302, "Found"},
            {303, "See Other"},
            {304, "Not Modified"},
            {305, "Use Proxy"},
            {307, "Temporary Redirect"},
            {308, "Permanent Redirect"},
            {400, "Bad Request"},
            {401, "Unauthorized"},
            {402, "Payment Required"},
            {403, "Forbidden"},
            {404, "Not Found"},
            {405, "Method Not Allowed"},
            {406, "Not Acceptable"},
            {407, "Proxy Authentication Required"},
            {408, "Request Timeout"},
            {409, "Conflict"},
            {410, "Gone"},
            {411, "Length Required"},
            {412, "Precondition Failed"},
            {413, "Content Too Large"},
            {414, "URI Too Long"},
            {415, "Unsupported Media Type"},
            {416, "Range Not Satisfiable"},
            {417, "Expectation Failed"},
            {421, "Misdirected Request"},
            {422, "Unprocessable Content"},
            {426, "Upgrade Required"},
            {429, "Too Many Requests"},
            {500, "Internal Server Error"},
            {501, "Not Implemented"},
            {502, "Bad Gateway"},
            {503, "Service Unavailable"},
            {504, "Gateway Timeout"},
            {505, "HTTP Version Not Supported"},
    };
    for (const auto &entry : phrases) {
        if (entry.status == status)
            return QString::fromLatin1(entry.phrase);
    }
    return QString();
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    // Escape (0x1b) and 0x85 are caught, while tab (0x09) and ordinary letters are not.
    return (u < 0x20 && u != u'\t') || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e)
            || (u >= 0x2066 && u <= 0x2069);
}

QString cleanErrorText(QString text, const QString &rawReason)
{
    if (!rawReason.isEmpty()) {
        // The last match is taken because Qt puts the phrase at the end of its text: the same word
        // earlier on, in the URL for example, stays untouched.
        const auto at = text.lastIndexOf(rawReason);
        if (at >= 0)
            text.replace(at, rawReason.size(), cleanReason(rawReason));
    }
    // This pass has to come after the replacement. Run first, it would change control characters
    // inside the quoted phrase, and rawReason would no longer be found and cut.
    for (QChar &c : text) {
        if (isControl(c))
            c = QLatin1Char('?');
    }
    return text;
}

} // namespace NetworkOperationInternal
