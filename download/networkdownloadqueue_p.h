// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKDOWNLOADQUEUE_P_H
#define NETWORKDOWNLOADQUEUE_P_H

#include "networkdownloadqueue.h"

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
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
class NetworkDownloadQueuePrivate
{
public:
    // A task's place in the queue's line, then its turn, until destroyed.
    class Ticket : public QObject
    {
    public:
        ~Ticket() override;
        bool isGranted() const { return m_granted; }
        NetworkDownloadTask *task() const { return m_task; }

    private:
        friend class NetworkDownloadQueuePrivate;
        Ticket() = default;

        QPointer<NetworkDownloadQueue> m_queue;
        NetworkDownloadTask *m_task = nullptr;
        QString m_origin;
        QString m_target; // empty for a text fetch
        std::function<void()> m_onGranted;
        bool m_granted = false;
    };

    explicit NetworkDownloadQueuePrivate(NetworkDownloadQueue *queue)
        : q(queue)
    { }

    static NetworkDownloadQueuePrivate *of(NetworkDownloadQueue *queue) { return queue->d.get(); }

    // For a task of this queue, as it starts: granted at once when it may go,
    // else later, through onGranted from the event loop.
    std::unique_ptr<Ticket> ask(NetworkDownloadTask *task, std::function<void()> onGranted);

    NetworkDownloadQueue *const q;
    int maximumRunning = 6;
    int maximumPerServer = 6;
    DownloadOptions options;
    bool autoDelete = true;

private:
    friend class NetworkDownloadQueue;

    struct Entry
    {
        QString origin;
        QString target;
    };

    // A new task of the queue for url, writing target (empty for none), and
    // the options it starts with.
    NetworkDownloadTask *add(const QString &url, const QString &target,
                             const DownloadOptions &options, DownloadOptions *taskOptions);
    bool mayGo(const Ticket &ticket) const;
    void grant(Ticket *ticket);
    void leave(Ticket *ticket);
    void schedule();
    void ended(NetworkDownloadTask *task);

    // Made when a download first needs it, so that an idle queue has no thread.
    QNetworkAccessManager *m_manager = nullptr;
    QHash<NetworkDownloadTask *, Entry> m_entries; // the tasks not ended yet
    std::deque<Ticket *> m_waiting;
    int m_holding = 0;
    QHash<QString, int> m_holdingAt; // by origin
    QSet<QString> m_writing; // the targets of the tasks that hold a turn
    bool m_destroying = false;
    bool m_canceling = false;
};

#endif
