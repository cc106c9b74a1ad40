// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filedownload.h"

#include "exitstatus.h"
#include "platform.h"
#include "progressformat.h"
#include "progressreporter.h"
#include "savename.h"
#include "urls.h"

#include <networkdownloadqueue.h>

#include <QDir>
#include <QFileInfo>

namespace {

// The tag of the tool's partial files, ".NAME.netop-get.part": the same for
// every build of the tool, so that -c goes on with what any of them kept.
const QString partialFileTag = QStringLiteral("netop-get");

} // namespace

QString FileDownload::fileTag()
{
    return partialFileTag;
}

FileDownload::FileDownload(const DownloadJob &job, const QString &url, const QString &directory,
                           const QString &name, QObject *parent)
    : QObject(parent)
    , m_job(job)
    , m_url(url)
    , m_directory(directory)
    , m_fileName(!name.isEmpty() ? name : fileNameFromUrl(url))
    , m_target(QDir(directory).filePath(m_fileName))
    , m_saveDirectory(std::make_shared<SaveDirectory>(directory))
    , m_urlName(m_fileName)
{
    if (job.verifies())
        m_checksum = job.checksum();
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
    connect(&m_task, &NetworkDownloadTask::finished, this, [this] {
        if (m_probing)
            probeEnded();
        else
            attemptEnded();
    });
}

FileDownload::~FileDownload() = default;

// A signal that came while this thread was busy is not read yet, but its
// handler has noted it.
bool FileDownload::isCancelled() const
{
    return m_cancelled || SignalWatch::caughtSignal() != 0;
}

QString FileDownload::keptNote() const
{
    const QString partial = m_task.details().partialFilePath();
    if (partial.isEmpty())
        return QString();
    return QStringLiteral("%1 kept in %2 for --continue")
            .arg(ProgressFormat::size(QFileInfo(partial).size()), partial);
}

void FileDownload::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_cancelled)
        return finish(m_job.cancelled());
    if (!m_queue)
        return begin();
    m_queue->addTask(&m_task, requestUrl(m_url));
}

void FileDownload::turnCame()
{
    if (!m_begun && !m_done)
        begin();
}

void FileDownload::begin()
{
    m_begun = true;
    Q_EMIT begun();
    DownloadJob::Outcome outcome;
    outcome.status = ExitFileError;

    // What the names alone tell comes first, all before the request.
    if (const QString problem = m_saveDirectory->problem(); !problem.isEmpty()) {
        outcome.message = QStringLiteral("cannot save into %1: %2").arg(m_directory, problem);
        return finish(outcome);
    }
    checkAndBegin();
}

std::optional<DownloadJob::Outcome> FileDownload::checkName(bool exists) const
{
    DownloadJob::Outcome outcome;
    outcome.status = ExitFileError;
    const QFileInfo existing(m_target);
    if (const QString problem = m_saveDirectory->nameProblem(m_fileName); !problem.isEmpty()) {
        outcome.message = QStringLiteral("cannot save %1: %2").arg(m_target, problem);
        return outcome;
    }
    if (existing.isDir() && !existing.isSymLink()) {
        outcome.message = QStringLiteral("cannot save %1: it is a directory").arg(m_target);
        return outcome;
    }
    if (exists && (existing.exists() || existing.isSymLink()) && m_job.noClobber()) {
        outcome.status = ExitSuccess;
        outcome.skipped = true;
        outcome.message =
                QStringLiteral("%1 is already there; not downloaded (--no-clobber)").arg(m_target);
        return outcome;
    }
    return std::nullopt;
}

