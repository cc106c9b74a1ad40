// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_DISPATCHER_P_H
#define NETWORKOPERATION_DISPATCHER_P_H

#include "downloadoptions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <list>
#include <memory>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
class QUrl;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// What Qt's pool counts connections by: scheme, host and port.
QString originOf(const QUrl &url);
// Whether a request to url with that mode may go over HTTP/2, and so share
// one connection with others.
bool mayMultiplex(const QUrl &url, DownloadOptions::Http2 http2);

/*
 * The one scheduler of a thread's calls at their servers: it alone counts
 * what runs at each origin, knows what the servers said of themselves, and
 * lets waiting calls go.
 *
 * Lanes. Qt's pool serves at most six connections to one server per
 * manager and keeps further requests in the manager, where a call's
 * watchdog would run, its file would be open and its reply would buffer,
 * all without a byte sent. A call on a shared manager (a lane) asks for a
 * turn first: at most perServer calls to one origin hold one on a lane, or
 * perHttp2Server once the origin has answered over HTTP/2, whose one
 * connection carries them all; the others wait in the order they asked,
 * holding nothing but their place, until a turn is given back.
 *
 * Groups. A queue is a group with limits of its own at each origin. It asks
 * the dispatcher whether one more of its tasks may go (hasRoom()), takes the
 * group's turn and a lane's at once, and hears when room may have opened at
 * an origin, so that it never counts a server itself.
 *
 * Servers. Whether an origin speaks HTTP/2 is learnt from the replies, in
 * whichever thread they run, and known to the dispatchers of all threads.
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
    class Group;

    // This thread's dispatcher, made on first use; it goes with the thread.
    static Dispatcher *current();
    ~Dispatcher() override;

    // A turn at origin on manager's lane: granted at once when the lane has
    // room there and no call waits, else later, when onGranted runs from the
    // thread's event loop. Destroying the turn gives it back, or leaves the
    // line.
    // multiplexes: the call may speak HTTP/2 (mayMultiplex()).
    std::unique_ptr<Turn> ask(const QString &origin, QNetworkAccessManager *manager,
                              bool multiplexes, std::function<void()> onGranted);
    // How many turns hold manager's lane at origin, and at all origins.
    int runningAt(const QString &origin, const QNetworkAccessManager *manager) const;
    int runningOn(const QNetworkAccessManager *manager) const;
    // How many calls may hold a lane at origin at once.
    static int laneLimit(const QString &origin, bool multiplexes);

    // What a reply to a request that could have spoken HTTP/2 (mode) said of
    // its server, from any thread: from now on the origin counts as speaking
    // it, or no longer, in every thread.
    static void learn(const QUrl &url, DownloadOptions::Http2 mode, bool http2Used);
    static bool speaksHttp2(const QString &origin);

private:
    Dispatcher();

    struct Lane
    {
        quint64 id = 0; // a manager made at a gone one's address is another lane
        QHash<QString, int> running; // by origin
        int total = 0;
        QHash<QString, std::list<Turn *>> waiting; // by origin, in the order they asked
    };

    Lane &laneOf(QNetworkAccessManager *manager);
    Lane *laneOf(const Turn *turn);
    bool laneHasRoom(const QString &origin, const QNetworkAccessManager *manager,
                     bool multiplexes) const;
    void hold(Turn *turn);
    void leave(Turn *turn);
    void grantWaiting(const QString &origin, Lane &lane);
    void onLearned(const QString &origin);
    // Room may have opened at origin: the groups hear of it.
    void tellGroups(const QString &origin);
    void laneGone(const QNetworkAccessManager *manager);

    QHash<const QNetworkAccessManager *, Lane> m_lanes;
    quint64 m_lastLane = 0;
    QList<Group *> m_groups;
};

class Dispatcher::Turn : public QObject
{
    Q_OBJECT

public:
    ~Turn() override;
    bool isGranted() const { return m_granted; }
    // Whether other calls wait for a turn at this lane turn's origin, on
    // its lane.
    bool isWanted() const;

private:
    friend class Dispatcher;
    Turn() = default;

    QPointer<Dispatcher> m_dispatcher;
    QString m_origin;
    const QNetworkAccessManager *m_lane = nullptr; // a lane's turn
    quint64 m_laneId = 0;
    std::list<Turn *>::iterator m_place; // in its lane's line, while it waits
    Group *m_group = nullptr; // else a group's
    bool m_multiplexes = false;
    std::function<void()> m_onGranted;
    bool m_granted = false;
};

/*
 * A queue's share of the servers: at most perServer of its turns at one
 * origin, where at an origin that speaks HTTP/2 up to tasksPerTurn turns
 * share one place; places() is what the queue counts against its own
 * overall limit.
 */
class Dispatcher::Group
{
public:
    // onRoom(origin) runs when a turn at origin may have become free: a
    // turn of the group or of one of its lanes ended, or the server said
    // what it speaks.
    Group(Dispatcher *dispatcher, std::function<void(const QString &origin)> onRoom);
    ~Group();
    Group(const Group &) = delete;
    Group &operator=(const Group &) = delete;

    void setLimits(int perServer, int tasksPerTurn);
    int perServer() const { return m_perServer; }
    int tasksPerTurn() const { return m_tasksPerTurn; }

    // The places the group's turns take.
    int places() const { return m_places; }
    // The places one more turn at origin would add: 0 or 1.
    int placesAdded(const QString &origin, bool multiplexes) const;
    int runningAt(const QString &origin) const;
    // Whether one more turn of the group may go at origin, on one of lanes.
    bool hasRoom(const QString &origin, bool multiplexes,
                 const QList<QNetworkAccessManager *> &lanes) const;
    // Of lanes that have room at origin, the one with the fewest of the
    // group's turns there, then the fewest in all, then the first.
    QNetworkAccessManager *bestLane(const QString &origin, bool multiplexes,
                                    const QList<QNetworkAccessManager *> &lanes) const;
    // A turn of the group at origin, on lane, granted at once: the caller
    // asked hasRoom() first.
    std::unique_ptr<Turn> take(const QString &origin, bool multiplexes,
                               const QNetworkAccessManager *lane);

private:
    friend class Dispatcher;

    struct Server
    {
        int plain = 0; // turns of calls that speak HTTP/1.1 only
        int multiplexing = 0; // of calls that may speak HTTP/2
        bool http2 = false; // as counted in m_places
        int running() const { return plain + multiplexing; }
    };

    int placesFor(const Server &server) const;
    Server serverAt(const QString &origin) const;
    void leave(Turn *turn);
    void relearn(const QString &origin);

    QPointer<Dispatcher> m_dispatcher;
    std::function<void(const QString &)> m_onRoom;
    int m_perServer = Dispatcher::perServer;
    int m_tasksPerTurn = 1;
    QHash<QString, Server> m_servers;
    // The group's turns on each lane: by origin, and in all.
    struct Share
    {
        QHash<QString, int> running;
        int total = 0;
    };
    QHash<const QNetworkAccessManager *, Share> m_shares;
    int m_places = 0;
};

} // namespace NetworkOperationInternal

#endif
