// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "downloadqueue.h"

#include "cleantext.h"
#include "exitstatus.h"
#include "filedownload.h"
#include "platform.h"
#include "progressformat.h"
#include "progressreporter.h"
#include "savename.h"
#include "urls.h"

#include <networkdownloads.h>

#include <QDir>
#include <QUrl>

#include <algorithm>

DownloadQueue::DownloadQueue(const DownloadJob &job, const QStringList &urls, bool list,
                             QObject *parent)
    : QObject(parent)
    , m_job(job)
    , m_list(list)
    , m_started(QDateTime::currentDateTimeUtc())
{
    m_items.reserve(size_t(urls.size()));
    for (const QString &typed : urls) {
        const CheckedUrl checked = checkUrl(typed);
        Item item;
        item.url = checked.url;
        item.error = checked.error;
        item.shown = displayUrl(checked.url.isEmpty() ? typed : checked.url);
        m_items.push_back(std::move(item));
    }
}

DownloadQueue::~DownloadQueue()
{
    // A task that leaves the queue may start a waiting one: none is told.
    m_downloadOf.clear();
    for (Item &item : m_items)
        delete item.download;
}

int DownloadQueue::run()
{
    const int managers = m_workers > 0 ? m_workers : std::max(1, int(m_managers.size()));
    m_queue.setMaximumRunning(m_jobs);
    m_queue.setMaximumPerServer(perManager * managers);
    // One at a time means one at a time, whatever the protocol.
    m_queue.setHttp2TasksPerTurn(m_jobs > 1 ? http2TasksPerTurn : 1);
    if (m_workers > 0)
        m_queue.setWorkerThreads(m_workers, m_setUp);
    else
        m_queue.setNetworkAccessManagers(m_managers);
    removeStaleTemporaries();
    connect(&m_queue, &NetworkDownloadQueue::countsChanged, this, &DownloadQueue::noteServerLimit);
    connect(&m_queue, &NetworkDownloadQueue::taskStarted, this, [this](NetworkDownloadTask *task) {
        if (FileDownload *const download = m_downloadOf.value(task))
            download->turnCame();
    });
    for (size_t index = 0; index < m_items.size() && !m_cancelled; ++index) {
        if (!m_items[index].url.isEmpty())
            add(m_items[index], index);
    }
    advance();
    if (!m_over)
        m_loop.exec();
    return finalStatus();
}

// A download killed between linking its replacement under a hidden name and
// renaming it over the target leaves that name, whole: gone once no run holds
// it, and said once.
void DownloadQueue::removeStaleTemporaries()
{
    const QStringList removed = NetworkDownloads::removeStaleTemporaryFiles(
            m_directory, FileDownload::fileTag(), m_started);
    if (removed.isEmpty())
        return;
    QStringList paths;
    for (const QString &name : removed)
        paths << QDir(m_directory).filePath(name);
    note(QStringLiteral("removed what an interrupted download left: %1")
                 .arg(paths.join(QStringLiteral(", "))));
}

void DownloadQueue::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    for (Item &item : m_items) {
        if (item.download && !item.done)
            item.download->cancel();
    }
    advance();
}

// Each download lines up in the order given, and is named in that order.
void DownloadQueue::add(Item &item, size_t index)
{
    // The server's name is known only once its reply comes: it is reserved
    // then, by the download.
    const bool serverNames = m_contentDisposition && m_name.isEmpty() && !m_randomName;
    const QString wanted = !m_name.isEmpty() ? m_name
            : m_randomName                   ? m_job.randomName()
                                             : fileNameFromUrl(item.url);
    item.name = serverNames ? wanted : reserve(item, wanted);
    item.target = QDir(m_directory).filePath(item.name);
    item.download = new FileDownload(m_job, item.url, m_directory, item.name);
    item.download->setQueue(&m_queue);
    item.download->setSaveDirectory(m_saveDirectory);
    if (index < size_t(m_checksums.size()) && !m_checksums.at(int(index)).hex.isEmpty())
        item.download->setChecksum(m_checksums.at(int(index)));
    if (!m_summary)
        item.download->setReporter(m_reporter);
    if (serverNames)
        item.download->setNameChooser([this](const QString &wanted, QString *note) {
            // No file is replaced unless --clobber: the first of NAME, NAME.1 ... that
            // is free on the disk too, as wget saves; --no-clobber skips one that is there.
            return reserveFromReply(wanted, !m_job.clobber() && !m_job.noClobber(), note);
        });
    Item *const added = &item;
    connect(item.download, &FileDownload::begun, this, [this, added] { begun(*added); });
    connect(item.download, &FileDownload::progress, this,
            [this, added](qint64 received, qint64 total) {
                m_bytes += received - added->received;
                added->received = received;
                added->total = total;
                showSummary(false);
            });
    connect(item.download, &FileDownload::finished, this, [this, added] { ended(*added); });
    ++m_pending;
    m_downloadOf.insert(item.download->task(), item.download);
    item.download->start();
}

