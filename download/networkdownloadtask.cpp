// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "networkdownloadtask.h"

#include "call_p.h"
#include "dispatcher_p.h"
#include "downloaddetails_p.h"
#include "downloadoptions_p.h"
#include "filecommitthread_p.h"
#include "filewriter_p.h"
#include "networkdownloadqueue_p.h"
#include "transfer_p.h"
#include "wakeups_p.h"
#include "worker_p.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>

using namespace NetworkOperationInternal;

namespace {

/*
 * A call of a task whose transfer runs in another thread, its manager's: the
 * task keeps the call and reads its phase; the other thread alone runs it,
 * from its request to its end (the file put in place included), and then
 * hands it back. A task destroyed meanwhile leaves it to that thread, which
 * ends it quietly and frees it there, where its transfer lives.
 */
struct RemoteRun
{
    Call *call = nullptr;
    QPointer<NetworkDownloadTask> task;
    QPointer<QNetworkAccessManager> manager;
    // The call, once the task is destroyed: abandoned is set after it.
    std::unique_ptr<Call> orphan;
    std::atomic<bool> abandoned {false};

    // The last progress, for the task's thread to take: one wake-up there
    // however many reports came meanwhile.
    QMutex mutex;
    qint64 received = 0;
    qint64 total = -1;
    bool progressPosted = false;
};

void startElsewhere(const std::shared_ptr<RemoteRun> &run);
void abandonElsewhere(const std::shared_ptr<RemoteRun> &run);

} // namespace

class NetworkDownloadTaskPrivate
{
public:
    explicit NetworkDownloadTaskPrivate(NetworkDownloadTask *task)
        : q(task)
    { }

    bool start(std::unique_ptr<Call> newCall, bool pausable);
    // Lines the call up: in its queue, if any, then at its server.
    void launch();
    void takeTurn();
    void begin();
    void refuse(Operation operation, const QString &misuse);
    void onProgress(qint64 bytesReceived, qint64 bytesTotal);
    void scheduleFinish();
    void finish();
    void finishCall();
    void take(const Outcome &outcome, Operation operation, const DownloadDetails &callDetails);
    // The call runs in its manager's thread, which is not the task's.
    void beginElsewhere(QNetworkAccessManager *manager);
    void endedElsewhere(const std::shared_ptr<RemoteRun> &run);

    static NetworkDownloadTaskPrivate *of(const NetworkDownloadTask *task) { return task->d.get(); }

    NetworkDownloadTask *const q;
    // The queue each call waits for a turn in, if any.
    QPointer<NetworkDownloadQueue> queue;
    // The running call, from its start until its end is reported, so that a
    // task destroyed before then still winds it up as the outcome says. Its
    // phase is the task's: running, waiting, paused, committing or over.
    std::unique_ptr<Call> call;
    // The call's turns: in its queue, if it has one, until its file is in
    // place; then at its server, when it shares the host's manager, until
    // its transfer ends.
    std::unique_ptr<NetworkDownloadQueuePrivate::Ticket> ticket;
    std::unique_ptr<Dispatcher::Turn> turn;
    // A partial file without a name that the last call kept for the next.
    std::unique_ptr<FileWriter> keptWriter;
    bool canPause = false; // a file or device call that resumes
    // While the commit thread puts the file in place; released once that
    // thread no longer touches the call.
    std::unique_ptr<QSemaphore> commitDone;
    // While the call runs in another thread: there it is the other thread's,
    // from its request to its end; here only its phase is read.
    std::shared_ptr<RemoteRun> remote;

    qint64 received = 0;
    qint64 total = -1;

    // Of the running call, else of the last.
    QString url;
    QString filePath;

    // Nothing fetched yet: a failure with no text, in result() and error() alike.
    NetworkDownloads::DOWNLOAD_RESULT result = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    QString errorString;
    QString text;
    DownloadDetails details = unfinishedDetails();

