// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "requestbuilder_p.h"

#include "downloadoptions_p.h"
#include "filerules_p.h"

#ifndef QT_NO_SSL
#include <QSslCertificate>
#include <QSslKey>
#endif

namespace NetworkOperationInternal {

RequestPlan RequestPlan::of(const DownloadOptions &options)
{
    const DownloadOptionsPrivate &d = DownloadOptionsPrivate::of(options);
    RequestPlan plan;
    plan.headers = d.headers;
    plan.http2 = d.http2;
#ifndef QT_NO_SSL
    plan.sslConfiguration = d.sslConfiguration;
#endif
    return plan;
}

bool isCredential(const QByteArray &name)
{
    for (const char *credential : {"Authorization", "Proxy-Authorization", "Cookie"}) {
        if (name.compare(credential, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

BuiltRequest buildRequest(const QUrl &url, const RequestPlan &plan, Credentials credentials)
{
    BuiltRequest built;
    QNetworkRequest &request = built.request;
    request.setUrl(url);
    // Qt asks for compressed bodies by itself and decodes them: then a file is
    // not what the server holds, progress counts decoded bytes against the
    // encoded length, and a small body can expand without bound in memory.
    // Naming the coding ourselves turns the decoding off; a coding sent anyway
    // reaches the host as sent, and so does one the host asks for.
    request.setRawHeader("Accept-Encoding", "identity");
    bool hostIfRange = false;
    for (const auto &header : plan.headers) {
        if (isCredential(header.first)) {
            if (credentials == Credentials::Withheld)
                continue;
            built.credentials = Credentials::Sent;
        }
        hostIfRange = hostIfRange || header.first.compare("If-Range", Qt::CaseInsensitive) == 0;
        request.setRawHeader(header.first, header.second);
    }
#ifndef QT_NO_SSL
    if (plan.sslConfiguration) {
        QSslConfiguration configuration = *plan.sslConfiguration;
        // A client certificate proves who the client is, as a token does.
        if (!configuration.localCertificateChain().isEmpty()
            || !configuration.privateKey().isNull()) {
            if (credentials == Credentials::Sent) {
                built.credentials = Credentials::Sent;
            } else {
                const QSslConfiguration fallback = QSslConfiguration::defaultConfiguration();
                configuration.setLocalCertificateChain(fallback.localCertificateChain());
                configuration.setPrivateKey(fallback.privateKey());
            }
        }
        request.setSslConfiguration(configuration);
    }
#endif
    // Qt's own policies would follow a redirect before the library sees it,
    // each in its own way: Qt 5's HTTP/1.1 not at all by default, its
    // verified policy not past the second hop, and Qt's HTTP/2 to a URL
    // without a host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Qt 6 negotiates HTTP/2 with any HTTPS server that offers it, Qt 5 never
    // does: HTTP/1.1 under both, unless asked, keeps one behaviour whichever
    // Qt the host uses.
    const bool tls = url.scheme() == QLatin1String("https");
    // Allowed without TLS, Qt 5 asks for an upgrade to HTTP/2 instead, on one
    // connection to the server until that is answered.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute,
                         tls && plan.http2 != DownloadOptions::Http2::Off);
    // Prior knowledge over TLS would skip ALPN and give up on a server that
    // offers only HTTP/1.1; there ALPN finds HTTP/2 anyway.
    request.setAttribute(QNetworkRequest::Http2DirectAttribute,
                         plan.http2 == DownloadOptions::Http2::PriorKnowledge && !tls);
    if (!plan.ifNoneMatch.isEmpty())
        request.setRawHeader("If-None-Match", plan.ifNoneMatch);
    if (plan.ifModifiedSince.isValid())
        request.setRawHeader("If-Modified-Since", httpDateOf(plan.ifModifiedSince));
    if (plan.resumeFrom > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(plan.resumeFrom) + '-');
        // The host's own wins: it may know better which version it holds.
        if (!hostIfRange && !plan.resumeValidator.isEmpty())
            request.setRawHeader("If-Range", plan.resumeValidator);
    }
    return built;
}

} // namespace NetworkOperationInternal
