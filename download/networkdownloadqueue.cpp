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

std::unique_ptr<NetworkDownloadQueuePrivate::Ticket>
NetworkDownloadQueuePrivate::ask(NetworkDownloadTask *task, std::function<void()> onGranted)
{
    std::unique_ptr<Ticket> ticket(new Ticket);
    ticket->m_queue = q;
    ticket->m_task = task;
    ticket->m_onGranted = std::move(onGranted);
    const Entry entry = m_entries.value(task);
    ticket->m_origin = entry.origin;
    ticket->m_target = entry.target;
    // Those that wait could not go now either, for their file or their
    // server, or there would be none waiting: this one passes them if it can.
    if (mayGo(*ticket)) {
        grant(ticket.get());
        // From the loop, as for the others: the host connects after adding.
        QMetaObject::invokeMethod(
                ticket.get(), [this, task] { Q_EMIT q->taskStarted(task); },
                Qt::QueuedConnection);
    } else {
        m_waiting.push_back(ticket.get());
    }
    Q_EMIT q->countsChanged();
    return ticket;
}

bool NetworkDownloadQueuePrivate::mayGo(const Ticket &ticket) const
{
    return m_holding < maximumRunning && m_holdingAt.value(ticket.m_origin) < maximumPerServer
            && (ticket.m_target.isEmpty() || !m_writing.contains(ticket.m_target));
}

void NetworkDownloadQueuePrivate::grant(Ticket *ticket)
{
    ticket->m_granted = true;
    ++m_holding;
    ++m_holdingAt[ticket->m_origin];
    if (!ticket->m_target.isEmpty())
        m_writing.insert(ticket->m_target);
}

void NetworkDownloadQueuePrivate::leave(Ticket *ticket)
{
    if (ticket->m_granted) {
        --m_holding;
        if (--m_holdingAt[ticket->m_origin] == 0)
            m_holdingAt.remove(ticket->m_origin);
        m_writing.remove(ticket->m_target);
    } else {
        m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), ticket), m_waiting.end());
    }
    if (m_destroying)
        return;
    schedule();
    Q_EMIT q->countsChanged();
}

// The earliest that may go goes first; one that may not, for its server or
// its file, holds up none behind it. The tasks start from the loop: a turn is
// given back where a task ends, inside its reply's signals.
void NetworkDownloadQueuePrivate::schedule()
{
    if (m_canceling)
        return;
    for (auto it = m_waiting.begin(); it != m_waiting.end() && m_holding < maximumRunning;) {
        Ticket *const ticket = *it;
        if (!mayGo(*ticket)) {
            ++it;
            continue;
        }
        it = m_waiting.erase(it);
        grant(ticket);
        QMetaObject::invokeMethod(
                ticket,
                [this, ticket] {
                    const QPointer<Ticket> alive(ticket);
                    Q_EMIT q->taskStarted(ticket->m_task);
                    // A slot may have deleted the task, and with it the ticket.
                    if (alive)
                        ticket->m_onGranted();
                },
                Qt::QueuedConnection);
    }
}

NetworkDownloadTask *NetworkDownloadQueuePrivate::add(const QString &url, const QString &target,
                                                      const DownloadOptions &options,
                                                      DownloadOptions *taskOptions)
{
    auto *const task = new NetworkDownloadTask(q);
    Entry entry;
    entry.origin = originOf(QUrl(url, QUrl::TolerantMode));
    if (!target.isEmpty())
        entry.target = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    m_entries.insert(task, entry);

    *taskOptions = options;
    DownloadOptionsPrivate &d = DownloadOptionsPrivate::edit(*taskOptions);
    d.queue = q;
    if (!d.managerSet) {
        if (!m_manager)
            m_manager = new QNetworkAccessManager(q);
        taskOptions->setNetworkAccessManager(m_manager);
    }
    QObject::connect(task, &NetworkDownloadTask::finished, q, [this, task] { ended(task); });
    // Deleted before its end: it leaves the line on its own, and counts no more.
    QObject::connect(task, &QObject::destroyed, q, [this, task] {
        if (m_entries.remove(task) > 0 && m_entries.isEmpty() && !m_destroying)
            Q_EMIT q->finished();
    });
    return task;
}

void NetworkDownloadQueuePrivate::ended(NetworkDownloadTask *task)
{
    if (m_entries.remove(task) == 0)
        return;
    const QPointer<NetworkDownloadQueue> alive(q);
    Q_EMIT q->taskFinished(task);
    if (!alive)
        return;
    if (autoDelete)
        task->deleteLater();
    if (m_entries.isEmpty())
        Q_EMIT q->finished();
}

NetworkDownloadQueue::NetworkDownloadQueue(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<NetworkDownloadQueuePrivate>(this))
{ }

NetworkDownloadQueue::~NetworkDownloadQueue()
{
    d->m_destroying = true;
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
    NetworkDownloadTask *const task =
            d->add(url, saveDir + QLatin1Char('/') + fileName, options, &taskOptions);
    task->startFile(fileName, url, saveDir, taskOptions);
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
    NetworkDownloadTask *const task = d->add(url, QString(), options, &taskOptions);
    task->startText(url, taskOptions);
    return task;
}

NetworkDownloadTask *NetworkDownloadQueue::addText(const QString &url)
{
    return addText(url, d->options);
}

bool NetworkDownloadQueue::moveToFront(NetworkDownloadTask *task)
{
    auto &waiting = d->m_waiting;
    const auto found = std::find_if(waiting.begin(), waiting.end(),
                                    [task](const auto *ticket) { return ticket->task() == task; });
    if (found == waiting.end())
        return false;
    auto *const ticket = *found;
    waiting.erase(found);
    waiting.push_front(ticket);
    d->schedule();
    return true;
}

QList<NetworkDownloadTask *> NetworkDownloadQueue::waitingTasks() const
{
    QList<NetworkDownloadTask *> tasks;
    for (const auto *ticket : d->m_waiting)
        tasks << ticket->task();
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
    return d->m_entries.isEmpty();
}

void NetworkDownloadQueue::cancelAll()
{
    const QList<NetworkDownloadTask *> waiting = waitingTasks();
    const QList<NetworkDownloadTask *> all = d->m_entries.keys();
    // Turns given back meanwhile go to nobody.
    d->m_canceling = true;
    for (NetworkDownloadTask *task : waiting)
        task->cancel();
    for (NetworkDownloadTask *task : all) {
        if (!waiting.contains(task))
            task->cancel();
    }
    d->m_canceling = false;
}