    static DownloadDetails unfinishedDetails()
    {
        DownloadDetails none;
        DownloadDetailsPrivate::of(none).error = DownloadDetails::OtherNetworkError;
        return none;
    }
};

namespace {

void handBack(const std::shared_ptr<RemoteRun> &run);

// In the call's thread: its end is wound up there, as a task winds up its own.
void completeElsewhere(const std::shared_ptr<RemoteRun> &run)
{
    Call *const call = run->call;
    call->finish();
    if (run->abandoned.load(std::memory_order_acquire)) {
        run->call = nullptr;
        run->orphan.reset();
        return;
    }
    handBack(run);
}

// In the call's thread: its end is wound up there, as a task winds up its
// own, with the one commit thread putting a synced file in place.
void settleElsewhere(const std::shared_ptr<RemoteRun> &run)
{
    Call *const call = run->call;
    if (!call || call->hasFinished() || call->phase() == Phase::Paused)
        return;
    if (run->abandoned.load(std::memory_order_acquire))
        call->abandon();
    if (call->phase() == Phase::Committing && call->prepareCommit()) {
        FileCommit *const steps = call->commitSyncs() ? call->commitSteps() : nullptr;
        if (!steps) {
            call->runCommit();
        } else {
            QObject *const home = threadHome();
            holdThread();
            FileCommitThread::submit(
                    steps, [call] { call->commitPlaced(); },
                    [home, run] {
                        QMetaObject::invokeMethod(
                                home,
                                [run] {
                                    completeElsewhere(run);
                                    releaseThread();
                                },
                                Qt::QueuedConnection);
                    });
            return;
        }
    }
    completeElsewhere(run);
}

void handBack(const std::shared_ptr<RemoteRun> &run)
{
    NetworkDownloadTask *const task = run->task;
    if (!task)
        return;
    // Dropped, should the task be gone by then: its destructor left the call here.
    QMetaObject::invokeMethod(
            task,
            [run] {
                if (NetworkDownloadTask *const task = run->task)
                    NetworkDownloadTaskPrivate::of(task)->endedElsewhere(run);
            },
            Qt::QueuedConnection);
}

void forwardProgress(const std::shared_ptr<RemoteRun> &run)
{
    NetworkDownloadTask *const task = run->task;
    if (!task || !run->call || !run->call->state().isTransferring()) {
        const QMutexLocker lock(&run->mutex);
        run->progressPosted = false;
        return;
    }
    QMetaObject::invokeMethod(
            task,
            [run] {
                qint64 received = 0;
                qint64 total = -1;
                {
                    const QMutexLocker lock(&run->mutex);
                    run->progressPosted = false;
                    received = run->received;
                    total = run->total;
                }
                NetworkDownloadTaskPrivate *const d = NetworkDownloadTaskPrivate::of(run->task);
                if (d->remote == run)
                    d->onProgress(received, total);
            },
            Qt::QueuedConnection);
}

void startElsewhere(const std::shared_ptr<RemoteRun> &run)
{
    Call *const call = run->call;
    if (run->abandoned.load(std::memory_order_acquire)) {
        call->abandon();
        call->finish();
        run->call = nullptr;
        run->orphan.reset();
        return;
    }
    if (!call->prepare()) {
        call->finish();
        handBack(run);
        return;
    }
    Transfer *const transfer = call->transfer();
    // Passed on from the loop, and only while the transfer runs: a small body
    // ends in the same pass as its first bytes, and its end reports them.
    QObject::connect(transfer, &Transfer::progress, transfer,
                     [run](qint64 bytesReceived, qint64 bytesTotal) {
                         const QMutexLocker lock(&run->mutex);
                         run->received = bytesReceived;
                         run->total = bytesTotal;
                         if (run->progressPosted)
                             return;
                         run->progressPosted = true;
                         Wakeups::post(threadHome(), [run] { forwardProgress(run); });
                     });
    // From the loop, as a task winds up its own: the transfer may be inside
    // one of its signals now.
    QObject::connect(transfer, &Transfer::ended, transfer,
                     [run] { Wakeups::post(threadHome(), [run] { settleElsewhere(run); }); });
    call->send();
}

// The task is gone: what still runs ends quietly.
void abandonElsewhere(const std::shared_ptr<RemoteRun> &run)
{
    Call *const call = run->call;
    if (!call)
        return;
    if (call->hasFinished()) {
        run->call = nullptr;
        run->orphan.reset();
        return;
    }
    // Its end comes back through settleElsewhere().
    call->abandon();
}

} // namespace

