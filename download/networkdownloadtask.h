// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKDOWNLOADTASK_H
#define NETWORKDOWNLOADTASK_H

#include "downloaddetails.h"
#include "downloadoptions.h"
#include "networkdownloads.h"
#include "networkoperation_export.h"

#include <QObject>
#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

class NetworkDownloadTaskPrivate;

/**
 * Fetches one URL over HTTP or HTTPS at a time, without blocking: the
 * asynchronous face of NetworkDownloads.
 *
 * A start function returns at once; the transfer then runs in the event loop
 * of the task's thread, the application's own, with no nested loop and no
 * thread of its own, and finished() says when it is over. Any number of tasks
 * in one thread run side by side and finish independently, each when its own
 * reply ends. A task runs the very same transfer as the blocking calls, so
 * everything NetworkDownloads documents holds here too: the result codes and
 * their texts, the log lines (under the operation's name: downloadFile,
 * downloadInfo, downloadTo), the watchdog, what is left on disk, redirects,
 * TLS and what counts as the whole resource.
 *
 * Two downloads side by side in a console program:
 * @snippet networkdownloadtask.cpp task
 *
 * A widgets host keeps the task as long as its row or window and follows it
 * through its signals:
 *
 * @code
 * auto *task = new NetworkDownloadTask(this);
 * connect(task, &NetworkDownloadTask::progress, this, [bar](qint64 received, qint64 total) {
 *     bar->setMaximum(total > 0 ? 1000 : 0); // a busy bar while the size is unknown
 *     bar->setValue(total > 0 ? int(received * 1000 / total) : 0);
 * });
 * connect(cancelButton, &QPushButton::clicked, task, &NetworkDownloadTask::cancel);
 * connect(task, &NetworkDownloadTask::finished, this, [this, task] {
 *     if (task->result() != NetworkDownloads::DOWNLOAD_SUCCESS)
 *         status->setText(tr("Failed: %1").arg(task->errorString()));
 * });
 * task->startFile(name, url, directory);
 * @endcode
 *
 * The properties carry NOTIFY signals, so QML binds to them: running,
 * bytesReceived and bytesTotal while a call runs, url and filePath of the
 * running or last call, and result, error, errorString, text and succeeded
 * for the last call that finished (notified by finished()). result and error
 * are the task's own QML enumerations, Result and Error, value for value
 * those of NetworkDownloads and DownloadDetails. startFile() and startText()
 * are callable from QML. The QML module NetworkOperation, built with the
 * library where Qt Quick is found, registers the type
 * (`import NetworkOperation 1.0`; under Qt 6 the version may be left out):
 *
 * @snippet networkdownloadtask.qml qml
 *
 * A host without the module registers the type itself, for instance with
 * qmlRegisterType<NetworkDownloadTask>("NetworkOperation", 1, 0,
 * "NetworkDownloadTask").
 *
 * Every start that returns true is followed by exactly one finished(), also
 * after cancel() and also when the call fails before any request (a file that
 * cannot be opened, a header that cannot be sent). finished() always comes
 * from the event loop of the task's thread, after the start function, cancel()
 * or the slot that caused it has returned, never from inside them. By then the
 * file is closed, and kept or removed as the outcome says, the log line is
 * written, and the network objects of the call are freed: a finished task
 * holds no manager, reply or connection.
 *
 * A network access manager given through the options
 * (DownloadOptions::setNetworkAccessManager()) is shared by every task that
 * is given it, with its pool of connections. Destroyed during a call, it
 * takes the call's reply with it, and the call ends as DOWNLOAD_NETWORK_ERROR,
 * "The network access manager of the options was destroyed during the call."
 *
 * The thread rules are those of the blocking calls: start a task from its own
 * thread, with a QCoreApplication present. A start that breaks one returns
 * true, leaves the task as it was (it is not running and emits no
 * runningChanged()), opens nothing and makes no request; finished() then
 * follows from the task's thread, with DOWNLOAD_NETWORK_ERROR and the blocking
 * calls' sentence,
 * "The download was called from a thread other than the object's." or
 * "No QCoreApplication exists, so no download can run." (once an
 * application's loop runs).
 *
 * A task is deleted safely at any time, also from a slot of its own progress()
 * or finished(), or with deleteLater(): a running transfer is aborted quietly,
 * as the blocking calls' object destroyed during its call is. Nothing is
 * emitted and nothing is logged; a file download keeps what had arrived. A
 * call that was already over when the task was deleted, with its finished()
 * still to come (a cancel() just before the delete, a file that could not be
 * opened), is wound up as its outcome says, log line included, only without
 * finished().
 *
 * A call knows where it is by one phase: waiting for its turn (in its queue,
 * then at its server), requesting, receiving, paused, putting its file in
 * place, ended. Whatever ends it (cancel(), the task's destruction, a
 * failure) ends it in the phase it is in: a call that ended while its turn
 * was on its way never opens its file or makes its request, and a file is
 * put in place only after a transfer that succeeded.
 */
