// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "networkdownloadqueue.h"

#include "dispatcher_p.h"
#include "downloadoptions_p.h"
#include "networkdownloadqueue_p.h"
#include "networkdownloads.h"
#include "networkdownloadtask.h"
#include "wakeups_p.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QUrl>

#include <algorithm>
#include <vector>

using namespace NetworkOperationInternal;

// Hands turns to download calls within a total limit and limits for one server, with one writer at
// a time for a target file. A call gets a Ticket from ask(); its Place waits in a line for its
// origin, or parked in one for its file, until schedule() picks the earliest that may go and
// grant() gives it a manager and a turn. Destroying the ticket runs leave(), which frees the file
// and schedules again. A task the queue made has a place owned by its ticket; one from addTask()
// stays the host's and keeps its place and turn between calls.
NetworkDownloadQueuePrivate::NetworkDownloadQueuePrivate(NetworkDownloadQueue *queue)
    : q(queue)
    , m_group(Dispatcher::current(), [this](const QString &) { schedule(); })
{ }

// A call ends its turn by destroying its ticket. letGo() clears the pointer in tickets that
// outlive the queue, so they end without calling into it.
NetworkDownloadQueuePrivate::Ticket::~Ticket()
{
    if (m_queue)
        NetworkDownloadQueuePrivate::of(m_queue)->leave(this);
}

QNetworkAccessManager *NetworkDownloadQueuePrivate::Ticket::manager() const
{
    return m_place ? m_place->manager : nullptr;
}

// Registers one call. The caller has to look at the returned ticket: if it is granted already,
// onGranted is not called for it; otherwise onGranted comes later from the loop.
std::unique_ptr<NetworkDownloadQueuePrivate::Ticket>
NetworkDownloadQueuePrivate::ask(NetworkDownloadTask *task, const QString &url,
                                 const QString &target, QNetworkAccessManager *named,
                                 bool multiplexes, std::function<void()> onGranted)
{
    std::unique_ptr<Ticket> ticket(new Ticket);
    ticket->m_queue = q;
    ticket->m_task = task;
    ticket->m_onGranted = std::move(onGranted);
    // One spelling for one file, as m_writing compares plain strings: in /tmp, both "a/../b.zip"
    // and "b.zip" become "/tmp/b.zip".
    if (!target.isEmpty())
        ticket->m_target = QDir::cleanPath(QFileInfo(target).absoluteFilePath());

    // An added task has its place already, perhaps with a turn. With a turn only the file is left
    // to gain; without one the ticket becomes the place's waiter, and schedule() starts it when
    // the place is granted.
    const auto added = m_added.find(task);
    if (added != m_added.end()) {
        Place *const place = added->second.get();
        ticket->m_place = place;
        place->calling = ticket.get();
        // The queue learns from each call what the task's calls speak.
        if (NetworkDownloadQueuePrivate::multiplexes(*place) != multiplexes && place->isGranted())
            place->turn = m_group.take(place->origin, multiplexes, place->manager);
        place->multiplexes = multiplexes;
        if (place->isGranted())
            ticket->m_granted = startWriting(ticket.get());
        else
            place->waiter = ticket.get();
        return ticket;
    }

    // A set, so the repeat does nothing for a task that add() has just entered, while one that
    // asks after ended() took it out counts again.
    m_entries.insert(task);
    auto own = std::make_unique<Place>();
    own->task = task;
    own->origin = originOf(QUrl(url, QUrl::TolerantMode));
    own->target = ticket->m_target;
    own->named = named;
    own->choosesManager = !named;
    own->multiplexes = multiplexes;
    own->order = ++m_lastOrder;
    own->waiter = ticket.get();
    Place *const place = own.get();
    ticket->m_place = place;
    // The ticket owns the place; m_own and the lines only point to it. leave() has to clear both
    // before the ticket is gone.
    ticket->m_ownPlace = std::move(own);
    m_own.insert(task, place);
    enqueue(place, Place::Line::Origin);
    // It may pass those that wait for their server or their file.
    schedule(place);
    Q_EMIT q->countsChanged();
    return ticket;
}

