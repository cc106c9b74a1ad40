// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "downloadjob.h"

#include "cleantext.h"
#include "exitstatus.h"
#include "progressformat.h"
#include "progressreporter.h"
#include "retryafter.h"
#include "retrypolicy.h"
#include "savename.h"
#include "signalwatch.h"
#include "temporaryfile.h"
#include "urls.h"

#include <networkdownloads.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isHttpError(int status)
{
    return status >= 400 && status <= 599;
}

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

// A pipe whose reader went away reports an error on its writing end.
bool stdoutIsBroken()
{
    pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) > 0 && (out.revents & POLLERR) != 0;
}

QString seconds(int msecs)
{
    return msecs % 1000 == 0 ? QString::number(msecs / 1000)
                             : QString::number(double(msecs) / 1000.0, 'f', 3);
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

DownloadJob::Outcome DownloadJob::cancelled(const QString &kept) const
{
    Outcome outcome;
    outcome.cancelled = true;
    const int signal = SignalWatch::caughtSignal();
    outcome.status = ExitSignalBase + signal;
    outcome.kept = kept;
    outcome.message = QStringLiteral("interrupted by %1; %2")
                              .arg(QLatin1String(SignalWatch::signalName(signal)),
                                   kept.isEmpty() ? QStringLiteral("nothing was saved") : kept);
    return outcome;
}

DownloadOptions DownloadJob::optionsFor(const QString &url) const
{
    DownloadOptions options = m_options;
    // A field of -H wins, as it names exactly what is to be sent.
    if (options.rawHeader("Authorization").isEmpty()) {
        const QByteArray authorization = m_credentials.authorization(QUrl(url));
        if (!authorization.isEmpty())
            options.setRawHeader("Authorization", authorization);
    }
    return options;
}

DownloadJob::Attempt DownloadJob::run(const QString &url, QIODevice *device,
                                      const DownloadOptions &options)
{
    Attempt attempt;
    if (m_progress)
        m_progress->restart();
    QElapsedTimer clock;
    clock.start();
    attempt.result = m_downloads.downloadTo(device, url, attempt.error, options, &attempt.details);
    attempt.elapsedMs = clock.elapsed();
    if (m_progress)
        m_progress->finish(attempt.result == NetworkDownloads::DOWNLOAD_SUCCESS && !m_cancelled);
    return attempt;
}

bool DownloadJob::overSizeLimit(const DownloadDetails &details) const
{
    const qint64 limit = m_options.maximumSize();
    if (limit < 0)
        return false;
    bool known = false;
    const qint64 length = details.rawHeader("Content-Length").toLongLong(&known);
    return (known && details.resumedFrom() + length > limit)
            || details.resumedFrom() + details.bytesReceived() > limit;
}

QString DownloadJob::failureText(const Attempt &attempt, const QString &url, bool text) const
{
    if (attempt.result == NetworkDownloads::DOWNLOAD_TIMEOUT) {
        const int maxTime = m_options.transferTimeout();
        if (maxTime > 0 && attempt.elapsedMs + 50 >= maxTime)
            return QStringLiteral("timed out: the transfer took longer than %1 s (--max-time)")
                    .arg(seconds(maxTime));
        if (text && maxTime < 0)
            return QStringLiteral("timed out: the text did not arrive within 10 s (--max-time)");
        return QStringLiteral("timed out: no data for %1 s (--timeout)")
                .arg(seconds(m_options.inactivityTimeout()));
    }
    const DownloadDetails &details = attempt.details;
    if (attempt.result == NetworkDownloads::DOWNLOAD_NETWORK_ERROR
        && isHttpError(details.httpStatus())) {
        QString message = QStringLiteral("HTTP %1").arg(details.httpStatus());
        if (!details.reasonPhrase().isEmpty())
            message += QLatin1Char(' ') + details.reasonPhrase();
        const QUrl asked = QUrl(url).adjusted(QUrl::RemovePassword);
        if (details.finalUrl().isValid() && details.finalUrl() != asked)
            message += QStringLiteral(" (redirected to %1)")
                               .arg(displayUrl(details.finalUrl().toString()));
        return message;
    }
    return capped(textAboutUrl(attempt.error, url), outsideTextLimit);
}

int DownloadJob::failureStatus(const Attempt &attempt)
{
    if (attempt.result == NetworkDownloads::DOWNLOAD_NETWORK_ERROR
        && isHttpError(attempt.details.httpStatus()))
        return ExitHttpError;
    return attempt.result;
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
    if (m_cancelled)
        return cancelled();

    TemporaryFile file;
    const QString partial = m_resume
            ? TemporaryFile::partialName(
                    fileName, ::pathconf(QFile::encodeName(directory).constData(), _PC_NAME_MAX))
            : QString();
    const QString problem =
            m_resume ? file.openPartial(directory, partial) : file.create(directory);
    if (!problem.isEmpty()) {
        outcome.message = QStringLiteral("cannot save into %1: %2").arg(directory, problem);
        return outcome;
    }
    const QString partialPath = QDir(directory).filePath(partial);
    const auto keptNote = [&file, &partialPath]() {
        return QStringLiteral("%1 kept in %2 for --continue")
                .arg(ProgressFormat::size(file.size()), partialPath);
    };
    // What a partial file holds is only worth keeping while it has bytes.
    const auto giveUp = [&file, &keptNote](Outcome result) {
        if (file.isPartial() && file.size() > 0) {
            result.kept = keptNote();
            file.discard();
        } else {
            file.remove();
        }
        return result;
    };

    if (m_progress)
        m_progress->setSizeProbe([&file] { return file.size(); });
    const auto forget = qScopeGuard([this] {
        if (m_progress)
            m_progress->setSizeProbe(nullptr);
    });
    DownloadOptions options = optionsFor(url);
    options.setResume(true);
    QByteArray validator = file.size() > 0 ? file.validator() : QByteArray();
    bool startedOver = false;
    for (int number = 0;; ++number) {
        const qint64 before = file.size();
        // Empty removes the field: without a validator the range is asked for
        // as wget asks, trusting that the file did not change.
        options.setRawHeader("If-Range", before > 0 ? validator : QByteArray());
        const Attempt attempt = run(url, file.device(), options);
        const int status = attempt.details.httpStatus();
        if (status == 200 || status == 206)
            validator = validatorOf(attempt.details);
        // Without a range asked for, the library wrote an error page like a body.
        else if (file.size() != before)
            file.truncate(before);
        if (file.isPartial())
            file.setValidator(validator);
        if (attempt.result == NetworkDownloads::DOWNLOAD_SUCCESS && !m_cancelled)
            return finishFile(file, fileName, target);
        if (m_cancelled)
            return giveUp(cancelled(file.isPartial() && file.size() > 0 ? keptNote() : QString()));
        // A kept part that the resource no longer has room for (it shrank, or
        // is another one) would be refused the same way on every run.
        if (status == 416 && before > 0 && !startedOver && file.truncate(0)) {
            startedOver = true;
            validator.clear();
            --number;
            continue;
        }

        QString error = attempt.result == NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR
                ? QStringLiteral("cannot save %1: %2").arg(target, attempt.error)
                : failureText(attempt, url, false);
        if (overSizeLimit(attempt.details) || !retryAfter(number, attempt, error)) {
            if (m_cancelled)
                return giveUp(
                        cancelled(file.isPartial() && file.size() > 0 ? keptNote() : QString()));
            outcome.status = failureStatus(attempt);
            outcome.message = error;
            outcome = giveUp(outcome);
            if (!outcome.kept.isEmpty())
                outcome.message += QStringLiteral(" (%1)").arg(outcome.kept);
            return outcome;
        }
    }
}

DownloadJob::Outcome DownloadJob::downloadToStdout(const QString &url)
{
    QFile out;
    // Unbuffered: each piece goes on as it arrives, as through a pipe.
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
                  QFileDevice::DontCloseHandle)) {
        Outcome outcome;
        outcome.status = ExitFileError;
        outcome.message = QStringLiteral("cannot write to stdout: %1").arg(out.errorString());
        return outcome;
    }
    const DownloadOptions options = optionsFor(url);
    qint64 written = 0;
    for (int number = 0;; ++number) {
        if (m_cancelled)
            return cancelled();
        const Attempt attempt = run(url, &out, options);
        if (m_cancelled)
            return cancelled();
        if (attempt.result == NetworkDownloads::DOWNLOAD_SUCCESS)
            return Outcome();
        Outcome outcome;
        if (attempt.result == NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR) {
            // The reader has what it wanted, as after `| head`: no message.
            if (stdoutIsBroken()) {
                outcome.status = ExitSignalBase + SIGPIPE;
                return outcome;
            }
            outcome.status = ExitFileError;
            outcome.message = QStringLiteral("cannot write to stdout: %1").arg(attempt.error);
            return outcome;
        }
        const int status = attempt.details.httpStatus();
        if (status >= 200 && status <= 299)
            written += attempt.details.bytesReceived();
        QString error = failureText(attempt, url, false);
        // What went to stdout cannot be taken back, nor continued in a pipe.
        if (written > 0 && number < m_retries && RetryPolicy::isRetryable(attempt.result, status)) {
            error += QStringLiteral(" (not retried: %1 already went to stdout)")
                             .arg(ProgressFormat::size(written));
        } else if (!overSizeLimit(attempt.details) && retryAfter(number, attempt, error)) {
            continue;
        }
        if (m_cancelled)
            return cancelled();
        outcome.status = failureStatus(attempt);
        outcome.message = error;
        return outcome;
    }
}

