// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_DOWNLOADQUEUE_H
#define NETOPGET_DOWNLOADQUEUE_H

#include "downloadjob.h"
#include "namereservation.h"
#include "savename.h"

#include <networkdownloadqueue.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class FileDownload;
class SummaryReporter;

// Fetches URLs into files, each on a FileDownload in this thread that takes
// its turns in the library's NetworkDownloadQueue, and says how it went: each
// saved path as its download ends, each failure as it happens (after the URL,
// for a list), and for a list a last line with the count. The exit status is
// that of the first failure in the order given, whatever the order the
// downloads ended in. A URL that is refused is told when its turn would have
// come.
//
// No two downloads of a run save under one name (see NameReservation). The
// downloads are spread over the managers given, six at once to one server on
// each, the library's limit beneath the queue; with several at once, up to
// http2TasksPerTurn of them to a server that speaks HTTP/2 share one of the
// places of -j, since its one connection carries them all.
class DownloadQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr int perManager = 6;
    static constexpr int http2TasksPerTurn = 100;

    struct Output
    {
        // One message line, without the tool's name; not yet made printable.
        std::function<void(const QString &)> error;
        // A line that is no error (a file already there, a name taken, the
        // count at the end), as error() shows it, or not at all with -q.
        std::function<void(const QString &)> note;
        // A saved path, for stdout; with a summary on the terminal, it takes
        // the summary's line off first.
        std::function<void(const QString &)> saved;
    };

    // urls as typed; list makes it a list (a line about one download names its
    // URL, a last line counts them) even for a single URL.
    DownloadQueue(const DownloadJob &job, const QStringList &urls, bool list,
                  QObject *parent = nullptr);
    ~DownloadQueue() override;

    void setTarget(const QString &directory, const QString &name, bool randomName)
    {
        m_directory = directory;
        m_saveDirectory = std::make_shared<SaveDirectory>(directory);
        m_name = name;
        m_randomName = randomName;
    }
    // The checksum of each URL, in the order given (an empty one: none).
    void setChecksums(const QList<Checksum> &checksums) { m_checksums = checksums; }
    void setJobs(int jobs) { m_jobs = jobs; }
    // The managers the downloads are spread over; they outlive the queue.
    void setManagers(const QList<QNetworkAccessManager *> &managers) { m_managers = managers; }
    // Or over count worker threads of the library's queue, each with a
    // manager that setUp prepares in its thread.
    void setWorkers(int count, const std::function<void(QNetworkAccessManager *)> &setUp)
    {
        m_workers = count;
        m_setUp = setUp;
    }
    // Names from the servers' Content-Disposition, where no name is given.
    void setContentDisposition(bool use) { m_contentDisposition = use; }
    void setOutput(const Output &output) { m_output = output; }
    // Progress of one download at a time, without a summary.
    void setReporter(ProgressReporter *reporter) { m_reporter = reporter; }
    // Progress of several at once.
    void setSummary(SummaryReporter *summary) { m_summary = summary; }

    // Runs every download to its end; returns the exit status.
    int run();
    // Ends every running download and starts no other (a signal came).
    void cancel();

    // The last line of a list: every download counted once, in words that
    // add up to the whole.
    static QString countsLine(int saved, int skipped, int failed);

private:
    struct Item
    {
        QString url; // checked; empty when refused
        QString error; // why it was refused
        QString shown; // for messages, without a password
        QString name; // drawn once, when first needed
        QString target;
        FileDownload *download = nullptr;
        bool begun = false; // its turn came
        bool done = false;
        DownloadJob::Outcome outcome;
        qint64 received = 0;
        qint64 total = -1; // of the running attempt, -1 while unknown
        QElapsedTimer clock;
    };

    void removeStaleTemporaries();
    void add(Item &item, size_t index);
    void begun(Item &item);
    // Tells the refused URLs whose turn has come, and ends the run when all is done.
    void advance();
    void noteServerLimit();
    void ended(Item &item);
    void report(const Item &item);
    void say(const QString &text);
    void note(const QString &text);
    // The name item saves under: wanted, or the first of NAME.1, NAME.2 ...
    // that no earlier download of the run took, said so.
    QString reserve(const Item &item, const QString &wanted);
    // The same in any thread (with keepsFiles, skipping the names that an
    // entry of the directory has), with what to say into note.
    QString reserveFromReply(const QString &wanted, bool keepsFiles, QString *note);
    int finalStatus() const;
    void showSummary(bool force);

    const DownloadJob &m_job;
    std::vector<Item> m_items;
    bool m_list;
    QDateTime m_started; // what is older is no file of this run
    QString m_directory = QStringLiteral(".");
    // Looked at once for every download into it.
    std::shared_ptr<SaveDirectory> m_saveDirectory = std::make_shared<SaveDirectory>(m_directory);
    QString m_name;
    bool m_randomName = false;
    QList<Checksum> m_checksums;
    int m_jobs = 1;
    bool m_contentDisposition = false;
    Output m_output;
    ProgressReporter *m_reporter = nullptr;
    SummaryReporter *m_summary = nullptr;
    QList<QNetworkAccessManager *> m_managers;
    int m_workers = 0;
    std::function<void(QNetworkAccessManager *)> m_setUp;
    NameReservation m_names;
    QMutex m_namesLock; // the reply's head reserves in the thread of its call
    QEventLoop m_loop;
    // Declared after what its tasks' slots use, so that it goes first.
    NetworkDownloadQueue m_queue;
    // Whose turn the queue's taskStarted() tells: one connection for all, since
    // one for each download would make every start call every waiting one.
    QHash<const NetworkDownloadTask *, FileDownload *> m_downloadOf;
    size_t m_next = 0; // the first item whose turn has not come
    int m_pending = 0; // downloads not ended
    int m_running = 0; // begun and not ended
    int m_finished = 0;
    int m_succeeded = 0;
    int m_skipped = 0;
    int m_failed = 0;
    qint64 m_bytes = 0;
    bool m_cancelled = false;
    bool m_over = false;
    bool m_toldServerLimit = false;
    bool m_summaryDue = false;
};

#endif // NETOPGET_DOWNLOADQUEUE_H
