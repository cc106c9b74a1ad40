// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "networkdownloadqueue.h"

#include "dispatcher_p.h"
#include "downloadoptions_p.h"
#include "networkdownloadqueue_p.h"
#include "networkdownloads.h"
#include "networkdownloadtask.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QUrl>

#include <algorithm>

using namespace NetworkOperationInternal;

NetworkDownloadQueuePrivate::Ticket::~Ticket()
{
    if (m_queue)
        NetworkDownloadQueuePrivate::of(m_queue)->leave(this);
}

QNetworkAccessManager *NetworkDownloadQueuePrivate::Ticket::manager() const
{
    return m_place ? m_place->manager : nullptr;
}

std::unique_ptr<NetworkDownloadQueuePrivate::Ticket>
NetworkDownloadQueuePrivate::ask(NetworkDownloadTask *task, const QString &url,
                                 const QString &target, bool choosesManager,
                                 std::function<void()> onGranted)
{
    std::unique_ptr<Ticket> ticket(new Ticket);
    ticket->m_queue = q;
    ticket->m_task = task;
    ticket->m_onGranted = std::move(onGranted);
    if (!target.isEmpty())
        ticket->m_target = QDir::cleanPath(QFileInfo(target).absoluteFilePath());

    const auto added = m_added.find(task);
    if (added != m_added.end()) {
        Place *const place = added->second.get();
        ticket->m_place = place;
        place->calling = ticket.get();
        if (place->granted)
            ticket->m_granted = startWriting(ticket.get());
        else
            place->waiter = ticket.get();
        return ticket;
    }

    m_entries.insert(task);
    auto own = std::make_unique<Place>();
    own->task = task;
    own->origin = originOf(QUrl(url, QUrl::TolerantMode));
    own->target = ticket->m_target;
    own->choosesManager = choosesManager;
    own->waiter = ticket.get();
    Place *const place = own.get();
    ticket->m_place = place;
    ticket->m_ownPlace = std::move(own);
    // Those that wait could not go now either, for their file or their
    // server, or there would be none waiting: this one passes them if it can.
    if (mayGo(*place)) {
        grant(place);
        place->waiter = nullptr;
        startWriting(ticket.get());
        ticket->m_granted = true;
        // From the loop, as for the others: the host connects after adding.
        QMetaObject::invokeMethod(
                ticket.get(), [this, task] { Q_EMIT q->taskStarted(task); }, Qt::QueuedConnection);
    } else {
        m_waiting.push_back(place);
    }
    Q_EMIT q->countsChanged();
    return ticket;
}

int NetworkDownloadQueuePrivate::placesAt(const QString &origin, int tasks) const
{
    if (http2TasksPerTurn <= 1 || !m_multiplexed.contains(origin))
        return tasks;
    return (tasks + http2TasksPerTurn - 1) / http2TasksPerTurn;
}

bool NetworkDownloadQueuePrivate::mayGo(const Place &place) const
{
    const int tasks = m_holdingAt.value(place.origin);
    const int after = placesAt(place.origin, tasks + 1);
    return m_places - placesAt(place.origin, tasks) + after <= maximumRunning
            && after <= maximumPerServer
            && (place.target.isEmpty() || !m_writing.contains(place.target));
}

QNetworkAccessManager *NetworkDownloadQueuePrivate::managerFor(const QString &origin)
{
    QNetworkAccessManager *best = nullptr;
    int bestAtOrigin = 0;
    int bestInAll = 0;
    for (const QPointer<QNetworkAccessManager> &manager : qAsConst(m_managers)) {
        if (!manager)
            continue;
        const QHash<QString, int> turns = m_turnsOf.value(manager);
        const int atOrigin = turns.value(origin);
        int inAll = 0;
        for (const int count : turns)
            inAll += count;
        if (!best || atOrigin < bestAtOrigin || (atOrigin == bestAtOrigin && inAll < bestInAll)) {
            best = manager;
            bestAtOrigin = atOrigin;
            bestInAll = inAll;
        }
    }
    if (best)
        return best;
    if (!m_manager)
        m_manager = new QNetworkAccessManager(q);
    return m_manager;
}

void NetworkDownloadQueuePrivate::grant(Place *place)
{
    place->granted = true;
    ++m_holding;
    int &tasks = m_holdingAt[place->origin];
    m_places += placesAt(place->origin, tasks + 1) - placesAt(place->origin, tasks);
    ++tasks;
    if (place->choosesManager) {
        place->manager = managerFor(place->origin);
        ++m_turnsOf[place->manager][place->origin];
    }
}