bool NetworkDownloadTaskPrivate::start(std::unique_ptr<Call> newCall, bool pausable)
{
    if (const QString misuse = misuseText(q); !misuse.isEmpty()) {
        refuse(newCall->operation(), misuse);
        return true;
    }
    if (call)
        return false;
    call = std::move(newCall);
    canPause = pausable;
    url = call->url();
    const bool pathChanged = filePath != call->path();
    filePath = call->path();
    if (call->operation() == Operation::File)
        call->offerWriter(std::move(keptWriter));
    keptWriter.reset();
    launch();

    const bool reset = received != 0 || total != -1;
    received = 0;
    total = -1;
    // Last, and nothing of the task is touched after them: a slot may delete it.
    const QPointer<NetworkDownloadTask> alive(q);
    if (reset)
        Q_EMIT q->progress(0, -1);
    if (alive && pathChanged)
        Q_EMIT q->filePathChanged(filePath);
    if (alive)
        Q_EMIT q->runningChanged(true);
    return true;
}

void NetworkDownloadTaskPrivate::launch()
{
    if (queue)
        ticket = NetworkDownloadQueuePrivate::of(queue)->ask(
                q, call->url(), call->startPath(),
                call->choosesManager() ? nullptr : call->manager(), call->multiplexes(),
                [this] { takeTurn(); });
    if (!ticket || ticket->isGranted())
        takeTurn();
}

// The queue's turn came. A call on the host's manager waits for its turn
// at the server too, with nothing opened.
void NetworkDownloadTaskPrivate::takeTurn()
{
    // Ended while its turn was on its way.
    if (!call || !call->leaveQueue())
        return;
    // Never on a connection that another call's trust opened.
    if (ticket && ticket->manager() && call->choosesManager()) {
        NetworkDownloadQueuePrivate *const d = NetworkDownloadQueuePrivate::of(queue);
        QNetworkAccessManager *const chosen =
                d->trusted.managerFor(call->options(), ticket->manager());
        call->useManager(chosen);
        // The other connections of a split body go over the queue's other
        // managers, where they are the host's of the same trust.
        if (chosen == ticket->manager())
            call->useSegmentManagers(d->otherManagers(chosen));
    }
    if (ticket && queue)
        call->useDirectories(NetworkDownloadQueuePrivate::of(queue)->directories);
    // The queue took the server's turn with its own; a call that trusts by
    // exception runs on a manager of its own and asks there.
    if (ticket) {
        turn = ticket->takeServerTurn();
        if (turn && call->manager() != ticket->manager())
            turn.reset();
    }
    // The queue counts the turns at the managers of its turns, wherever they live.
    QNetworkAccessManager *const manager = call->manager();
    if (!turn && manager && (ticket || manager->thread() == QThread::currentThread()))
        turn = Dispatcher::current()->ask(originOf(QUrl(call->url(), QUrl::TolerantMode)), manager,
                                          call->multiplexes(), [this] { begin(); });
    if (!turn || turn->isGranted())
        begin();
}

