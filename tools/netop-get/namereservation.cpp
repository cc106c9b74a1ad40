// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "namereservation.h"

#include <QDir>

QString NameReservation::reserve(const QString &directory, const QString &name)
{
    // "out", "./out" and "out/" are one directory.
    const QString base = QDir::cleanPath(directory) + QLatin1Char('/');
    QString candidate = name;
    for (int number = 1; m_taken.contains(base + candidate); ++number)
        candidate = name + QLatin1Char('.') + QString::number(number);
    m_taken.insert(base + candidate);
    return candidate;
}
