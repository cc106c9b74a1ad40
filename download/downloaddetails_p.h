// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef DOWNLOADDETAILS_P_H
#define DOWNLOADDETAILS_P_H

#include "downloaddetails.h"

#include <QSharedData>

// Internal to the library: neither exported nor installed.
class DownloadDetailsPrivate : public QSharedData
{
public:
    // The library fills a host's details through this.
    static DownloadDetailsPrivate &of(DownloadDetails &details) { return *details.d; }

    int httpStatus = 0;
    QString reasonPhrase;
    QUrl finalUrl;
    QList<QPair<QByteArray, QByteArray>> headers;
    qint64 bytesReceived = 0;
    qint64 resumedFrom = 0;
    QString fileErrorString;
    QByteArray checksum;
    QString partialFilePath;
    bool wasCanceled = false;
    QString httpVersion;
    DownloadDetails::Error error = DownloadDetails::NoError;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    bool notModified = false;
    bool textCutAtNul = false;
};

#endif
