// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_DOWNLOADJOB_H
#define NETOPGET_DOWNLOADJOB_H

#include "checksum.h"
#include "credentials.h"

#include <downloaddetails.h>
#include <downloadoptions.h>

#include <QString>

#include <functional>

class NetworkDownloads;
class ProgressReporter;
class QEventLoop;
class QIODevice;
class TemporaryFile;

// One URL fetched with retries. A file is written to a private temporary file
// in the target directory (see TemporaryFile), through downloadTo() on its
// descriptor, and put in place of the target only once complete and
// verified; every failure and a cancel remove the temporary file, so an
// existing target is never touched unless replaced whole. With resume set,
// the file is the target's partial file instead, kept on failure for the next
// run. The name is checked before the request, so that a name the directory
// cannot hold costs no transfer.
//
// A retry goes on where the body broke off, asking with If-Range for the same
// version, and waits as the server's Retry-After asks. Which failures are
// retried is decided by the HTTP status, never by the text.
class DownloadJob
{
public:
    struct Outcome
    {
        int status = 0; // an ExitStatus
        // For stderr, without the "netop-get: " prefix; passwords masked,
        // server texts capped, but not yet made printable. Empty for an end
        // that says nothing (a reader of stdout that went away).
        QString message;
        QString savedPath; // on success of a file download
        bool cancelled = false;
        bool skipped = false; // --no-clobber found the target; message says so
        QString kept; // where a partial file keeps what arrived, when it does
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
    // Keep a partial file for the next run, and go on with one that is there.
    void setResume(bool resume) { m_resume = resume; }
    // Header fields, timeouts and the size limit of every request.
    void setOptions(const DownloadOptions &options) { m_options = options; }
    void setCredentials(const Credentials &credentials) { m_credentials = credentials; }
    void setProgress(ProgressReporter *progress) { m_progress = progress; }
    // Where retry announcements go (one line each, without prefix).
    void setNotice(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }

    // url has passed checkUrl(). An empty name takes fileNameFromUrl(url).
    Outcome downloadFile(const QString &url, const QString &directory, const QString &name,
                         bool randomName);
    // The raw body to stdout, as it arrives.
    Outcome downloadToStdout(const QString &url);
    Outcome fetchText(const QString &url, QString &text);

    // Stops the running attempt or the wait before the next one; the call
    // running then returns with cancelled set. Sticky: later calls stop at once.
    void cancel();

private:
    struct Attempt
    {
        int result = 0;
        QString error;
        DownloadDetails details;
        qint64 elapsedMs = 0;
    };

    DownloadOptions optionsFor(const QString &url) const;
    Attempt run(const QString &url, QIODevice *device, const DownloadOptions &options);
    bool overSizeLimit(const DownloadDetails &details) const;
    QString failureText(const Attempt &attempt, const QString &url, bool text) const;
    static int failureStatus(const Attempt &attempt);
    bool retryAfter(int attempt, const Attempt &failed, const QString &error);
    Outcome finishFile(TemporaryFile &file, const QString &fileName, const QString &target);
    Outcome cancelled(const QString &kept = QString()) const;

    NetworkDownloads &m_downloads;
    int m_retries = 0;
    Checksum m_checksum;
    bool m_verify = false;
    bool m_noClobber = false;
    bool m_resume = false;
    DownloadOptions m_options;
    Credentials m_credentials;
    ProgressReporter *m_progress = nullptr;
    std::function<void(const QString &)> m_notice;
    QEventLoop *m_wait = nullptr;
    bool m_cancelled = false;
};

#endif // NETOPGET_DOWNLOADJOB_H