// The checks of the name, all before the request that fetches the body. When
// the reply may name the file, the URL's name is what the reply falls back
// on: whether a file of it is there matters only once it is chosen.
void FileDownload::checkAndBegin()
{
    if (const auto refused = checkName(!m_chooseName))
        return finish(*refused);
    if (isCancelled())
        return finish(m_job.cancelled());

    m_options = m_job.optionsFor(m_url);
    // A conditional request compares with the saved file, so it cannot go on
    // with a part: a cut one starts over.
    m_options.setResume(!m_job.timestamping());
    m_options.setOnlyIfModified(m_job.timestamping());
    m_options.setPreserveModificationTime(m_job.serverTimestamps());
    m_options.setReplaceOnSuccess(true);
    m_options.setPartialFilePersistent(m_job.resume());
    // Not the user's to go on with, or to replace: planted, perhaps, in a
    // shared directory. It stays as it is, and this download comes whole.
    if (m_job.resume()) {
        const QString partial = partialFilePath(m_directory, m_fileName, partialFileTag);
        if (const QString problem = Platform::foreignFileProblem(partial); !problem.isEmpty()) {
            m_options.setPartialFilePersistent(false);
            m_job.note(m_url,
                       QStringLiteral("%1 is not ours (%2); downloading it whole instead")
                               .arg(partial, problem));
        }
    }
    m_options.setPartialFileTag(partialFileTag);
    m_options.setSyncOnCommit(m_job.sync());
    m_options.setOverwriteExisting(!m_job.noClobber());
    if (m_chooseName) {
        // Whoever chose it, no name replaces a file unless --clobber says so.
        m_options.setOverwriteExisting(m_job.clobber());
        m_options.setFileNameChooser(
                [this](const DownloadDetails &reply) { return nameFromReply(reply); });
    }
    if (!m_checksum.hex.isEmpty())
        m_options.setExpectedChecksum(m_checksum.algorithm, m_checksum.hex);
    // A whole file with no part beside it: the server may say it has no more.
    const QFileInfo existing(m_target);
    if (m_job.resume() && !m_chooseName && existing.isFile() && existing.size() > 0
        && !partialFileExists(m_directory, m_fileName, partialFileTag))
        return startProbe();
    startAttempt();
}

// Inside the transfer, before the first body byte, so that one request
// names and fetches the file; in the thread of the task's call, a worker of
// the queue's with -j. What it decides is taken over in the task's thread
// (takeChosenName()), what it has to say is said there.
QString FileDownload::nameFromReply(const DownloadDetails &reply)
{
    const QMutexLocker locker(&m_nameLock);
    if (m_chosenName)
        return *m_chosenName;
    const QString offered = serverFileName(reply.rawHeader("Content-Disposition"));
    QString name = m_chooseName(offered.isEmpty() ? m_urlName : offered, &m_nameNote);
    if (const QString problem = m_saveDirectory->nameProblem(name);
        !problem.isEmpty() && !offered.isEmpty()) {
        m_nameNote = QStringLiteral("cannot save as %1, the server's name: %2; saving as %3")
                             .arg(name, problem, m_urlName);
        name = m_chooseName(m_urlName, nullptr);
    }
    m_chosenName = name;
    // --no-clobber: the commit would refuse the file that is there; the body
    // need not come first. The task is cancelled in its own thread.
    const QFileInfo existing(QDir(m_directory).filePath(name));
    if (m_job.noClobber() && (existing.exists() || existing.isSymLink())) {
        m_skippedAtHead = true;
        QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_done)
                        m_task.cancel();
                },
                Qt::QueuedConnection);
    }
    return name;
}

bool FileDownload::takeChosenName()
{
    const QMutexLocker locker(&m_nameLock);
    if (!m_chosenName)
        return false;
    m_fileName = *m_chosenName;
    m_target = QDir(m_directory).filePath(m_fileName);
    if (!m_nameNote.isEmpty())
        m_job.note(m_url, m_nameNote);
    m_nameNote.clear();
    return m_skippedAtHead;
}

void FileDownload::startProbe()
{
    if (isCancelled())
        return finish(m_job.cancelled());
    m_probing = true;
    DownloadOptions options = m_job.optionsFor(m_url);
    // The head is all that is wanted: any body ends the request.
    options.setMaximumSize(0);
    options.setRawHeader("Range", "bytes=" + QByteArray::number(QFileInfo(m_target).size()) + '-');
    m_probeSink.close();
    m_probeSink.setData(QByteArray());
    m_probeSink.open(QIODevice::WriteOnly);
    m_task.startTo(&m_probeSink, requestUrl(m_url), options);
}

void FileDownload::probeEnded()
{
    m_probing = false;
    if (isCancelled())
        return finish(m_job.cancelled());
    const DownloadDetails details = m_task.details();
    // "bytes */N" for the file's N bytes: the file is all the server has.
    if (details.httpStatus() == 416
        && details.rawHeader("Content-Range").trimmed()
                == "bytes */" + QByteArray::number(QFileInfo(m_target).size())) {
        DownloadJob::Outcome outcome;
        outcome.skipped = true;
        outcome.message = QStringLiteral("%1 is already complete; nothing fetched (--continue)")
                                  .arg(m_target);
        return finish(outcome);
    }
    startAttempt();
}

void FileDownload::startAttempt()
{
    if (m_reporter)
        m_reporter->restart();
    m_clock.start();
    m_task.startFile(m_fileName, requestUrl(m_url), m_directory, m_options);
}

