// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_TRUST_H
#define NETOPGET_TRUST_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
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
 * The option names the authority of the servers the user means: its few
 * certificates go into the handshake itself (Qt's default configuration),
 * where OpenSSL checks a chain in microseconds. Qt then stops looking up the
 * system's authorities in the handshake, so a chain that fails there is
 * checked again with them (QSslCertificate::verify(), which reads them all:
 * 60 to 90 ms of CPU, once per chain).
 *
 * The environment's sources are not parsed up front: reading them costs a
 * start 60 to 200 ms (the system's bundle in SSL_CERT_FILE, a directory of
 * hundreds), which every http:// download and every server that the system
 * trusts would pay. A chain that fails the handshake is verified again
 * against them, read then, once, a source at a time (the system's, when the
 * option took their place, before the files and the directories), and the
 * errors are ignored only when that verification passes in full, host name
 * included.
 *
 * Each verdict is kept for the process, by chain, host and the errors the
 * handshake reported: a full check reads the system's authorities again
 * (60 to 90 ms of CPU), and every new connection to the same server presents
 * the same chain.
 */
// The bytes of the regular file at path, of at most 10 MiB (a certificate's,
// a key's); empty, with *error saying why, when it is none or cannot be read.
QByteArray readCredentialFile(const QString &path, QString *error);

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
    // authorities; the first call puts the option's into the handshake of
    // every request made after it. The trust must outlive the manager.
    void watch(QNetworkAccessManager *manager);

    // The extra authorities' verdict on a chain (leaf first) for host, whose
    // handshake reported errors: true when one of them makes it valid. Reads
    // what it needs on the first call; the same question later is answered
    // from what was found.
    bool accepts(const QList<QSslCertificate> &chain, const QString &host,
                 const QList<QSslError> &errors);

private:
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    // Reads the next source into m_certificates; false when none is left.
    bool readNext();
    bool decide(const QList<QSslCertificate> &chain, const QString &host,
                const QList<QSslError> &errors);
    bool verifies(const QList<QSslCertificate> &chain, const QString &host) const;

    QByteArray m_optionBytes;
    QString m_environmentFile;
    QStringList m_environmentDirs;
    // How many of the sources (the option's file, the system's authorities,
    // SSL_CERT_FILE, SSL_CERT_DIR) have been read into m_certificates.
    int m_read = 0;
    // The option's authorities are in the handshake, the system's are not.
    bool m_inHandshake = false;
    QList<QSslCertificate> m_certificates;
    QHash<QByteArray, bool> m_verdicts;
    // The managers of worker threads ask from their threads.
    QMutex m_mutex;
};

#endif // NETOPGET_TRUST_H
