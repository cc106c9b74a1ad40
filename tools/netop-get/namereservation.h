// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_NAMERESERVATION_H
#define NETOPGET_NAMERESERVATION_H

#include <QSet>
#include <QString>

// The names that the downloads of one run save under, so that no two of them
// write the same file: a name that an earlier download of the run holds in the
// same directory becomes NAME.1, NAME.2 ... (after the whole name, as wget
// numbers them), the first that is free. What is on the disk plays no part:
// a file from before the run is replaced as it would be by a single download.
class NameReservation
{
public:
    // name, or the first of name.1, name.2 ... that no earlier call for
    // directory has returned; reserved from now on.
    QString reserve(const QString &directory, const QString &name);
    // As reserve(), skipping also the names that an entry in the directory
    // has (a file, a dangling link), for a name that may replace nothing.
    QString reserveFree(const QString &directory, const QString &name);
    // Whether an earlier call for directory returned name.
    bool isTaken(const QString &directory, const QString &name) const;

private:
    QSet<QString> m_taken; // as paths, the directory cleaned
};

#endif // NETOPGET_NAMERESERVATION_H
