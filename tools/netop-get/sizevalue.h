// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_SIZEVALUE_H
#define NETOPGET_SIZEVALUE_H

#include <QString>

// A byte count as given on the command line: digits, optionally followed by
// K, M or G (in either case) for KiB, MiB and GiB, as curl and wget read them:
// "500", "10K", "20m", "1G". -1 for anything else (a sign, a fraction, a blank,
// another suffix) and for a size past what qint64 holds.
qint64 parseSize(const QString &text);

// Seconds as given to --timeout and --max-time ("30", "2.5"), in milliseconds;
// -1 for anything else (a sign, an exponent, more than 24 days).
int parseSeconds(const QString &text);

#endif // NETOPGET_SIZEVALUE_H