void NetworkDownloadTaskPrivate::begin()
{
    // Ended while its turn was on its way.
    if (!call || call->phase() != Phase::WaitingForServer)
        return;
    // A manager its turn came with that lives in another thread: the call
    // runs there. One the options name must be this thread's (prepare()).
    QNetworkAccessManager *const manager = call->manager();
    if (ticket && call->choosesManager() && manager
        && manager->thread() != QThread::currentThread())
        return beginElsewhere(manager);
    if (!call->prepare()) {
        // Over before any request: still reported from the loop, as any end is.
        scheduleFinish();
        return;
    }
    Transfer &transfer = *call->transfer();
    QObject::connect(&transfer, &Transfer::progress, q,
                     [this](qint64 bytesReceived, qint64 bytesTotal) {
                         onProgress(bytesReceived, bytesTotal);
                     });
    QObject::connect(&transfer, &Transfer::ended, q, [this] {
        // A pause ends the transfer, not the call; the end of its hold gives
        // the turns back, as a pause without one does at once.
        if (call->phase() != Phase::Paused) {
            scheduleFinish();
        } else {
            turn.reset();
            ticket.reset();
        }
    });
    call->send();
}

void NetworkDownloadTaskPrivate::beginElsewhere(QNetworkAccessManager *manager)
{
    remote = std::make_shared<RemoteRun>();
    remote->call = call.get();
    remote->task = q;
    remote->manager = manager;
    const std::shared_ptr<RemoteRun> run = remote;
    QMetaObject::invokeMethod(
            manager, [run] { startElsewhere(run); }, Qt::QueuedConnection);
}

// The call came back, over: reported as any end is.
void NetworkDownloadTaskPrivate::endedElsewhere(const std::shared_ptr<RemoteRun> &run)
{
    if (remote != run)
        return;
    remote.reset();
    turn.reset();
    finishCall();
}

// The thread rules are broken: the task is not touched here, since this may
// be another thread than its own; the refusal is reported from its own thread.
void NetworkDownloadTaskPrivate::refuse(Operation operation, const QString &misuse)
{
    NetworkDownloadTask *const task = q;
    QMetaObject::invokeMethod(
            task,
            [task, operation, misuse] {
                NetworkDownloadTaskPrivate *const d = task->d.get();
                Call refused(operation, QString(), DownloadOptions());
                refused.refuse(misuse);
                const Outcome outcome = refused.finish();
                d->take(outcome, operation, refused.details());
                Q_EMIT task->finished();
            },
            Qt::QueuedConnection);
}

void NetworkDownloadTaskPrivate::onProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    received = bytesReceived;
    total = bytesTotal;
    // Last: a slot may delete the task, and the transfer is prepared for that.
    Q_EMIT q->progress(bytesReceived, bytesTotal);
}

// The call ends inside one of its transfer's signals, a reply's or the
// watchdog's, or inside cancel(): the host hears of it once that has returned,
// so that a slot of finished() may delete the task, or start it again, from
// anywhere.
void NetworkDownloadTaskPrivate::scheduleFinish()
{
    // The next call in line for the server may start while this one's file
    // is put in place.
    turn.reset();
    Wakeups::post(q, [this] { finish(); });
}

// A file is synced and put in place in the commit thread, with the others
// ready then, so that a slow disk holds up no transfer of this thread;
// without syncs, here.
void NetworkDownloadTaskPrivate::finish()
{
    if (!call || !call->prepareCommit())
        return finishCall();
    if (!call->commitSyncs()) {
        call->runCommit();
        return finishCall();
    }
    FileCommit *const steps = call->commitSteps();
    if (!steps)
        return finishCall();
    commitDone = std::make_unique<QSemaphore>();
    Call *const committed = call.get();
    QSemaphore *const done = commitDone.get();
    FileCommitThread::submit(
            steps, [committed] { committed->commitPlaced(); },
            [this, done] {
                // Dropped, should the task be destroyed first: its destructor waits.
                QMetaObject::invokeMethod(
                        q,
                        [this] {
                            commitDone->acquire();
                            commitDone.reset();
                            finishCall();
                        },
                        Qt::QueuedConnection);
                done->release();
            });
}

