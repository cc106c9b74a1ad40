// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_CLIENTIDENTITY_H
#define NETOPGET_CLIENTIDENTITY_H

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// The client certificate of --cert, with its key (--key, or the certificate
// file itself), as curl reads them: --cert-type PEM (the default), DER or
// P12 (the key and the chain inside), --pass for an encrypted key or P12.
struct ClientIdentity
{
    QSslCertificate certificate;
    QList<QSslCertificate> chain; // the certificate first, then what issued it
    QSslKey key;

    // An identity, or why the files give none (one line).
    static ClientIdentity load(const QString &certificatePath, const QString &keyPath,
                               const QString &type, const QByteArray &passphrase, QString *error);
};

#endif // NETOPGET_CLIENTIDENTITY_H