// The sources are not mixed: the host's managers hide the workers, and the workers hide the
// queue's own manager. A place that does not choose has exactly one entry, null if its named
// manager is gone. The list is empty when nothing was set and no grant has yet made a manager.
QList<QNetworkAccessManager *> NetworkDownloadQueuePrivate::lanesFor(const Place &place) const
{
    QList<QNetworkAccessManager *> lanes;
    if (!place.choosesManager) {
        lanes << place.named.data();
        return lanes;
    }
    for (const QPointer<QNetworkAccessManager> &manager : m_managers) {
        if (manager)
            lanes << manager.data();
    }
    if (lanes.isEmpty()) {
        for (const auto &worker : m_workers)
            lanes << worker->manager();
    }
    if (lanes.isEmpty() && m_manager)
        lanes << m_manager;
    return lanes;
}

bool NetworkDownloadQueuePrivate::mayGo(const Place &place) const
{
    // The count includes what this place would add, which need not be one. With a maximum of 3 and
    // 3 places taken, a place that adds 1 waits (4 > 3), while one that adds 0 may still go.
    const bool shares = multiplexes(place);
    return m_group.places() + m_group.placesAdded(place.origin, shares) <= maximumRunning
            && (place.target.isEmpty() || !m_writing.contains(place.target))
            && m_group.hasRoom(place.origin, shares, lanesFor(place));
}

// Lists the alternatives in turn, starting behind the given manager and wrapping around: for A, B,
// C, D and manager B the result is C, D, A. A manager that is not in the list gives the others in
// list order. It must not be null, as its thread is read.
QList<QNetworkAccessManager *>
NetworkDownloadQueuePrivate::otherManagers(const QNetworkAccessManager *manager) const
{
    QList<QNetworkAccessManager *> after;
    QList<QNetworkAccessManager *> before;
    bool past = false;
    for (const QPointer<QNetworkAccessManager> &other : m_managers) {
        if (other == manager)
            past = true;
        // A call's connections all run in its thread.
        else if (other && other->thread() == manager->thread())
            (past ? after : before) << other.data();
    }
    return after + before;
}

// What a call told ask() counts first. A place from addTask() has no such answer before its first
// call, so the Dispatcher's knowledge of the origin stands in, and the result may change while the
// place waits.
bool NetworkDownloadQueuePrivate::multiplexes(const Place &place)
{
    return place.multiplexes ? *place.multiplexes : Dispatcher::speaksHttp2(place.origin);
}

// The place must not be in a line already, since it remembers only one. Lines are sorted by order,
// so their first entry is the earliest, and a place put back with its old order regains its
// position.
void NetworkDownloadQueuePrivate::enqueue(Place *place, Place::Line line)
{
    Line &places =
            line == Place::Line::Origin ? m_lines[place->origin] : m_forTarget[place->target];
    places.emplace(place->order, place);
    if (place->line == Place::Line::None)
        ++m_waiting;
    place->line = line;
}

void NetworkDownloadQueuePrivate::dequeue(Place *place)
{
    if (place->line == Place::Line::None)
        return;
    QHash<QString, Line> &lines = place->line == Place::Line::Origin ? m_lines : m_forTarget;
    const QString &key = place->line == Place::Line::Origin ? place->origin : place->target;
    // Not checked for end(): place->line says where the entry is, so the field and the maps have
    // to change together. The order must also still be the one it was entered with.
    const auto found = lines.find(key);
    found->erase(place->order);
    // An emptied line is removed, as targetFreed() reads the first entry of the line it finds
    // without asking whether there is one.
    if (found->empty())
        lines.erase(found);
    place->line = Place::Line::None;
    --m_waiting;
}

// Compares only the heads of the origins' lines. With orders 1 and 4 waiting for one server and 2
// for another, a full first server makes mayGo() refuse 1, and 2 is returned without looking at 4.
// Null means that no head may go, which ends the loop in schedule().
NetworkDownloadQueuePrivate::Place *NetworkDownloadQueuePrivate::nextToGo()
{
    Place *best = nullptr;
    for (auto line = m_lines.begin(); line != m_lines.end();) {
        Place *head = nullptr;
        while (!line->empty()) {
            head = line->begin()->second;
            if (head->target.isEmpty() || !m_writing.contains(head->target))
                break;
            // It waits for its file, holding up none behind it.
            line->erase(line->begin());
            m_forTarget[head->target].emplace(head->order, head);
            head->line = Place::Line::Target;
            head = nullptr;
        }
        if (!head) {
            line = m_lines.erase(line);
            continue;
        }
        if ((!best || head->order < best->order) && mayGo(*head))
            best = head;
        ++line;
    }
    return best;
}