class NETWORKOPERATION_EXPORT NetworkDownloadTask : public QObject
{
    Q_OBJECT
    /** Whether a started call has not finished yet; see isRunning(). */
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    /** The body bytes received by the current or last call; see bytesReceived(). */
    Q_PROPERTY(qint64 bytesReceived READ bytesReceived NOTIFY progress)
    /** The expected size of the body, or -1; see bytesTotal(). */
    Q_PROPERTY(qint64 bytesTotal READ bytesTotal NOTIFY progress)
    /** The result code of the last call that finished, as a Result; see result(). */
    Q_PROPERTY(Result result READ resultCode NOTIFY finished)
    /** What ended the last call that finished, as an Error; see error(). */
    Q_PROPERTY(Error error READ errorKind NOTIFY finished)
    /** Why the last call failed, or empty; see errorString(). */
    Q_PROPERTY(QString errorString READ errorString NOTIFY finished)
    /** The text of the last successful startText(); see text(). */
    Q_PROPERTY(QString text READ text NOTIFY finished)
    /** Whether the last call that finished succeeded; see succeeded(). */
    Q_PROPERTY(bool succeeded READ succeeded NOTIFY finished)
    /** Whether the running call is paused; see isPaused(). */
    Q_PROPERTY(bool paused READ isPaused NOTIFY pausedChanged)
    /** The URL of the running or last call; see url(). */
    Q_PROPERTY(QString url READ url NOTIFY runningChanged)
    /** The file of the running or last file download; see filePath(). */
    Q_PROPERTY(QString filePath READ filePath NOTIFY filePathChanged)

public:
    /**
     * NetworkDownloads::DOWNLOAD_RESULT, value for value, for the result
     * property: QML knows no enumeration of the blocking class.
     */
    enum Result {
        /** NetworkDownloads::DOWNLOAD_SUCCESS */
        DOWNLOAD_SUCCESS = NetworkDownloads::DOWNLOAD_SUCCESS,
        /** NetworkDownloads::DOWNLOAD_TIMEOUT */
        DOWNLOAD_TIMEOUT = NetworkDownloads::DOWNLOAD_TIMEOUT,
        /** NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR */
        DOWNLOAD_FILE_OPEN_ERROR = NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR,
        /** NetworkDownloads::DOWNLOAD_NETWORK_ERROR */
        DOWNLOAD_NETWORK_ERROR = NetworkDownloads::DOWNLOAD_NETWORK_ERROR,
    };
    Q_ENUM(Result)

