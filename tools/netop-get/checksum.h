// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_CHECKSUM_H
#define NETOPGET_CHECKSUM_H

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

// An expected digest, from --checksum ALGO=HEX.
struct Checksum
{
    QString name; // lower case, as in "sha256"
    QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha256;
    QByteArray hex; // lower case

    // Empty on success, else why text is no checksum.
    QString parse(const QString &text);
};

// The lower-case hex digest of the whole file open on descriptor (read from its
// start, whatever its offset), or an empty array when it cannot be read.
QByteArray fileDigest(int descriptor, QCryptographicHash::Algorithm algorithm);

#endif // NETOPGET_CHECKSUM_H