// Expects a place that nextToGo() chose and dequeue() took out of its line; the limits are not
// checked again here. The manager is settled first because both the group's turn and the server's
// turn are taken for it.
void NetworkDownloadQueuePrivate::grant(Place *place)
{
    if (place->choosesManager) {
        // Made with the first turn, so that an idle queue has no threads.
        if (m_workers.empty() && m_workerCount > 0) {
            // One object is passed to all workers, so cookies do not depend on which worker a task
            // happens to get.
            const auto cookies = std::make_shared<SharedCookies>();
            for (int i = 0; i < m_workerCount; ++i)
                m_workers.push_back(std::make_unique<Worker>(m_setUp, cookies));
        }
        place->manager = m_group.bestLane(place->origin, multiplexes(*place), lanesFor(*place));
        if (!place->manager) {
            // Made on first need and owned by the queue. Afterwards lanesFor() offers it as long
            // as there are neither host managers nor workers.
            if (!m_manager)
                m_manager = new QNetworkAccessManager(q);
            place->manager = m_manager;
        }
    } else {
        place->manager = place->named;
    }
    place->turn = m_group.take(place->origin, multiplexes(*place), place->manager);
    ++m_holding;
    // The server's turn comes with it, so that the next grant counts it.
    if (place->waiter && place->manager) {
        // The callback can be empty because a turn not granted at once is dropped at the end of
        // this block instead of being waited for.
        auto turn = Dispatcher::current()->ask(place->origin, place->manager, multiplexes(*place),
                                               [] {});
        if (turn->isGranted())
            place->waiter->m_serverTurn = std::move(turn);
    }
}

// Undoes whichever state the place is in: a waiting one leaves its line, a granted one releases
// its turn. Callers run schedule() afterwards to pass the room on.
void NetworkDownloadQueuePrivate::giveBack(Place *place)
{
    if (!place->isGranted()) {
        dequeue(place);
        return;
    }
    --m_holding;
    place->turn.reset();
}

// Returns whether the ticket may write now. On false it stays in m_blocked, keeping its turn, and
// targetFreed() starts it later. A call without a target has no file to wait for.
bool NetworkDownloadQueuePrivate::startWriting(Ticket *ticket)
{
    if (ticket->m_target.isEmpty())
        return true;
    if (m_writing.contains(ticket->m_target)) {
        m_blocked[ticket->m_target].push_back(ticket);
        return false;
    }
    m_writing.insert(ticket->m_target);
    ticket->m_writing = true;
    return true;
}

// Has to run before a ticket goes, whether it writes or not: m_blocked holds bare pointers, so a
// blocked ticket must be taken out, and a writing one must free its file for the next.
void NetworkDownloadQueuePrivate::stopWriting(Ticket *ticket)
{
    if (ticket->m_target.isEmpty())
        return;
    if (!ticket->m_writing) {
        const auto blocked = m_blocked.find(ticket->m_target);
        if (blocked != m_blocked.end()) {
            blocked->erase(std::remove(blocked->begin(), blocked->end(), ticket), blocked->end());
            if (blocked->empty())
                m_blocked.erase(blocked);
        }
        return;
    }
    ticket->m_writing = false;
    m_writing.remove(ticket->m_target);
    targetFreed(ticket->m_target);
}

// A call that holds its turn already goes first; else the earliest place
// that waits for the file goes back to its line.
void NetworkDownloadQueuePrivate::targetFreed(const QString &target)
{
    const auto blocked = m_blocked.find(target);
    if (blocked != m_blocked.end()) {
        Ticket *const ticket = blocked->front();
        blocked->pop_front();
        if (blocked->empty())
            m_blocked.erase(blocked);
        // The file passes directly to this ticket without becoming free in between, so no waiting
        // place can take it first. The start is not announced, as schedule() did that when the
        // task got its turn.
        m_writing.insert(target);
        ticket->m_writing = true;
        go(ticket, false);
        return;
    }
    const auto waiting = m_forTarget.find(target);
    if (waiting == m_forTarget.end())
        return;
    // Only one goes back, since only one could write. It keeps its order, so a place with order 5
    // stands before one with 8 again. Nothing is granted here; leave() schedules afterwards.
    Place *const place = waiting->begin()->second;
    dequeue(place);
    enqueue(place, Place::Line::Origin);
}

