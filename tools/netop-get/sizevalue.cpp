// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "sizevalue.h"

#include <QRegularExpression>

#include <limits>

// Turns command-line sizes and durations into integers without floating point, returning -1 for
// whatever it rejects, so callers must test for that before using the result.
qint64 parseSize(const QString &text)
{
    if (text.isEmpty())
        return -1;
    qint64 unit = 1;
    int digits = int(text.size());
    switch (text.back().toUpper().unicode()) {
    case 'K':
        unit = qint64(1) << 10;
        --digits;
        break;
    case 'M':
        unit = qint64(1) << 20;
        --digits;
        break;
    case 'G':
        unit = qint64(1) << 30;
        --digits;
        break;
    default:
        break;
    }
    // A lone suffix such as "K" leaves no digits and would otherwise pass as 0.
    if (digits == 0)
        return -1;
    qint64 value = 0;
    for (int i = 0; i < digits; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        const int digit = c.unicode() - '0';
        // Tested before multiplying, since signed overflow is undefined.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    // With G, 8589934591 is the largest count that still fits.
    if (value > std::numeric_limits<qint64>::max() / unit)
        return -1;
    return value * unit;
}

int parseSeconds(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,7})(?:\\.([0-9]{1,3}))?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return -1;
    const qint64 seconds = match.captured(1).toLongLong();
    const QString fraction = match.captured(2);
    // Padding gives the fraction its place value: "2.5" captures "5", which becomes "500" and
    // yields 2500; unpadded it would yield 2005.
    const qint64 ms = seconds * 1000
            + (fraction.isEmpty() ? 0 : fraction.leftJustified(3, QLatin1Char('0')).toInt());
    // A QTimer counts in an int of milliseconds.
    return ms > 24LL * 24 * 3600 * 1000 ? -1 : int(ms);
}
