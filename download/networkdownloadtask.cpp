// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "networkdownloadtask.h"

#include "call_p.h"
#include "dispatcher_p.h"
#include "downloaddetails_p.h"
#include "downloadoptions_p.h"
#include "filewriter_p.h"
#include "networkdownloadqueue_p.h"
#include "transfer_p.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <functional>

using namespace NetworkOperationInternal;

class NetworkDownloadTaskPrivate
{
public:
    explicit NetworkDownloadTaskPrivate(NetworkDownloadTask *task)
        : q(task)
    { }

    using Recipe = std::function<std::unique_ptr<Call>()>;

    bool start(Recipe make, bool pausable);
    void launch(std::unique_ptr<Call> newCall);
    void takeTurn();
    void begin();
    // Started, but its request not made yet: waiting for its turn.
    bool isWaiting() const { return call && !begun; }
    void refuse(Operation operation, const QString &misuse);
    void windUpPause();
    void endPausedCall();
    void onProgress(qint64 bytesReceived, qint64 bytesTotal);
    void scheduleFinish();
    void finish();
    void finishCall();
    void take(const Outcome &outcome, Operation operation, const DownloadDetails &callDetails);

    static NetworkDownloadTaskPrivate *of(const NetworkDownloadTask *task) { return task->d.get(); }

    NetworkDownloadTask *const q;
    // The queue each call waits for a turn in, if any.
    QPointer<NetworkDownloadQueue> queue;
    // The running call, kept until its end is reported, so that a task
    // destroyed before then still winds it up as the outcome says.
    std::unique_ptr<Call> call;
    bool running = false;
    // Whether the call's transfer was started, so that cancel() can reach it.
    bool transferStarted = false;
    // The call's turns: in its queue, if it has one, until its file is in
    // place; then at its server, when it shares the host's manager, until
    // its transfer ends.
    std::unique_ptr<NetworkDownloadQueuePrivate::Ticket> ticket;
    std::unique_ptr<Dispatcher::Turn> turn;
    bool begun = false;
    // A partial file without a name that the last call kept for the next.
    std::unique_ptr<FileWriter> keptWriter;

    // What makes the running call again, for resume(): the file or device
    // goes on from what it holds.
    Recipe recipe;
    bool canPause = false; // a file or device call that resumes
    bool paused = false;
    // resume() or cancel() came before the paused transfer was wound up.
    bool resumeWhenWound = false;
    Operation pausedOperation = Operation::File;
    DownloadDetails pausedDetails;
    // The file being put in place in a thread of the pool, which releases
    // the semaphore once it no longer touches the call.
    bool committing = false;
    QSemaphore commitDone;

    qint64 received = 0;
    qint64 total = -1;

    NetworkDownloads::DOWNLOAD_RESULT result = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    QString errorString;
    QString text;
    DownloadDetails details;
};

bool NetworkDownloadTaskPrivate::start(Recipe make, bool pausable)
{
    std::unique_ptr<Call> newCall = make();
    if (const QString misuse = misuseText(q); !misuse.isEmpty()) {
        refuse(newCall->operation(), misuse);
        return true;
    }
    if (running)
        return false;
    running = true;
    recipe = std::move(make);
    canPause = pausable;
    launch(std::move(newCall));

    const bool reset = received != 0 || total != -1;
    received = 0;
    total = -1;
    // Last, and nothing of the task is touched after them: a slot may delete it.
    const QPointer<NetworkDownloadTask> alive(q);
    if (reset)
        Q_EMIT q->progress(0, -1);
    if (alive)
        Q_EMIT q->runningChanged(true);
    return true;
}

// Sets a call going: in its turn, its transfer starts, or its refusal is
// reported.
void NetworkDownloadTaskPrivate::launch(std::unique_ptr<Call> newCall)
{
    call = std::move(newCall);
    transferStarted = false;
    if (call->operation() == Operation::File)
        call->offerWriter(std::move(keptWriter));
    keptWriter.reset();
    begun = false;
    if (queue)
        ticket = NetworkDownloadQueuePrivate::of(queue)->ask(
                q, call->url(), call->path(),
                !DownloadOptionsPrivate::of(call->options()).managerSet, [this] { takeTurn(); });
    if (!ticket || ticket->isGranted())
        takeTurn();
}