void NetworkDownloadQueuePrivate::leave(Ticket *ticket)
{
    if (m_destroying)
        return;
    // The file is freed before the turn is given back, so that the one schedule() below sees both.
    Place *const place = ticket->m_place;
    stopWriting(ticket);
    if (place->waiter == ticket)
        place->waiter = nullptr;
    if (place->added) {
        // Compared first, because a later call of the same task may have taken this field over.
        if (place->calling == ticket)
            place->calling = nullptr;
        // removeTask() came during the call and left the removal to its end. drop() does its own
        // scheduling and signals.
        if (place->removed)
            return drop(place->task);
    } else {
        // A place of the queue's own task lives no longer than its ticket, unlike an added one,
        // which keeps its turn for the task's next call.
        giveBack(place);
        m_own.remove(place->task);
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
    Wakeups::post(ticket, [queue, ticket, announce] {
        const QPointer<Ticket> alive(ticket);
        if (announce && queue)
            Q_EMIT queue->taskStarted(ticket->m_task);
        // A slot may have deleted the task, and with it the ticket.
        if (alive)
            ticket->m_onGranted();
    });
}

// Posted for the task and not for a ticket, because an added task can get its turn while no call
// of it is waiting.
void NetworkDownloadQueuePrivate::announce(NetworkDownloadTask *task)
{
    const QPointer<NetworkDownloadQueue> queue(q);
    Wakeups::post(task, [queue, task] {
        // Unless it left the queue meanwhile.
        if (queue && of(queue)->m_added.count(task) > 0)
            Q_EMIT queue->taskStarted(task);
    });
}

// The earliest that may go goes first; one that may not, for its server or
// its file, holds up none behind it. A call just asking (arriving) that may
// go has its turn at once; the others hear of theirs from the loop.
void NetworkDownloadQueuePrivate::schedule(Place *arriving)
{
    // Nothing in here gives a turn back, so nothing calls it again.
    if (m_canceling || m_destroying || m_scheduling)
        return;
    m_scheduling = true;
    // Each grant changes the counts, so the choice is made anew. With a maximum of 2 and three
    // places that add 1 each, two go and the third is refused, as 2 + 1 > 2.
    while (Place *const place = nextToGo()) {
        dequeue(place);
        grant(place);
        Ticket *const waiter = place->waiter;
        // Cleared as the waiter is served below. Left set, it would point to a ticket that no
        // longer waits, and letGo() would start that call a second time.
        place->waiter = nullptr;
        // ask() has not returned yet, so the ticket itself brings the answer and onGranted is left
        // out.
        if (place == arriving && !place->added) {
            // The result can be ignored for the queue's own tasks, here and in the last branch:
            // mayGo() has just found the file free. An added place carries no target, so its
            // waiter may still be blocked and is checked.
            startWriting(waiter);
            waiter->m_granted = true;
            // From the loop, as for the others: the host connects after adding.
            NetworkDownloadTask *const task = place->task;
            Wakeups::post(waiter, [this, task] { Q_EMIT q->taskStarted(task); });
        } else if (place->added) {
            announce(place->task);
            // After the announcement, which is queued first.
            if (waiter && startWriting(waiter))
                go(waiter, false);
        } else {
            startWriting(waiter);
            go(waiter, true);
        }
    }
    m_scheduling = false;
}

// The host's tasks go on without the queue: a call that waits for a turn or
// a file makes its request.
void NetworkDownloadQueuePrivate::letGo()
{
    // The pointers are cleared first, so that the ticket's later end does not reach a destroyed
    // queue.
    const auto release = [](Ticket *ticket) {
        ticket->m_queue = nullptr;
        ticket->m_place = nullptr;
        ticket->m_granted = true;
        Wakeups::post(ticket, [ticket] { ticket->m_onGranted(); });
    };
    // Only added tasks are cut loose here; the destructor deletes the queue's own tasks right
    // after.
    for (auto &added : m_added) {
        Place *const place = added.second.get();
        QObject::disconnect(place->finishedConnection);
        QObject::disconnect(place->destroyedConnection);
        if (place->waiter)
            release(place->waiter);
        if (place->calling) {
            place->calling->m_queue = nullptr;
            place->calling->m_place = nullptr;
        }
        joinQueue(added.first, nullptr);
    }
    // These calls hold a turn already and so are no place's waiter; the loop above did not start
    // them.
    for (const std::deque<Ticket *> &blocked : qAsConst(m_blocked)) {
        for (Ticket *ticket : blocked)
            release(ticket);
    }
}

// Makes a task as a child of the queue, which is how the destructor finds it. It is entered in
// m_entries before the caller starts it, so that even an immediate end is recognised by ended().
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
        // The pointer serves only as a key, as the task is being destroyed. If ended() has removed
        // it already, finished() is not sent a second time.
        if (m_entries.remove(task) > 0 && isIdle() && !m_destroying)
            Q_EMIT q->finished();
    });
    return task;
}