void DownloadQueue::begun(Item &item)
{
    item.begun = true;
    ++m_running;
    item.clock.start();
    advance();
}

// A refused URL takes no turn, but is told when its turn would have come:
// once every earlier download has had its own and another may begin, so that
// one at a time tells everything in the order given.
void DownloadQueue::advance()
{
    while (!m_cancelled && m_next < m_items.size()) {
        Item &item = m_items[m_next];
        if (item.url.isEmpty() && !item.done) {
            if (m_running >= m_jobs)
                break;
            item.done = true;
            item.outcome.status = ExitUsage;
            item.outcome.message = item.error;
            ++m_finished;
            report(item);
        } else if (!item.begun && !item.done) {
            break;
        }
        ++m_next;
    }
    if (m_pending == 0 && (m_cancelled || m_next >= m_items.size())) {
        showSummary(true);
        m_over = true;
        m_loop.quit();
        return;
    }
    // Once for the turns that came together: the line shows where they got
    // to, not each step.
    if (!m_summaryDue) {
        m_summaryDue = true;
        QMetaObject::invokeMethod(
                this,
                [this] {
                    m_summaryDue = false;
                    showSummary(true);
                },
                Qt::QueuedConnection);
    }
}

// The library lets at most perManager go at once to one server on each
// manager: with more jobs than that, those beyond it wait.
void DownloadQueue::noteServerLimit()
{
    if (m_toldServerLimit || m_over || m_jobs <= m_queue.maximumPerServer()
        || !(m_summary || m_reporter) || m_queue.runningCount() >= m_jobs)
        return;
    const QList<NetworkDownloadTask *> waiting = m_queue.waitingTasks();
    if (waiting.isEmpty())
        return;
    for (const Item &item : m_items) {
        if (item.download && item.download->task() == waiting.first()) {
            m_toldServerLimit = true;
            note(QStringLiteral("at most %1 downloads run at once to one server; the others "
                                "to %2 wait")
                         .arg(QString::number(m_queue.maximumPerServer()), hostAndPort(item.url)));
            return;
        }
    }
}

void DownloadQueue::ended(Item &item)
{
    if (item.begun)
        --m_running;
    item.done = true;
    item.outcome = item.download->outcome();
    m_downloadOf.remove(item.download->task());
    // Later: this runs inside the download's own signal.
    item.download->deleteLater();
    item.download = nullptr;
    --m_pending;
    ++m_finished;
    report(item);
    advance();
}

QString DownloadQueue::reserve(const Item &item, const QString &wanted)
{
    QString text;
    QString name = reserveFromReply(wanted, false, &text);
    if (!text.isEmpty())
        note(QStringLiteral("%1: %2").arg(item.shown, text));
    return name;
}

// From the thread of a task's call: the reservation under its lock, the note
// for the download to say in its own thread.
QString DownloadQueue::reserveFromReply(const QString &wanted, bool keepsFiles, QString *note)
{
    const QMutexLocker locker(&m_namesLock);
    const bool inRun = m_names.isTaken(m_directory, wanted);
    QString name = keepsFiles ? m_names.reserveFree(m_directory, wanted)
                              : m_names.reserve(m_directory, wanted);
    if (note && name != wanted)
        *note = QStringLiteral("%1 is %2; saving as %3")
                        .arg(wanted,
                             inRun ? QStringLiteral("taken by an earlier download of this run")
                                   : QStringLiteral("already there"),
                             name);
    return name;
}

