// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_REPLYCHECKS_P_H
#define NETWORKOPERATION_REPLYCHECKS_P_H

#include <QByteArray>
#include <QString>
#include <QVariant>

QT_BEGIN_NAMESPACE
class QNetworkReply;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// What the checks read of a reply's header, apart from the reply itself so
// that they can be tried on any header.
struct ReplyHead
{
    QString scheme; // of the URL that answered
    QVariant status; // invalid without an HTTP status
    QString reason; // the reason phrase as Qt gives it
    bool hasContentLength = false;
    QByteArray contentLength; // every Content-Length field, joined by ", "
    QByteArray transferEncoding;
    // The Content-Length of the last redirect on the way: over a connection
    // kept alive, Qt sometimes keeps those fields and appends the next reply's.
    QByteArray staleLength;

    static ReplyHead of(const QNetworkReply *reply, const QByteArray &staleLength = {});
};

// The statuses that Qt takes for a redirect; it passes none of their body on.
bool isRedirectStatus(int status);

// Whether the head promises the whole resource, whatever its body turns out to be.
bool isSuccessStatus(const ReplyHead &head);

// Qt decodes a chunked body whenever the field names chunked, whatever else it says.
bool isChunked(const ReplyHead &head);

constexpr qint64 noLength = -1;
constexpr qint64 badLength = -2;

// The length that all Content-Length fields agree on, noLength without one,
// or badLength when one is not a plain run of digits or two differ.
qint64 declaredLength(const ReplyHead &head);

// Why a reply that Qt reports as complete is not the whole resource, or an
// empty text for a sound reply of receivedBytes body bytes. A 206 is sound
// only where partial says it was asked for and continues what is there.
QString replyFault(const ReplyHead &head, qint64 receivedBytes, bool partial = false);

// "The body ended after N of M bytes." when a successful reply's body is
// shorter than its length says, else an empty text. Qt only says "Connection
// closed" when the server closes early.
QString shortBodyText(const ReplyHead &head, qint64 receivedBytes);
// The same for a 206, whose body is its range.
QString shortRangeText(const ReplyHead &head, qint64 receivedBytes);

// The expected size to report, or -1 when the one Qt gives cannot describe the body.
qint64 honestTotal(const ReplyHead &head, qint64 bytesReceived, qint64 bytesTotal);

// A reason phrase comes from the server: at most 64 characters of it, with
// every character that is not printable replaced by '?'.
QString cleanReason(const QString &reason);

// The head's reason phrase, cleaned; empty when Qt gave the status line in
// its place.
QString reasonPhrase(const ReplyHead &head);

// The reason phrase that RFC 9110 gives a status, or an empty text. HTTP/2
// sends none, where HTTP/1.1 servers send these.
QString standardReasonPhrase(int status);

// A control character that must not reach a host's terminal or log in a text:
// C0 but tab, DEL, C1, and the bidirectional embeddings, overrides and isolates.
bool isControl(QChar c);

// Qt's description of an error, made safe to show: the reason phrase that Qt
// quotes is cut and cleaned as reasonPhrase() does, and any control character
// left becomes '?'.
QString cleanErrorText(QString text, const QString &rawReason);

} // namespace NetworkOperationInternal

#endif
