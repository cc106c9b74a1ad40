// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKDOWNLOADQUEUE_H
#define NETWORKDOWNLOADQUEUE_H

#include "downloadoptions.h"
#include "networkoperation_export.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
QT_END_NAMESPACE

class NetworkDownloadTask;
class NetworkDownloadQueuePrivate;

/**
 * Runs many downloads, a few at a time, in the order they were added.
 *
 * Each download added becomes a NetworkDownloadTask, a child of the queue,
 * that the add function returns already started: it is running
 * (NetworkDownloadTask::isRunning()) and reports through its own signals,
 * but makes its request only when the queue gives it its turn. Until then it
 * holds nothing but its place: no request, no file, no watchdog, no buffer.
 * A turn needs all of these:
 * - fewer than maximumRunning() tasks of the queue hold one;
 * - fewer than maximumPerServer() of them go to the task's origin (scheme,
 *   host and port);
 * - a manager with room at the origin: Qt's pool serves six connections to
 *   a server on one manager (up to 100 requests once the server has answered
 *   over HTTP/2), and the library counts every call on the manager there;
 * - no task holding one writes the same file: two downloads to one target
 *   never run at once, the later one waits, and holds the file from its turn
 *   until its file is in place.
 * Among the tasks that may go, the earliest added goes first; moveToFront()
 * puts one at the head of the line. A task that cannot go yet does not hold
 * up the others behind it. The waiting tasks are kept by origin, so that a
 * turn costs what it starts, not what waits, and cancelAll() of many
 * thousands of waiting tasks takes milliseconds.
 *
 * Tasks whose options name no network access manager share one of the
 * queue's own, so that they share its connections, and with it Qt's pool of
 * six connections to a server: a maximumPerServer() above six lets HTTP/2
 * go further, or spreads the tasks over several managers
 * (setNetworkAccessManagers()), each with its own network thread and its own
 * six connections to a server.
 *
 * Trust given to one task is never given to another. Qt keeps a connection
 * for every later request to its server, new handshakes on its other
 * channels included, with the TLS configuration of the request that opened
 * it. So a task whose options trust or present by exception
 * (DownloadOptions::setSslConfiguration() other than the default, with a
 * private CA or a client certificate, or setIgnoredSslErrors()) runs on a
 * manager of the queue's own, one for each distinct configuration (and each
 * manager it stands in for, whose proxy it takes, and, when both live in one
 * thread, its proxy factory, its cookie jar and the host's slots of its
 * sslErrors(), authenticationRequired() and proxyAuthenticationRequired()
 * signals: only the connections are its own), kept as long as the queue:
 * a task with default options to the same server verifies as if it were
 * alone, one after the other and at once. Tasks with the same trust share
 * their manager and its connections. A task whose options name a manager of
 * the host's keeps it, and Qt's sharing with it.
 *
 * @snippet networkdownloadqueue.cpp queue
 *
 * A task canceled (NetworkDownloadTask::cancel()) or deleted while it waits
 * leaves the line: canceled, it finishes as any canceled task does, with no
 * file touched and no request made. With autoDelete() (the default), the
 * queue deletes each task with deleteLater() once taskFinished() has been
 * emitted; a host that keeps tasks turns it off and deletes them itself.
 * Destroying the queue destroys its tasks, which ends the running ones
 * quietly, as destroying a task does.
 *
 * Where the file engine reaches files through their directory (the POSIX
 * engine), the queue opens each directory its tasks write into once and
 * keeps up to eight of them open while it lives, the latest used; each file
 * looks its directory's path up again and lands where the path leads when
 * its download opens it, never in a directory renamed away meanwhile.
 *
 * A host's own task joins the queue with addTask(): it holds one turn from
 * the moment it gets it until removeTask(), through as many starts as the
 * host makes (a request that looks at the head first, retries and the pauses
 * between them), and the queue neither starts nor deletes it.
 *
 * The queue and its tasks belong to one thread, the queue's; their calls run
 * there too, unless their turn comes with a manager of another thread
 * (setWorkerThreads()).
 */
class NETWORKOPERATION_EXPORT NetworkDownloadQueue : public QObject
{
    Q_OBJECT
    /** How many tasks may hold a turn at once; see setMaximumRunning(). */
    Q_PROPERTY(int maximumRunning READ maximumRunning WRITE setMaximumRunning)
    /** How many of them at one origin; see setMaximumPerServer(). */
    Q_PROPERTY(int maximumPerServer READ maximumPerServer WRITE setMaximumPerServer)
    /** How many tasks wait for their turn. */
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY countsChanged)
    /** How many tasks hold a turn. */
    Q_PROPERTY(int runningCount READ runningCount NOTIFY countsChanged)
    /** Whether each task is deleted once its end is reported; see setAutoDelete(). */
    Q_PROPERTY(bool autoDelete READ autoDelete WRITE setAutoDelete)