    /**
     * DownloadDetails::Error, value for value and name for name, for the error
     * property: QML sees it as NetworkDownloadTask.TlsError and so on.
     */
    enum Error {
        NoError = DownloadDetails::NoError, ///< DownloadDetails::NoError
        CanceledError = DownloadDetails::CanceledError, ///< DownloadDetails::CanceledError
        InactivityTimeoutError = DownloadDetails::
                InactivityTimeoutError, ///< DownloadDetails::InactivityTimeoutError
        TransferTimeoutError =
                DownloadDetails::TransferTimeoutError, ///< DownloadDetails::TransferTimeoutError
        HostNotFoundError =
                DownloadDetails::HostNotFoundError, ///< DownloadDetails::HostNotFoundError
        ConnectionRefusedError = DownloadDetails::
                ConnectionRefusedError, ///< DownloadDetails::ConnectionRefusedError
        ConnectionClosedError =
                DownloadDetails::ConnectionClosedError, ///< DownloadDetails::ConnectionClosedError
        TlsError = DownloadDetails::TlsError, ///< DownloadDetails::TlsError
        ProxyError = DownloadDetails::ProxyError, ///< DownloadDetails::ProxyError
        HttpStatusError = DownloadDetails::HttpStatusError, ///< DownloadDetails::HttpStatusError
        BadReplyError = DownloadDetails::BadReplyError, ///< DownloadDetails::BadReplyError
        SizeLimitError = DownloadDetails::SizeLimitError, ///< DownloadDetails::SizeLimitError
        ChecksumMismatchError =
                DownloadDetails::ChecksumMismatchError, ///< DownloadDetails::ChecksumMismatchError
        TextTooLargeError =
                DownloadDetails::TextTooLargeError, ///< DownloadDetails::TextTooLargeError
        FileOpenError = DownloadDetails::FileOpenError, ///< DownloadDetails::FileOpenError
        FileWriteError = DownloadDetails::FileWriteError, ///< DownloadDetails::FileWriteError
        FileBusyError = DownloadDetails::FileBusyError, ///< DownloadDetails::FileBusyError
        FileExistsError = DownloadDetails::FileExistsError, ///< DownloadDetails::FileExistsError
        InsecureRedirectError =
                DownloadDetails::InsecureRedirectError, ///< DownloadDetails::InsecureRedirectError
        RedirectLimitError =
                DownloadDetails::RedirectLimitError, ///< DownloadDetails::RedirectLimitError
        MisuseError = DownloadDetails::MisuseError, ///< DownloadDetails::MisuseError
        OtherNetworkError =
                DownloadDetails::OtherNetworkError, ///< DownloadDetails::OtherNetworkError
    };
    Q_ENUM(Error)

    /** Creates an idle task. No network object exists until a call starts. */
    explicit NetworkDownloadTask(QObject *parent = nullptr);

    /**
     * Destroys the task. A running transfer is aborted and ends as the blocking
     * calls' does when their object is destroyed: no signal is emitted, not even
     * finished(), nothing is logged, and a file download keeps what had arrived.
     * Safe from a slot of the task's own signals.
     */
    ~NetworkDownloadTask() override;

    /**
     * Starts downloading @p url into saveDir + "/" + fileName, made and treated
     * as @p options say, as NetworkDownloads::downloadFile() does: the path is
     * used as built, the file is opened before any request, only a regular file
     * is written, and each chunk is written and flushed as it arrives.
     *
     * Returns false, and changes nothing, while the task is running; otherwise
     * true, at once, and finished() follows. errorString() then holds the text
     * that downloadFile() would return: "Connection time out." (the partial
     * file is removed), Qt's description of a network error or
     * "Operation canceled" (the file keeps what had arrived), "File Open Error!" (no
     * request was made, no file created) or "File Write Error! " and the
     * system's reason (the incomplete file is removed).
     *
     * A file that replaces its target (DownloadOptions::setReplaceOnSuccess())
     * is synced and put in place in the library's commit thread, which takes
     * the files of every task that are ready at once, so that a slow disk
     * holds up no other transfer of this thread; without syncs
     * (DownloadOptions::setSyncOnCommit(false)) it is put in place in this
     * thread. finished() follows once it is in place, and a task destroyed
     * meanwhile waits for it. A partial file without a name
     * (DownloadOptions::setPartialFilePersistent(false)) is kept open by the
     * task after a failure, for its next startFile() of the same target with
     * the same options, and closed, so that nothing of it remains, when the
     * task starts another download or is destroyed; where the file system
     * gives no file a name (only Linux does), it is removed after each call.
     *
     * Callable from QML, without the options: task.startFile(name, url, directory).
     */
    Q_INVOKABLE bool startFile(const QString &fileName, const QString &url, const QString &saveDir,
                               const DownloadOptions &options = DownloadOptions());

    /**
     * Starts fetching @p url as text, made and treated as @p options say, as
     * NetworkDownloads::downloadInfo() does: decoded as UTF-8, at most 128 MiB
     * of body, 10 s for the whole transfer unless the options say otherwise.
     * On success text() holds the text. Unlike downloadInfo(), the task reports
     * progress for a text too.
     *
     * Returns false, and changes nothing, while the task is running; otherwise
     * true, at once, and finished() follows. On failure errorString() holds
     * what downloadInfo() would return, and after a timeout, where
     * downloadInfo() leaves its text as passed in, "Connection time out.".
     *
     * Callable from QML, without the options: task.startText(url).
     */
    Q_INVOKABLE bool startText(const QString &url,
                               const DownloadOptions &options = DownloadOptions());

