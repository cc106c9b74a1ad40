// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_TRUSTEDMANAGERS_P_H
#define NETWORKOPERATION_TRUSTEDMANAGERS_P_H

#include "downloadoptions.h"

#include <QList>
#include <QPointer>

#ifndef QT_NO_SSL
#include <QSslConfiguration>
#include <QSslError>
#endif

#include <optional>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
class QObject;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

/*
 * Qt keeps a connection by scheme, host, port and proxy alone, and the
 * connection keeps the TLS configuration of the request that opened it for
 * every request it serves later, on any of its channels, new handshakes
 * included: whatever one call trusts, accepts or presents by exception
 * (setSslConfiguration(), setIgnoredSslErrors(), a client certificate), the
 * next call to that server on the same manager trusts, accepts and presents
 * too. A manager of its own for each distinct trust keeps calls apart.
 *
 * The managers are the owner's children, one for each manager that a call
 * would have used and each distinct trust, made when a call first needs one
 * and kept as long as the owner: calls with the same trust share one and its
 * connections, as calls with Qt's default trust share the manager it stands
 * in for, whose proxy it takes, and, from the same thread, its proxy
 * factory, its cookies and the signals its host answers.
 */
class TrustedManagers
{
public:
    explicit TrustedManagers(QObject *owner)
        : m_owner(owner)
    { }

    // Whether the options trust as Qt's default does: no configuration of
    // their own, or one equal to the default, and no accepted error.
    static bool isDefaultTrust(const DownloadOptions &options);

    // The manager for a call with the options' trust that would have used
    // shared: shared itself for Qt's default trust.
    QNetworkAccessManager *managerFor(const DownloadOptions &options,
                                      QNetworkAccessManager *shared);

    int count() const { return int(m_entries.size()); }

private:
    struct Entry
    {
        QPointer<QNetworkAccessManager> shared;
#ifndef QT_NO_SSL
        std::optional<QSslConfiguration> configuration;
        QList<QSslError> ignored;
#endif
        QPointer<QNetworkAccessManager> manager;
    };

    QObject *m_owner;
    QList<Entry> m_entries;
};

} // namespace NetworkOperationInternal

#endif
