// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_QMLDOWNLOADQUEUEMODEL_H
#define NETWORKOPERATION_QMLDOWNLOADQUEUEMODEL_H

#include <networkdownloadqueue.h>

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class NetworkDownloadTask;

/*
 * The tasks of a NetworkDownloadQueue as a list model, for a ListView, as
 * the type NetworkDownloadQueueModel of the module: a row for each task the
 * queue was given since the model has watched it, in the order added, until
 * the task is destroyed (with the queue's autoDelete, once its end is
 * reported; without it, the rows stay). The roles are the task's properties,
 * and "task" the task itself:
 *
 *     ListView {
 *         model: NetworkDownloadQueueModel { queue: downloads }
 *         delegate: Text { text: url + ": " + (running ? bytesReceived : errorString) }
 *     }
 */
class QmlDownloadQueueModel : public QAbstractListModel
{
    Q_OBJECT
    /** The queue whose tasks are the rows; the model never owns it. */
    Q_PROPERTY(NetworkDownloadQueue *queue READ queue WRITE setQueue NOTIFY queueChanged)
    /** The number of rows. */
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        TaskRole = Qt::UserRole + 1,
        UrlRole,
        FilePathRole,
        RunningRole,
        PausedRole,
        BytesReceivedRole,
        BytesTotalRole,
        ResultRole,
        ErrorRole,
        ErrorStringRole,
        SucceededRole,
    };
    Q_ENUM(Role)

    explicit QmlDownloadQueueModel(QObject *parent = nullptr);

    NetworkDownloadQueue *queue() const { return m_queue; }
    void setQueue(NetworkDownloadQueue *queue);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /** The task of a row, or null. */
    Q_INVOKABLE NetworkDownloadTask *taskAt(int row) const;

Q_SIGNALS:
    void queueChanged();
    void countChanged();

private:
    // Appends the row of task; the caller tells the views.
    void watch(NetworkDownloadTask *task);
    void remove(QObject *task);
    void changed(NetworkDownloadTask *task, const QVector<int> &roles);

    QPointer<NetworkDownloadQueue> m_queue;
    QList<NetworkDownloadTask *> m_tasks;
};

#endif
