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
    QByteArray hex; // lower case; empty for none

    // Empty on success, else why text is no checksum.
    QString parse(const QString &text);
};

// A line of an input file: a URL, optionally followed by blanks and the
// checksum of what it names, "URL sha256=HEX". A last word that names no
// algorithm belongs to the URL. Empty on success, else why the checksum is
// no checksum.
QString splitListLine(const QString &line, QString *url, Checksum *checksum);

#endif // NETOPGET_CHECKSUM_H