void NetworkDownloadQueuePrivate::giveBack(Place *place)
{
    if (!place->granted) {
        m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), place), m_waiting.end());
        return;
    }
    place->granted = false;
    --m_holding;
    const auto found = m_holdingAt.find(place->origin);
    m_places -= placesAt(place->origin, *found) - placesAt(place->origin, *found - 1);
    if (--*found == 0)
        m_holdingAt.erase(found);
    if (place->manager) {
        const auto turns = m_turnsOf.find(place->manager);
        if (turns != m_turnsOf.end() && --(*turns)[place->origin] == 0) {
            turns->remove(place->origin);
            if (turns->isEmpty())
                m_turnsOf.erase(turns);
        }
    }
}

bool NetworkDownloadQueuePrivate::startWriting(Ticket *ticket)
{
    if (ticket->m_target.isEmpty())
        return true;
    if (m_writing.contains(ticket->m_target)) {
        m_blocked.push_back(ticket);
        return false;
    }
    m_writing.insert(ticket->m_target);
    ticket->m_writing = true;
    return true;
}

void NetworkDownloadQueuePrivate::stopWriting(Ticket *ticket)
{
    if (ticket->m_writing)
        m_writing.remove(ticket->m_target);
    ticket->m_writing = false;
    m_blocked.erase(std::remove(m_blocked.begin(), m_blocked.end(), ticket), m_blocked.end());
}

void NetworkDownloadQueuePrivate::learn(const Place &place)
{
    const QString version = place.task->details().httpVersion();
    const bool multiplexed = version == QLatin1String("HTTP/2");
    if (version.isEmpty() || multiplexed == m_multiplexed.contains(place.origin))
        return;
    const int tasks = m_holdingAt.value(place.origin);
    m_places -= placesAt(place.origin, tasks);
    if (multiplexed)
        m_multiplexed.insert(place.origin);
    else
        m_multiplexed.remove(place.origin);
    m_places += placesAt(place.origin, tasks);
}

void NetworkDownloadQueuePrivate::leave(Ticket *ticket)
{
    if (m_destroying)
        return;
    Place *const place = ticket->m_place;
    stopWriting(ticket);
    if (place->waiter == ticket)
        place->waiter = nullptr;
    if (place->added) {
        if (place->calling == ticket)
            place->calling = nullptr;
        learn(*place);
        if (place->removed)
            return drop(place->task);
    } else {
        if (place->granted)
            learn(*place);
        giveBack(place);
    }
    schedule();
    Q_EMIT q->countsChanged();
}

// The calls start from the loop, not from here: a turn is given back where a
// call ends, inside its reply's signals.
void NetworkDownloadQueuePrivate::go(Ticket *ticket, bool announce)
{
    ticket->m_granted = true;
    const QPointer<NetworkDownloadQueue> queue(q);
    QMetaObject::invokeMethod(
            ticket,
            [queue, ticket, announce] {
                const QPointer<Ticket> alive(ticket);
                if (announce && queue)
                    Q_EMIT queue->taskStarted(ticket->m_task);
                // A slot may have deleted the task, and with it the ticket.
                if (alive)
                    ticket->m_onGranted();
            },
            Qt::QueuedConnection);
}

void NetworkDownloadQueuePrivate::announce(NetworkDownloadTask *task)
{
    const QPointer<NetworkDownloadQueue> queue(q);
    QMetaObject::invokeMethod(
            task,
            [queue, task] {
                // Unless it left the queue meanwhile.
                if (queue && of(queue)->m_added.count(task) > 0)
                    Q_EMIT queue->taskStarted(task);
            },
            Qt::QueuedConnection);
}

// The earliest that may go goes first; one that may not, for its server or
// its file, holds up none behind it.
void NetworkDownloadQueuePrivate::schedule()
{
    if (m_canceling)
        return;
    for (auto it = m_blocked.begin(); it != m_blocked.end();) {
        Ticket *const ticket = *it;
        if (m_writing.contains(ticket->m_target)) {
            ++it;
            continue;
        }
        it = m_blocked.erase(it);
        m_writing.insert(ticket->m_target);
        ticket->m_writing = true;
        go(ticket, false);
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (m_places >= maximumRunning && m_multiplexed.isEmpty())
            break;
        Place *const place = *it;
        if (!mayGo(*place)) {
            ++it;
            continue;
        }
        it = m_waiting.erase(it);
        grant(place);
        Ticket *const waiter = place->waiter;
        place->waiter = nullptr;
        if (place->added) {
            announce(place->task);
            // After the announcement, which is queued first.
            if (waiter && startWriting(waiter))
                go(waiter, false);
        } else {
            startWriting(waiter);
            go(waiter, true);
        }
    }
}

