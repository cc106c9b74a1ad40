// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The snippets of NetworkDownloads' page in the API reference.

#include <downloadoptions.h>
#include <networkdownloads.h>

#include <QCoreApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    //! [download]
    NetworkDownloads downloads;
    QObject::connect(&downloads, &NetworkDownloads::sigProgress,
                     [](qint64 bytesReceived, qint64 bytesTotal) {
                         qInfo() << bytesReceived << "of" << bytesTotal; // -1 while unknown
                     });

    const QString url = QStringLiteral("https://example.org/pub/data.tar.gz");
    // An existing /tmp/data.tar.gz stays until the new one is whole: without
    // this the call truncates it at once, and a failure leaves a part.
    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    QString error;
    const NetworkDownloads::DOWNLOAD_RESULT result = downloads.downloadFile(
            downloads.getNameByUrl(url), url, QStringLiteral("/tmp"), error, options);
    if (result != NetworkDownloads::DOWNLOAD_SUCCESS)
        qWarning() << "download failed:" << error;
    //! [download]

    //! [text]
    QString text;
    if (downloads.downloadInfo(text, QStringLiteral("https://example.org/version.txt"))
        == NetworkDownloads::DOWNLOAD_SUCCESS)
        qInfo() << "latest version:" << text;
    //! [text]

    return result == NetworkDownloads::DOWNLOAD_SUCCESS ? 0 : 1;
}
