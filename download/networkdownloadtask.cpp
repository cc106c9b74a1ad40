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
    // While a thread of the pool puts the file in place; released once that
    // thread no longer touches the call.
    std::unique_ptr<QSemaphore> commitDone;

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
                q, call->url(), call->startPath(), call->choosesManager(), [this] { takeTurn(); });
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
    if (ticket && ticket->manager() && call->choosesManager())
        call->useManager(NetworkDownloadQueuePrivate::of(queue)->trusted.managerFor(
                call->options(), ticket->manager()));
    QNetworkAccessManager *const manager = call->manager();
    if (manager && manager->thread() == QThread::currentThread())
        turn = Dispatcher::of(manager)->ask(QUrl(call->url(), QUrl::TolerantMode),
                                            [this] { begin(); });
    if (!turn || turn->isGranted())
        begin();
}

void NetworkDownloadTaskPrivate::begin()
{
    // Ended while its turn was on its way.
    if (!call || call->phase() != Phase::WaitingForServer)
        return;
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
        // A pause ends the transfer, not the call.
        if (call->phase() != Phase::Paused)
            scheduleFinish();
    });
    call->send();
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
    QMetaObject::invokeMethod(
            q, [this] { finish(); }, Qt::QueuedConnection);
}

// A file is synced and put in place in a thread of the pool, so that a slow
// disk holds up no other transfer of this thread.
void NetworkDownloadTaskPrivate::finish()
{
    if (!call || !call->prepareCommit())
        return finishCall();
    commitDone = std::make_unique<QSemaphore>();
    Call *const committed = call.get();
    QSemaphore *const done = commitDone.get();
    QThreadPool::globalInstance()->start([this, committed, done] {
        committed->runCommit();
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
    const Outcome outcome = call->finish();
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
    Call *const call = d->call.get();
    if (!call || call->hasFinished())
        return;
    if (d->commitDone) {
        // The pool's thread lets go of the call first.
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
    Call &call = *d->call;
    const bool waiting = call.state().isWaiting();
    const bool paused = call.phase() == Phase::Paused;
    // A running transfer's end reports it (begin()).
    call.cancel();
    if (!waiting && !paused)
        return;
    // Nothing was opened or asked for, or nothing is any more: it holds no turn.
    d->ticket.reset();
    d->scheduleFinish();
    if (paused)
        Q_EMIT pausedChanged(false);
}

bool NetworkDownloadTask::pause()
{
    if (thread() != QThread::currentThread() || !d->canPause || !d->call || !d->call->pause())
        return false;
    // What arrived stays with the call; a queue or a server may serve another
    // call meanwhile.
    d->turn.reset();
    d->ticket.reset();
    Q_EMIT pausedChanged(true);
    return true;
}

bool NetworkDownloadTask::resume()
{
    if (thread() != QThread::currentThread() || !d->call || !d->call->resume())
        return false;
    d->launch();
    Q_EMIT pausedChanged(false);
    return true;
}

bool NetworkDownloadTask::isPaused() const
{
    return d->call && d->call->phase() == Phase::Paused;
}
