// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKDOWNLOADQUEUE_P_H
#define NETWORKDOWNLOADQUEUE_P_H

#include "directoryhandles_p.h"
#include "networkdownloadqueue.h"
#include "trustedmanagers_p.h"

#include "dispatcher_p.h"
#include "worker_p.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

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
        // The turn at the server that came with the queue's, if any: the
        // call's from now on.
        std::unique_ptr<NetworkOperationInternal::Dispatcher::Turn> takeServerTurn()
        {
            return std::move(m_serverTurn);
        }

    private:
        friend class NetworkDownloadQueuePrivate;
        Ticket() = default;

        QPointer<NetworkDownloadQueue> m_queue;
        NetworkDownloadTask *m_task = nullptr;
        Place *m_place = nullptr;
        std::unique_ptr<Place> m_ownPlace; // a task of the queue's own
        QString m_target; // the file the call writes; empty for none
        std::function<void()> m_onGranted;
        std::unique_ptr<NetworkOperationInternal::Dispatcher::Turn> m_serverTurn;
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
        // The manager the call's options name; none: the queue chooses one.
        QPointer<QNetworkAccessManager> named;
        bool choosesManager = true;
        // Whether its calls may speak HTTP/2; unknown for an added task
        // until its first call.
        std::optional<bool> multiplexes;
        QNetworkAccessManager *manager = nullptr; // chosen with the turn
        qint64 order = 0; // in line: the lower goes first
        enum class Line { None, Origin, Target } line = Line::None;
        // The queue's turn at its origin, while it holds one.
        std::unique_ptr<NetworkOperationInternal::Dispatcher::Turn> turn;
        bool added = false; // addTask()
        bool removed = false; // removeTask() while a call runs
        Ticket *waiter = nullptr; // a call that waits for this turn
        Ticket *calling = nullptr; // an added task's call, while it runs
        QMetaObject::Connection finishedConnection; // of an added task
        QMetaObject::Connection destroyedConnection;

        bool isGranted() const { return turn != nullptr; }
    };

    explicit NetworkDownloadQueuePrivate(NetworkDownloadQueue *queue);

    static NetworkDownloadQueuePrivate *of(NetworkDownloadQueue *queue) { return queue->d.get(); }

    // For a call of task to url that writes target (empty for none), as it
    // starts: granted at once when it may go, else later, through onGranted
    // from the event loop. named: the manager its options name, if any.
    // multiplexes: the call may speak HTTP/2.
    std::unique_ptr<Ticket> ask(NetworkDownloadTask *task, const QString &url,
                                const QString &target, QNetworkAccessManager *named,
                                bool multiplexes, std::function<void()> onGranted);

    NetworkDownloadQueue *const q;
    int maximumRunning = 6;
    DownloadOptions options;
    bool autoDelete = true;
    // Where a call whose TLS trust is not the default goes instead.
    NetworkOperationInternal::TrustedManagers trusted {q};
    // The directories its calls write into, held from one file to the next.
    const std::shared_ptr<NetworkOperationInternal::DirectoryHandles> directories =
            std::make_shared<NetworkOperationInternal::DirectoryHandles>();
    // The host's managers but manager, from the one after it on, for the
    // other connections of a split body.
    QList<QNetworkAccessManager *> otherManagers(const QNetworkAccessManager *manager) const;

private:
    friend class NetworkDownloadQueue;
    using Line = std::map<qint64, Place *>;

    // A new task of the queue's own, with the options it is to start with.
    NetworkDownloadTask *add(const DownloadOptions &options, DownloadOptions *taskOptions);
    QList<QNetworkAccessManager *> lanesFor(const Place &place) const;
    bool mayGo(const Place &place) const;
    // An added task's calls are taken to speak what the server speaks until
    // the first of them says.
    static bool multiplexes(const Place &place);
    void enqueue(Place *place, Place::Line line);
    void dequeue(Place *place);
    // The earliest of the heads of the lines that may go now; heads whose
    // target another call writes wait for it, out of their line.
    Place *nextToGo();
    void grant(Place *place);
    void giveBack(Place *place);
    void leave(Ticket *ticket);
    // The call of an added task that has its turn writes its file, unless
    // another call of the queue writes it now; false when it waits.
    bool startWriting(Ticket *ticket);
    void stopWriting(Ticket *ticket);
    void targetFreed(const QString &target);
    void schedule(Place *arriving = nullptr);
    void go(Ticket *ticket, bool announce);
    void ended(NetworkDownloadTask *task);
    // Takes an added task out of the queue, its turn or its place in line.
    void drop(NetworkDownloadTask *task, bool destroyed = false);
    void announce(NetworkDownloadTask *task);
    void letGo();
    bool isIdle() const { return m_entries.isEmpty() && m_added.empty(); }
    Place *placeOf(NetworkDownloadTask *task) const;

    // First: it outlives the turns that the places below hold.
    NetworkOperationInternal::Dispatcher::Group m_group;
    // Made when a download first needs it, so that an idle queue has no thread.
    QNetworkAccessManager *m_manager = nullptr;
    QList<QPointer<QNetworkAccessManager>> m_managers; // the host's
    // With setWorkerThreads(), made with the first turn, in place of m_manager.
    int m_workerCount = 0;
    NetworkOperationInternal::Worker::SetUp m_setUp;
    std::vector<std::unique_ptr<NetworkOperationInternal::Worker>> m_workers;
    QSet<NetworkDownloadTask *> m_entries; // the queue's own tasks not ended yet
    QHash<NetworkDownloadTask *, Place *> m_own; // their places, which their tickets hold
    std::unordered_map<NetworkDownloadTask *, std::unique_ptr<Place>> m_added;
    // The places waiting for a turn, by origin, and those whose target
    // another call writes, by target: a turn costs what it starts.
    QHash<QString, Line> m_lines;
    QHash<QString, Line> m_forTarget;
    int m_waiting = 0;
    qint64 m_lastOrder = 0;
    qint64 m_firstOrder = 0; // moveToFront()
    // Calls of added tasks that wait for another writer of their file.
    QHash<QString, std::deque<Ticket *>> m_blocked;
    int m_holding = 0;
    QSet<QString> m_writing; // the targets of the calls that hold a turn
    bool m_scheduling = false;
    bool m_destroying = false;
    bool m_canceling = false;
};

#endif
