// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "trustedmanagers_p.h"

#include "downloadoptions_p.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <algorithm>

namespace NetworkOperationInternal {

namespace {

// The cookies of the manager stood in for, whatever jar it has when asked.
class StandInCookieJar final : public QNetworkCookieJar
{
public:
    StandInCookieJar(QNetworkAccessManager *shared, QObject *parent)
        : QNetworkCookieJar(parent)
        , m_shared(shared)
    { }

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override
    {
        return m_shared ? m_shared->cookieJar()->cookiesForUrl(url) : QList<QNetworkCookie>();
    }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override
    {
        return m_shared && m_shared->cookieJar()->setCookiesFromUrl(cookies, url);
    }

private:
    QPointer<QNetworkAccessManager> m_shared;
};

#ifndef QT_NO_NETWORKPROXY
class StandInProxyFactory final : public QNetworkProxyFactory
{
public:
    explicit StandInProxyFactory(QNetworkAccessManager *shared)
        : m_shared(shared)
    { }

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        QNetworkProxyFactory *const factory = m_shared ? m_shared->proxyFactory() : nullptr;
        return factory ? factory->queryProxy(query) : proxyForQuery(query);
    }

private:
    QPointer<QNetworkAccessManager> m_shared;
};
#endif

// Everything of shared that is not a connection: its proxy, and, from the
// same thread, its proxy factory, its cookies and the signals through which
// its host answers credentials and TLS errors.
void standIn(QNetworkAccessManager *manager, QNetworkAccessManager *shared)
{
#ifndef QT_NO_NETWORKPROXY
    manager->setProxy(shared->proxy());
#endif
    // What another thread's manager has is that thread's to use.
    if (shared->thread() != manager->thread())
        return;
#ifndef QT_NO_NETWORKPROXY
    if (shared->proxyFactory())
        manager->setProxyFactory(new StandInProxyFactory(shared));
#endif
    manager->setCookieJar(new StandInCookieJar(shared, manager));
    QObject::connect(manager, &QNetworkAccessManager::authenticationRequired, shared,
                     &QNetworkAccessManager::authenticationRequired);
    QObject::connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, shared,
                     &QNetworkAccessManager::proxyAuthenticationRequired);
#ifndef QT_NO_SSL
    QObject::connect(manager, &QNetworkAccessManager::sslErrors, shared,
                     &QNetworkAccessManager::sslErrors);
#endif
}

} // namespace

bool TrustedManagers::isDefaultTrust(const DownloadOptions &options)
{
#ifndef QT_NO_SSL
    const DownloadOptionsPrivate &d = DownloadOptionsPrivate::of(options);
    return d.ignoredSslErrors.isEmpty()
            && (!d.sslConfiguration
                || *d.sslConfiguration == QSslConfiguration::defaultConfiguration());
#else
    Q_UNUSED(options)
    return true;
#endif
}

QNetworkAccessManager *TrustedManagers::managerFor(const DownloadOptions &options,
                                                   QNetworkAccessManager *shared)
{
    if (!shared || isDefaultTrust(options))
        return shared;
#ifndef QT_NO_SSL
    const DownloadOptionsPrivate &d = DownloadOptionsPrivate::of(options);
    // Those of a manager gone since are of no use to anyone.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const Entry &entry) { return !entry.shared; }),
                    m_entries.end());
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(), [&](const Entry &entry) {
        return entry.shared == shared && entry.configuration == d.sslConfiguration
                && entry.ignored == d.ignoredSslErrors;
    });
    if (found != m_entries.cend() && found->manager)
        return found->manager;
    auto *const manager = new QNetworkAccessManager(m_owner);
    standIn(manager, shared);
    m_entries.append({shared, d.sslConfiguration, d.ignoredSslErrors, manager});
    return manager;
#else
    return shared;
#endif
}

} // namespace NetworkOperationInternal
