// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKDOWNLOADQUEUE_P_H
#define NETWORKDOWNLOADQUEUE_P_H

#include "networkdownloadqueue.h"
#include "trustedmanagers_p.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.

namespace NetworkOperationInternal {
// The queue whose turns each start of the task waits for (none: null).
void joinQueue(NetworkDownloadTask *task, NetworkDownloadQueue *queue);
NetworkDownloadQueue *queueOf(const NetworkDownloadTask *task);
} // namespace NetworkOperationInternal

class NetworkDownloadQueuePrivate
{
public:
    struct Place;

    // What one call of a task holds in the queue, until destroyed: for a
    // task of the queue's own, its place in line and then its turn; for one
    // of addTask(), the right to write its file under the task's turn.
    class Ticket : public QObject
    {
    public:
        ~Ticket() override;
        bool isGranted() const { return m_granted; }
        NetworkDownloadTask *task() const { return m_task; }
        // The manager the call is to use when its options name none.
        QNetworkAccessManager *manager() const;

    private:
        friend class NetworkDownloadQueuePrivate;
        Ticket() = default;

        QPointer<NetworkDownloadQueue> m_queue;
        NetworkDownloadTask *m_task = nullptr;
        Place *m_place = nullptr;
        std::unique_ptr<Place> m_ownPlace; // a task of the queue's own
        QString m_target; // the file the call writes; empty for none
        std::function<void()> m_onGranted;
        bool m_granted = false;
        bool m_writing = false; // in the queue's record of targets
    };

    // A task's place in line, then its turn.
    struct Place
    {
        NetworkDownloadTask *task = nullptr;
        QString origin;
        // Of a task of the queue's own, what its call writes: the turn waits
        // for another writer of it to end. Empty for none.
        QString target;
        bool choosesManager = true; // false: the call's options name one
        QNetworkAccessManager *manager = nullptr; // chosen with the turn
        bool granted = false;
        bool added = false; // addTask()
        bool removed = false; // removeTask() while a call runs
        Ticket *waiter = nullptr; // a call that waits for this turn
        Ticket *calling = nullptr; // an added task's call, while it runs
        QMetaObject::Connection finishedConnection; // of an added task
        QMetaObject::Connection destroyedConnection;
    };

    explicit NetworkDownloadQueuePrivate(NetworkDownloadQueue *queue)
        : q(queue)
    { }

    static NetworkDownloadQueuePrivate *of(NetworkDownloadQueue *queue) { return queue->d.get(); }

    // For a call of task to url that writes target (empty for none), as it
    // starts: granted at once when it may go, else later, through onGranted
    // from the event loop. choosesManager: its options name none.
    std::unique_ptr<Ticket> ask(NetworkDownloadTask *task, const QString &url,
                                const QString &target, bool choosesManager,
                                std::function<void()> onGranted);

    NetworkDownloadQueue *const q;
    int maximumRunning = 6;
    int maximumPerServer = 6;
    int http2TasksPerTurn = 1;
    DownloadOptions options;
    bool autoDelete = true;
    // Where a call whose TLS trust is not the default goes instead.
    NetworkOperationInternal::TrustedManagers trusted {q};
    // The host's managers but manager, from the one after it on, for the
    // other connections of a split body.
    QList<QNetworkAccessManager *> otherManagers(const QNetworkAccessManager *manager) const;

private:
    friend class NetworkDownloadQueue;

    // A new task of the queue's own, with the options it is to start with.
    NetworkDownloadTask *add(const DownloadOptions &options, DownloadOptions *taskOptions);
    // The places a turn at origin takes from maximumRunning(), for that
    // many tasks holding one there.
    int placesAt(const QString &origin, int tasks) const;
    bool mayGo(const Place &place) const;
    void grant(Place *place);
    void giveBack(Place *place);
    void leave(Ticket *ticket);
    // The call of an added task that has its turn writes its file, unless
    // another call of the queue writes it now; false when it waits.
    bool startWriting(Ticket *ticket);
    void stopWriting(Ticket *ticket);
    void schedule();
    void go(Ticket *ticket, bool announce);
    // Learns from a call's end which protocol its origin speaks.
    void learn(const Place &place);
    void ended(NetworkDownloadTask *task);
    // Takes an added task out of the queue, its turn or its place in line.
    void drop(NetworkDownloadTask *task, bool destroyed = false);
    void announce(NetworkDownloadTask *task);
    void letGo();
    bool isIdle() const { return m_entries.isEmpty() && m_added.empty(); }
    QNetworkAccessManager *managerFor(const QString &origin);

    // Made when a download first needs it, so that an idle queue has no thread.
    QNetworkAccessManager *m_manager = nullptr;
    QList<QPointer<QNetworkAccessManager>> m_managers; // the host's
    QHash<QNetworkAccessManager *, QHash<QString, int>> m_turnsOf; // by manager, by origin
    QSet<NetworkDownloadTask *> m_entries; // the queue's own tasks not ended yet
    std::unordered_map<NetworkDownloadTask *, std::unique_ptr<Place>> m_added;
    std::deque<Place *> m_waiting;
    // Calls of added tasks that wait for another writer of their file.
    std::deque<Ticket *> m_blocked;
    int m_holding = 0;
    int m_places = 0; // of maximumRunning(), with HTTP/2's sharing
    QHash<QString, int> m_holdingAt; // by origin
    QSet<QString> m_multiplexed; // origins that answered over HTTP/2
    QSet<QString> m_writing; // the targets of the calls that hold a turn
    bool m_destroying = false;
    bool m_canceling = false;
};

#endif
