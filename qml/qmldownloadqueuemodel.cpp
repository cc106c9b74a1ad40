// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "qmldownloadqueuemodel.h"

#include <networkdownloadqueue.h>
#include <networkdownloadtask.h>

// Shows the tasks of a queue as rows by keeping its own ordered list, m_tasks, whose positions are
// the row numbers. setQueue() fills the list and follows the queue's taskAdded(); watch() appends
// a task and connects its signals. Those signals lead to changed(), which finds the row and tells
// the views which roles to read again, and to remove() when the task is destroyed. data() stores
// nothing and asks the task each time.
QmlDownloadQueueModel::QmlDownloadQueueModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void QmlDownloadQueueModel::setQueue(NetworkDownloadQueue *queue)
{
    // The reset below would make views rebuild their delegates, so setting the same queue again
    // does nothing.
    if (queue == m_queue)
        return;
    if (m_queue)
        disconnect(m_queue, nullptr, this, nullptr);
    beginResetModel();
    // Old tasks may outlive the switch. Still connected, they would call into the model, and one
    // watched again later would report each change twice.
    for (NetworkDownloadTask *task : qAsConst(m_tasks))
        disconnect(task, nullptr, this, nullptr);
    m_tasks.clear();
    m_queue = queue;
    if (m_queue) {
        connect(m_queue, &NetworkDownloadQueue::taskAdded, this, [this](NetworkDownloadTask *task) {
            // A task gets one row only, since indexOf() finds just the first one and remove()
            // would leave a second with a dangling pointer.
            if (!task || m_tasks.contains(task))
                return;
            // The new row's number is the size before the append: with three tasks, row 3. watch()
            // must run between the begin and end calls.
            beginInsertRows(QModelIndex(), int(m_tasks.size()), int(m_tasks.size()));
            watch(task);
            endInsertRows();
            Q_EMIT countChanged();
        });
        // Those added before: the ones still waiting are all the queue tells.
        const QList<NetworkDownloadTask *> waiting = m_queue->waitingTasks();
        // No insert signals here, as the surrounding reset makes the views read all rows anew.
        for (NetworkDownloadTask *task : waiting)
            watch(task);
    }
    endResetModel();
    Q_EMIT queueChanged();
    Q_EMIT countChanged();
}

void QmlDownloadQueueModel::watch(NetworkDownloadTask *task)
{
    m_tasks.append(task);
    connect(task, &QObject::destroyed, this, &QmlDownloadQueueModel::remove);
    connect(task, &NetworkDownloadTask::progress, this, [this, task] {
        changed(task, {BytesReceivedRole, BytesTotalRole});
    });
    // The url has no connection of its own here, so it is read again whenever the task starts or
    // stops.
    connect(task, &NetworkDownloadTask::runningChanged, this, [this, task] {
        changed(task, {RunningRole, UrlRole});
    });
    connect(task, &NetworkDownloadTask::pausedChanged, this,
            [this, task] { changed(task, {PausedRole}); });
    connect(task, &NetworkDownloadTask::filePathChanged, this,
            [this, task] { changed(task, {FilePathRole}); });
    connect(task, &NetworkDownloadTask::finished, this, [this, task] {
        changed(task, {ResultRole, ErrorRole, ErrorStringRole, SucceededRole});
    });
}

// From the task's destroyed(): only its address is still good.
void QmlDownloadQueueModel::remove(QObject *task)
{
    // The cast serves only to compare addresses; qobject_cast would give null, as the derived part
    // is already gone.
    const int row = int(m_tasks.indexOf(static_cast<NetworkDownloadTask *>(task)));
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_tasks.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
}

void QmlDownloadQueueModel::changed(NetworkDownloadTask *task, const QVector<int> &roles)
{
    // Looked up for each signal, because removing an earlier row shifts the later ones.
    const int row = int(m_tasks.indexOf(task));
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), roles);
}

int QmlDownloadQueueModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant QmlDownloadQueueModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, for which taskAt() gives null.
    NetworkDownloadTask *const task = taskAt(index.row());
    if (!task || index.parent().isValid())
        return QVariant();
    switch (role) {
    case TaskRole:
        return QVariant::fromValue(task);
    case UrlRole:
        return task->url();
    case FilePathRole:
        return task->filePath();
    case RunningRole:
        return task->isRunning();
    case PausedRole:
        return task->isPaused();
    case BytesReceivedRole:
        return task->bytesReceived();
    case BytesTotalRole:
        return task->bytesTotal();
    case ResultRole:
        return task->property("result");
    case ErrorRole:
        return task->property("error");
    case ErrorStringRole:
        return task->errorString();
    case SucceededRole:
        return task->succeeded();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> QmlDownloadQueueModel::roleNames() const
{
    return {{TaskRole, "task"},
            {UrlRole, "url"},
            {FilePathRole, "filePath"},
            {RunningRole, "running"},
            {PausedRole, "paused"},
            {BytesReceivedRole, "bytesReceived"},
            {BytesTotalRole, "bytesTotal"},
            {ResultRole, "result"},
            {ErrorRole, "error"},
            {ErrorStringRole, "errorString"},
            {SucceededRole, "succeeded"}};
}

NetworkDownloadTask *QmlDownloadQueueModel::taskAt(int row) const
{
    return row >= 0 && row < m_tasks.size() ? m_tasks.at(row) : nullptr;
}
