// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "proxychoice.h"

#include <QRegularExpression>
#include <QUrl>

// Decides which proxy a request goes through and reads the texts that decision rests on.
// ProxyUrl::parse() turns a proxy's address into a QNetworkProxy or an error, and
// NoProxyList::parse() turns the exceptions into lower-case patterns. ProxyChoice holds one of
// each, and Qt calls its queryProxy() to apply them, the exceptions first.
ProxyUrl ProxyUrl::parse(const QString &text)
{
    ProxyUrl result;
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed
                                                          : QStringLiteral("http://") + trimmed,
                   QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    else if (scheme != QLatin1String("http"))
        result.error = QStringLiteral("the proxy's scheme '%1' is none of http, socks5 and "
                                      "socks5h")
                               .arg(scheme);
    // Skipped after a scheme error, so the more precise message is kept. A lone "/" as path is
    // accepted.
    if (result.error.isEmpty()
        && (!url.isValid() || url.host().isEmpty()
            || !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery()
            || url.hasFragment()))
        result.error =
                QStringLiteral("the proxy is given as [SCHEME://][USER:PASSWORD@]HOST[:PORT]");
    if (!result.error.isEmpty())
        return result;
    // User name and password are decoded, so "a%40b" logs in as "a@b".
    result.proxy =
            QNetworkProxy(type, url.host(), quint16(url.port(1080)),
                          url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
    return result;
}

// "[::1], .Example.org *" gives the patterns "::1" and "example.org" and sets m_all.
NoProxyList NoProxyList::parse(const QString &text)
{
    NoProxyList list;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QStringList patterns = text.split(separators, Qt::SkipEmptyParts);
    for (QString pattern : patterns) {
        if (pattern == QLatin1String("*")) {
            list.m_all = true;
            continue;
        }
        if (pattern.startsWith(QLatin1Char('[')) && pattern.endsWith(QLatin1Char(']')))
            pattern = pattern.mid(1, pattern.size() - 2);
        while (pattern.startsWith(QLatin1Char('.')))
            pattern.remove(0, 1);
        // A pattern of dots alone ends up empty and is dropped; kept, it would cover an empty host
        // and names ending in a dot.
        if (!pattern.isEmpty())
            list.m_patterns << pattern.toLower();
    }
    return list;
}

NoProxyList &NoProxyList::operator+=(const NoProxyList &other)
{
    m_patterns += other.m_patterns;
    m_all = m_all || other.m_all;
    return *this;
}

bool NoProxyList::covers(const QString &host) const
{
    if (m_all)
        return true;
    const QString name = host.toLower();
    for (const QString &pattern : m_patterns) {
        if (name == pattern || name.endsWith(QLatin1Char('.') + pattern))
            return true;
    }
    return false;
}

QString proxyAddress(const QNetworkProxy &proxy)
{
    const QString host = QUrl::toAce(proxy.hostName()).isEmpty()
            ? proxy.hostName()
            : QString::fromLatin1(QUrl::toAce(proxy.hostName()));
    // A colon in the host means an IPv6 address, whose end could not be told from the port without
    // brackets: "[::1]:1080".
    const QString shown =
            host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(proxy.port());
}

ProxyChoice::ProxyChoice(const QNetworkProxy &proxy, const NoProxyList &noProxy)
    : m_proxy(proxy)
    , m_noProxy(noProxy)
{ }

QList<QNetworkProxy> ProxyChoice::queryProxy(const QNetworkProxyQuery &query)
{
    // Comes first, so that an excepted host is reached directly even when a proxy was given.
    if (m_noProxy.covers(query.url().host()))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    if (m_proxy.type() != QNetworkProxy::DefaultProxy)
        return {m_proxy};
    return systemProxyForQuery(query);
}
