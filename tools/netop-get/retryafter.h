// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_RETRYAFTER_H
#define NETOPGET_RETRYAFTER_H

#include <QByteArray>
#include <QDateTime>

namespace RetryAfter {

// However long a server asks for, the tool waits no more than this.
constexpr int maximumSeconds = 300;

// The wait that a Retry-After value asks for, in whole seconds from now:
// delay-seconds (digits only) or an HTTP date, at most maximumSeconds; a date
// in the past is 0. -1 when value is neither (a sign, a fraction, garbage), so
// that the tool's own backoff applies.
int seconds(const QByteArray &value, const QDateTime &now);

// An HTTP date in UTC: IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") or one of
// the obsolete forms that recipients still accept, RFC 850 ("Sunday,
// 06-Nov-94 08:49:37 GMT") and asctime ("Sun Nov  6 08:49:37 1994"). Invalid
// when text is none of them. A two-digit year more than 50 years ahead of now
// is taken as in the past century.
QDateTime parseHttpDate(const QByteArray &text, const QDateTime &now);

} // namespace RetryAfter

#endif // NETOPGET_RETRYAFTER_H
