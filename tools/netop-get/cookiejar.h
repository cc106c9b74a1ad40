// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_COOKIEJAR_H
#define NETOPGET_COOKIEJAR_H

#include <QMutex>
#include <QNetworkCookieJar>

// The run's cookie jar, in memory only. A cookie that a server reached by an
// IP address sets is kept for that address alone, whatever Domain it names:
// domains are a matter of names, and Qt's jar would match Domain=.0.2 set by
// 127.0.0.2 against 127.3.0.2 as if it were a suffix of a name.
class CookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    using QNetworkCookieJar::QNetworkCookieJar;

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

    // The cookies of --load-cookies, as they are: each has its domain set.
    void addCookies(const QList<QNetworkCookie> &cookies);
    // Every cookie that has not expired, for --save-cookies.
    QList<QNetworkCookie> cookies() const;
};

// The cookie file of Netscape, as curl, wget and browsers' exports write it:
// a line per cookie, DOMAIN, INCLUDE-SUBDOMAINS (TRUE or FALSE), PATH, SECURE,
// EXPIRES (seconds since 1970, 0 for the session), NAME and VALUE separated by
// tabs, "#HttpOnly_" before the domain of an HttpOnly one, other lines that
// start with "#" and blank ones skipped. A host-only cookie (FALSE) is kept
// for its host alone, one of the subdomains too (TRUE); expired ones are
// dropped. The error names the line.
QList<QNetworkCookie> parseCookieFile(const QByteArray &text, QString *error);
// The file of cookies, in that form; a session cookie with EXPIRES 0.
QByteArray formatCookieFile(const QList<QNetworkCookie> &cookies);
// What the manager of one of several threads sees of the run's jar: every
// read and write of it under one lock.
class LockedCookieJar : public QNetworkCookieJar
{
public:
    LockedCookieJar(CookieJar *jar, QMutex *lock, QObject *parent = nullptr);

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool updateCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

private:
    CookieJar *const m_jar;
    QMutex *const m_lock;
};

#endif // NETOPGET_COOKIEJAR_H
