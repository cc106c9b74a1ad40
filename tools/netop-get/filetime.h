// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_FILETIME_H
#define NETOPGET_FILETIME_H

#include <QByteArray>
#include <QString>

// Gives the file at path the modification time of an HTTP date (the
// server's Last-Modified), as wget and wget2 do; the access time stays. False
// when the date is no HTTP date or the time cannot be set, which leaves the
// file as it was.
bool setModificationTime(const QString &path, const QByteArray &httpDate);

#endif // NETOPGET_FILETIME_H
