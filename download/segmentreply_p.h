// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_SEGMENTREPLY_P_H
#define NETWORKOPERATION_SEGMENTREPLY_P_H

#include "segmentplan_p.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// The reply to "Range: bytes=first-last" with "If-Range: validator", sent
// for one range of a resource of total bytes, as far as it has come: its
// head, and once it has ended the body it carried.
struct SegmentReply
{
    ByteRange asked;
    qint64 total = 0;
    QByteArray validator;
    int status = 0;
    QByteArray contentRange;
    qint64 declaredLength = -1; // Content-Length; -1 without one
    QByteArray etag;
    QByteArray lastModified;
    QByteArray retryAfter;
    qint64 received = -1; // the body bytes at its end; -1 while it is still to come
};

// What a segment's reply does to the download.
struct SegmentVerdict
{
    enum Kind {
        // The 206 of exactly the range asked for, under the same validator:
        // its body goes into the file at the range.
        Accept,
        // Anything that could put bytes of two versions, or of the wrong
        // place, into one file: every range ends, and the download starts
        // over whole, from one connection.
        StartOver,
        // 503 or 429: the server wants fewer connections. This one ends; its
        // range goes to the others.
        BackOff,
        // Any other HTTP error: the download fails as that status, with what
        // is in kept.
        Fail,
    };
    Kind kind = StartOver;
    // The server showed that it serves no ranges (a 200 or a 416 to one):
    // one connection for its files from now on.
    bool noRanges = false;
    // For BackOff, how long the server asked to wait, in milliseconds; -1
    // when it did not say.
    qint64 retryAfterMs = -1;
    // For StartOver, why, to be said should it come to a failure.
    QString problem;
};

// Before the body: decided by the head alone. After it (received set): a
// 206 whose body ended short of or past its range is StartOver too; a body
// cut by the connection is the caller's to tell apart (the reply's error).
SegmentVerdict checkSegment(const SegmentReply &reply, const QDateTime &now);

// The wait a Retry-After value asks for, in milliseconds from now: seconds
// (digits only) or an HTTP date, a date in the past 0; -1 for anything else.
qint64 retryAfterMsecs(const QByteArray &value, const QDateTime &now);

} // namespace NetworkOperationInternal

#endif