DownloadJob::Outcome DownloadJob::fetchText(const QString &url, QString &text)
{
    const DownloadOptions options = optionsFor(url);
    for (int number = 0;; ++number) {
        if (m_cancelled)
            return cancelled();
        Attempt attempt;
        QString body;
        QElapsedTimer clock;
        clock.start();
        attempt.result = m_downloads.downloadInfo(body, url, options, &attempt.details);
        attempt.elapsedMs = clock.elapsed();
        if (m_cancelled)
            return cancelled();
        if (attempt.result == NetworkDownloads::DOWNLOAD_SUCCESS) {
            text = body;
            return Outcome();
        }
        attempt.error = body;
        const QString error = failureText(attempt, url, true);
        if (overSizeLimit(attempt.details) || !retryAfter(number, attempt, error)) {
            if (m_cancelled)
                return cancelled();
            Outcome outcome;
            outcome.status = failureStatus(attempt);
            outcome.message = error;
            return outcome;
        }
    }
}

// Announces and waits out the pause before the next attempt; false when there
// is to be none.
bool DownloadJob::retryAfter(int attempt, const Attempt &failed, const QString &error)
{
    if (attempt >= m_retries
        || !RetryPolicy::isRetryable(failed.result, failed.details.httpStatus()))
        return false;
    const int asked = RetryAfter::seconds(failed.details.rawHeader("Retry-After"),
                                          QDateTime::currentDateTimeUtc());
    const int seconds = asked >= 0 ? asked : RetryPolicy::delaySeconds(attempt + 1);
    // One arg() call: the error text is never read for placeholders.
    if (m_notice)
        m_notice(QStringLiteral("%1 (retry %2 of %3 in %4 s)")
                         .arg(error, QString::number(attempt + 1), QString::number(m_retries),
                              QString::number(seconds)));
    QEventLoop wait;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
    timer.start(seconds * 1000);
    m_wait = &wait;
    if (!m_cancelled)
        wait.exec();
    m_wait = nullptr;
    return !m_cancelled;
}

DownloadJob::Outcome DownloadJob::finishFile(TemporaryFile &file, const QString &fileName,
                                             const QString &target)
{
    Outcome outcome;
    if (m_verify) {
        const QByteArray actual = fileDigest(file.descriptor(), m_checksum.algorithm);
        if (actual != m_checksum.hex) {
            // Bytes that are whole and wrong are no start for the next run.
            file.remove();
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
        const bool keep = file.isPartial();
        const QString kept = keep
                ? QStringLiteral("%1 kept in %2 for --continue")
                          .arg(ProgressFormat::size(file.size()),
                               QDir(QFileInfo(target).path()).filePath(file.fileName()))
                : QString();
        file.discard();
        return cancelled(kept);
    }
    if (const QString error = file.commit(fileName); !error.isEmpty()) {
        outcome.status = ExitFileError;
        outcome.message = QStringLiteral("cannot save %1: %2").arg(target, error);
        return outcome;
    }
    outcome.savedPath = target;
    return outcome;
}
