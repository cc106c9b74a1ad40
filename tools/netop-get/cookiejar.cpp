// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "cookiejar.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkCookie>
#include <QUrl>

// Holds cookies in memory, converts them to and from the Netscape file format, and lets several
// threads share one jar. parseCookieFile makes cookies that addCookies can insert, and cookies()
// gives the unexpired ones that formatCookieFile writes out. A leading dot on the domain carries
// the subdomain flag through all of these, as Qt's jar reads it that way. LockedCookieJar passes
// its calls on to the shared CookieJar while holding the mutex, so the address rule in
// setCookiesFromUrl applies there too.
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

void CookieJar::addCookies(const QList<QNetworkCookie> &cookies)
{
    // insertCookie takes the domain as it stands, since there is no URL here to check it against.
    // A later cookie with the same name, domain and path replaces an earlier one.
    for (const QNetworkCookie &cookie : cookies)
        insertCookie(cookie);
}

QList<QNetworkCookie> CookieJar::cookies() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> kept;
    const QList<QNetworkCookie> all = allCookies();
    for (const QNetworkCookie &cookie : all) {
        // A session cookie has no expiration date to compare, so it is let through before the date
        // is looked at.
        if (cookie.isSessionCookie() || cookie.expirationDate() > now)
            kept << cookie;
    }
    return kept;
}

namespace {

const QByteArray httpOnlyPrefix = "#HttpOnly_";

} // namespace

QList<QNetworkCookie> parseCookieFile(const QByteArray &text, QString *error)
{
    QList<QNetworkCookie> cookies;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<QByteArray> lines = text.split('\n');
    for (int number = 1; number <= int(lines.size()); ++number) {
        QByteArray line = lines.at(number - 1);
        if (line.endsWith('\r'))
            line.chop(1);
        // This prefix starts with '#' itself, so it must be looked for before comment lines are
        // skipped, or HttpOnly cookies would be lost as comments.
        const bool httpOnly = line.startsWith(httpOnlyPrefix);
        if (httpOnly)
            line = line.mid(httpOnlyPrefix.size());
        else if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.split('\t');
        bool numeric = false;
        // value() gives an empty array for a field that is not there, so a short line reaches the
        // test below instead of reading past the list.
        const qint64 expires = fields.value(4).toLongLong(&numeric);
        const QByteArray flag = fields.value(1).toUpper();
        // The field count is tested before at(0) is used. split keeps empty fields, so a cookie
        // with an empty value still counts 7 as long as its last tab is there.
        if (fields.size() != 7 || fields.at(0).isEmpty() || (flag != "TRUE" && flag != "FALSE")
            || !numeric || expires < 0) {
            *error = QStringLiteral("line %1 is no cookie of the Netscape format (7 fields "
                                    "separated by tabs)")
                             .arg(number);
            // One bad line gives up the whole file, including the cookies already read from it.
            return {};
        }
        QNetworkCookie cookie(fields.at(5), fields.at(6));
        // Qt's jar keeps a domain without its leading dot for that host alone.
        QString domain = QString::fromUtf8(fields.at(0));
        // The flag decides, not the dots in the file: "..example.com" with TRUE becomes
        // ".example.com", and ".example.com" with FALSE becomes "example.com".
        while (domain.startsWith(QLatin1Char('.')))
            domain.remove(0, 1);
        cookie.setDomain(flag == "TRUE" ? QLatin1Char('.') + domain : domain);
        cookie.setPath(QString::fromUtf8(fields.at(2)));
        cookie.setSecure(fields.at(3).toUpper() == "TRUE");
        cookie.setHttpOnly(httpOnly);
        // With 0 no date is set, which is what makes it a session cookie for Qt.
        if (expires > 0) {
            cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(expires, Qt::UTC));
            if (cookie.expirationDate() <= now)
                continue;
        }
        cookies << cookie;
    }
    return cookies;
}

QByteArray formatCookieFile(const QList<QNetworkCookie> &cookies)
{
    QByteArray text = "# Netscape HTTP Cookie File\n"
                      "# Written by " NETOPGET_NAME ": domain, subdomains too, path, secure, "
                      "expires, name, value.\n";
    for (const QNetworkCookie &cookie : cookies) {
        const QString domain = cookie.domain();
        // The reverse of parseCookieFile: ".example.com" is written as "example.com" with TRUE,
        // and reading that line puts the dot back.
        const bool subdomains = domain.startsWith(QLatin1Char('.'));
        QByteArray line = cookie.isHttpOnly() ? httpOnlyPrefix : QByteArray();
        line += (subdomains ? domain.mid(1) : domain).toUtf8();
        line += subdomains ? "\tTRUE\t" : "\tFALSE\t";
        line += (cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path()).toUtf8();
        line += cookie.isSecure() ? "\tTRUE\t" : "\tFALSE\t";
        line += QByteArray::number(
                cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch());
        line += '\t' + cookie.name() + '\t' + cookie.value() + '\n';
        text += line;
    }
    return text;
}

// Neither the jar nor the lock is owned; both must outlive this object.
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
    // Qt's jar calls insertCookie from here, but on m_jar and not on this wrapper, so the lock is
    // not taken a second time.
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
