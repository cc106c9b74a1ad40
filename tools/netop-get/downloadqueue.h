// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_DOWNLOADQUEUE_H
#define NETOPGET_DOWNLOADQUEUE_H

#include "downloadjob.h"
#include "namereservation.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

class FileDownload;
class SummaryReporter;

// Fetches URLs into files, up to a number at once, each on a FileDownload in
// this thread, and says how it went: each saved path as its download ends,
// each failure as it happens (after the URL, for a list), and for a list a
// last line with the count. The exit status is that of the first failure in
// the order given, whatever the order the downloads ended in.
//
// No two downloads of a run save under one name (see NameReservation), and at
// most perOrigin run at once to one scheme, host and port: the rest would only
// wait in the network access manager's queue, their watchdogs running.
class DownloadQueue : public QObject
{
    Q_OBJECT

public:
    static constexpr int perOrigin = 6;

    struct Output
    {
        // One message line, without the tool's name; not yet made printable.
        std::function<void(const QString &)> error;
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
        m_name = name;
        m_randomName = randomName;
    }
    // The checksum of each URL, in the order given (an empty one: none).
    void setChecksums(const QList<Checksum> &checksums) { m_checksums = checksums; }
    void setJobs(int jobs) { m_jobs = jobs; }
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

private:
    struct Item
    {
        QString url; // checked; empty when refused
        QString error; // why it was refused
        QString shown; // for messages, without a password
        QString origin;
        QString name; // drawn once, when first needed
        QString target;
        FileDownload *download = nullptr;
        bool running = false;
        bool done = false;
        DownloadJob::Outcome outcome;
        qint64 received = 0;
        qint64 total = -1; // of the running attempt, -1 while unknown
        QElapsedTimer clock;
    };

    void schedule();
    bool mayStart(const Item &item) const;
    void ended(Item &item);
    void report(const Item &item);
    void say(const QString &text);
    // The name item saves under: wanted, or the first of NAME.1, NAME.2 ...
    // that no earlier download of the run took, said so.
    QString reserve(const Item &item, const QString &wanted);
    int finalStatus() const;
    void showSummary(bool force);

    const DownloadJob &m_job;
    std::vector<Item> m_items;
    std::vector<Item *> m_runningItems;
    bool m_list;
    QString m_directory = QStringLiteral(".");
    QString m_name;
    bool m_randomName = false;
    QList<Checksum> m_checksums;
    int m_jobs = 1;
    bool m_contentDisposition = false;
    Output m_output;
    ProgressReporter *m_reporter = nullptr;
    SummaryReporter *m_summary = nullptr;
    NameReservation m_names;
    QEventLoop m_loop;
    size_t m_next = 0; // the first item not started
    int m_running = 0;
    int m_finished = 0;
    int m_succeeded = 0;
    int m_skipped = 0;
    qint64 m_bytes = 0;
    bool m_cancelled = false;
    bool m_over = false;
    bool m_toldOriginLimit = false;
};

#endif // NETOPGET_DOWNLOADQUEUE_H
