// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "downloadjob.h"

#include "cleantext.h"
#include "exitstatus.h"
#include "progressreporter.h"
#include "retrypolicy.h"
#include "savename.h"
#include "signalwatch.h"
#include "temporaryfile.h"
#include "urls.h"

#include <networkdownloads.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/stat.h>

namespace {

// A failure text from the library, as the tool shows it.
QString failureText(const QString &text, const QString &url)
{
    return capped(textAboutUrl(text, url), outsideTextLimit);
}

} // namespace

DownloadJob::DownloadJob(NetworkDownloads &downloads)
    : m_downloads(downloads)
{ }

void DownloadJob::cancel()
{
    m_cancelled = true;
    m_downloads.cancel();
    if (m_wait)
        m_wait->quit();
}

DownloadJob::Outcome DownloadJob::cancelled() const
{
    Outcome outcome;
    outcome.cancelled = true;
    const int signal = SignalWatch::caughtSignal();
    outcome.status = ExitSignalBase + signal;
    outcome.message = QStringLiteral("interrupted by %1; nothing was saved")
                              .arg(QLatin1String(SignalWatch::signalName(signal)));
    return outcome;
}

DownloadJob::Outcome DownloadJob::downloadFile(const QString &url, const QString &directory,
                                               const QString &name, bool randomName)
{
    Outcome outcome;
    outcome.status = ExitFileError;
    const QString fileName = !name.isEmpty() ? name
            : randomName                     ? m_downloads.getRandomName()
                                             : fileNameFromUrl(url);
    const QString target = QDir(directory).filePath(fileName);

    // The checks that need no temporary file come first, the creation of one
    // then finds the rest (a directory that cannot be written): all before
    // the request.
    struct stat existing = {};
    const bool exists = ::lstat(QFile::encodeName(target).constData(), &existing) == 0;
    if (const QString problem = nameProblem(directory, fileName); !problem.isEmpty()) {
        outcome.message = QStringLiteral("cannot save %1: %2").arg(target, problem);
        return outcome;
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        outcome.message = QStringLiteral("cannot save %1: it is a directory").arg(target);
        return outcome;
    }
    if (exists && m_noClobber) {
        outcome.status = ExitSuccess;
        outcome.skipped = true;
        outcome.message =
                QStringLiteral("%1 is already there; not downloaded (--no-clobber)").arg(target);
        return outcome;
    }

    for (int attempt = 0;; ++attempt) {
        if (m_cancelled)
            return cancelled();
        TemporaryFile temporary;
        if (const QString problem = temporary.create(directory); !problem.isEmpty()) {
            outcome.message = QStringLiteral("cannot save into %1: %2").arg(directory, problem);
            return outcome;
        }

        if (m_progress)
            m_progress->restart();
        QString error;
        // The library opens the file by its name. Where others may rename
        // entries of the directory, it could be swapped meanwhile; commit()
        // then refuses to put the swapped one in place.
        const auto result = m_downloads.downloadFile(temporary.fileName(), url, directory, error);
        if (m_progress)
            m_progress->finish(result == NetworkDownloads::DOWNLOAD_SUCCESS && !m_cancelled);
        if (result == NetworkDownloads::DOWNLOAD_SUCCESS && !m_cancelled)
            return finishFile(temporary, fileName, target);

        // The library keeps what arrived on a network error, such as an error page.
        temporary.discard();
        if (m_cancelled)
            return cancelled();
        if (result == NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR)
            error = QStringLiteral("cannot save %1: %2").arg(target, error);
        else
            error = failureText(error, url);
        if (!retryAfter(attempt, result, error)) {
            if (m_cancelled)
                return cancelled();
            outcome.status = result;
            outcome.message = error;
            return outcome;
        }
    }
}

DownloadJob::Outcome DownloadJob::fetchText(const QString &url, QString &text)
{
    for (int attempt = 0;; ++attempt) {
        if (m_cancelled)
            return cancelled();
        QString body;
        const auto result = m_downloads.downloadInfo(body, url);
        if (m_cancelled)
            return cancelled();
        if (result == NetworkDownloads::DOWNLOAD_SUCCESS) {
            text = body;
            return Outcome();
        }
        // Unlike downloadFile(), downloadInfo() gives no text for a timeout.
        const QString error = result == NetworkDownloads::DOWNLOAD_TIMEOUT
                ? QStringLiteral("Connection time out.")
                : failureText(body, url);
        if (!retryAfter(attempt, result, error)) {
            if (m_cancelled)
                return cancelled();
            Outcome outcome;
            outcome.status = result;
            outcome.message = error;
            return outcome;
        }
    }
}

// Announces and waits out the pause before the next attempt; false when there
// is to be none.
bool DownloadJob::retryAfter(int attempt, int result, const QString &error)
{
    if (attempt >= m_retries || !RetryPolicy::isRetryable(result, error))
        return false;
    const int seconds = RetryPolicy::delaySeconds(attempt + 1);
    // One arg() call: the error text is never read for placeholders.
    if (m_notice)
        m_notice(QStringLiteral("%1 (retry %2 of %3 in %4 s)")
                         .arg(error, QString::number(attempt + 1), QString::number(m_retries),
                              QString::number(seconds)));
    QEventLoop wait;
    QTimer::singleShot(seconds * 1000, &wait, &QEventLoop::quit);
    m_wait = &wait;
    if (!m_cancelled)
        wait.exec();
    m_wait = nullptr;
    return !m_cancelled;
}

DownloadJob::Outcome DownloadJob::finishFile(TemporaryFile &temporary, const QString &fileName,
                                             const QString &target)
{
    Outcome outcome;
    if (m_verify) {
        const QByteArray actual = fileDigest(temporary.descriptor(), m_checksum.algorithm);
        if (actual != m_checksum.hex) {
            outcome.status = ExitChecksumMismatch;
            outcome.message =
                    QStringLiteral("%1 checksum mismatch for %2: expected %3, got %4")
                            .arg(m_checksum.name, target, QString::fromLatin1(m_checksum.hex),
                                 actual.isEmpty() ? QStringLiteral("(unreadable)")
                                                  : QString::fromLatin1(actual));
            return outcome;
        }
    }
    // A signal that came while the digest was computed is still unread: no
    // event loop ran meanwhile.
    QCoreApplication::processEvents();
    if (m_cancelled)
        return cancelled();
    if (const QString error = temporary.commit(fileName); !error.isEmpty()) {
        outcome.status = ExitFileError;
        outcome.message = QStringLiteral("cannot save %1: %2").arg(target, error);
        return outcome;
    }
    outcome.savedPath = target;
    return outcome;
}
