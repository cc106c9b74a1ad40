// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "downloadjob.h"

#include "exitstatus.h"
#include "progressreporter.h"
#include "retrypolicy.h"
#include "signalwatch.h"
#include "urls.h"

#include <networkdownloads.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const QLatin1String temporaryPrefix(".netop-get-");
const QLatin1String temporarySuffix(".part");

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString directoryProblem(const QString &directory)
{
    const QFileInfo info(directory);
    if (!info.exists())
        return QStringLiteral("cannot save into %1: no such directory").arg(directory);
    if (!info.isDir())
        return QStringLiteral("cannot save into %1: not a directory").arg(directory);
    if (::access(QFile::encodeName(directory).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("cannot save into %1: %2").arg(directory, systemError(errno));
    return QString();
}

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
    outcome.message = directoryProblem(directory);
    if (!outcome.message.isEmpty())
        return outcome;
    const QString fileName = !name.isEmpty() ? name
            : randomName                     ? m_downloads.getRandomName()
                                             : m_downloads.getNameByUrl(url);
    const QString target = QDir(directory).filePath(fileName);
    if (QFileInfo(target).isDir()) {
        outcome.message = QStringLiteral("cannot save %1: it is a directory").arg(target);
        return outcome;
    }

    for (int attempt = 0;; ++attempt) {
        if (m_cancelled)
            return cancelled();
        // The random part makes a clash unlikely; the check makes it harmless,
        // since the library truncates what it opens.
        QString temporaryName;
        do {
            temporaryName = temporaryPrefix + m_downloads.getRandomName() + temporarySuffix;
        } while (QFileInfo::exists(QDir(directory).filePath(temporaryName)));
        const QString temporary = QDir(directory).filePath(temporaryName);

        if (m_progress)
            m_progress->restart();
        QString error;
        const auto result = m_downloads.downloadFile(temporaryName, url, directory, error);
        if (m_progress)
            m_progress->finish(result == NetworkDownloads::DOWNLOAD_SUCCESS && !m_cancelled);
        if (result == NetworkDownloads::DOWNLOAD_SUCCESS && !m_cancelled)
            return finishFile(temporary, target);

        // The library keeps what arrived on a network error, such as an error page.
        QFile::remove(temporary);
        if (m_cancelled)
            return cancelled();
        if (result == NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR)
            error = QStringLiteral("cannot save %1: %2").arg(target, error);
        else
            error = maskPassword(error, url);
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
                : maskPassword(body, url);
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
    if (m_notice)
        m_notice(QStringLiteral("%1 (retry %2 of %3 in %4 s)")
                         .arg(error)
                         .arg(attempt + 1)
                         .arg(m_retries)
                         .arg(seconds));
    QEventLoop wait;
    QTimer::singleShot(seconds * 1000, &wait, &QEventLoop::quit);
    m_wait = &wait;
    if (!m_cancelled)
        wait.exec();
    m_wait = nullptr;
    return !m_cancelled;
}

DownloadJob::Outcome DownloadJob::finishFile(const QString &temporary, const QString &target)
{
    Outcome outcome;
    if (m_verify) {
        const QByteArray actual = fileDigest(temporary, m_checksum.algorithm);
        if (actual != m_checksum.hex) {
            QFile::remove(temporary);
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
    if (m_cancelled) {
        QFile::remove(temporary);
        return cancelled();
    }
    // The new file takes the place of the old one, so it keeps its permissions.
    if (QFileInfo::exists(target))
        QFile::setPermissions(temporary, QFile::permissions(target));
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData())
        != 0) {
        const int error = errno;
        QFile::remove(temporary);
        outcome.status = ExitFileError;
        outcome.message = QStringLiteral("cannot save %1: %2").arg(target, systemError(error));
        return outcome;
    }
    outcome.savedPath = target;
    return outcome;
}
