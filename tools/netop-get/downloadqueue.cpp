// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "downloadqueue.h"

#include "cleantext.h"
#include "exitstatus.h"
#include "filedownload.h"
#include "progressformat.h"
#include "progressreporter.h"
#include "savename.h"
#include "signalwatch.h"
#include "urls.h"

#include <QDir>
#include <QUrl>

#include <algorithm>

namespace {

QString originOf(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3")
            .arg(scheme, parsed.host(QUrl::FullyEncoded).toLower(), QString::number(port));
}

} // namespace

DownloadQueue::DownloadQueue(const DownloadJob &job, const QStringList &urls, bool list,
                             QObject *parent)
    : QObject(parent)
    , m_job(job)
    , m_list(list)
{
    m_items.reserve(size_t(urls.size()));
    for (const QString &typed : urls) {
        const CheckedUrl checked = checkUrl(typed);
        Item item;
        item.url = checked.url;
        item.error = checked.error;
        item.shown = displayUrl(checked.url.isEmpty() ? typed : checked.url);
        if (!item.url.isEmpty())
            item.origin = originOf(item.url);
        m_items.push_back(std::move(item));
    }
}

DownloadQueue::~DownloadQueue()
{
    for (Item &item : m_items)
        delete item.download;
}

int DownloadQueue::run()
{
    schedule();
    if (!m_over)
        m_loop.exec();
    return finalStatus();
}

void DownloadQueue::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    for (Item &item : m_items) {
        if (item.running)
            item.download->cancel();
    }
    schedule();
}

bool DownloadQueue::mayStart(const Item &item) const
{
    int sameOrigin = 0;
    for (const Item *other : m_runningItems) {
        if (other->origin == item.origin && ++sameOrigin >= perOrigin)
            return false;
    }
    return true;
}

void DownloadQueue::schedule()
{
    for (size_t index = m_next; index < m_items.size() && !m_cancelled && m_running < m_jobs;
         ++index) {
        Item &item = m_items[index];
        if (item.running || item.done)
            continue;
        if (item.url.isEmpty()) {
            item.done = true;
            item.outcome.status = ExitUsage;
            item.outcome.message = item.error;
            ++m_finished;
            report(item);
            continue;
        }
        // The server's name is known only once its reply comes: it is
        // reserved then, by the download.
        const bool serverNames = m_contentDisposition && m_name.isEmpty() && !m_randomName;
        if (item.target.isEmpty()) {
            const QString wanted = !m_name.isEmpty() ? m_name
                    : m_randomName                   ? m_job.randomName()
                                                     : fileNameFromUrl(item.url);
            item.name = serverNames ? wanted : reserve(item, wanted);
            item.target = QDir(m_directory).filePath(item.name);
        }
        if (!mayStart(item)) {
            if (!m_toldOriginLimit && m_jobs > perOrigin && (m_summary || m_reporter)) {
                m_toldOriginLimit = true;
                say(QStringLiteral("at most %1 downloads run at once to one server; the others "
                                   "to %2 wait")
                            .arg(QString::number(perOrigin), hostAndPort(item.url)));
            }
            continue;
        }
        item.download = new FileDownload(m_job, item.url, m_directory, item.name);
        if (index < size_t(m_checksums.size()) && !m_checksums.at(int(index)).hex.isEmpty())
            item.download->setChecksum(m_checksums.at(int(index)));
        if (!m_summary)
            item.download->setReporter(m_reporter);
        if (serverNames)
            item.download->setNameChooser([this, started = &item](const QString &wanted) {
                return reserve(*started, wanted);
            });
        item.running = true;
        ++m_running;
        m_runningItems.push_back(&item);
        Item *const started = &item;
        connect(item.download, &FileDownload::progress, this,
                [this, started](qint64 received, qint64 total) {
                    m_bytes += received - started->received;
                    started->received = received;
                    started->total = total;
                    showSummary(false);
                });
        connect(item.download, &FileDownload::finished, this, [this, started] { ended(*started); });
        item.clock.start();
        item.download->start();
    }
    while (m_next < m_items.size() && m_items[m_next].done)
        ++m_next;
    showSummary(true);
    if (m_running == 0 && (m_cancelled || m_next >= m_items.size())) {
        m_over = true;
        m_loop.quit();
    }
}

void DownloadQueue::ended(Item &item)
{
    --m_running;
    item.running = false;
    item.done = true;
    m_runningItems.erase(std::find(m_runningItems.begin(), m_runningItems.end(), &item));
    item.outcome = item.download->outcome();
    // Later: this runs inside the download's own signal.
    item.download->deleteLater();
    item.download = nullptr;
    ++m_finished;
    report(item);
    schedule();
}

QString DownloadQueue::reserve(const Item &item, const QString &wanted)
{
    QString name = m_names.reserve(m_directory, wanted);
    if (name != wanted)
        say(QStringLiteral("%1: %2 is taken by an earlier download of this run; saving as %3")
                    .arg(item.shown, wanted, name));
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

void DownloadQueue::report(const Item &item)
{
    const DownloadJob::Outcome &outcome = item.outcome;
    if (outcome.cancelled)
        return; // told all together once the running ones have ended
    if (outcome.skipped) {
        ++m_skipped;
        say(outcome.message);
    } else if (outcome.status == ExitSuccess) {
        ++m_succeeded;
        if (m_summary)
            m_summary->saved(m_finished, printable(outcome.savedPath), item.received,
                             item.clock.elapsed());
        m_output.saved(outcome.savedPath);
    } else if (m_list) {
        say(QStringLiteral("%1: %2").arg(item.shown, outcome.message));
    } else {
        // Which server failed, since the message alone may not say.
        say(isServerFailure(outcome.status)
                    ? QStringLiteral("%1: %2").arg(hostAndPort(item.url), outcome.message)
                    : outcome.message);
    }
}

int DownloadQueue::finalStatus() const
{
    if (m_summary)
        m_summary->breakLine();
    bool interrupted = m_cancelled;
    for (const Item &item : m_items)
        interrupted = interrupted || item.outcome.cancelled;
    if (!m_list && m_items.front().outcome.cancelled) {
        m_output.error(m_items.front().outcome.message);
        return m_items.front().outcome.status;
    }
    if (m_list && interrupted) {
        const int signal = SignalWatch::caughtSignal();
        QStringList cutShort;
        for (const Item &item : m_items) {
            if (item.outcome.cancelled)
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
    if (m_list) {
        const QString total = QString::number(int(m_items.size()) - m_skipped);
        m_output.error(m_skipped == 0
                               ? QStringLiteral("%1 of %2 downloads succeeded")
                                         .arg(QString::number(m_succeeded), total)
                               : QStringLiteral("%1 of %2 downloads succeeded, %3 already there")
                                         .arg(QString::number(m_succeeded), total,
                                              QString::number(m_skipped)));
    }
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
        } else if (item.running && item.total >= 0) {
            totalBytes += item.total;
        } else if (!item.done) {
            everyLength = false;
            summary.waiting += item.running ? 0 : 1;
        }
    }
    summary.totalBytes = everyLength ? totalBytes : -1;
    m_summary->update(summary, force);
}
