// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_FILEDOWNLOAD_H
#define NETOPGET_FILEDOWNLOAD_H

#include "downloadjob.h"
#include "temporaryfile.h"

#include <networkdownloadtask.h>

#include <QElapsedTimer>
#include <QObject>
#include <QSemaphore>
#include <QTimer>

// One URL fetched into a file, with retries, without blocking: the attempts
// run on a NetworkDownloadTask and the pauses between them on a timer, so any
// number of them run side by side in the tool's thread.
//
// The body goes to a private temporary file in the target directory (see
// TemporaryFile), through the task on its descriptor, and takes the target's
// place only once complete and verified; every failure and a cancel remove
// the temporary file, so an existing target is never touched unless replaced
// whole. The file is put in place (synced, renamed, its directory synced) in
// a thread of the pool, so that a slow disk holds up no other download. With
// resume set, the file is the target's partial file instead, kept
// on failure for the next run. The name is checked before the request, so
// that a name the directory cannot hold costs no transfer.
class FileDownload : public QObject
{
    Q_OBJECT

public:
    // url has passed checkUrl(). An empty name takes fileNameFromUrl(url).
    FileDownload(const DownloadJob &job, const QString &url, const QString &directory,
                 const QString &name, bool randomName, QObject *parent = nullptr);
    ~FileDownload() override;

    // The path the file is saved under.
    QString target() const { return m_target; }

    // Starts; finished() follows from the event loop, never from inside start().
    void start();
    // Stops the running attempt or the wait before the next one; finished()
    // then follows with the outcome's cancelled set. Before start(), start()
    // then finishes so without a request.
    void cancel();

    // Valid after finished().
    const DownloadJob::Outcome &outcome() const { return m_outcome; }

    // Drives reporter through each attempt, as a single download shows it.
    void setReporter(ProgressReporter *reporter) { m_reporter = reporter; }

Q_SIGNALS:
    // The body bytes of the running attempt; total -1 while unknown.
    void progress(qint64 received, qint64 total);
    void finished();

private:
    void startAttempt();
    void attemptEnded();
    void finishFile();
    void committed(const QString &error);
    void giveUp(DownloadJob::Outcome outcome);
    void finish(const DownloadJob::Outcome &outcome);
    bool isCancelled() const;
    QString keptNote() const;

    const DownloadJob &m_job;
    QString m_url;
    QString m_directory;
    QString m_fileName;
    QString m_target;
    QString m_partialPath;
    DownloadOptions m_options;
    QByteArray m_validator;
    int m_number = 0;
    qint64 m_before = 0;
    bool m_startedOver = false;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_done = false;
    bool m_committing = false;
    // Released by the thread that puts the file in place, once it is done with it.
    QSemaphore m_commitDone;
    ProgressReporter *m_reporter = nullptr;
    QElapsedTimer m_clock;
    QTimer m_retryTimer;
    DownloadJob::Outcome m_outcome;
    // Declared after the file: the task is destroyed first, while the device
    // it writes to still exists.
    TemporaryFile m_file;
    NetworkDownloadTask m_task;
};

#endif // NETOPGET_FILEDOWNLOAD_H