    /**
     * Starts streaming the body of @p url into @p device, which the host opened
     * for writing and keeps alive until finished(), as
     * NetworkDownloads::downloadTo() does: the device is never closed, deleted
     * or truncated, and nothing written to it is taken back on failure. A null
     * @p device or one not open for writing fails as "File Open Error!".
     *
     * Returns false, and changes nothing, while the task is running; otherwise
     * true, at once, and finished() follows.
     */
    bool startTo(QIODevice *device, const QString &url,
                 const DownloadOptions &options = DownloadOptions());

    /**
     * Whether a started call has not finished yet: true from a start function
     * that returned true until just before its finished(). Only then can the
     * task start again.
     */
    bool isRunning() const;

    /**
     * Whether the running call is paused: true from a pause() that returned
     * true until resume() or cancel(). A paused call is still running: it
     * has not finished, and the task cannot start another until it does.
     */
    bool isPaused() const;

    /**
     * The result code of the last call that finished, as the blocking call
     * would have returned it. Before the first finished(), DOWNLOAD_NETWORK_ERROR,
     * since nothing has been fetched, and error() says OtherNetworkError.
     *
     * result(), error(), errorString(), text() and details() all describe the
     * last call that finished: a new start leaves them as they are, and they
     * are replaced together just before the next finished().
     */
    NetworkDownloads::DOWNLOAD_RESULT result() const;

    /**
     * What ended the last call that finished, as details().error() says;
     * NoError after a success. Before the first finished(), OtherNetworkError
     * with no errorString(), in step with result(): nothing was fetched.
     *
     * Compare it with DownloadDetails::Error or NetworkDownloadTask::Error
     * alike: `task->error() == NetworkDownloadTask::CanceledError` compiles
     * without a warning (see the comparison operators below the class).
     */
    DownloadDetails::Error error() const;

    /** Whether the last call that finished returned DOWNLOAD_SUCCESS. */
    bool succeeded() const;

    /** Why the last call failed, or an empty string after a success. */
    QString errorString() const;

    /** The text fetched by the last call, when it was a successful startText(); else empty. */
    QString text() const;

    /** What the last call learnt about its reply: status, final URL, header fields. */
    DownloadDetails details() const;

    /**
     * The URL of the running call as it was given to the start function (or
     * to NetworkDownloadQueue), or of the last call once none runs; empty
     * before the first start. details().finalUrl() tells where redirects led.
     * Lets a handler of a queue's tasks tell them apart without a map of its
     * own.
     */
    QString url() const;

    /**
     * The file of the running or last startFile(): saveDir + "/" + fileName
     * as the call built it, or the name the reply chose once it is in
     * (DownloadOptions::setFileNameChooser()). Empty for startText() and
     * startTo(), and before the first start. Notified by filePathChanged().
     */
    QString filePath() const;

    /**
     * The body bytes received so far by the running call, or in all by the last
     * one (with the part kept from before a resume), as progress() reported
     * them; 0 after a start. Notified by progress().
     */
    qint64 bytesReceived() const;

    /**
     * The expected size of the body of the running or last call: -1 after a
     * start, while the server has not said, or when what it said cannot be
     * right (as for NetworkDownloads::sigProgress()). Notified by progress().
     */
    qint64 bytesTotal() const;

public Q_SLOTS:
    /**
     * Aborts the running transfer: finished() follows from the event loop,
     * within one pass of it, with DOWNLOAD_NETWORK_ERROR and
     * "Operation canceled"; a file download keeps what had arrived and logs
     * "network error!", as the blocking cancel() does. While paused, ends the
     * call the same way (see pause()). Does nothing when no transfer runs and
     * the task is not paused (the task is idle, its transfer has already
     * ended, or its call failed before any request and finished() is on its
     * way), when called a second time, or from a thread other than the task's.
     * A call that still waits for its turn gives back its place in the queue
     * and at the server before cancel() returns, and never opens its file or
     * makes its request, even when the turn was already on its way.
     */
    void cancel();

