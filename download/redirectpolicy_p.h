// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_REDIRECTPOLICY_P_H
#define NETWORKOPERATION_REDIRECTPOLICY_P_H

#include "downloaddetails.h"
#include "requestbuilder_p.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// Whether a and b are one origin: scheme, host and port, the default port
// spelled or not.
bool isSameOrigin(const QUrl &a, const QUrl &b);

/*
 * Where a chain of redirects may go, the same over HTTP/1.1 and HTTP/2, with
 * the texts and codes that Qt's own policy gives:
 * - at most 50 redirects, as Qt allows ("Too many redirects");
 * - never from HTTPS to HTTP ("Insecure redirect");
 * - only to http: and https:, and only with a Location that names a place
 *   ("Unknown protocol specified");
 * - the host's credentials go along only while the chain stays at the
 *   origin of the first request; once left behind they never come back.
 */
class RedirectPolicy
{
public:
    static constexpr int limit = 50;

    struct Verdict
    {
        bool follows = false;
        // When it follows:
        QUrl target;
        Credentials credentials = Credentials::Withheld;
        // When it refuses:
        QString text;
        DownloadDetails::Error error = DownloadDetails::NoError;
        QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    };

    RedirectPolicy() = default;
    // The chain from the first request, to url, with the host's credentials.
    explicit RedirectPolicy(const QUrl &url);

    // The verdict on a redirect of the current hop to location (the
    // Location field as sent); a verdict that follows moves the current hop
    // to its target.
    Verdict redirect(const QByteArray &location);

    QUrl current() const { return m_hop; }
    int redirects() const { return m_redirects; }

private:
    QUrl m_origin;
    QUrl m_hop;
    Credentials m_credentials = Credentials::Sent;
    int m_redirects = 0;
};

} // namespace NetworkOperationInternal

#endif