void NetworkDownloadTaskPrivate::finishCall()
{
    if (!call)
        return;
    const Outcome outcome = call->hasFinished() ? call->outcome() : call->finish();
    take(outcome, call->operation(), call->details());
    keptWriter = call->takeKeptWriter();
    // The queue's hold on the target ends with the commit.
    ticket.reset();
    // The last bytes may have come with the end, before their report was due.
    // After a cancel the host has moved on: nothing more is reported then.
    const bool reports = call->state().endReason() == EndReason::Finished;
    const qint64 finalReceived = reports ? call->bytesSoFar() : received;
    const qint64 finalTotal = reports ? call->totalSoFar() : total;
    const QPointer<NetworkDownloadTask> alive(q);
    if (finalReceived != received || finalTotal != total) {
        received = finalReceived;
        total = finalTotal;
        Q_EMIT q->progress(received, total);
        if (!alive)
            return;
    }
    // The reply may have named the file (DownloadOptions::setFileNameChooser()).
    if (call->path() != filePath) {
        filePath = call->path();
        Q_EMIT q->filePathChanged(filePath);
        if (!alive)
            return;
    }
    call.reset();
    Q_EMIT q->runningChanged(false);
    if (alive)
        Q_EMIT q->finished();
}

void NetworkDownloadTaskPrivate::take(const Outcome &outcome, Operation operation,
                                      const DownloadDetails &callDetails)
{
    result = outcome.result;
    const bool succeeded = outcome.result == NetworkDownloads::DOWNLOAD_SUCCESS;
    const bool fetchedText = operation == Operation::Text && succeeded;
    text = fetchedText ? outcome.text : QString();
    if (succeeded) {
        errorString.clear();
    } else if (outcome.setsText) {
        errorString = outcome.text;
    } else {
        // downloadInfo() leaves the caller's text alone on a timeout; a task has
        // none, so it says what the file download says.
        errorString =
                outcomeOf(Operation::File, EndReason::TimedOut, Failure::None, QString()).text;
    }
    details = callDetails;
}

namespace NetworkOperationInternal {

void joinQueue(NetworkDownloadTask *task, NetworkDownloadQueue *queue)
{
    NetworkDownloadTaskPrivate::of(task)->queue = queue;
}

NetworkDownloadQueue *queueOf(const NetworkDownloadTask *task)
{
    return NetworkDownloadTaskPrivate::of(task)->queue;
}

} // namespace NetworkOperationInternal

NetworkDownloadTask::NetworkDownloadTask(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<NetworkDownloadTaskPrivate>(this))
{ }

NetworkDownloadTask::~NetworkDownloadTask()
{
    if (const std::shared_ptr<RemoteRun> run = d->remote) {
        // Its own thread ends it quietly, and frees it there.
        run->orphan = std::move(d->call);
        run->abandoned.store(true, std::memory_order_release);
        if (QNetworkAccessManager *const manager = run->manager)
            QMetaObject::invokeMethod(
                    manager, [run] { abandonElsewhere(run); }, Qt::QueuedConnection);
        d->turn.reset();
        d->ticket.reset();
        return;
    }
    Call *const call = d->call.get();
    if (!call || call->hasFinished())
        return;
    if (d->commitDone) {
        // The commit thread lets go of the call first.
        d->commitDone->acquire();
    } else if (call->phase() == Phase::Committing && call->prepareCommit()) {
        call->runCommit();
    }
    // Quietly: nothing of the task's may run any more.
    if (Transfer *const transfer = call->transfer())
        transfer->disconnect(this);
    call->abandon();
    call->finish();
    d->turn.reset();
    d->ticket.reset();
}

bool NetworkDownloadTask::startFile(const QString &fileName, const QString &url,
                                    const QString &saveDir, const DownloadOptions &options)
{
    // The separator always goes in: an empty saveDir names a file under "/".
    const QString path = saveDir + QLatin1Char('/') + fileName;
    auto call = std::make_unique<Call>(Operation::File, url, options);
    call->setPath(path);
    return d->start(std::move(call), options.resume());
}

bool NetworkDownloadTask::startText(const QString &url, const DownloadOptions &options)
{
    return d->start(std::make_unique<Call>(Operation::Text, url, options), false);
}

