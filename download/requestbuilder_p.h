// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_REQUESTBUILDER_P_H
#define NETWORKOPERATION_REQUESTBUILDER_P_H

#include "downloadoptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#ifndef QT_NO_SSL
#include <QSslConfiguration>
#endif

#include <optional>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// Whether a request may prove who the client is: the host's Authorization,
// Proxy-Authorization and Cookie fields and the client certificate go only
// to the origin they were given for.
enum class Credentials { Withheld, Sent };

// Everything a call's requests are made of apart from their URL, fixed before
// the first one goes out.
struct RequestPlan
{
    QList<QPair<QByteArray, QByteArray>> headers; // the host's, in its order
    DownloadOptions::Http2 http2 = DownloadOptions::Http2::Off;
#ifndef QT_NO_SSL
    std::optional<QSslConfiguration> sslConfiguration; // none: Qt's default
#endif
    QByteArray ifNoneMatch;
    QDateTime ifModifiedSince;
    qint64 resumeFrom = 0; // asks for the body from that byte on
    QByteArray resumeValidator; // sent as If-Range unless the host sent its own

    // The header fields, HTTP/2 mode and TLS configuration of the options.
    static RequestPlan of(const DownloadOptions &options);
};

struct BuiltRequest
{
    QNetworkRequest request;
    // Whether it carries credentials of the host's: only then do they decide
    // where a redirect may take them.
    Credentials credentials = Credentials::Withheld;
};

// The GET for url. Redirects are left to the caller (RedirectPolicy): Qt
// would copy every field, credentials included, to wherever they lead.
BuiltRequest buildRequest(const QUrl &url, const RequestPlan &plan, Credentials credentials);

// Header fields that prove who the client is.
bool isCredential(const QByteArray &name);

} // namespace NetworkOperationInternal

#endif
