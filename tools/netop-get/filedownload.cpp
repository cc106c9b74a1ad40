// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filedownload.h"

#include "checksum.h"
#include "exitstatus.h"
#include "progressformat.h"
#include "progressreporter.h"
#include "savename.h"
#include "signalwatch.h"
#include "urls.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What If-Range may name: a strong ETag, else the date of the version.
QByteArray validatorOf(const DownloadDetails &details)
{
    if (details.httpStatus() != 200 && details.httpStatus() != 206)
        return QByteArray();
    QByteArray etag = details.rawHeader("ETag").trimmed();
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return details.rawHeader("Last-Modified").trimmed();
}

} // namespace

FileDownload::FileDownload(const DownloadJob &job, const QString &url, const QString &directory,
                           const QString &name, bool randomName, QObject *parent)
    : QObject(parent)
    , m_job(job)
    , m_url(url)
    , m_directory(directory)
    , m_fileName(!name.isEmpty()      ? name
                         : randomName ? job.randomName()
                                      : fileNameFromUrl(url))
    , m_target(QDir(directory).filePath(m_fileName))
{
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        ++m_number;
        startAttempt();
    });
    connect(&m_task, &NetworkDownloadTask::progress, this, [this](qint64 received, qint64 total) {
        if (m_reporter)
            m_reporter->update(received, total);
        Q_EMIT progress(received, total);
    });
    connect(&m_task, &NetworkDownloadTask::finished, this, &FileDownload::attemptEnded);
}

FileDownload::~FileDownload()
{
    if (m_committing)
        m_commitDone.acquire();
    if (m_reporter)
        m_reporter->setSizeProbe(nullptr);
}

// A signal that came while this thread was busy (a digest, a commit) is not
// read yet, but its handler has noted it.
bool FileDownload::isCancelled() const
{
    return m_cancelled || SignalWatch::caughtSignal() != 0;
}

QString FileDownload::keptNote() const
{
    if (!m_file.isPartial() || m_file.size() <= 0)
        return QString();
    return QStringLiteral("%1 kept in %2 for --continue")
            .arg(ProgressFormat::size(m_file.size()), m_partialPath);
}

void FileDownload::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_cancelled)
        return finish(m_job.cancelled());
    DownloadJob::Outcome outcome;
    outcome.status = ExitFileError;

    // The checks that need no temporary file come first, the creation of one
    // then finds the rest (a directory that cannot be written): all before
    // the request.
    struct stat existing = {};
    const bool exists = ::lstat(QFile::encodeName(m_target).constData(), &existing) == 0;
    if (const QString problem = nameProblem(m_directory, m_fileName); !problem.isEmpty()) {
        outcome.message = QStringLiteral("cannot save %1: %2").arg(m_target, problem);
        return finish(outcome);
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        outcome.message = QStringLiteral("cannot save %1: it is a directory").arg(m_target);
        return finish(outcome);
    }
    if (exists && m_job.noClobber()) {
        outcome.status = ExitSuccess;
        outcome.skipped = true;
        outcome.message =
                QStringLiteral("%1 is already there; not downloaded (--no-clobber)").arg(m_target);
        return finish(outcome);
    }
    if (isCancelled())
        return finish(m_job.cancelled());

    const QString partial = m_job.resume()
            ? TemporaryFile::partialName(
                    m_fileName,
                    ::pathconf(QFile::encodeName(m_directory).constData(), _PC_NAME_MAX))
            : QString();
    const QString problem =
            m_job.resume() ? m_file.openPartial(m_directory, partial) : m_file.create(m_directory);
    if (!problem.isEmpty()) {
        outcome.message = QStringLiteral("cannot save into %1: %2").arg(m_directory, problem);
        return finish(outcome);
    }
    m_partialPath = QDir(m_directory).filePath(partial);

    if (m_reporter)
        m_reporter->setSizeProbe([this] { return m_file.size(); });
    m_options = m_job.optionsFor(m_url);
    m_options.setResume(true);
    m_validator = m_file.size() > 0 ? m_file.validator() : QByteArray();
    startAttempt();
}

void FileDownload::startAttempt()
{
    m_before = m_file.size();
    // Empty removes the field: without a validator the range is asked for
    // as wget asks, trusting that the file did not change.
    m_options.setRawHeader("If-Range", m_before > 0 ? m_validator : QByteArray());
    if (m_reporter)
        m_reporter->restart();
    m_clock.start();
    m_task.startTo(m_file.device(), requestUrl(m_url), m_options);
}

