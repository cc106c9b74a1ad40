// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "cookiejar.h"

#include <QHostAddress>
#include <QNetworkCookie>
#include <QUrl>

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    if (QHostAddress(url.host()).isNull())
        return QNetworkCookieJar::setCookiesFromUrl(cookieList, url);
    QList<QNetworkCookie> hostOnly = cookieList;
    // Without a domain, Qt's jar keeps a cookie for the host that set it alone.
    for (QNetworkCookie &cookie : hostOnly)
        cookie.setDomain(QString());
    return QNetworkCookieJar::setCookiesFromUrl(hostOnly, url);
}
