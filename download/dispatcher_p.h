// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_DISPATCHER_P_H
#define NETWORKOPERATION_DISPATCHER_P_H

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
class QUrl;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// What Qt's pool counts connections by: scheme, host and port.
QString originOf(const QUrl &url);

/*
 * Turns for the calls that share one network access manager.
 *
 * Qt's pool serves at most six connections to one server at once and keeps
 * further requests in the manager, where a call's watchdog would run, its
 * file would be open and its reply would buffer, all without a byte sent. A
 * call asks the manager's dispatcher for a turn first: at most perServer
 * calls to one origin (scheme, host and port) hold one, and the others wait
 * in the order they asked, holding nothing but their place, until a turn is
 * given back.
 */
class Dispatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int perServer = 6;
    // Over HTTP/2 one connection carries them all, as many as servers commonly
    // allow at once.
    static constexpr int perHttp2Server = 100;

    class Turn;

    // The manager's dispatcher, made on first use as the manager's child.
    static Dispatcher *of(QNetworkAccessManager *manager);
    ~Dispatcher() override;

    // A turn at url's origin: granted at once when one is free, else later,
    // when onGranted runs from the thread's event loop. Destroying the turn
    // gives it back, or leaves the line.
    std::unique_ptr<Turn> ask(const QUrl &url, std::function<void()> onGranted);
    // url's origin has answered over HTTP/2: more of its calls may go at
    // once, from now on, until it answers over HTTP/1.1 again.
    void setMultiplexed(const QUrl &url, bool multiplexed);
    // The manager's dispatcher, if it has one.
    static Dispatcher *existing(QNetworkAccessManager *manager);

private:
    explicit Dispatcher(QNetworkAccessManager *manager);

    struct Server
    {
        int holding = 0;
        int limit = perServer;
        std::deque<Turn *> waiting;
    };

    void leave(Turn *turn);
    void grantWaiting(const QString &origin);

    QHash<QString, Server> m_servers;
    // Kept while a server has no calls: the manager's pool keeps its one
    // connection, and the next calls go over it again.
    QSet<QString> m_multiplexed;
};

class Dispatcher::Turn : public QObject
{
    Q_OBJECT

public:
    ~Turn() override;
    bool isGranted() const { return m_granted; }
    // Whether other calls wait for a turn at this turn's origin.
    bool isWanted() const;

private:
    friend class Dispatcher;
    Turn(Dispatcher *dispatcher, const QString &origin, std::function<void()> onGranted);

    QPointer<Dispatcher> m_dispatcher;
    QString m_origin;
    std::function<void()> m_onGranted;
    bool m_granted = false;
};

} // namespace NetworkOperationInternal

#endif
