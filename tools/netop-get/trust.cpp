// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "trust.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr qint64 maximumSize = 10 * 1024 * 1024;

// The file's bytes, if it is a regular file of at most maximumSize: a FIFO or
// a device (/dev/zero, /dev/stdin) would block or never end.
QByteArray readRegularFile(const QString &path, QString *error)
{
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot read %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return QByteArray();
    }
    QFile file;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("cannot read %1: not a regular file").arg(path);
    } else if (info.st_size > maximumSize) {
        *error = QStringLiteral("cannot read %1: larger than 10 MiB").arg(path);
    } else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    } else {
        // Read no more than allowed, should the file grow meanwhile.
        QByteArray bytes = file.read(maximumSize + 1);
        if (bytes.size() <= maximumSize)
            return bytes;
        *error = QStringLiteral("cannot read %1: larger than 10 MiB").arg(path);
        return QByteArray();
    }
    ::close(fd);
    return QByteArray();
}

QList<QSslCertificate> readPem(const QString &path, QString *error)
{
    QString problem;
    const QByteArray bytes = readRegularFile(path, &problem);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return {};
    }
    QList<QSslCertificate> certificates = QSslCertificate::fromData(bytes, QSsl::Pem);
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
