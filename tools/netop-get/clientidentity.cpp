// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "clientidentity.h"

#include "trust.h"

#include <QBuffer>

namespace {

// The key of whichever algorithm it is; a null key when none reads.
QSslKey readKey(const QByteArray &bytes, QSsl::EncodingFormat format, const QByteArray &passphrase)
{
    // QSslKey must be told the algorithm, so each is tried in turn. A wrong passphrase looks the
    // same as no key: every try gives a null key.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(bytes, algorithm, format, QSsl::PrivateKey, passphrase);
        if (!key.isNull())
            return key;
    }
    return QSslKey();
}

} // namespace

ClientIdentity ClientIdentity::load(const QString &certificatePath, const QString &keyPath,
                                    const QString &type, const QByteArray &passphrase,
                                    QString *error)
{
    ClientIdentity identity;
    const QByteArray certificateBytes = readCredentialFile(certificatePath, error);
    // The error text alone tells success from failure. The identity returned beside an error may
    // be partly filled, so callers must look at error first.
    if (!error->isEmpty())
        return identity;
    const QString kind = type.toUpper();
    if (kind == QLatin1String("P12")) {
        QBuffer bundle;
        bundle.setData(certificateBytes);
        // importPkcs12 reads from an open device, hence the buffer around bytes that are already
        // in memory.
        bundle.open(QIODevice::ReadOnly);
        QList<QSslCertificate> issuers;
        if (!QSslCertificate::importPkcs12(&bundle, &identity.key, &identity.certificate, &issuers,
                                           passphrase)) {
            *error = QStringLiteral("%1: no PKCS#12 certificate and key that this --pass opens")
                             .arg(certificatePath);
            return identity;
        }
        // The import hands back the issuers apart from the client's own certificate. Putting that
        // one first gives the same order as the PEM branch, where certificate is chain.first().
        identity.chain = QList<QSslCertificate> {identity.certificate} + issuers;
        return identity;
    }
    if (kind != QLatin1String("PEM") && kind != QLatin1String("DER")) {
        *error = QStringLiteral("--cert-type takes PEM, DER or P12, not '%1'").arg(type);
        return identity;
    }
    // One format serves both files: with DER, a key from --key is read as DER too.
    const QSsl::EncodingFormat format = kind == QLatin1String("DER") ? QSsl::Der : QSsl::Pem;
    // A PEM file may hold several certificates, and they come back in file order. The client's own
    // must therefore stand first in the file, followed by its issuers.
    identity.chain = QSslCertificate::fromData(certificateBytes, format);
    if (identity.chain.isEmpty()) {
        *error = QStringLiteral("no %1 certificate in %2").arg(kind, certificatePath);
        return identity;
    }
    identity.certificate = identity.chain.first();
    // Without --key the key is in the certificate's file, as a PEM one holds both.
    const QString keyFile = keyPath.isEmpty() ? certificatePath : keyPath;
    // Without --key the bytes already read are used again, so the file is opened once; error is
    // then still empty at the next test.
    const QByteArray keyBytes =
            keyPath.isEmpty() ? certificateBytes : readCredentialFile(keyFile, error);
    if (!error->isEmpty())
        return identity;
    identity.key = readKey(keyBytes, format, passphrase);
    if (identity.key.isNull()) {
        *error = passphrase.isEmpty()
                ? QStringLiteral("no %1 private key in %2 (an encrypted one needs --pass)")
                          .arg(kind, keyFile)
                : QStringLiteral("no %1 private key in %2 that this --pass opens")
                          .arg(kind, keyFile);
        return identity;
    }
    return identity;
}