// For an added task this only passes the end on: it stays in the queue and is not deleted. The
// queue's own task leaves m_entries before the signal, so a repeated end is ignored and slots see
// the new state.
void NetworkDownloadQueuePrivate::ended(NetworkDownloadTask *task)
{
    const bool added = m_added.count(task) > 0;
    if (!added && m_entries.remove(task) == 0)
        return;
    const QPointer<NetworkDownloadQueue> alive(q);
    Q_EMIT q->taskFinished(task);
    // A slot of taskFinished() may have deleted the queue, after which no member may be touched.
    if (!alive || added)
        return;
    // Deleted later, because the task's own finished() signal is still being delivered.
    if (autoDelete)
        task->deleteLater();
    if (isIdle())
        Q_EMIT q->finished();
}

// Takes an added task out for good. No call of it may be running; removeTask() and leave() see to
// that by waiting for the call's end.
void NetworkDownloadQueuePrivate::drop(NetworkDownloadTask *task, bool destroyed)
{
    const auto found = m_added.find(task);
    if (found == m_added.end())
        return;
    // Moved out before the erase, so that the place lives until its line or turn has been given
    // back.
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

NetworkDownloadQueuePrivate::Place *
NetworkDownloadQueuePrivate::placeOf(NetworkDownloadTask *task) const
{
    if (Place *const own = m_own.value(task))
        return own;
    const auto added = m_added.find(task);
    return added != m_added.end() ? added->second.get() : nullptr;
}

NetworkDownloadQueue::NetworkDownloadQueue(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<NetworkDownloadQueuePrivate>(this))
{ }

NetworkDownloadQueue::~NetworkDownloadQueue()
{
    // Set first: deleting the tasks destroys their tickets, and leave() must then neither grant
    // new turns nor send signals.
    d->m_destroying = true;
    d->letGo();
    // Before the manager, which the running ones still use.
    const QList<NetworkDownloadTask *> tasks =
            findChildren<NetworkDownloadTask *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(tasks);
    // Each after what its tasks left it to end; the host's tasks still on one
    // end as on a manager destroyed.
    d->m_workers.clear();
}

void NetworkDownloadQueue::setMaximumRunning(int count)
{
    // At least 1, as with 0 no place that adds to the count could ever go. Lowering it stops
    // nothing that runs: from 5 to 2 with 5 places taken, places that add 1 wait until only 1 is
    // left.
    d->maximumRunning = qMax(1, count);
    d->schedule();
}

int NetworkDownloadQueue::maximumRunning() const
{
    return d->maximumRunning;
}

void NetworkDownloadQueue::setMaximumPerServer(int count)
{
    // The group sets both limits together, so the other one is handed back unchanged.
    d->m_group.setLimits(count, d->m_group.tasksPerTurn());
    d->schedule();
}

int NetworkDownloadQueue::maximumPerServer() const
{
    return d->m_group.perServer();
}

void NetworkDownloadQueue::setHttp2TasksPerTurn(int count)
{
    d->m_group.setLimits(d->m_group.perServer(), count);
    d->schedule();
}

int NetworkDownloadQueue::http2TasksPerTurn() const
{
    return d->m_group.tasksPerTurn();
}

// Tasks that run keep the manager they were given; the new list matters from the next choice on.
// Null entries are skipped.
void NetworkDownloadQueue::setNetworkAccessManagers(const QList<QNetworkAccessManager *> &managers)
{
    d->m_managers.clear();
    for (QNetworkAccessManager *manager : managers) {
        if (manager)
            d->m_managers << manager;
    }
}

bool NetworkDownloadQueue::setWorkerThreads(
        int count, const std::function<void(QNetworkAccessManager *manager)> &setUp)
{
    // Refused without any change while the queue is busy, since clearing the workers would end the
    // managers that running tasks use.
    if (!d->isIdle())
        return false;
    // Cleared even if the count stays the same, so that the next grant makes workers with the new
    // setUp.
    d->m_workers.clear();
    d->m_workerCount = qMax(0, count);
    d->m_setUp = setUp;
    return true;
}

int NetworkDownloadQueue::workerThreads() const
{
    return d->m_workerCount;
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
    // taskStarted() is posted to the loop, so it follows this signal even when the turn was
    // granted at once.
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
    // A task can be in one queue only and must live in the queue's thread. Nothing has changed
    // when this returns false.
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
    place->order = ++d->m_lastOrder;
    NetworkDownloadQueuePrivate::Place *const added = place.get();
    // Entered before schedule(), which may grant the turn at once; the posted announcement looks
    // the task up here.
    d->m_added.emplace(task, std::move(place));
    joinQueue(task, this);
    d->enqueue(added, NetworkDownloadQueuePrivate::Place::Line::Origin);
    d->schedule();
    Q_EMIT taskAdded(task);
    Q_EMIT countsChanged();
    return true;
}

bool NetworkDownloadQueue::removeTask(NetworkDownloadTask *task)
{
    const auto found = d->m_added.find(task);
    if (found == d->m_added.end())
        return false;
    // A running call's ticket still points to the place, so the removal is only noted and leave()
    // completes it. The result is true in both cases.
    if (found->second->calling)
        found->second->removed = true;
    else
        d->drop(task);
    return true;
}

bool NetworkDownloadQueue::moveToFront(NetworkDownloadTask *task)
{
    using Place = NetworkDownloadQueuePrivate::Place;
    Place *const place = d->placeOf(task);
    // Unknown tasks and those that hold their turn already cannot be moved.
    if (!place || place->line == Place::Line::None)
        return false;
    d->dequeue(place);
    // Counts downwards, so the task moved last stands first: from 0, two moves give -1 and -2.
    // Changed only between dequeue() and enqueue(), as the lines are keyed by it.
    place->order = --d->m_firstOrder;
    // The origin's line, even if it waited for its file; nextToGo() parks it again if the file is
    // still being written, now ahead of the others there.
    d->enqueue(place, Place::Line::Origin);
    d->schedule();
    return true;
}

QList<NetworkDownloadTask *> NetworkDownloadQueue::waitingTasks() const
{
    std::vector<const NetworkDownloadQueuePrivate::Place *> places;
    places.reserve(size_t(d->m_waiting));
    for (const auto *lines : {&d->m_lines, &d->m_forTarget}) {
        for (const auto &line : *lines) {
            for (const auto &entry : line)
                places.push_back(entry.second);
        }
    }
    // Each line is sorted in itself, but the hashes give the lines in no fixed order.
    std::sort(places.begin(), places.end(),
              [](const auto *a, const auto *b) { return a->order < b->order; });
    QList<NetworkDownloadTask *> tasks;
    tasks.reserve(int(places.size()));
    for (const auto *place : places)
        tasks << place->task;
    return tasks;
}

int NetworkDownloadQueue::waitingCount() const
{
    return d->m_waiting;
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
    // Copies, because canceling changes the sets walked here. The check before each cancel() also
    // skips tasks that a slot has deleted meanwhile, and the host's added tasks, which are not in
    // m_entries.
    const QList<NetworkDownloadTask *> waiting = waitingTasks();
    const QList<NetworkDownloadTask *> all = d->m_entries.values();
    // Turns given back meanwhile go to nobody.
    d->m_canceling = true;
    for (NetworkDownloadTask *task : waiting) {
        if (d->m_entries.contains(task))
            task->cancel();
    }
    for (NetworkDownloadTask *task : all) {
        // The waiting ones have ended by now, and cancel() does nothing again.
        if (d->m_entries.contains(task))
            task->cancel();
    }
    d->m_canceling = false;
    // One pass for all the turns given back above; added tasks that still wait can go now.
    d->schedule();
}
