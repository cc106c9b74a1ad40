// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef DOWNLOADOPTIONS_P_H
#define DOWNLOADOPTIONS_P_H

#include "downloadoptions.h"
#include "ratelimit_p.h"

#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QSharedData>

#include <memory>
#include <optional>

// Internal to the library: neither exported nor installed.
class DownloadOptionsPrivate : public QSharedData
{
public:
    static const DownloadOptionsPrivate &of(const DownloadOptions &options) { return *options.d; }

    static constexpr int maximumConnectionsPerFile = 16;
    static constexpr qint64 defaultMinimumSegmentSize = 4 * 1024 * 1024;
    static constexpr int defaultPauseHold = 30000;

    QList<QPair<QByteArray, QByteArray>> headers;
    int inactivityTimeout = -1;
    int transferTimeout = -1;
    qint64 maximumSize = -1;
    bool resume = false;
    bool replaceOnSuccess = false;
    bool syncOnCommit = true;
    bool overwriteExisting = true;
    QCryptographicHash::Algorithm checksumAlgorithm = QCryptographicHash::Sha256;
    QByteArray checksum;
    QString partialFileTag = QStringLiteral("networkoperation");
    bool partialFilePersistent = true;
    // Set tells a manager destroyed since from none at all.
    bool managerSet = false;
    QPointer<QNetworkAccessManager> manager;
    DownloadOptions::Http2 http2 = DownloadOptions::Http2::Off;
    // Not made until set: under Qt 6, making one first sets up Qt's TLS
    // backend, which warns without an application.
    std::optional<QSslConfiguration> sslConfiguration;
    QList<QSslError> ignoredSslErrors;
    qint64 maximumRate = 0;
    int connectionsPerFile = 1;
    int pauseHold = defaultPauseHold;
    qint64 minimumSegmentSize = defaultMinimumSegmentSize;
    QByteArray ifNoneMatch;
    QDateTime ifModifiedSince;
    bool onlyIfModified = false;
    bool preserveModificationTime = false;
    std::function<QString(const DownloadDetails &)> fileNameChooser;
    // Copies of the options share it, and so do their calls.
    std::shared_ptr<NetworkOperationInternal::SharedRateLimit> sharedRate;
};

#endif
