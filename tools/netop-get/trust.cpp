// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "trust.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace Trust {

namespace {

void add(const QList<QSslCertificate> &certificates)
{
    if (certificates.isEmpty())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Setting the list ends Qt's loading of the system's certificates on
    // demand, so they are put in explicitly.
    QList<QSslCertificate> all = configuration.caCertificates();
    if (all.isEmpty())
        all = QSslConfiguration::systemCaCertificates();
    all += certificates;
    configuration.setCaCertificates(all);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

QList<QSslCertificate> readPem(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty() && error)
        *error = QStringLiteral("no PEM certificate in %1").arg(path);
    return certificates;
}

} // namespace

QString addCertificateFile(const QString &path)
{
    QString error;
    const QList<QSslCertificate> certificates = readPem(path, &error);
    if (certificates.isEmpty())
        return error;
    add(certificates);
    return QString();
}

void addFromEnvironment()
{
    QList<QSslCertificate> certificates;
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty())
        certificates += readPem(file, nullptr);
    const QStringList dirs =
            qEnvironmentVariable("SSL_CERT_DIR").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : dirs) {
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Readable);
        for (const QFileInfo &entry : entries)
            certificates += readPem(entry.filePath(), nullptr);
    }
    add(certificates);
}

} // namespace Trust
