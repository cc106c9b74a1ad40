// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "cookiejar.h"

#include <QHostAddress>
#include <QMutexLocker>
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

LockedCookieJar::LockedCookieJar(CookieJar *jar, QMutex *lock, QObject *parent)
    : QNetworkCookieJar(parent)
    , m_jar(jar)
    , m_lock(lock)
{ }

QList<QNetworkCookie> LockedCookieJar::cookiesForUrl(const QUrl &url) const
{
    const QMutexLocker locker(m_lock);
    return m_jar->cookiesForUrl(url);
}

bool LockedCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    const QMutexLocker locker(m_lock);
    return m_jar->setCookiesFromUrl(cookieList, url);
}

bool LockedCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    const QMutexLocker locker(m_lock);
    return m_jar->insertCookie(cookie);
}

bool LockedCookieJar::updateCookie(const QNetworkCookie &cookie)
{
    const QMutexLocker locker(m_lock);
    return m_jar->updateCookie(cookie);
}

bool LockedCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    const QMutexLocker locker(m_lock);
    return m_jar->deleteCookie(cookie);
}