    /**
     * Pauses the running file download or download into a device, when its
     * options resume (DownloadOptions::setResume()). The call first only
     * stops reading: Qt's read buffer fills, TCP's window closes and the
     * server waits, its connections (every one of a body over several) and
     * its turns in the queue and at the server still the call's. Within the
     * hold (DownloadOptions::setPauseHold(), 30 s by default) resume() reads
     * on over the same connections, with nothing asked again. Once the
     * pause outlasts the hold, or the server closes a connection that
     * carries the body, the connections are let go, what arrived stays, in
     * the target, the partial file of setReplaceOnSuccess() (kept open by
     * the task when it has no name) or the device, which the host keeps open
     * until finished(), and the call's turns are given back. With a hold of
     * 0 that happens before pause() returns. Nothing is logged and nothing
     * of the outcome changes: the call goes on at resume(), and only
     * cancel() while paused ends it (as a cancel() during its transfer
     * does, log line included). Neither timeout counts the time paused.
     * isRunning() stays true; pausedChanged(true) comes from inside pause().
     *
     * Returns false, and does nothing, for a text, for a call without
     * resume, when no transfer runs (idle, paused, or already ended), or
     * from another thread.
     *
     * @snippet networkdownloadtask.cpp pause
     */
    bool pause();

    /**
     * Goes on with a paused call: within the hold, the held transfer reads
     * on, with nothing asked again; after it, a new transfer asks for the
     * rest with "Range: bytes=N-" and, when a validator of the first part is
     * known, If-Range, exactly as the next call with the same options would;
     * a server that sends the whole resource instead has it written from the
     * start. progress() goes on from the bytes kept, without the reset of a
     * start. pausedChanged(false) comes from inside resume(); the outcome
     * comes with finished() as for any call. Returns false, and does nothing,
     * when the task is not paused, or from another thread.
     */
    bool resume();

Q_SIGNALS:
    /**
     * Reports the progress of the running call: @p bytesReceived body bytes of
     * @p bytesTotal, which is -1 while unknown. The bytes are those the call
     * has taken in (written into the file, the device or the text; for a
     * resumed file, the whole file), not Qt's own reports, which lag behind
     * them: the first bytes are reported at once, then at most every 100 ms
     * while more arrive, and once more when they stop, so that 50 KB that
     * arrive at once and then stall show as 50 KB. When the reply ends, a last
     * report before finished() gives the final count if it differs from the
     * one before; after cancel() nothing more is reported.
     * Never after finished(); once with (0, -1) by a start that resets values
     * left by an earlier call. A slot may delete the task.
     */
    void progress(qint64 bytesReceived, qint64 bytesTotal);

    /**
     * The call that the last successful start began is over; result() and the
     * others describe it. Exactly once per such start. A slot may start the
     * task again or delete it.
     */
    void finished();

    /**
     * isRunning() changed: to true from inside a start function, to false just
     * before finished(). Restart a task from finished(), not from here.
     */
    void runningChanged(bool running);

    /** isPaused() changed, from inside pause(), resume() or cancel(). */
    void pausedChanged(bool paused);

    /**
     * filePath() changed: from inside a start function, or before finished()
     * when the reply chose the name.
     */
    void filePathChanged(const QString &filePath);

private:
    // The readers of the result and error properties, in the enumerations
    // that QML knows.
    Result resultCode() const;
    Error errorKind() const;

    friend class NetworkDownloadTaskPrivate;
    const std::unique_ptr<NetworkDownloadTaskPrivate> d;
};

/**
 * @relates NetworkDownloadTask
 * Whether @p a and @p b name the same kind: the two enumerations of a call's
 * kind are one, value for value, and these let a host compare
 * NetworkDownloadTask::error() with either without -Wenum-compare.
 */
constexpr bool operator==(DownloadDetails::Error a, NetworkDownloadTask::Error b) noexcept
{
    return int(a) == int(b);
}
/**
 * @relates NetworkDownloadTask
 * The comparison above, with the operands the other way round.
 */
constexpr bool operator==(NetworkDownloadTask::Error a, DownloadDetails::Error b) noexcept
{
    return int(a) == int(b);
}
/**
 * @relates NetworkDownloadTask
 * Whether the two kinds differ.
 */
constexpr bool operator!=(DownloadDetails::Error a, NetworkDownloadTask::Error b) noexcept
{
    return !(a == b);
}
/**
 * @relates NetworkDownloadTask
 * Whether the two kinds differ, with the operands the other way round.
 */
constexpr bool operator!=(NetworkDownloadTask::Error a, DownloadDetails::Error b) noexcept
{
    return !(a == b);
}

#endif // NETWORKDOWNLOADTASK_H