QString FileDownload::failureText(const DownloadJob::Attempt &attempt) const
{
    const DownloadDetails &details = attempt.details;
    switch (details.error()) {
    case DownloadDetails::FileOpenError:
    case DownloadDetails::FileBusyError:
        return QStringLiteral("cannot save %1: %2").arg(m_target, details.fileErrorString());
    case DownloadDetails::ChecksumMismatchError:
        return QStringLiteral("%1 checksum mismatch for %2: expected %3, got %4")
                .arg(m_checksum.name, m_target, QString::fromLatin1(m_checksum.hex),
                     QString::fromLatin1(details.checksum().toHex()));
    default:
        break;
    }
    if (attempt.result == NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR)
        return QStringLiteral("cannot save %1: %2").arg(m_target, attempt.error);
    return m_job.failureText(attempt, m_url, false);
}

// A 304 to -N: said as the request asked. The library asks with a strong
// ETag when it stored one, else with a date; the 304 names the tag it matched.
QString FileDownload::notModifiedNote(const DownloadDetails &details) const
{
    const QByteArray etag = details.rawHeader("ETag").trimmed();
    const bool byTag = !etag.isEmpty() && !etag.startsWith("W/");
    return (byTag ? QStringLiteral("%1 is the server's version (the same ETag); not downloaded "
                                   "(--timestamping)")
                  : QStringLiteral("%1 is not older than the server's; not downloaded "
                                   "(--timestamping)"))
            .arg(m_target);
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
        m_reporter->finish(success && !isCancelled() && !attempt.details.notModified());

    DownloadJob::Outcome outcome;
    const bool skippedAtHead = takeChosenName();
    // In place is in place: a signal during the commit does not undo it.
    if (success && attempt.details.notModified()) {
        outcome.skipped = true;
        outcome.message = notModifiedNote(attempt.details);
        return finish(outcome);
    }
    if (success) {
        outcome.savedPath = m_target;
        return finish(outcome);
    }
    if (isCancelled())
        return giveUp(m_job.cancelled(keptNote()));
    const DownloadDetails::Error error = attempt.details.error();
    if (skippedAtHead || (error == DownloadDetails::FileExistsError && m_job.noClobber())) {
        outcome.skipped = true;
        // A name the reply chose was looked at with the reply's head.
        outcome.message = skippedAtHead
                ? QStringLiteral("%1 is already there; not downloaded (--no-clobber)").arg(m_target)
                : QStringLiteral("%1 appeared during the download; not replaced (--no-clobber)")
                          .arg(m_target);
        return finish(outcome);
    }
    if (error == DownloadDetails::ChecksumMismatchError) {
        outcome.status = ExitChecksumMismatch;
        outcome.message = failureText(attempt);
        return finish(outcome);
    }
    // The library has dropped a kept part that the resource no longer has
    // room for (it shrank, or is another one): once more, from byte 0.
    if (attempt.details.httpStatus() == 416 && !m_startedOver) {
        m_startedOver = true;
        return startAttempt();
    }

    const QString text = failureText(attempt);
    const int delay = m_job.retryDelay(m_number, attempt, m_url, text, true);
    if (delay >= 0) {
        m_retryTimer.start(delay * 1000);
        return;
    }
    outcome.status = m_job.failureStatus(attempt, m_url);
    outcome.message = text;
    giveUp(outcome);
}

void FileDownload::cancel()
{
    if (m_cancelled || m_done)
        return;
    m_cancelled = true;
    if (!m_started)
        return;
    if (!m_begun) {
        finish(m_job.cancelled());
    } else if (m_task.isRunning()) {
        m_task.cancel();
    } else if (m_retryTimer.isActive()) {
        m_retryTimer.stop();
        giveUp(m_job.cancelled(keptNote()));
    }
}

void FileDownload::giveUp(DownloadJob::Outcome outcome)
{
    if (!outcome.cancelled) {
        outcome.kept = keptNote();
        if (!outcome.kept.isEmpty())
            outcome.message += QStringLiteral(" (%1)").arg(outcome.kept);
    }
    finish(outcome);
}

void FileDownload::finish(const DownloadJob::Outcome &outcome)
{
    m_done = true;
    m_outcome = outcome;
    if (m_queue)
        m_queue->removeTask(&m_task);
    // Always from the event loop, so that a slot may delete this object and
    // the caller of start() or cancel() never sees it end under its feet.
    QMetaObject::invokeMethod(this, &FileDownload::finished, Qt::QueuedConnection);
}
