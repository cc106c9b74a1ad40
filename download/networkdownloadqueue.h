// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKDOWNLOADQUEUE_H
#define NETWORKDOWNLOADQUEUE_H

#include "downloadoptions.h"
#include "networkoperation_export.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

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
 * - no task holding one writes the same file: two downloads to one target
 *   never run at once, the later one waits.
 * Among the tasks that may go, the earliest added goes first; moveToFront()
 * puts one at the head of the line. A task that cannot go yet does not hold
 * up the others behind it.
 *
 * Tasks whose options name no network access manager share one of the
 * queue's own, so that they share its connections, and with it Qt's pool of
 * six connections to a server: requests beyond six to one origin wait in
 * the library as well (see DownloadOptions::setNetworkAccessManager()), so
 * a maximumPerServer() above six only lets HTTP/2 go further.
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
 * The queue, its tasks and their manager belong to one thread, the queue's.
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
    NetworkDownloadTask *addFile(const QString &fileName, const QString &url,
                                 const QString &saveDir, const DownloadOptions &options);
    /** addFile() with options(). */
    NetworkDownloadTask *addFile(const QString &fileName, const QString &url,
                                 const QString &saveDir);
    /** addFile() with options(), named after the URL (NetworkDownloads::getNameByUrl()). */
    NetworkDownloadTask *addUrl(const QString &url, const QString &saveDir);
    /** Adds a fetch of @p url as text, as NetworkDownloadTask::startText() makes it. */
    NetworkDownloadTask *addText(const QString &url, const DownloadOptions &options);
    /** addText() with options(). */
    NetworkDownloadTask *addText(const QString &url);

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
    /** Cancels every task: the waiting ones first, so that none of them starts. */
    void cancelAll();

Q_SIGNALS:
    /** @p task got its turn and makes its request now. */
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
