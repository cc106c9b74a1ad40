// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_FILEDOWNLOAD_H
#define NETOPGET_FILEDOWNLOAD_H

#include "checksum.h"
#include "downloadjob.h"
#include "savename.h"

#include <networkdownloadtask.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class NetworkDownloadQueue;

// One URL fetched into a file, with retries, without blocking: the attempts
// run on a NetworkDownloadTask and the pauses between them on a timer, so any
// number of them run side by side in the tool's thread. In a queue, the
// download waits for its turn there and holds it from its first check to
// its end, retries and their pauses included.
//
// The file side is the library's: every attempt is a resumed download with
// replace-on-success, so that the target is replaced only by a whole (and
// verified) body, and a retry goes on where the last attempt broke off. With
// --continue the partial file has the library's stable hidden name (tagged
// "netop-get") and outlives the run; without it, it has no name and lives
// only as long as the task. What is left here is the tool's own: the name,
// the checks of the name before the request, retries and messages.
class FileDownload : public QObject
{
    Q_OBJECT

public:
    // url has passed checkUrl(). An empty name takes fileNameFromUrl(url).
    FileDownload(const DownloadJob &job, const QString &url, const QString &directory,
                 const QString &name, QObject *parent = nullptr);
    ~FileDownload() override;

    // The tag of the tool's partial and temporary files (".NAME.TAG.part",
    // ".TAG-DIGITS.part"): the same for every build of the tool.
    static QString fileTag();

    // The checksum of this URL (from its line in -i), in place of the job's.
    void setChecksum(const Checksum &checksum) { m_checksum = checksum; }

    // The path the file is saved under.
    QString target() const { return m_target; }
    // The downloads into one directory may share what is known of it, looked
    // at once, before start().
    void setSaveDirectory(std::shared_ptr<SaveDirectory> directory)
    {
        m_saveDirectory = std::move(directory);
    }

    // Where the download waits for its turn, before start(); none: it starts at once.
    // The owner of the queue calls turnCame() when the queue starts task().
    void setQueue(NetworkDownloadQueue *queue) { m_queue = queue; }
    const NetworkDownloadTask *task() const { return &m_task; }
    void turnCame();

    // Starts, or lines up for a turn; finished() follows from the event
    // loop, never from inside start().
    void start();
    // Stops the running attempt, the wait before the next one or the wait
    // for a turn; finished() then follows with the outcome's cancelled set.
    // Before start(), start() then finishes so without a request.
    void cancel();

    // Valid after finished().
    const DownloadJob::Outcome &outcome() const { return m_outcome; }

    // Drives reporter through each attempt, as a single download shows it.
    void setReporter(ProgressReporter *reporter) { m_reporter = reporter; }

    // With --content-disposition: the name is chosen once the reply's head
    // is in, from its Content-Disposition (serverFileName()) or else the
    // URL's, by chooseName(wanted, note), which returns the name to save
    // under (the run's reservation of names) and, when note is given, what to
    // say about it; the same request then fetches the body. chooseName runs
    // in the thread of the task's call, which may be a worker thread.
    void setNameChooser(std::function<QString(const QString &wanted, QString *note)> chooseName)
    {
        m_chooseName = std::move(chooseName);
    }

Q_SIGNALS:
    // Its turn has come: the checks and the requests begin.
    void begun();
    // The body bytes of the running attempt; total -1 while unknown.
    void progress(qint64 received, qint64 total);
    void finished();

private:
    void begin();
    void checkAndBegin();
    // Why the name cannot be saved under, or that --no-clobber skips it.
    // exists: whether a file of the name already there is for --no-clobber.
    std::optional<DownloadJob::Outcome> checkName(bool exists = true) const;
    QString nameFromReply(const DownloadDetails &reply);
    // Takes over what nameFromReply() chose; true when --no-clobber skips it.
    bool takeChosenName();
    // A request that only looks at the reply's head: whether a whole file is
    // there already for -c.
    void startProbe();
    void probeEnded();
    void startAttempt();
    void attemptEnded();
    void giveUp(DownloadJob::Outcome outcome);
    void finish(const DownloadJob::Outcome &outcome);
    QString failureText(const DownloadJob::Attempt &attempt) const;
    QString notModifiedNote(const DownloadDetails &details) const;
    bool isCancelled() const;
    QString keptNote() const;

    const DownloadJob &m_job;
    QString m_url;
    QString m_directory;
    QString m_fileName;
    QString m_target;
    std::shared_ptr<SaveDirectory> m_saveDirectory;
    Checksum m_checksum;
    DownloadOptions m_options;
    int m_number = 0;
    bool m_startedOver = false;
    bool m_started = false;
    bool m_begun = false;
    bool m_cancelled = false;
    bool m_done = false;
    ProgressReporter *m_reporter = nullptr;
    QElapsedTimer m_clock;
    QTimer m_retryTimer;
    DownloadJob::Outcome m_outcome;
    std::function<QString(const QString &, QString *)> m_chooseName;
    const QString m_urlName; // what the reply's name falls back on
    // What the reply's head chose (a retry keeps it) and what to say of it,
    // written in the thread of the task's call.
    QMutex m_nameLock;
    std::optional<QString> m_chosenName;
    QString m_nameNote;
    bool m_skippedAtHead = false; // --no-clobber and the chosen name is there
    bool m_probing = false;
    QBuffer m_probeSink;
    NetworkDownloadQueue *m_queue = nullptr;
    NetworkDownloadTask m_task;
};

#endif // NETOPGET_FILEDOWNLOAD_H
