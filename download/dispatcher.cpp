// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "dispatcher_p.h"

#include "wakeups_p.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace NetworkOperationInternal {

namespace {

// What the servers said of themselves, for the dispatchers of every thread.
struct Servers
{
    // Guards both containers below. It is not recursive, so nothing that calls speaksHttp2() may
    // run while it is held.
    QMutex mutex;
    QSet<QString> http2;
    QList<Dispatcher *> dispatchers;
};

Servers &servers()
{
    static Servers all;
    return all;
}

thread_local std::unique_ptr<Dispatcher> threadDispatcher;

} // namespace

// The default port is written out, so an https URL without a port and one naming 443 give the same
// key. Any scheme but https falls back to 80.
QString originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
            + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

Dispatcher::Dispatcher()
{
    setObjectName(QStringLiteral("NetworkOperationDispatcher"));
    const QMutexLocker lock(&servers().mutex);
    servers().dispatchers.append(this);
}

// Leaves the shared list first, so that learn() can no longer post to it. Groups may outlive the
// dispatcher: with a null pointer they go by their own limits alone.
Dispatcher::~Dispatcher()
{
    {
        const QMutexLocker lock(&servers().mutex);
        servers().dispatchers.removeOne(this);
    }
    for (Group *group : qAsConst(m_groups))
        group->m_dispatcher = nullptr;
}

Dispatcher *Dispatcher::current()
{
    if (!threadDispatcher)
        threadDispatcher.reset(new Dispatcher);
    return threadDispatcher.get();
}

