// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "trust.h"

#include "platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslError>

#include <algorithm>

namespace {

QList<QSslCertificate> readPem(const QString &path)
{
    QString ignored;
    return QSslCertificate::fromData(readCredentialFile(path, &ignored), QSsl::Pem);
}

// A server that presents one of the extra certificates itself, as a private
// server with a self-signed one does, needs no chain checked: only the errors
// that say its issuer is unknown are set aside, so that its name and dates
// still count.
bool issuerUnknownOnly(const QList<QSslError> &errors)
{
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
            break;
        default:
            return false;
        }
    }
    return true;
}

// What a verdict depends on: every certificate presented, the name asked
// for, and what the handshake found wrong (an expiry among them).
QByteArray verdictKey(const QList<QSslCertificate> &chain, const QString &host,
                      const QList<QSslError> &errors)
{
    QByteArray key = host.toUtf8();
    for (const QSslCertificate &certificate : chain)
        key += '\0' + certificate.digest(QCryptographicHash::Sha256);
    QList<int> codes;
    codes.reserve(errors.size());
    for (const QSslError &error : errors)
        codes.append(int(error.error()));
    std::sort(codes.begin(), codes.end());
    for (int code : qAsConst(codes))
        key += '\0' + QByteArray::number(code);
    return key;
}

} // namespace

QByteArray readCredentialFile(const QString &path, QString *error)
{
    const Platform::RegularFile file = Platform::readRegularFile(path, 10 * 1024 * 1024);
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

QString Trust::setCertificateFile(const QString &path)
{
    QString error;
    QByteArray bytes = readCredentialFile(path, &error);
    if (!error.isEmpty())
        return error;
    // What the parser looks for: a file without it (a key, say) can be refused
    // now without loading the TLS library.
    if (!bytes.contains("-----BEGIN CERTIFICATE-----"))
        return QStringLiteral("no PEM certificate in %1").arg(path);
    m_optionBytes = std::move(bytes);
    return QString();
}

void Trust::useEnvironment()
{
    m_environmentFile = qEnvironmentVariable("SSL_CERT_FILE");
    m_environmentDirs =
            qEnvironmentVariable("SSL_CERT_DIR").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

void Trust::watch(QNetworkAccessManager *manager)
{
    if (m_optionBytes.isEmpty() && m_environmentFile.isEmpty() && m_environmentDirs.isEmpty())
        return;
    if (!m_optionBytes.isEmpty() && !m_inHandshake) {
        if (m_read == 0)
            readNext();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(m_certificates);
        QSslConfiguration::setDefaultConfiguration(configuration);
        m_inHandshake = true;
    }
    QObject::connect(manager, &QNetworkAccessManager::sslErrors, manager,
                     [this](QNetworkReply *reply, const QList<QSslError> &errors) {
                         onSslErrors(reply, errors);
                     });
}

void Trust::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    const QMutexLocker lock(&m_mutex);
    if (!chain.isEmpty() && accepts(chain, reply->url().host(), errors))
        reply->ignoreSslErrors(errors);
}

bool Trust::readNext()
{
    switch (m_read) {
    case 0:
        m_certificates += QSslCertificate::fromData(m_optionBytes, QSsl::Pem);
        break;
    case 1:
        // Qt's verify() adds them itself (Qt 5 and 6 on Unix); read here only
        // for a chain that failed with them, and only when the handshake left
        // them out, in case a Qt does not.
        if (m_inHandshake)
            m_certificates += QSslConfiguration::systemCaCertificates();
        break;
    case 2:
        if (!m_environmentFile.isEmpty())
            m_certificates += readPem(m_environmentFile);
        break;
    case 3:
        for (const QString &dir : qAsConst(m_environmentDirs)) {
            const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Readable);
            for (const QFileInfo &entry : entries)
                m_certificates += readPem(entry.filePath());
        }
        break;
    default:
        return false;
    }
    ++m_read;
    return true;
}

bool Trust::verifies(const QList<QSslCertificate> &chain, const QString &host) const
{
    // QSslCertificate::verify() takes its authorities from the default
    // configuration: there, for this one call, just the ones read. A request
    // that another thread makes meanwhile gets them too, which trusts no
    // chain that this check would not accept.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration extra = saved;
    extra.setCaCertificates(m_certificates);
    QSslConfiguration::setDefaultConfiguration(extra);
    const bool valid = QSslCertificate::verify(chain, host).isEmpty();
    QSslConfiguration::setDefaultConfiguration(saved);
    return valid;
}

bool Trust::accepts(const QList<QSslCertificate> &chain, const QString &host,
                    const QList<QSslError> &errors)
{
    const QByteArray key = verdictKey(chain, host, errors);
    const auto known = m_verdicts.constFind(key);
    if (known != m_verdicts.cend())
        return known.value();
    const bool verdict = decide(chain, host, errors);
    m_verdicts.insert(key, verdict);
    return verdict;
}

bool Trust::decide(const QList<QSslCertificate> &chain, const QString &host,
                   const QList<QSslError> &errors)
{
    // A source at a time, each widening the set (a chain may need one of
    // each): the option's authority alone decides most chains, without the
    // system's bundle in SSL_CERT_FILE or a directory of hundreds read.
    qsizetype checked = 0;
    for (;;) {
        if (m_certificates.contains(chain.first()) && issuerUnknownOnly(errors))
            return true;
        // QSslCertificate::verify() reads all of the system's authorities
        // first (Qt 5 and 6): only when the set has grown.
        if (m_certificates.size() != checked) {
            checked = m_certificates.size();
            if (verifies(chain, host))
                return true;
        }
        if (!readNext())
            return false;
    }
}