// The host's tasks go on without the queue: a call that waits for a turn or
// a file makes its request.
void NetworkDownloadQueuePrivate::letGo()
{
    const auto release = [](Ticket *ticket) {
        ticket->m_queue = nullptr;
        ticket->m_granted = true;
        QMetaObject::invokeMethod(
                ticket, [ticket] { ticket->m_onGranted(); }, Qt::QueuedConnection);
    };
    for (auto &added : m_added) {
        Place *const place = added.second.get();
        QObject::disconnect(place->finishedConnection);
        QObject::disconnect(place->destroyedConnection);
        if (place->waiter)
            release(place->waiter);
        if (place->calling)
            place->calling->m_queue = nullptr;
        joinQueue(added.first, nullptr);
    }
    for (Ticket *ticket : m_blocked)
        release(ticket);
}

NetworkDownloadTask *NetworkDownloadQueuePrivate::add(const DownloadOptions &options,
                                                      DownloadOptions *taskOptions)
{
    auto *const task = new NetworkDownloadTask(q);
    joinQueue(task, q);
    m_entries.insert(task);
    *taskOptions = options;
    QObject::connect(task, &NetworkDownloadTask::finished, q, [this, task] { ended(task); });
    // Deleted before its end: it leaves the line on its own, and counts no more.
    QObject::connect(task, &QObject::destroyed, q, [this, task] {
        if (m_entries.remove(task) > 0 && isIdle() && !m_destroying)
            Q_EMIT q->finished();
    });
    return task;
}

void NetworkDownloadQueuePrivate::ended(NetworkDownloadTask *task)
{
    const bool added = m_added.count(task) > 0;
    if (!added && m_entries.remove(task) == 0)
        return;
    const QPointer<NetworkDownloadQueue> alive(q);
    Q_EMIT q->taskFinished(task);
    if (!alive || added)
        return;
    if (autoDelete)
        task->deleteLater();
    if (isIdle())
        Q_EMIT q->finished();
}

void NetworkDownloadQueuePrivate::drop(NetworkDownloadTask *task, bool destroyed)
{
    const auto found = m_added.find(task);
    if (found == m_added.end())
        return;
    const std::unique_ptr<Place> place = std::move(found->second);
    m_added.erase(found);
    QObject::disconnect(place->finishedConnection);
    QObject::disconnect(place->destroyedConnection);
    // No call of it runs: its ticket would still point here.
    Q_ASSERT(!place->calling && !place->waiter);
    giveBack(place.get());
    // A task being destroyed has nothing left to tell.
    if (!destroyed)
        joinQueue(task, nullptr);
    if (m_destroying)
        return;
    schedule();
    Q_EMIT q->countsChanged();
    if (isIdle())
        Q_EMIT q->finished();
}

NetworkDownloadQueue::NetworkDownloadQueue(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<NetworkDownloadQueuePrivate>(this))
{ }

NetworkDownloadQueue::~NetworkDownloadQueue()
{
    d->m_destroying = true;
    d->letGo();
    // Before the manager, which the running ones still use.
    const QList<NetworkDownloadTask *> tasks =
            findChildren<NetworkDownloadTask *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(tasks);
}

void NetworkDownloadQueue::setMaximumRunning(int count)
{
    d->maximumRunning = qMax(1, count);
    d->schedule();
}

int NetworkDownloadQueue::maximumRunning() const
{
    return d->maximumRunning;
}

void NetworkDownloadQueue::setMaximumPerServer(int count)
{
    d->maximumPerServer = qMax(1, count);
    d->schedule();
}

int NetworkDownloadQueue::maximumPerServer() const
{
    return d->maximumPerServer;
}

void NetworkDownloadQueue::setHttp2TasksPerTurn(int count)
{
    d->http2TasksPerTurn = qMax(1, count);
    d->m_places = 0;
    for (auto it = d->m_holdingAt.cbegin(); it != d->m_holdingAt.cend(); ++it)
        d->m_places += d->placesAt(it.key(), it.value());
    d->schedule();
}

int NetworkDownloadQueue::http2TasksPerTurn() const
{
    return d->http2TasksPerTurn;
}

void NetworkDownloadQueue::setNetworkAccessManagers(const QList<QNetworkAccessManager *> &managers)
{
    d->m_managers.clear();
    for (QNetworkAccessManager *manager : managers) {
        if (manager)
            d->m_managers << manager;
    }
}

QList<QNetworkAccessManager *> NetworkDownloadQueue::networkAccessManagers() const
{
    QList<QNetworkAccessManager *> managers;
    for (const QPointer<QNetworkAccessManager> &manager : d->m_managers) {
        if (manager)
            managers << manager;
    }
    return managers;
}