bool mayMultiplex(const QUrl &url, DownloadOptions::Http2 http2)
{
    return http2 == DownloadOptions::Http2::PriorKnowledge
            || (http2 == DownloadOptions::Http2::AllowedOverTls
                && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
}

// A call that cannot multiplex keeps the lower limit even at an HTTP/2 origin, yet is measured
// against all that runs there: with 50 multiplexing calls running, it waits until fewer than 6 are
// left.
int Dispatcher::laneLimit(const QString &origin, bool multiplexes)
{
    return multiplexes && speaksHttp2(origin) ? perHttp2Server : perServer;
}

bool Dispatcher::speaksHttp2(const QString &origin)
{
    const QMutexLocker lock(&servers().mutex);
    return servers().http2.contains(origin);
}

void Dispatcher::learn(const QUrl &url, DownloadOptions::Http2 mode, bool http2)
{
    // A request that could not speak HTTP/2 says nothing of the server.
    if (!mayMultiplex(url, mode))
        return;
    const QString origin = originOf(url);
    Dispatcher *here = nullptr;
    {
        const QMutexLocker lock(&servers().mutex);
        Servers &known = servers();
        // Most replies only confirm what is known and end here, without waking any dispatcher.
        if (known.http2.contains(origin) == http2)
            return;
        if (http2)
            known.http2.insert(origin);
        else
            known.http2.remove(origin);
        // Posted while the dispatcher cannot go: its destructor takes the lock first.
        for (Dispatcher *dispatcher : qAsConst(known.dispatchers)) {
            // Lanes and groups are touched in their dispatcher's own thread alone: the others get
            // the news through their event loops, this one directly below.
            if (dispatcher->thread() == QThread::currentThread())
                here = dispatcher;
            else
                QMetaObject::invokeMethod(
                        dispatcher, [dispatcher, origin] { dispatcher->onLearned(origin); },
                        Qt::QueuedConnection);
        }
    }
    // Outside the lock: the calls and queues it lets go ask again.
    if (here)
        here->onLearned(origin);
}

Dispatcher::Lane &Dispatcher::laneOf(QNetworkAccessManager *manager)
{
    const auto found = m_lanes.find(manager);
    if (found != m_lanes.end())
        return *found;
    Lane &lane = m_lanes[manager];
    // Ids start at 1 and are not reused, so a turn without a lane id (0) matches no lane.
    lane.id = ++m_lastLane;
    // The manager is going, and with it the reason to wait.
    connect(manager, &QObject::destroyed, this, [this, manager] { laneGone(manager); });
    return lane;
}

// Null once the manager is gone, also when a new one has its address: the pointer is just a key,
// and the id tells the two apart.
Dispatcher::Lane *Dispatcher::laneOf(const Turn *turn)
{
    const auto found = m_lanes.find(turn->m_lane);
    return found != m_lanes.end() && found->id == turn->m_laneId ? &*found : nullptr;
}

bool Dispatcher::laneHasRoom(const QString &origin, const QNetworkAccessManager *manager,
                             bool multiplexes) const
{
    const auto found = m_lanes.constFind(manager);
    if (found == m_lanes.cend())
        return true;
    // A line at the origin bars newcomers even when the count is below their limit, so that nobody
    // overtakes a call already waiting.
    return !found->waiting.contains(origin)
            && found->running.value(origin) < laneLimit(origin, multiplexes);
}

int Dispatcher::runningAt(const QString &origin, const QNetworkAccessManager *manager) const
{
    const auto found = m_lanes.constFind(manager);
    return found != m_lanes.cend() ? found->running.value(origin) : 0;
}

int Dispatcher::runningOn(const QNetworkAccessManager *manager) const
{
    const auto found = m_lanes.constFind(manager);
    return found != m_lanes.cend() ? found->total : 0;
}

std::unique_ptr<Dispatcher::Turn> Dispatcher::ask(const QString &origin,
                                                  QNetworkAccessManager *manager, bool multiplexes,
                                                  std::function<void()> onGranted)
{
    std::unique_ptr<Turn> turn(new Turn);
    turn->m_dispatcher = this;
    turn->m_origin = origin;
    turn->m_lane = manager;
    turn->m_multiplexes = multiplexes;
    turn->m_onGranted = std::move(onGranted);
    const bool room = laneHasRoom(origin, manager, multiplexes);
    Lane &lane = laneOf(manager);
    turn->m_laneId = lane.id;
    // A turn granted here does not run onGranted; the caller has to look at isGranted().
    if (room) {
        hold(turn.get());
    } else {
        std::list<Turn *> &line = lane.waiting[origin];
        // A list iterator stays valid while others join or leave, so leave() can take the turn out
        // without a search.
        turn->m_place = line.insert(line.end(), turn.get());
    }
    return turn;
}

// Needs the turn's m_lane and m_laneId set and the lane still there; the result of laneOf() is not
// tested.
void Dispatcher::hold(Turn *turn)
{
    Lane &lane = *laneOf(turn);
    ++lane.running[turn->m_origin];
    ++lane.total;
    turn->m_granted = true;
}

// Runs from the turn's destructor. A group's turn is counted in its group alone; a lane's turn
// either leaves the line or frees its place for others.
void Dispatcher::leave(Turn *turn)
{
    if (turn->m_group) {
        turn->m_group->leave(turn);
        return;
    }
    Lane *const lane = laneOf(turn);
    if (!lane)
        return;
    const QString &origin = turn->m_origin;
    if (!turn->m_granted) {
        const auto line = lane->waiting.find(origin);
        line->erase(turn->m_place);
        // An empty line must go, since laneHasRoom() takes the mere presence of one as calls
        // waiting.
        if (line->empty())
            lane->waiting.erase(line);
        return;
    }
    const auto running = lane->running.find(origin);
    if (--*running == 0)
        lane->running.erase(running);
    --lane->total;
    // Calls waiting on the lane come first; the groups hear of the room when those have been
    // counted.
    grantWaiting(origin, *lane);
    tellGroups(origin);
}

// The next calls start from the loop, not from here: a turn is given back
// where a call ends, inside its reply's signals.
void Dispatcher::grantWaiting(const QString &origin, Lane &lane)
{
    const auto line = lane.waiting.find(origin);
    if (line == lane.waiting.end())
        return;
    // The limit is read again for each call in front. With 6 running at an origin just found to
    // speak HTTP/2, up to 94 multiplexing calls go at once; a front call without room stops the
    // loop, whoever stands behind it.
    while (!line->empty()
           && lane.running.value(origin) < laneLimit(origin, line->front()->m_multiplexes)) {
        Turn *const turn = line->front();
        line->pop_front();
        // Counted before onGranted has run, so the loop sees the new total, and a turn destroyed
        // in between gives its place back as a granted one. m_place is no longer valid from here
        // on.
        hold(turn);
        Wakeups::post(turn, [turn] { turn->m_onGranted(); });
    }
    if (line->empty())
        lane.waiting.erase(line);
}

void Dispatcher::onLearned(const QString &origin)
{
    for (Lane &lane : m_lanes)
        grantWaiting(origin, lane);
    // All groups recount before any is told, so that a callback finds the places already reckoned
    // by what the server now speaks.
    for (Group *group : qAsConst(m_groups))
        group->relearn(origin);
    tellGroups(origin);
}

void Dispatcher::tellGroups(const QString &origin)
{
    // A group may go, or come, meanwhile.
    const QList<Group *> groups = m_groups;
    // The copy keeps the loop steady while callbacks add or remove groups; the test below skips
    // one that an earlier callback destroyed.
    for (Group *group : groups) {
        if (m_groups.contains(group))
            group->m_onRoom(origin);
    }
}

// Every call in line goes on, and finds the manager gone.
void Dispatcher::laneGone(const QNetworkAccessManager *manager)
{
    const auto found = m_lanes.find(manager);
    if (found == m_lanes.end())
        return;
    // Taken out of the hash first, so that turns still running find no lane when they end and have
    // nothing to give back.
    const Lane lane = std::move(*found);
    m_lanes.erase(found);
    for (const std::list<Turn *> &line : lane.waiting) {
        for (Turn *turn : line) {
            turn->m_granted = true;
            // Without a dispatcher the turn's destructor does not call leave(), whose m_place
            // would point into a line that is gone.
            turn->m_dispatcher = nullptr;
            Wakeups::post(turn, [turn] { turn->m_onGranted(); });
        }
    }
}

// False for a group's turn too: its lane id is 0, which no lane has.
bool Dispatcher::Turn::isWanted() const
{
    if (!m_dispatcher)
        return false;
    const Lane *const lane = m_dispatcher->laneOf(this);
    return lane && !lane->waiting.value(m_origin).empty();
}

// A group's turn goes back through its plain m_group pointer, so the group must outlive its turns
// while the dispatcher exists.
Dispatcher::Turn::~Turn()
{
    if (m_dispatcher)
        m_dispatcher->leave(this);
}

Dispatcher::Group::Group(Dispatcher *dispatcher, std::function<void(const QString &)> onRoom)
    : m_dispatcher(dispatcher)
    , m_onRoom(std::move(onRoom))
{
    dispatcher->m_groups.append(this);
}

Dispatcher::Group::~Group()
{
    if (m_dispatcher)
        m_dispatcher->m_groups.removeOne(this);
}

// Values below 1 count as 1. Running turns are kept even if they now exceed the limit, and
// m_onRoom is not called, so after raising a limit the caller has to look for room itself.
void Dispatcher::Group::setLimits(int perServer, int tasksPerTurn)
{
    m_perServer = qMax(1, perServer);
    m_tasksPerTurn = qMax(1, tasksPerTurn);
    m_places = 0;
    for (const Server &server : qAsConst(m_servers))
        m_places += placesFor(server);
}

// Multiplexing turns are rounded up to whole places. At 10 tasks per turn, 2 plain and 25
// multiplexing turns take 2 + 34 / 10 = 5 places over HTTP/2, and 27 otherwise.
int Dispatcher::Group::placesFor(const Server &server) const
{
    if (!server.http2 || m_tasksPerTurn <= 1)
        return server.running();
    return server.plain + (server.multiplexing + m_tasksPerTurn - 1) / m_tasksPerTurn;
}

// While turns run, the http2 flag stays as m_places was counted with it, until relearn() changes
// both. With none running, nothing is counted yet and the flag is read fresh.
Dispatcher::Group::Server Dispatcher::Group::serverAt(const QString &origin) const
{
    Server server = m_servers.value(origin);
    if (server.running() == 0)
        server.http2 = speaksHttp2(origin);
    return server;
}

// At 10 tasks per turn over HTTP/2, the 11th multiplexing turn opens a second place and adds 1;
// the 12th shares it and adds 0.
int Dispatcher::Group::placesAdded(const QString &origin, bool multiplexes) const
{
    Server server = serverAt(origin);
    const int before = placesFor(server);
    ++(multiplexes ? server.multiplexing : server.plain);
    return placesFor(server) - before;
}

int Dispatcher::Group::runningAt(const QString &origin) const
{
    return m_servers.value(origin).running();
}

bool Dispatcher::Group::hasRoom(const QString &origin, bool multiplexes,
                                const QList<QNetworkAccessManager *> &lanes) const
{
    Server server = serverAt(origin);
    ++(multiplexes ? server.multiplexing : server.plain);
    // Compared with the new turn included: with 2 places of 10 tasks each, the 20th multiplexing
    // turn fits and the 21st would need a third place.
    if (placesFor(server) > m_perServer)
        return false;
    // Without lanes to ask about, the group's own limit decides alone.
    if (!m_dispatcher || lanes.isEmpty())
        return true;
    return std::any_of(lanes.cbegin(), lanes.cend(), [&](const auto *lane) {
        return lane && m_dispatcher->laneHasRoom(origin, lane, multiplexes);
    });
}

// Null when no lane has room. For lanes with 2, 1 and 1 turns at the origin and 5, 9 and 4 in all,
// the third wins; the strict comparisons leave a full tie with the earlier lane.
QNetworkAccessManager *
Dispatcher::Group::bestLane(const QString &origin, bool multiplexes,
                            const QList<QNetworkAccessManager *> &lanes) const
{
    QNetworkAccessManager *best = nullptr;
    int bestAtOrigin = 0;
    int bestInAll = 0;
    for (QNetworkAccessManager *lane : lanes) {
        if (!lane || (m_dispatcher && !m_dispatcher->laneHasRoom(origin, lane, multiplexes)))
            continue;
        const Share share = m_shares.value(lane);
        const int atOrigin = share.running.value(origin);
        if (!best || atOrigin < bestAtOrigin
            || (atOrigin == bestAtOrigin && share.total < bestInAll)) {
            best = lane;
            bestAtOrigin = atOrigin;
            bestInAll = share.total;
        }
    }
    return best;
}

// Checks no limit and counts in the group alone; the lane's own count changes through ask().
std::unique_ptr<Dispatcher::Turn> Dispatcher::Group::take(const QString &origin, bool multiplexes,
                                                          const QNetworkAccessManager *lane)
{
    std::unique_ptr<Turn> turn(new Turn);
    turn->m_dispatcher = m_dispatcher;
    turn->m_origin = origin;
    turn->m_group = this;
    turn->m_lane = lane;
    turn->m_multiplexes = multiplexes;
    turn->m_granted = true;
    Server &server = m_servers[origin];
    if (server.running() == 0)
        server.http2 = speaksHttp2(origin);
    // The server's old places go out and its new ones come in, which keeps m_places the sum of
    // placesFor() over m_servers. leave() and relearn() do the same.
    m_places -= placesFor(server);
    ++(multiplexes ? server.multiplexing : server.plain);
    m_places += placesFor(server);
    Share &share = m_shares[lane];
    ++share.running[origin];
    ++share.total;
    return turn;
}

void Dispatcher::Group::leave(Turn *turn)
{
    const auto found = m_servers.find(turn->m_origin);
    if (found == m_servers.end())
        return;
    m_places -= placesFor(*found);
    --(turn->m_multiplexes ? found->multiplexing : found->plain);
    m_places += placesFor(*found);
    // Servers and shares without turns are dropped, so the hashes hold just what is in use.
    if (found->running() == 0)
        m_servers.erase(found);
    const auto share = m_shares.find(turn->m_lane);
    if (share != m_shares.end()) {
        const auto running = share->running.find(turn->m_origin);
        if (--*running == 0)
            share->running.erase(running);
        if (--share->total == 0)
            m_shares.erase(share);
    }
    // Comes last, with the counts settled: the callback may take a new turn at once, which changes
    // both hashes.
    m_onRoom(turn->m_origin);
}

void Dispatcher::Group::relearn(const QString &origin)
{
    const auto found = m_servers.find(origin);
    if (found == m_servers.end())
        return;
    // An origin without turns returned above, as serverAt() and take() read its flag fresh.
    const bool http2 = speaksHttp2(origin);
    if (found->http2 == http2)
        return;
    // Taken out under the old flag and added under the new one: 12 multiplexing turns at 10 per
    // place shrink from 12 places to 2.
    m_places -= placesFor(*found);
    found->http2 = http2;
    m_places += placesFor(*found);
}

} // namespace NetworkOperationInternal
