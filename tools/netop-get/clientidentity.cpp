// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "clientidentity.h"

#include "platform.h"

#include <QBuffer>

namespace {

constexpr qint64 maximumSize = 10 * 1024 * 1024;

QByteArray readFile(const QString &path, QString *error)
{
    const Platform::RegularFile file = Platform::readRegularFile(path, maximumSize);
    switch (file.status) {
    case Platform::RegularFile::Read:
        return file.bytes;
    case Platform::RegularFile::Missing:
    case Platform::RegularFile::Unreadable:
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.error);
        break;
    case Platform::RegularFile::NotRegular:
        *error = QStringLiteral("cannot read %1: not a regular file").arg(path);
        break;
    case Platform::RegularFile::TooLarge:
        *error = QStringLiteral("cannot read %1: larger than 10 MiB").arg(path);
        break;
    }
    return QByteArray();
}

// The key of whichever algorithm it is; a null key when none reads.
QSslKey readKey(const QByteArray &bytes, QSsl::EncodingFormat format, const QByteArray &passphrase)
{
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
    const QByteArray certificateBytes = readFile(certificatePath, error);
    if (!error->isEmpty())
        return identity;
    const QString kind = type.toUpper();
    if (kind == QLatin1String("P12")) {
        QBuffer bundle;
        bundle.setData(certificateBytes);
        bundle.open(QIODevice::ReadOnly);
        QList<QSslCertificate> issuers;
        if (!QSslCertificate::importPkcs12(&bundle, &identity.key, &identity.certificate, &issuers,
                                           passphrase)) {
            *error = QStringLiteral("%1: no PKCS#12 certificate and key that this --pass opens")
                             .arg(certificatePath);
            return identity;
        }
        identity.chain = QList<QSslCertificate> {identity.certificate} + issuers;
        return identity;
    }
    if (kind != QLatin1String("PEM") && kind != QLatin1String("DER")) {
        *error = QStringLiteral("--cert-type takes PEM, DER or P12, not '%1'").arg(type);
        return identity;
    }
    const QSsl::EncodingFormat format = kind == QLatin1String("DER") ? QSsl::Der : QSsl::Pem;
    identity.chain = QSslCertificate::fromData(certificateBytes, format);
    if (identity.chain.isEmpty()) {
        *error = QStringLiteral("no %1 certificate in %2").arg(kind, certificatePath);
        return identity;
    }
    identity.certificate = identity.chain.first();
    // Without --key the key is in the certificate's file, as a PEM one holds both.
    const QString keyFile = keyPath.isEmpty() ? certificatePath : keyPath;
    const QByteArray keyBytes = keyPath.isEmpty() ? certificateBytes : readFile(keyFile, error);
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
