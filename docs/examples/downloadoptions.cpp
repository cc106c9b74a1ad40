// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The snippets of DownloadOptions' page in the API reference.

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloads.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslKey>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    NetworkDownloads downloads;
    const QString url = QStringLiteral("https://example.org/pub/data.tar.gz");
    const QString directory = QStringLiteral("/tmp");
    const QByteArray token = qgetenv("TOKEN");

    //! [options]
    DownloadOptions options;
    options.setRawHeader("Authorization", "Bearer " + token);
    options.setUserAgent("MyApp/2.1");
    options.setInactivityTimeout(30000); // a flaky link: allow 30 s of silence
    options.setMaximumSize(512 * 1024 * 1024);
    QString error;
    downloads.downloadFile(QStringLiteral("data.tar.gz"), url, directory, error, options);
    //! [options]

    //! [resume]
    DownloadOptions resuming;
    resuming.setResume(true);
    resuming.setReplaceOnSuccess(true); // the old file stays until the new one is whole
    DownloadDetails tried;
    // Each try goes on where the last one ended, asking with If-Range for the
    // same version; a bounded number of them, and only after a stall or a cut.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        if (downloads.downloadFile(QStringLiteral("data.tar.gz"), url, directory, error, resuming,
                                   &tried)
                    == NetworkDownloads::DOWNLOAD_SUCCESS
            || (tried.error() != DownloadDetails::InactivityTimeoutError
                && tried.error() != DownloadDetails::ConnectionClosedError))
            break;
    }
    //! [resume]

    //! [replace]
    DownloadOptions replacing;
    replacing.setReplaceOnSuccess(true); // the old file stays until the new one is whole
    downloads.downloadFile(QStringLiteral("config.json"),
                           QStringLiteral("https://example.org/config.json"), directory, error,
                           replacing);
    //! [replace]

    //! [partial]
    DownloadOptions partial;
    partial.setResume(true); // a failure keeps what arrived in .data.tar.gz.networkoperation.part
    partial.setReplaceOnSuccess(true); // data.tar.gz is replaced only by the whole, verified body
    partial.setExpectedChecksum(QCryptographicHash::Sha256,
                                "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    DownloadDetails details;
    if (downloads.downloadFile(QStringLiteral("data.tar.gz"), url, directory, error, partial,
                               &details)
        != NetworkDownloads::DOWNLOAD_SUCCESS)
        qInfo() << error << "- the next call goes on from" << details.partialFilePath();
    //! [partial]

    //! [chooser]
    DownloadOptions named;
    named.setReplaceOnSuccess(true);
    named.setOverwriteExisting(false); // a name the server chose replaces nothing
    named.setFileNameChooser([](const DownloadDetails &reply) {
        // "attachment; filename=report.pdf": checked by the host, as any name from outside.
        const QByteArray field = reply.rawHeader("Content-Disposition");
        const int at = int(field.indexOf("filename="));
        const QString name =
                at < 0 ? QString() : QString::fromUtf8(field.mid(at + 9)).remove(QLatin1Char('"'));
        return name.startsWith(QLatin1Char('.')) ? QString() : name; // empty: keep "download"
    });
    downloads.downloadFile(QStringLiteral("download"), QStringLiteral("https://example.org/report"),
                           directory, error, named);
    //! [chooser]

    //! [manager]
    QNetworkAccessManager manager; // one for the whole application: its proxy, cookies, cache
    DownloadOptions shared;
    shared.setNetworkAccessManager(&manager);
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
        if (downloads.downloadFile(name, QStringLiteral("https://example.org/") + name, directory,
                                   error, shared)
            != NetworkDownloads::DOWNLOAD_SUCCESS)
            qWarning() << name << error;
    }
    //! [manager]

    //! [tls]
    // The company's own CA, and the client certificate its server asks for.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(QStringLiteral("/etc/myapp/ca.pem")));
    tls.setLocalCertificate(
            QSslCertificate::fromPath(QStringLiteral("/etc/myapp/client.pem")).value(0));
    QFile keyFile(QStringLiteral("/etc/myapp/client.key"));
    if (keyFile.open(QIODevice::ReadOnly))
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    DownloadOptions internal;
    internal.setSslConfiguration(tls);
    downloads.downloadFile(QStringLiteral("report.pdf"),
                           QStringLiteral("https://intranet.example.org/report.pdf"), directory,
                           error, internal);
    //! [tls]

    //! [ignore]
    // A device on the local network with its own self-signed certificate,
    // pinned: that certificate is accepted, and no other self-signed one.
    const QSslCertificate device =
            QSslCertificate::fromPath(QStringLiteral("/etc/myapp/device.pem")).value(0);
    DownloadOptions pinned;
    pinned.setIgnoredSslErrors({QSslError(QSslError::SelfSignedCertificate, device)});
    downloads.downloadFile(QStringLiteral("status.json"),
                           QStringLiteral("https://192.168.1.20/status.json"), directory, error,
                           pinned);
    //! [ignore]

    //! [rate]
    DownloadOptions background; // an updater that leaves the link to the user
    background.setMaximumRate(512 * 1024); // 512 KiB/s
    downloads.downloadFile(QStringLiteral("update.tar.xz"),
                           QStringLiteral("https://example.org/update.tar.xz"), directory, error,
                           background);
    //! [rate]

    //! [segments]
    // A large image from a mirror that holds each connection to a rate of
    // its own: eight at once, resumable, verified once whole.
    DownloadOptions large;
    large.setConnectionsPerFile(8);
    large.setResume(true);
    large.setExpectedChecksum(QCryptographicHash::Sha256,
                              "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae");
    downloads.downloadFile(QStringLiteral("image.iso"),
                           QStringLiteral("https://example.org/image.iso"), directory, error,
                           large);
    //! [segments]

    //! [conditional]
    // A data file fetched at every start, its body only when it changed.
    DownloadOptions update;
    update.setOnlyIfModified(true); // If-None-Match with the ETag stored with the last copy
    update.setPreserveModificationTime(true); // the server's time on the file
    DownloadDetails answer;
    if (downloads.downloadFile(QStringLiteral("stations.csv"),
                               QStringLiteral("https://example.org/stations.csv"), directory, error,
                               update, &answer)
                == NetworkDownloads::DOWNLOAD_SUCCESS
        && answer.notModified())
        qInfo() << "stations.csv is current";
    //! [conditional]

    return 0;
}
