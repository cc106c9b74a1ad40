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
class TemporaryFile;

// One URL fetched with retries. A file is written to a private temporary file
// in the target directory (see TemporaryFile) and renamed over the target only
// once complete and verified; every failure and a cancel remove the temporary
// file, so an existing target is never touched unless replaced whole. The
// name is checked before the request, so that a name the directory cannot
// hold costs no transfer.
class DownloadJob
{
public:
    struct Outcome
    {
        int status = 0; // an ExitStatus
        // For stderr, without the "netop-get: " prefix; passwords masked,
        // server texts capped, but not yet made printable.
        QString message;
        QString savedPath; // on success of a file download
        bool cancelled = false;
        bool skipped = false; // --no-clobber found the target; message says so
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
    void setNoClobber(bool noClobber) { m_noClobber = noClobber; }
    void setProgress(ProgressReporter *progress) { m_progress = progress; }
    // Where retry announcements go (one line each, without prefix).
    void setNotice(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }

    // url has passed checkUrl(). An empty name takes fileNameFromUrl(url).
    Outcome downloadFile(const QString &url, const QString &directory, const QString &name,
                         bool randomName);
    Outcome fetchText(const QString &url, QString &text);

    // Stops the running attempt or the wait before the next one; the call
    // running then returns with cancelled set. Sticky: later calls stop at once.
    void cancel();

private:
    bool retryAfter(int attempt, int result, const QString &error);
    Outcome finishFile(TemporaryFile &temporary, const QString &fileName, const QString &target);
    Outcome cancelled() const;

    NetworkDownloads &m_downloads;
    int m_retries = 0;
    Checksum m_checksum;
    bool m_verify = false;
    bool m_noClobber = false;
    ProgressReporter *m_progress = nullptr;
    std::function<void(const QString &)> m_notice;
    QEventLoop *m_wait = nullptr;
    bool m_cancelled = false;
};

#endif // NETOPGET_DOWNLOADJOB_H
