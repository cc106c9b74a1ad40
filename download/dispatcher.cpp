// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "dispatcher_p.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <algorithm>

namespace NetworkOperationInternal {

QString originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
            + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

Dispatcher::Dispatcher(QNetworkAccessManager *manager)
    : QObject(manager)
{
    setObjectName(QStringLiteral("NetworkOperationDispatcher"));
}

Dispatcher *Dispatcher::existing(QNetworkAccessManager *manager)
{
    return manager->findChild<Dispatcher *>(QString(), Qt::FindDirectChildrenOnly);
}

Dispatcher *Dispatcher::of(QNetworkAccessManager *manager)
{
    if (Dispatcher *const dispatcher = existing(manager))
        return dispatcher;
    return new Dispatcher(manager);
}

void Dispatcher::setMultiplexed(const QUrl &url, bool multiplexed)
{
    const QString origin = originOf(url);
    if (multiplexed == m_multiplexed.contains(origin))
        return;
    if (multiplexed)
        m_multiplexed.insert(origin);
    else
        m_multiplexed.remove(origin);
    const auto found = m_servers.find(origin);
    if (found == m_servers.end())
        return;
    found->limit = multiplexed ? perHttp2Server : perServer;
    grantWaiting(origin);
}

// The manager is going, and with it the reason to wait: every call in line
// goes on, and finds the manager gone.
Dispatcher::~Dispatcher()
{
    for (Server &server : m_servers) {
        for (Turn *turn : server.waiting) {
            turn->m_granted = true;
            turn->m_dispatcher = nullptr;
            QMetaObject::invokeMethod(
                    turn, [turn] { turn->m_onGranted(); }, Qt::QueuedConnection);
        }
    }
}

std::unique_ptr<Dispatcher::Turn> Dispatcher::ask(const QUrl &url, std::function<void()> onGranted)
{
    const QString origin = originOf(url);
    std::unique_ptr<Turn> turn(new Turn(this, origin, std::move(onGranted)));
    const auto found = m_servers.find(origin);
    Server &server = found != m_servers.end() ? *found : m_servers[origin];
    if (found == m_servers.end() && m_multiplexed.contains(origin))
        server.limit = perHttp2Server;
    if (server.holding < server.limit && server.waiting.empty()) {
        ++server.holding;
        turn->m_granted = true;
    } else {
        server.waiting.push_back(turn.get());
    }
    return turn;
}

void Dispatcher::leave(Turn *turn)
{
    const auto found = m_servers.find(turn->m_origin);
    if (found == m_servers.end())
        return;
    Server &server = *found;
    if (turn->m_granted) {
        --server.holding;
        grantWaiting(turn->m_origin);
    } else {
        server.waiting.erase(std::remove(server.waiting.begin(), server.waiting.end(), turn),
                             server.waiting.end());
    }
    if (server.holding == 0 && server.waiting.empty())
        m_servers.erase(found);
}

// The next calls start from the loop, not from here: a turn is given back
// where a call ends, inside its reply's signals.
void Dispatcher::grantWaiting(const QString &origin)
{
    Server &server = m_servers[origin];
    while (server.holding < server.limit && !server.waiting.empty()) {
        Turn *const turn = server.waiting.front();
        server.waiting.pop_front();
        ++server.holding;
        turn->m_granted = true;
        QMetaObject::invokeMethod(
                turn, [turn] { turn->m_onGranted(); }, Qt::QueuedConnection);
    }
}

Dispatcher::Turn::Turn(Dispatcher *dispatcher, const QString &origin,
                       std::function<void()> onGranted)
    : m_dispatcher(dispatcher)
    , m_origin(origin)
    , m_onGranted(std::move(onGranted))
{ }

bool Dispatcher::Turn::isWanted() const
{
    if (!m_dispatcher)
        return false;
    const auto found = m_dispatcher->m_servers.constFind(m_origin);
    return found != m_dispatcher->m_servers.constEnd() && !found->waiting.empty();
}

Dispatcher::Turn::~Turn()
{
    if (m_dispatcher)
        m_dispatcher->leave(this);
}

} // namespace NetworkOperationInternal