void FileDownload::attemptEnded()
{
    DownloadJob::Attempt attempt;
    attempt.result = m_task.result();
    attempt.error = m_task.errorString();
    attempt.details = m_task.details();
    attempt.elapsedMs = m_clock.elapsed();
    const bool success = attempt.result == NetworkDownloads::DOWNLOAD_SUCCESS;
    if (m_reporter)
        m_reporter->finish(success && !isCancelled());

    const int status = attempt.details.httpStatus();
    if (status == 200 || status == 206)
        m_validator = validatorOf(attempt.details);
    // Without a range asked for, the library wrote an error page like a body.
    else if (m_file.size() != m_before)
        m_file.truncate(m_before);
    if (m_file.isPartial())
        m_file.setValidator(m_validator);
    if (success && !isCancelled())
        return finishFile();
    if (isCancelled())
        return giveUp(m_job.cancelled(keptNote()));
    // A kept part that the resource no longer has room for (it shrank, or
    // is another one) would be refused the same way on every run.
    if (status == 416 && m_before > 0 && !m_startedOver && m_file.truncate(0)) {
        m_startedOver = true;
        m_validator.clear();
        return startAttempt();
    }

    const QString error = attempt.result == NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR
            ? QStringLiteral("cannot save %1: %2").arg(m_target, attempt.error)
            : m_job.failureText(attempt, m_url, false);
    const int delay = m_job.overSizeLimit(attempt.details)
            ? -1
            : m_job.retryDelay(m_number, attempt, m_url, error);
    if (delay >= 0) {
        m_retryTimer.start(delay * 1000);
        return;
    }
    DownloadJob::Outcome outcome;
    outcome.status = DownloadJob::failureStatus(attempt);
    outcome.message = error;
    giveUp(outcome);
}

void FileDownload::cancel()
{
    if (m_cancelled || m_done)
        return;
    m_cancelled = true;
    if (m_task.isRunning()) {
        m_task.cancel();
    } else if (m_retryTimer.isActive()) {
        m_retryTimer.stop();
        giveUp(m_job.cancelled(keptNote()));
    }
}

// What a partial file holds is only worth keeping while it has bytes.
void FileDownload::giveUp(DownloadJob::Outcome outcome)
{
    if (!outcome.cancelled) {
        outcome.kept = keptNote();
        if (!outcome.kept.isEmpty())
            outcome.message += QStringLiteral(" (%1)").arg(outcome.kept);
    }
    if (m_file.isPartial() && m_file.size() > 0)
        m_file.discard();
    else
        m_file.remove();
    finish(outcome);
}

void FileDownload::finishFile()
{
    DownloadJob::Outcome outcome;
    if (m_job.verifies()) {
        const Checksum &checksum = m_job.checksum();
        const QByteArray actual = fileDigest(m_file.descriptor(), checksum.algorithm);
        if (actual != checksum.hex) {
            // Bytes that are whole and wrong are no start for the next run.
            m_file.remove();
            outcome.status = ExitChecksumMismatch;
            outcome.message =
                    QStringLiteral("%1 checksum mismatch for %2: expected %3, got %4")
                            .arg(checksum.name, m_target, QString::fromLatin1(checksum.hex),
                                 actual.isEmpty() ? QStringLiteral("(unreadable)")
                                                  : QString::fromLatin1(actual));
            return finish(outcome);
        }
    }
    if (isCancelled()) {
        const QString kept = keptNote();
        m_file.discard();
        return finish(m_job.cancelled(kept));
    }
    if (const QString error = m_file.closeDevice(); !error.isEmpty())
        return committed(error);
    m_committing = true;
    QThreadPool::globalInstance()->start([this] {
        const QString error = m_file.commit(m_fileName);
        QMetaObject::invokeMethod(
                this,
                [this, error] {
                    m_committing = false;
                    m_commitDone.acquire();
                    committed(error);
                },
                Qt::QueuedConnection);
        m_commitDone.release();
    });
}

void FileDownload::committed(const QString &error)
{
    DownloadJob::Outcome outcome;
    if (!error.isEmpty()) {
        // A failed commit has closed the file already: these are for a
        // device that could not be flushed.
        if (m_file.isPartial())
            m_file.discard();
        else
            m_file.remove();
        outcome.status = ExitFileError;
        outcome.message = QStringLiteral("cannot save %1: %2").arg(m_target, error);
        return finish(outcome);
    }
    outcome.savedPath = m_target;
    finish(outcome);
}

void FileDownload::finish(const DownloadJob::Outcome &outcome)
{
    m_done = true;
    m_outcome = outcome;
    if (m_reporter)
        m_reporter->setSizeProbe(nullptr);
    // Always from the event loop, so that a slot may delete this object and
    // the caller of start() or cancel() never sees it end under its feet.
    QMetaObject::invokeMethod(this, &FileDownload::finished, Qt::QueuedConnection);
}
