// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_DOWNLOADJOB_H
#define NETOPGET_DOWNLOADJOB_H

#include "checksum.h"

#include <QString>

#include <functional>

class NetworkDownloads;
class ProgressReporter;
class QEventLoop;

// One URL fetched with retries. A file is written to a hidden temporary file
// in the target directory and renamed over the target only once complete and
// verified; every failure and a cancel remove the temporary file, so an
// existing target is never touched unless replaced whole.
class DownloadJob
{
public:
    struct Outcome
    {
        int status = 0; // an ExitStatus
        QString message; // for stderr, without the "netop-get: " prefix; passwords masked
        QString savedPath; // on success of a file download
        bool cancelled = false;
    };

    explicit DownloadJob(NetworkDownloads &downloads);
    DownloadJob(const DownloadJob &) = delete;
    DownloadJob &operator=(const DownloadJob &) = delete;

    void setRetries(int retries) { m_retries = retries; }
    void setChecksum(const Checksum &checksum)
    {
        m_checksum = checksum;
        m_verify = true;
    }
    void setProgress(ProgressReporter *progress) { m_progress = progress; }
    // Where retry announcements go (one line each, without prefix).
    void setNotice(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }

    // url has passed checkUrl(). An empty name takes the URL's file name.
    Outcome downloadFile(const QString &url, const QString &directory, const QString &name,
                         bool randomName);
    Outcome fetchText(const QString &url, QString &text);

    // Stops the running attempt or the wait before the next one; the call
    // running then returns with cancelled set. Sticky: later calls stop at once.
    void cancel();

private:
    bool retryAfter(int attempt, int result, const QString &error);
    Outcome finishFile(const QString &temporary, const QString &target);
    Outcome cancelled() const;

    NetworkDownloads &m_downloads;
    int m_retries = 0;
    Checksum m_checksum;
    bool m_verify = false;
    ProgressReporter *m_progress = nullptr;
    std::function<void(const QString &)> m_notice;
    QEventLoop *m_wait = nullptr;
    bool m_cancelled = false;
};

// Why a download cannot be saved into directory, or empty when it can.
QString directoryProblem(const QString &directory);

#endif // NETOPGET_DOWNLOADJOB_H