// A line above the summary: the summary leaves the terminal's line to it and
// comes back below.
void DownloadQueue::say(const QString &text)
{
    if (m_summary)
        m_summary->clearLine();
    m_output.error(text);
    if (m_summary)
        m_summary->redraw();
}

void DownloadQueue::note(const QString &text)
{
    if (!m_output.note)
        return;
    if (m_summary)
        m_summary->clearLine();
    m_output.note(text);
    if (m_summary)
        m_summary->redraw();
}

void DownloadQueue::report(const Item &item)
{
    const DownloadJob::Outcome &outcome = item.outcome;
    if (outcome.cancelled)
        return; // told all together once the running ones have ended
    if (outcome.skipped) {
        ++m_skipped;
        note(outcome.message);
    } else if (outcome.status == ExitSuccess) {
        ++m_succeeded;
        if (m_summary)
            m_summary->saved(m_finished, printable(outcome.savedPath), item.received,
                             item.clock.elapsed());
        m_output.saved(outcome.savedPath);
    } else if (m_list) {
        ++m_failed;
        say(QStringLiteral("%1: %2").arg(item.shown, outcome.message));
    } else {
        ++m_failed;
        // Which server failed, since the message alone may not say.
        say(isServerFailure(outcome.status)
                    ? QStringLiteral("%1: %2").arg(hostAndPort(item.url), outcome.message)
                    : outcome.message);
    }
}

// "8 downloads: 6 saved, 1 already there, 1 failed".
QString DownloadQueue::countsLine(int saved, int skipped, int failed)
{
    const int total = saved + skipped + failed;
    QString line =
            QStringLiteral("%1 %2: %3 saved")
                    .arg(QString::number(total),
                         total == 1 ? QStringLiteral("download") : QStringLiteral("downloads"),
                         QString::number(saved));
    if (skipped > 0)
        line += QStringLiteral(", %1 already there").arg(skipped);
    if (failed > 0)
        line += QStringLiteral(", %1 failed").arg(failed);
    return line;
}

int DownloadQueue::finalStatus() const
{
    if (m_summary)
        m_summary->breakLine();
    bool interrupted = m_cancelled;
    for (const Item &item : m_items)
        interrupted = interrupted || item.outcome.cancelled;
    // What never had its turn was not cut short.
    if (!m_list && m_items.front().outcome.cancelled) {
        m_output.error(m_items.front().outcome.message);
        return m_items.front().outcome.status;
    }
    if (m_list && interrupted) {
        const int signal = SignalWatch::caughtSignal();
        QStringList cutShort;
        for (const Item &item : m_items) {
            if (item.begun && item.outcome.cancelled)
                cutShort << (item.outcome.kept.isEmpty() ? item.shown
                                                         : QStringLiteral("%1 (%2)").arg(
                                                                 item.shown, item.outcome.kept));
        }
        QString message =
                QStringLiteral("interrupted by %1; %2 of %3 downloads saved")
                        .arg(QLatin1String(SignalWatch::signalName(signal)),
                             QString::number(m_succeeded), QString::number(m_items.size()));
        if (!cutShort.isEmpty())
            message += QStringLiteral(", cut short: ") + cutShort.join(QStringLiteral(", "));
        m_output.error(message);
        return ExitSignalBase + signal;
    }
    if (m_list && m_output.note)
        m_output.note(countsLine(m_succeeded, m_skipped, m_failed));
    for (const Item &item : m_items) {
        if (item.outcome.status != ExitSuccess)
            return item.outcome.status;
    }
    return ExitSuccess;
}

void DownloadQueue::showSummary(bool force)
{
    if (!m_summary || m_over)
        return;
    ProgressFormat::Summary summary;
    summary.running = m_running;
    summary.bytes = m_bytes;
    bool everyLength = true;
    qint64 totalBytes = 0;
    for (const Item &item : m_items) {
        // What a signal ended has not finished: the count stays as it was.
        if (item.done && !item.outcome.cancelled) {
            ++summary.finished;
            totalBytes += item.received;
        } else if (item.begun && !item.done && item.total >= 0) {
            totalBytes += item.total;
        } else if (!item.done) {
            everyLength = false;
            summary.waiting += item.begun ? 0 : 1;
        }
    }
    summary.totalBytes = everyLength ? totalBytes : -1;
    m_summary->update(summary, force);
}