bool NetworkDownloadTask::startTo(QIODevice *device, const QString &url,
                                  const DownloadOptions &options)
{
    auto call = std::make_unique<Call>(Operation::Device, url, options);
    call->setDevice(device);
    return d->start(std::move(call), options.resume());
}

bool NetworkDownloadTask::isRunning() const
{
    return d->call != nullptr;
}

NetworkDownloads::DOWNLOAD_RESULT NetworkDownloadTask::result() const
{
    return d->result;
}

DownloadDetails::Error NetworkDownloadTask::error() const
{
    return d->details.error();
}

bool NetworkDownloadTask::succeeded() const
{
    return d->result == NetworkDownloads::DOWNLOAD_SUCCESS;
}

NetworkDownloadTask::Result NetworkDownloadTask::resultCode() const
{
    return Result(d->result);
}

NetworkDownloadTask::Error NetworkDownloadTask::errorKind() const
{
    return Error(d->details.error());
}

QString NetworkDownloadTask::errorString() const
{
    return d->errorString;
}

QString NetworkDownloadTask::text() const
{
    return d->text;
}

DownloadDetails NetworkDownloadTask::details() const
{
    return d->details;
}

QString NetworkDownloadTask::url() const
{
    return d->url;
}

QString NetworkDownloadTask::filePath() const
{
    return d->call ? d->call->path() : d->filePath;
}

qint64 NetworkDownloadTask::bytesReceived() const
{
    return d->received;
}

qint64 NetworkDownloadTask::bytesTotal() const
{
    return d->total;
}

void NetworkDownloadTask::cancel()
{
    // From another thread the state cannot be read safely, and an abort there
    // would race with the transfer's own thread.
    if (thread() != QThread::currentThread() || !d->call)
        return;
    // Its thread ends it, and hands it back.
    if (const std::shared_ptr<RemoteRun> run = d->remote) {
        if (QNetworkAccessManager *const manager = run->manager)
            QMetaObject::invokeMethod(
                    manager,
                    [run] {
                        if (run->call)
                            run->call->cancel();
                    },
                    Qt::QueuedConnection);
        return;
    }
    Call &call = *d->call;
    const bool waiting = call.state().isWaiting();
    const bool paused = call.phase() == Phase::Paused;
    const bool held = call.isHeld();
    // A running transfer's end reports it (begin()), a held one's too.
    call.cancel();
    if (held)
        Q_EMIT pausedChanged(false);
    if (held || (!waiting && !paused))
        return;
    // Nothing was opened or asked for, or nothing is any more: it holds no turn.
    d->ticket.reset();
    d->scheduleFinish();
    if (paused)
        Q_EMIT pausedChanged(false);
}

bool NetworkDownloadTask::pause()
{
    if (thread() != QThread::currentThread() || !d->canPause || !d->call)
        return false;
    if (const std::shared_ptr<RemoteRun> run = d->remote) {
        // Stopped in its thread, and back here when pause() returns.
        bool paused = false;
        if (QNetworkAccessManager *const manager = run->manager)
            QMetaObject::invokeMethod(
                    manager, [run, &paused] { paused = run->call && run->call->pause(); },
                    Qt::BlockingQueuedConnection);
        if (!paused)
            return false;
        d->remote.reset();
    } else if (!d->call->pause()) {
        return false;
    }
    // What arrived stays with the call; a queue or a server may serve another
    // call meanwhile, once the connections are let go.
    if (!d->call->isHeld()) {
        d->turn.reset();
        d->ticket.reset();
    }
    Q_EMIT pausedChanged(true);
    return true;
}

bool NetworkDownloadTask::resume()
{
    if (thread() != QThread::currentThread() || !d->call || !d->call->resume())
        return false;
    // Within the hold the same transfer reads on, with its turns.
    if (d->call->phase() == Phase::Queued)
        d->launch();
    Q_EMIT pausedChanged(false);
    return true;
}

bool NetworkDownloadTask::isPaused() const
{
    return d->call && !d->remote && d->call->phase() == Phase::Paused;
}
