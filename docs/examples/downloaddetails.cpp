// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The snippets of DownloadDetails' page in the API reference.

#include <downloaddetails.h>
#include <networkdownloads.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>

// Runs its fetches one after another on a single NetworkDownloads: to a file, to a string, to a
// buffer, then to a string again. One DownloadDetails is passed to several of them, so what a
// reply said has to be read before the next call that takes it. The exit code depends on the first
// reply alone: 1 when it brought no ETag, otherwise 0.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    NetworkDownloads downloads;

    //! [details]
    DownloadDetails details;
    QString error;
    const auto result = downloads.downloadFile(
            QStringLiteral("data.tar.gz"), QStringLiteral("https://example.org/pub/data.tar.gz"),
            QStringLiteral("/tmp"), error, DownloadOptions(), &details);
    // The result is the same in both branches; only the HTTP status tells a server that refused,
    // such as 404, from one that never replied, 0.
    if (result == NetworkDownloads::DOWNLOAD_NETWORK_ERROR && details.httpStatus() == 404)
        qWarning() << "not on the server:" << details.finalUrl();
    else if (result == NetworkDownloads::DOWNLOAD_NETWORK_ERROR && details.httpStatus() == 0)
        qWarning() << "no answer from the server:" << error;
    const QByteArray etag = details.rawHeader("ETag"); // for a later If-Range
    //! [details]

    //! [error]
    QString text;
    // There is no error argument here: text holds the body after a success and the reason after a
    // failure, which the switch prints.
    downloads.downloadInfo(text, QStringLiteral("https://example.org/api/status"),
                           DownloadOptions(), &details);
    switch (details.error()) {
    case DownloadDetails::NoError:
        break;
    case DownloadDetails::HostNotFoundError:
    case DownloadDetails::ConnectionRefusedError:
    case DownloadDetails::ConnectionClosedError:
    case DownloadDetails::InactivityTimeoutError:
    case DownloadDetails::TransferTimeoutError:
        qInfo() << "worth another try later:" << text;
        break;
    case DownloadDetails::HttpStatusError:
        // 503 and 429 may pass; a 404 stays a 404.
        if (details.httpStatus() == 503 || details.httpStatus() == 429)
            qInfo() << "the server is busy";
        break;
    default:
        qWarning() << "failed for good:" << text << details.networkError();
        break;
    }
    //! [error]

    //! [device]
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // A device that is not open for writing is refused before any request is sent.
    buffer.open(QIODevice::WriteOnly);
    if (downloads.downloadTo(&buffer, QStringLiteral("https://example.org/logo.png"), error)
        == NetworkDownloads::DOWNLOAD_SUCCESS)
        qInfo() << bytes.size() << "bytes";
    //! [device]

    //! [nul]
    QString page;
    // A cut text still counts as a success, so the flag has to be asked for separately.
    if (downloads.downloadInfo(page, QStringLiteral("https://example.org/notes.txt"),
                               DownloadOptions(), &details)
                == NetworkDownloads::DOWNLOAD_SUCCESS
        && details.textCutAtNul()) {
        // The text stops at the zero byte; the body goes on.
        qWarning() << "a binary body of" << details.bytesReceived() << "bytes, not a text";
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        // Fetched anew, because the text decoder dropped everything after the zero byte.
        downloads.downloadTo(&whole, QStringLiteral("https://example.org/notes.txt"), error);
    }
    //! [nul]

    return etag.isEmpty() ? 1 : 0;
}