public:
    /** A queue with no tasks, six at a time, six per server. */
    explicit NetworkDownloadQueue(QObject *parent = nullptr);
    /** Destroys the tasks, waiting and running, which ends them quietly. */
    ~NetworkDownloadQueue() override;

    /** At most @p count tasks hold a turn at once (at least 1; default 6). */
    void setMaximumRunning(int count);
    /** How many tasks may hold a turn at once. */
    int maximumRunning() const;

    /** At most @p count of them to one origin (at least 1; default 6). */
    void setMaximumPerServer(int count);
    /** How many tasks may hold a turn at one origin at once. */
    int maximumPerServer() const;

    /**
     * Over HTTP/2 one connection carries many requests at once. With @p count
     * above 1, up to that many tasks that may speak HTTP/2
     * (DownloadOptions::setHttp2()) at an origin that has answered over it
     * take one place among maximumRunning() and maximumPerServer() (at least
     * 1; default 1: every task takes a place of its own, whatever the
     * protocol). The origin counts as HTTP/2 from the head of the first such
     * answer, to a call of any queue, task or thread of the process, until a
     * request that could have spoken it is answered over HTTP/1.1; the
     * library lets at most 100 requests go at once over one manager's
     * connection to a server.
     */
    void setHttp2TasksPerTurn(int count);
    /** How many tasks at an HTTP/2 origin share one place. */
    int http2TasksPerTurn() const;

    /**
     * Spreads the tasks whose options name no manager over @p managers, in
     * place of the queue's own manager: each turn goes to the manager with
     * the fewest of the queue's turns at the task's origin (then the fewest
     * in all, then the earliest in the list), and a task of addTask() keeps
     * its manager for all the starts of its turn, so that they share its
     * connection. Each manager has its own network thread and its own pool:
     * four managers serve 24 requests at once to one HTTP/1.1 server, where
     * one serves six (set maximumPerServer() to match), and decrypt TLS in
     * four threads. What a manager keeps is its own (cookies, the
     * authentication and HSTS caches, the proxy): give them one cookie jar,
     * as the snippet does, where requests should share cookies. A task whose
     * body is split over several connections
     * (DownloadOptions::setConnectionsPerFile(), in each task's options)
     * runs its further connections over the other managers of its thread
     * in turn, six to a server each, every one counted at its manager's
     * server.
     *
     * The managers stay the host's: they must outlive every task that uses
     * them. One that lives in another thread than the queue's has the calls
     * of the tasks whose turns come with it run in its thread, as the
     * workers of setWorkerThreads() do; their tasks stay in the queue's. An empty list (the
     * default) goes back to the queue's own manager. Tasks that have their turn keep the manager
     * they got. A task that trusts by exception runs on a manager of the queue's own in place of
     * the one it was given (see above), which has that one's proxy but not its cookie jar or
     * caches.
     *
     * @snippet networkdownloadqueue.cpp managers
     */
    void setNetworkAccessManagers(const QList<QNetworkAccessManager *> &managers);
    /** The managers of setNetworkAccessManagers(); empty for the queue's own. */
    QList<QNetworkAccessManager *> networkAccessManagers() const;

    /**
     * Runs the calls of the queue's tasks on @p count threads of the queue's
     * own, each with a network access manager of its own made in that thread
     * (0, the default: on the queue's thread, on its one manager). A task whose
     * options name no manager gets its turn with one of the workers' managers
     * (the one with the fewest of the queue's turns at the task's origin,
     * then in all), and its call runs in that worker's thread from its
     * request to its end, its file put in place included, so that replies,
     * decryption and files of many downloads are handled side by side. The
     * task itself, its signals and its properties stay in the queue's thread:
     * progress() and finished() are delivered there, as for any task. The
     * host's own tasks (addTask()) run on the workers the same way.
     *
     * The workers' managers share one cookie jar, safe across their threads.
     * @p setUp, when given, runs in each worker's thread with its manager
     * before its first request: the place for a proxy factory, a cookie jar
     * of the host's (which must then be safe across threads, since several
     * workers use it at once) or handlers of the manager's signals, which run
     * in the worker's thread. setNetworkAccessManagers() has precedence: with
     * managers of the host's, the workers are not used.
     *
     * Returns false, and changes nothing, while a task of the queue waits or
     * runs. The threads are made when a task first needs them, and end with
     * the queue, after its tasks.
     */
    bool setWorkerThreads(int count,
                          const std::function<void(QNetworkAccessManager *manager)> &setUp = {});
    /** How many worker threads the queue runs its calls on; 0 for none. */
    int workerThreads() const;

    /**
     * What the add functions without options of their own use, for the
     * downloads added from now on (by default, DownloadOptions()).
     */
    void setOptions(const DownloadOptions &options);
    /** The options of the add functions without options of their own. */
    DownloadOptions options() const;

    /** With autoDelete (the default) each task is deleted once its end is reported. */
    void setAutoDelete(bool autoDelete);
    /** Whether the queue deletes each task once its end is reported. */
    bool autoDelete() const;

    /**
     * Adds a download of @p url into saveDir + "/" + @p fileName, as
     * NetworkDownloadTask::startFile() makes it, with @p options.
     */
    Q_INVOKABLE NetworkDownloadTask *addFile(const QString &fileName, const QString &url,
                                             const QString &saveDir,
                                             const DownloadOptions &options);
    /** addFile() with options(). */
    Q_INVOKABLE NetworkDownloadTask *addFile(const QString &fileName, const QString &url,
                                             const QString &saveDir);
    /** addFile() with options(), named after the URL (NetworkDownloads::getNameByUrl()). */
    Q_INVOKABLE NetworkDownloadTask *addUrl(const QString &url, const QString &saveDir);
    /** Adds a fetch of @p url as text, as NetworkDownloadTask::startText() makes it. */
    Q_INVOKABLE NetworkDownloadTask *addText(const QString &url, const DownloadOptions &options);
    /** addText() with options(). */
    Q_INVOKABLE NetworkDownloadTask *addText(const QString &url);

    /**
     * Lines up @p task, the host's own, for a turn at @p url's origin.
     * taskStarted() says when the turn comes; the task holds it from then
     * on, through any number of its start functions, until removeTask() or
     * its destruction. A start before the turn waits for it, holding
     * nothing, as the queue's own tasks wait; a start whose file another
     * task of the queue is writing waits for that one to end. Starts whose
     * options name no manager use the one the turn came with (see
     * setNetworkAccessManagers()).
     *
     * The task stays the host's: the queue never starts, cancels or deletes
     * it (autoDelete() and cancelAll() leave it alone), and taskFinished()
     * follows each of its calls. False, and nothing changes, for a task that
     * the queue made or holds already, or one of another thread.
     *
     * @snippet networkdownloadqueue.cpp task
     */
    bool addTask(NetworkDownloadTask *task, const QString &url);
    /**
     * Gives back the turn of @p task, added with addTask(), or takes it out
     * of the line: the next task may go. A call of it that is running goes
     * on, and its turn is given back when it ends. False for a task that was
     * not added.
     */
    bool removeTask(NetworkDownloadTask *task);

    /**
     * Puts @p task, waiting in this queue, at the head of the line. False,
     * and nothing changes, for a task that holds its turn already, has
     * ended or is not the queue's.
     *
     * @snippet networkdownloadqueue.cpp front
     */
    bool moveToFront(NetworkDownloadTask *task);

    /** The tasks that wait, in the order they will get their turns. */
    QList<NetworkDownloadTask *> waitingTasks() const;
    /** How many tasks wait for their turn. */
    int waitingCount() const;
    /** How many tasks hold a turn. */
    int runningCount() const;
    /** Whether no task waits or runs. */
    bool isIdle() const;

public Q_SLOTS:
    /**
     * Cancels every task of the queue's own: the waiting ones first, so that
     * none of them starts. Tasks of addTask() are the host's to cancel.
     */
    void cancelAll();

Q_SIGNALS:
    /**
     * @p task joined the queue: from inside addFile(), addUrl() and
     * addText(), once the task holds its call (its url() and filePath() are
     * known, and it may have started already), and from inside addTask().
     * A model of the queue's tasks (the QML module's
     * NetworkDownloadQueueModel) follows the queue with it.
     */
    void taskAdded(NetworkDownloadTask *task);

    /**
     * @p task got its turn and makes its request now; for a task of
     * addTask(), its turn has come, and its start makes its request.
     */
    void taskStarted(NetworkDownloadTask *task);
    /** @p task has emitted NetworkDownloadTask::finished(). */
    void taskFinished(NetworkDownloadTask *task);
    /** waitingCount() or runningCount() changed. */
    void countsChanged();
    /** The last task has ended: none waits or runs. Each time the queue runs empty. */
    void finished();

private:
    friend class NetworkDownloadQueuePrivate;
    const std::unique_ptr<NetworkDownloadQueuePrivate> d;
};

#endif // NETWORKDOWNLOADQUEUE_H