// A call on the host's manager waits for its turn there too, with nothing opened.
void NetworkDownloadTaskPrivate::takeTurn()
{
    // Never on a connection that another call's trust opened.
    if (ticket && ticket->manager() && !DownloadOptionsPrivate::of(call->options()).managerSet)
        call->useManager(NetworkDownloadQueuePrivate::of(queue)->trusted.managerFor(
                call->options(), ticket->manager()));
    QNetworkAccessManager *const manager = call->options().networkAccessManager();
    if (manager && manager->thread() == QThread::currentThread())
        turn = Dispatcher::of(manager)->ask(QUrl(call->url(), QUrl::TolerantMode),
                                            [this] { begin(); });
    if (!turn || turn->isGranted())
        begin();
}

void NetworkDownloadTaskPrivate::begin()
{
    begun = true;
    if (call->prepare()) {
        Transfer &transfer = call->transfer();
        QObject::connect(&transfer, &Transfer::progress, q,
                         [this](qint64 bytesReceived, qint64 bytesTotal) {
                             onProgress(bytesReceived, bytesTotal);
                         });
        QObject::connect(&transfer, &Transfer::ended, q, [this] { scheduleFinish(); });
        transferStarted = true;
        transfer.start();
    } else {
        // Over before any request: still reported from the loop, as any end is.
        scheduleFinish();
    }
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
                refused.prepare(misuse);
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

// The transfer ends inside one of its own signals, a reply's or the watchdog's,
// or inside cancel(): the host hears of it once that has returned, so that a
// slot of finished() may delete the task, or start it again, from anywhere.
void NetworkDownloadTaskPrivate::scheduleFinish()
{
    // The next call in line for the server may start while this one's file
    // is put in place.
    turn.reset();
    QMetaObject::invokeMethod(
            q, [this] { finish(); }, Qt::QueuedConnection);
}

// A file is synced and put in place in a thread of the pool, so that a slow
// disk holds up no other transfer of this thread.
void NetworkDownloadTaskPrivate::finish()
{
    if (!call->prepareCommit())
        return finishCall();
    committing = true;
    Call *const committed = call.get();
    QThreadPool::globalInstance()->start([this, committed] {
        committed->runCommit();
        // Dropped, should the task be destroyed first: its destructor waits.
        QMetaObject::invokeMethod(
                q,
                [this] {
                    commitDone.acquire();
                    committing = false;
                    finishCall();
                },
                Qt::QueuedConnection);
        commitDone.release();
    });
}

void NetworkDownloadTaskPrivate::finishCall()
{
    if (call->transfer().endReason() == EndReason::Paused)
        return windUpPause();
    const Outcome outcome = call->finish();
    take(outcome, call->operation(), call->details());
    keptWriter = call->takeKeptWriter();
    // The last bytes may have come with the end, before their report was due.
    // After a cancel the host has moved on: nothing more is reported then.
    const bool started = transferStarted && call->transfer().endReason() == EndReason::Finished;
    const qint64 finalReceived = started ? call->transfer().bytesSoFar() : received;
    const qint64 finalTotal = started ? call->transfer().totalSoFar() : total;
    // Freed before the host hears of the end; no signal of the reply runs now.
    call.reset();
    transferStarted = false;
    ticket.reset();
    const QPointer<NetworkDownloadTask> alive(q);
    if (finalReceived != received || finalTotal != total) {
        received = finalReceived;
        total = finalTotal;
        Q_EMIT q->progress(received, total);
        if (!alive)
            return;
    }
    running = false;
    Q_EMIT q->runningChanged(false);
    if (alive)
        Q_EMIT q->finished();
}

// The paused transfer is over; the call is not: nothing is reported, what
// arrived stays for the transfer that resume() starts, and a queue or a
// server may serve another call meanwhile.
void NetworkDownloadTaskPrivate::windUpPause()
{
    call->finish();
    pausedOperation = call->operation();
    pausedDetails = call->details();
    keptWriter = call->takeKeptWriter();
    call.reset();
    transferStarted = false;
    ticket.reset();
    if (resumeWhenWound) {
        resumeWhenWound = false;
        launch(recipe());
    }
}

// cancel() while paused: the call ends as a cancel() during its transfer
// would have ended it.
void NetworkDownloadTaskPrivate::endPausedCall()
{
    const Outcome outcome =
            outcomeOf(pausedOperation, EndReason::Canceled, Failure::None, QString());
    logOutcome(outcome);
    DownloadDetailsPrivate &d = DownloadDetailsPrivate::of(pausedDetails);
    d.error = outcome.error;
    d.networkError = QNetworkReply::OperationCanceledError;
    d.wasCanceled = true;
    take(outcome, pausedOperation, pausedDetails);
    running = false;
    const QPointer<NetworkDownloadTask> alive(q);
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
    if (!d->call)
        return;
    if (d->committing)
        d->commitDone.acquire();
    // Quietly: nothing of the task's may run any more.
    Transfer &transfer = d->call->transfer();
    transfer.disconnect(this);
    if ((d->transferStarted || d->isWaiting()) && !transfer.hasEnded())
        transfer.abandon();
    d->call->finish();
    d->turn.reset();
    d->ticket.reset();
}

bool NetworkDownloadTask::startFile(const QString &fileName, const QString &url,
                                    const QString &saveDir, const DownloadOptions &options)
{
    // The separator always goes in: an empty saveDir names a file under "/".
    const QString path = saveDir + QLatin1Char('/') + fileName;
    return d->start(
            [url, options, path] {
                auto call = std::make_unique<Call>(Operation::File, url, options);
                call->setPath(path);
                return call;
            },
            options.resume());
}

bool NetworkDownloadTask::startText(const QString &url, const DownloadOptions &options)
{
    return d->start(
            [url, options] { return std::make_unique<Call>(Operation::Text, url, options); },
            false);
}

bool NetworkDownloadTask::startTo(QIODevice *device, const QString &url,
                                  const DownloadOptions &options)
{
    return d->start(
            [device, url, options] {
                auto call = std::make_unique<Call>(Operation::Device, url, options);
                call->setDevice(device);
                return call;
            },
            options.resume());
}

bool NetworkDownloadTask::isRunning() const
{
    return d->running;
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
    if (thread() != QThread::currentThread())
        return;
    if (d->paused || d->resumeWhenWound) {
        // After the paused transfer's wind-up, which is queued already.
        const bool wasPaused = d->paused;
        d->paused = false;
        d->resumeWhenWound = false;
        QMetaObject::invokeMethod(
                this, [this] { d->endPausedCall(); }, Qt::QueuedConnection);
        if (wasPaused)
            Q_EMIT pausedChanged(false);
        return;
    }
    if (d->call && d->transferStarted) {
        d->call->transfer().cancel();
    } else if (d->isWaiting()) {
        // Nothing was opened or asked for: the end of a call canceled before
        // its request.
        d->begun = true;
        d->call->transfer().cancel();
        d->scheduleFinish();
    }
}

bool NetworkDownloadTask::pause()
{
    if (thread() != QThread::currentThread())
        return false;
    if (!d->canPause || d->paused || d->resumeWhenWound || !d->call || !d->transferStarted
        || d->call->transfer().hasEnded())
        return false;
    d->paused = true;
    d->call->transfer().pause();
    Q_EMIT pausedChanged(true);
    return true;
}

bool NetworkDownloadTask::resume()
{
    if (thread() != QThread::currentThread() || !d->paused)
        return false;
    d->paused = false;
    if (d->call)
        d->resumeWhenWound = true;
    else
        d->launch(d->recipe());
    Q_EMIT pausedChanged(false);
    return true;
}

bool NetworkDownloadTask::isPaused() const
{
    return d->paused;
}
