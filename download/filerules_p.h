// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_FILERULES_P_H
#define NETWORKOPERATION_FILERULES_P_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// The decisions of the file side of a download that depend on nothing but
// their arguments, so that each can be tried on any case.

// An entity tag as RFC 9110 writes it: "..." or W/"...", of visible ASCII
// and obs-text, no quote inside. weak tells which.
bool isEntityTag(const QByteArray &value, bool *weak = nullptr);
// What If-None-Match takes: "*", or entity tags separated by commas and
// optional blanks.
bool isEntityTagList(const QByteArray &value);
// An HTTP date in any of the three forms that RFC 9110 has recipients accept
// ("Sun, 06 Nov 1994 08:49:37 GMT", the RFC 850 and the asctime form), of a
// real day and time.
bool isHttpDate(const QByteArray &value);
// The time an HTTP date names, in UTC; invalid for anything isHttpDate()
// refuses. An RFC 850 year is taken in the century that puts it at most 50
// years ahead.
QDateTime httpDateTime(const QByteArray &value);
// The preferred form of an HTTP date for a valid time: "Sun, 06 Nov 1994
// 08:49:37 GMT".
QByteArray httpDateOf(const QDateTime &time);
// What may go into If-Range: a strong entity tag or an HTTP date.
bool isValidator(const QByteArray &value);
// The validator of a reply with these ETag and Last-Modified fields: its
// strong entity tag, else its date, else empty. A weak tag never names the
// bytes of a range.
QByteArray validatorOf(const QByteArray &etag, const QByteArray &lastModified);

// Names that a host's tag may give the files of its downloads: 1 to 32
// letters, digits, '.', '_' and '-', not starting with '.'.
bool isValidTag(const QString &tag);
// The hidden names beside a target called name, for a file system whose names
// hold at most nameMax bytes (<= 0: no limit): ".NAME.TAG" and the suffix, or
// for a name too long for that ".TAG-<SHA-1 of NAME>" and the suffix, so that
// the same target always has the same name.
QString partialFileName(const QString &name, const QString &tag, long nameMax);
QString validatorFileName(const QString &name, const QString &tag, long nameMax);
// ".TAG-" with digits (10 random hexadecimal ones) and ".part".
QString temporaryFileName(const QString &tag, const QString &digits);
// Ten random hexadecimal digits, from the system's generator.
QString randomDigits();
// Where the portable engine keeps its lock of a file continued in place:
// ".NAME.TAG.lock" as the names above.
QString lockFileName(const QString &name, const QString &tag, long nameMax);

} // namespace NetworkOperationInternal

#endif