void NetworkDownloadQueue::setOptions(const DownloadOptions &options)
{
    d->options = options;
}

DownloadOptions NetworkDownloadQueue::options() const
{
    return d->options;
}

void NetworkDownloadQueue::setAutoDelete(bool autoDelete)
{
    d->autoDelete = autoDelete;
}

bool NetworkDownloadQueue::autoDelete() const
{
    return d->autoDelete;
}

NetworkDownloadTask *NetworkDownloadQueue::addFile(const QString &fileName, const QString &url,
                                                   const QString &saveDir,
                                                   const DownloadOptions &options)
{
    DownloadOptions taskOptions;
    NetworkDownloadTask *const task = d->add(options, &taskOptions);
    task->startFile(fileName, url, saveDir, taskOptions);
    Q_EMIT taskAdded(task);
    return task;
}

NetworkDownloadTask *NetworkDownloadQueue::addFile(const QString &fileName, const QString &url,
                                                   const QString &saveDir)
{
    return addFile(fileName, url, saveDir, d->options);
}

NetworkDownloadTask *NetworkDownloadQueue::addUrl(const QString &url, const QString &saveDir)
{
    return addFile(NetworkDownloads().getNameByUrl(url), url, saveDir, d->options);
}

NetworkDownloadTask *NetworkDownloadQueue::addText(const QString &url,
                                                   const DownloadOptions &options)
{
    DownloadOptions taskOptions;
    NetworkDownloadTask *const task = d->add(options, &taskOptions);
    task->startText(url, taskOptions);
    Q_EMIT taskAdded(task);
    return task;
}

NetworkDownloadTask *NetworkDownloadQueue::addText(const QString &url)
{
    return addText(url, d->options);
}

bool NetworkDownloadQueue::addTask(NetworkDownloadTask *task, const QString &url)
{
    if (!task || task->thread() != thread() || queueOf(task))
        return false;
    auto place = std::make_unique<NetworkDownloadQueuePrivate::Place>();
    place->task = task;
    place->origin = originOf(QUrl(url, QUrl::TolerantMode));
    place->added = true;
    place->finishedConnection =
            connect(task, &NetworkDownloadTask::finished, this, [this, task] { d->ended(task); });
    place->destroyedConnection =
            connect(task, &QObject::destroyed, this, [this, task] { d->drop(task, true); });
    NetworkDownloadQueuePrivate::Place *const added = place.get();
    d->m_added.emplace(task, std::move(place));
    joinQueue(task, this);
    if (d->mayGo(*added)) {
        d->grant(added);
        d->announce(task);
    } else {
        d->m_waiting.push_back(added);
    }
    Q_EMIT taskAdded(task);
    Q_EMIT countsChanged();
    return true;
}

bool NetworkDownloadQueue::removeTask(NetworkDownloadTask *task)
{
    const auto found = d->m_added.find(task);
    if (found == d->m_added.end())
        return false;
    if (found->second->calling)
        found->second->removed = true;
    else
        d->drop(task);
    return true;
}

bool NetworkDownloadQueue::moveToFront(NetworkDownloadTask *task)
{
    auto &waiting = d->m_waiting;
    const auto found = std::find_if(waiting.begin(), waiting.end(),
                                    [task](const auto *place) { return place->task == task; });
    if (found == waiting.end())
        return false;
    auto *const place = *found;
    waiting.erase(found);
    waiting.push_front(place);
    d->schedule();
    return true;
}

QList<NetworkDownloadTask *> NetworkDownloadQueue::waitingTasks() const
{
    QList<NetworkDownloadTask *> tasks;
    for (const auto *place : d->m_waiting)
        tasks << place->task;
    return tasks;
}

int NetworkDownloadQueue::waitingCount() const
{
    return int(d->m_waiting.size());
}

int NetworkDownloadQueue::runningCount() const
{
    return d->m_holding;
}

bool NetworkDownloadQueue::isIdle() const
{
    return d->isIdle();
}

void NetworkDownloadQueue::cancelAll()
{
    const QList<NetworkDownloadTask *> waiting = waitingTasks();
    const QList<NetworkDownloadTask *> all = d->m_entries.values();
    // Turns given back meanwhile go to nobody.
    d->m_canceling = true;
    for (NetworkDownloadTask *task : waiting) {
        if (d->m_entries.contains(task))
            task->cancel();
    }
    for (NetworkDownloadTask *task : all) {
        if (!waiting.contains(task))
            task->cancel();
    }
    d->m_canceling = false;
}
