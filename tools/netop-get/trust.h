// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_TRUST_H
#define NETOPGET_TRUST_H

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
class QNetworkReply;
class QSslError;
QT_END_NAMESPACE

/*
 * Extra certificate authorities for HTTPS, beside the system's: --ca-certificate,
 * SSL_CERT_FILE and SSL_CERT_DIR (directories separated by colons).
 *
 * Nothing is parsed up front: reading all of them costs a start 60 to 200 ms
 * (the system's bundle in SSL_CERT_FILE, a directory of hundreds), which
 * every http:// download and every server that the system trusts would pay.
 * Qt verifies each server against the system's authorities as usual; only a
 * chain that fails that is verified again against the extra ones, read then,
 * once, a source at a time (the file named by the option first, the
 * directories last), and the errors are ignored only when that verification
 * passes in full, host name included.
 */
class Trust
{
public:
    // The PEM certificates in path, checked now (a readable regular file of at
    // most 10 MiB that holds a certificate) and parsed when first needed. Empty
    // on success, else why not.
    QString setCertificateFile(const QString &path);
    // SSL_CERT_FILE and SSL_CERT_DIR, when set; files that cannot be read or
    // hold no certificate are skipped, as OpenSSL skips them.
    void useEnvironment();

    // Verifies the chains that fail on manager's replies against the extra
    // authorities. The trust must outlive the manager.
    void watch(QNetworkAccessManager *manager);

    // The extra authorities' verdict on a chain (leaf first) for host, whose
    // handshake reported errors: true when one of them makes it valid. Reads
    // what it needs on the first call.
    bool accepts(const QList<QSslCertificate> &chain, const QString &host,
                 const QList<QSslError> &errors);

private:
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    // Reads the next source into m_certificates; false when none is left.
    bool readNext();
    bool isTrustedLeaf(const QSslCertificate &leaf, const QList<QSslError> &errors);
    bool verifies(const QList<QSslCertificate> &chain, const QString &host) const;

    QByteArray m_optionBytes;
    QString m_environmentFile;
    QStringList m_environmentDirs;
    // How many of the sources (the option's file, SSL_CERT_FILE, SSL_CERT_DIR)
    // have been read into m_certificates.
    int m_read = 0;
    QList<QSslCertificate> m_certificates;
};

#endif // NETOPGET_TRUST_H
