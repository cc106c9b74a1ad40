// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "trustedmanagers_p.h"

#include "downloadoptions_p.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <algorithm>

namespace NetworkOperationInternal {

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
#ifndef QT_NO_NETWORKPROXY
    manager->setProxy(shared->proxy());
#endif
    m_entries.append({shared, d.sslConfiguration, d.ignoredSslErrors, manager});
    return manager;
#else
    return shared;
#endif
}

} // namespace NetworkOperationInternal
