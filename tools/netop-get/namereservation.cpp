// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "namereservation.h"

#include "platform.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace {

// Finds a free name in a directory by trying candidates against a predicate and remembers what it
// gave out. reserve() and reserveFree() share this search and differ only in the predicate; both
// then put the full path into m_taken. isTaken() builds its key the same way, with the directory
// cleaned, or its lookups would miss.
QString firstFree(const QString &directory, const QString &name,
                  const std::function<bool(const QString &path)> &taken)
{
    // "out", "./out" and "out/" are one directory.
    const QString base = QDir::cleanPath(directory) + QLatin1Char('/');
    QString candidate = name;
    // The number goes on the original name: with a and a.1 taken the result is a.2, not a.1.1.
    for (int number = 1; taken(base + candidate); ++number)
        candidate = name + QLatin1Char('.') + QString::number(number);
    return base + candidate;
}

} // namespace

QString NameReservation::reserve(const QString &directory, const QString &name)
{
    const QString path = firstFree(directory, name,
                                   [this](const QString &path) { return m_taken.contains(path); });
    m_taken.insert(path);
    return QFileInfo(path).fileName();
}

bool NameReservation::isTaken(const QString &directory, const QString &name) const
{
    return m_taken.contains(QDir::cleanPath(directory) + QLatin1Char('/') + name);
}

QString NameReservation::reserveFree(const QString &directory, const QString &name)
{
    const QString path = firstFree(directory, name, [this](const QString &path) {
        return m_taken.contains(path) || Platform::entryExists(path);
    });
    m_taken.insert(path);
    return QFileInfo(path).fileName();
}
