// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_CONTENTRANGE_P_H
#define NETWORKOPERATION_CONTENTRANGE_P_H

#include <QByteArray>
#include <QString>

#include <optional>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// A Content-Range field of a 206 ("bytes 0-99/1000", "bytes 0-99/*") or of
// a 416 ("bytes */1000").
struct ContentRange
{
    static constexpr qint64 unknown = -1;

    bool satisfied = true; // false: a 416's "*/total", without a range
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = unknown;

    bool operator==(const ContentRange &other) const
    {
        return satisfied == other.satisfied && first == other.first && last == other.last
                && total == other.total;
    }
};

// Reads the field as servers write it: "bytes", one blank, plain decimal
// numbers without leading zeros. A range that ends before it begins or past
// its total, an unsatisfied one without a total, and anything else is
// refused: resuming goes by these numbers, so only an exact one will do.
std::optional<ContentRange> parseContentRange(const QByteArray &field);

// A reply to "Range: bytes=from-" for a file that holds from > 0 bytes, as
// far as it has come: its head, and once it has ended the body it carried.
struct ResumedReply
{
    qint64 from = 0;
    int status = 0;
    QByteArray contentRange; // empty when there was none
    qint64 declaredLength = -1; // Content-Length; -1 without one (chunked, or none at all)
    qint64 received = -1; // the body bytes at its end; -1 while it is still to come
};

// What such a reply does to the file.
struct ResumeVerdict
{
    enum Kind {
        Append, // a 206 that goes on exactly where the file ends (so far)
        Rewrite, // a 2xx other than 206: the whole resource, from byte 0
        Complete, // a 416 saying the resource is exactly the file: nothing to add
        Refuse, // a 206 that does not fit: the file keeps its bytes
        Unsatisfiable, // any other 416: an HTTP error, the file keeps its bytes
        Other, // any other status: not a matter of ranges
    };
    Kind kind = Other;
    // For Append, the bytes the range holds; for Unsatisfiable, the total the
    // server named (-1 for none).
    qint64 length = -1;
    // For Refuse, why.
    QString problem;
};

// A 206 is accepted only when its range starts where the file ends, its
// Content-Length (or, without one, the body as it ends) is the range's
// length, and the range ends at the resource's total when that is known.
ResumeVerdict checkResume(const ResumedReply &reply);

} // namespace NetworkOperationInternal

#endif
