// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_DOWNLOADJOB_H
#define NETOPGET_DOWNLOADJOB_H

#include "checksum.h"
#include "credentials.h"
#include "urls.h"

#include <downloaddetails.h>
#include <downloadoptions.h>

#include <QNetworkProxy>
#include <QString>

#include <functional>

class NetworkDownloads;
class ProgressReporter;
class QEventLoop;
class QIODevice;

// What every download of a run shares: the request options, the retry
// policy, the checks of a file, and the wording of every outcome. The raw body
// to stdout and --text are fetched here, one URL each; a file is fetched by a
// FileDownload, which asks this object what to do.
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
        // For stderr, without the tool's name as prefix; passwords masked,
        // server texts capped, but not yet made printable. Empty for an end
        // that says nothing (a reader of stdout that went away).
        QString message;
        QString savedPath; // on success of a file download
        bool cancelled = false;
        bool skipped = false; // --no-clobber found the target; message says so
        QString kept; // where a partial file keeps what arrived, when it does
    };

    static constexpr int textTransferMs = 10000;
    static constexpr qint64 textMaximumSize = 128 * 1024 * 1024;

    struct Attempt
    {
        int result = 0;
        QString error;
        DownloadDetails details;
        qint64 elapsedMs = 0;
    };

    explicit DownloadJob(NetworkDownloads &downloads);
    DownloadJob(const DownloadJob &) = delete;
    DownloadJob &operator=(const DownloadJob &) = delete;

    // -1: none asked for, which retries only what RetryPolicy::isResumableCut()
    // names, RetryPolicy::defaultRetries times, for a file download.
    void setRetries(int retries) { m_retries = retries; }
    void setChecksum(const Checksum &checksum)
    {
        m_checksum = checksum;
        m_verify = true;
    }
    void setNoClobber(bool noClobber) { m_noClobber = noClobber; }
    // A name the reply chose may replace an existing file (--clobber).
    void setClobber(bool clobber) { m_clobber = clobber; }
    // The server's Last-Modified as a saved file's time (true by default).
    void setServerTimestamps(bool use) { m_serverTimestamps = use; }
    // Download only what is newer than the saved file.
    void setTimestamping(bool timestamping) { m_timestamping = timestamping; }
    // Keep a partial file for the next run, and go on with one that is there.
    void setResume(bool resume) { m_resume = resume; }
    // Sync each file before it is put in place (--no-sync turns it off).
    void setSync(bool sync) { m_sync = sync; }
    // Header fields, timeouts and the size limit of every request.
    void setOptions(const DownloadOptions &options) { m_options = options; }
    void setCredentials(const Credentials &credentials) { m_credentials = credentials; }
    void setProgress(ProgressReporter *progress) { m_progress = progress; }
    // The proxy a request for a URL goes through, as the managers choose it.
    void setProxyFor(std::function<QNetworkProxy(const QUrl &)> proxyFor)
    {
        m_proxyFor = std::move(proxyFor);
    }
    // Where retry announcements go (one line each, without prefix), with the
    // URL they are about, as displayUrl() shows it.
    void setNotice(std::function<void(const QString &url, const QString &text)> notice)
    {
        m_notice = std::move(notice);
    }
    // Where notes about a file go (one line each, without prefix), with the
    // URL they are about, as displayUrl() shows it; for a list, the line
    // starts with it.
    void setFileNotice(std::function<void(const QString &url, const QString &text)> notice)
    {
        m_fileNotice = std::move(notice);
    }
    void note(const QString &url, const QString &text) const
    {
        if (m_fileNotice)
            m_fileNotice(displayUrl(url), text);
    }

    int retries() const { return m_retries; }
    bool noClobber() const { return m_noClobber; }
    bool clobber() const { return m_clobber; }
    bool serverTimestamps() const { return m_serverTimestamps; }
    bool timestamping() const { return m_timestamping; }
    bool resume() const { return m_resume; }
    bool sync() const { return m_sync; }
    bool verifies() const { return m_verify; }
    const Checksum &checksum() const { return m_checksum; }
    ProgressReporter *progress() const { return m_progress; }
    QString randomName() const;

    // The options of a request for url: those set, with its credentials.
    DownloadOptions optionsFor(const QString &url) const;
    // The message about a failed attempt, without the URL in front.
    QString failureText(const Attempt &attempt, const QString &url, bool text) const;
    int failureStatus(const Attempt &attempt, const QString &url) const;
    // The seconds to wait before the next attempt after failed attempt number
    // attempt (0 for the first), announced through the notice; -1 when there
    // is to be none. resumable: a file download, whose next attempt goes on
    // where this one stopped.
    int retryDelay(int attempt, const Attempt &failed, const QString &url, const QString &error,
                   bool resumable = false) const;
    // The outcome of a download ended by a signal; kept says what a partial
    // file keeps, if anything.
    Outcome cancelled(const QString &kept = QString()) const;

    // The raw body to stdout, as it arrives.
    Outcome downloadToStdout(const QString &url);
    // --text: the body whole, as its bytes came, within 10 s unless
    // --max-time says otherwise and of at most 128 MiB unless --max-filesize
    // does.
    Outcome fetchText(const QString &url, QByteArray &body);

    // Stops the running attempt of downloadToStdout() or fetchText(), or the
    // wait before the next one; the call then returns with cancelled set.
    // Sticky: later calls stop at once.
    void cancel();

private:
    Attempt run(const QString &url, QIODevice *device, const DownloadOptions &options);
    bool retryAfter(int attempt, const Attempt &failed, const QString &url, const QString &error);
    // The proxy that failed the attempt before any server answered, or none.
    QNetworkProxy failedProxy(const Attempt &attempt, const QString &url) const;
    static QString proxyProblem(const Attempt &attempt);

    NetworkDownloads &m_downloads;
    int m_retries = -1;
    Checksum m_checksum;
    bool m_verify = false;
    bool m_noClobber = false;
    bool m_clobber = false;
    bool m_serverTimestamps = true;
    bool m_timestamping = false;
    bool m_resume = false;
    bool m_sync = true;
    DownloadOptions m_options;
    Credentials m_credentials;
    ProgressReporter *m_progress = nullptr;
    std::function<void(const QString &, const QString &)> m_notice;
    std::function<void(const QString &, const QString &)> m_fileNotice;
    std::function<QNetworkProxy(const QUrl &)> m_proxyFor;
    QEventLoop *m_wait = nullptr;
    bool m_cancelled = false;
};

#endif // NETOPGET_DOWNLOADJOB_H
