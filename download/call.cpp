// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "call_p.h"

#include "downloaddetails_p.h"
#include "downloadoptions_p.h"
#include "filerules_p.h"
#include "filewriter_p.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace NetworkOperationInternal {

namespace {

// What the calls without options do.
constexpr int defaultTimeoutMs = 10000;

// The most body bytes that downloadInfo() returns as text. Qt 5's QString
// holds about 2^30 UTF-16 units, and the text of a body never has more units
// than the body has bytes; far below that, the limit also keeps a hostile
// server from taking the host's memory.
constexpr qint64 textLimit = 128 * 1024 * 1024;

bool hasLineBreakOrNul(const QByteArray &bytes)
{
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

// A token of RFC 9110, which a field name is.
bool isToken(const QByteArray &name)
{
    static const char others[] = "!#$%&'*+-.^_`|~";
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || (c != '\0' && std::strchr(others, c) != nullptr);
    });
}

// A field value of RFC 9110: visible characters, blanks and tabs, and bytes
// from 0x80 on; no other control character.
bool isFieldValue(const QByteArray &value)
{
    return std::none_of(value.cbegin(), value.cend(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

// The fields that frame the request and its connection: Qt sets them, and
// one from the options would make the server read another request than the
// one sent, or none.
bool isFramingField(const QByteArray &name)
{
    for (const char *framing :
         {"Content-Length", "Transfer-Encoding", "Host", "Connection", "Upgrade", "TE"}) {
        if (name.compare(framing, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Why the options cannot make a request, or an empty text.
QString optionsProblem(const DownloadOptions &options)
{
    const DownloadOptionsPrivate &d = DownloadOptionsPrivate::of(options);
    for (const auto &header : d.headers) {
        // Either would end the field and let the rest pass for fields, or a
        // request, of its own.
        if (hasLineBreakOrNul(header.first) || hasLineBreakOrNul(header.second))
            return QStringLiteral("invalid request header");
        if (!isToken(header.first))
            return QStringLiteral("invalid request header name");
        if (!isFieldValue(header.second))
            return QStringLiteral("invalid request header value");
        if (isFramingField(header.first))
            return QStringLiteral("The request header %1 is set by the library, not by the "
                                  "options.")
                    .arg(QString::fromLatin1(header.first));
    }
    if (!d.ifNoneMatch.isEmpty() && !isEntityTagList(d.ifNoneMatch))
        return QStringLiteral("invalid request header");
    if (d.managerSet) {
        if (!d.manager)
            return QStringLiteral("The network access manager of the options no longer exists.");
        if (d.manager->thread() != QThread::currentThread())
            return QStringLiteral(
                    "The network access manager of the options belongs to another thread.");
    }
    return QString();
}

int orDefault(int msecs, int fallback)
{
    return msecs >= 0 ? msecs : fallback;
}

// Why the file side of the options cannot be honoured, or an empty text.
QString usageProblem(Operation operation, const DownloadOptions &options)
{
    const QByteArray checksum = options.expectedChecksum();
    if (!checksum.isEmpty()
        && checksum.size() != QCryptographicHash::hashLength(options.expectedChecksumAlgorithm()))
        return QStringLiteral("The expected checksum is no digest of its algorithm.");
    if (operation != Operation::File)
        return QString();
    if (!isValidTag(options.partialFileTag()))
        return QStringLiteral("The partial file tag is not 1 to 32 letters, digits, '.', '_' or "
                              "'-' that do not start with '.'.");
    if (options.resume() && !options.replaceOnSuccess() && !options.overwriteExisting())
        return QStringLiteral(
                "Resuming a file in place and keeping an existing file do not go together.");
    if (options.resume() && options.onlyIfModified())
        return QStringLiteral("Resuming and downloading only if modified do not go together.");
    return QString();
}

bool isConditional(const DownloadOptions &options)
{
    return options.onlyIfModified() || !options.ifNoneMatch().isEmpty()
            || options.ifModifiedSince().isValid();
}

FileWriter::Settings writerSettings(const QString &path, const DownloadOptions &options)
{
    FileWriter::Settings settings;
    settings.path = path;
    if (options.resume())
        settings.mode = options.replaceOnSuccess() ? FileWriter::Mode::ResumeReplace
                                                   : FileWriter::Mode::Resume;
    else
        // A 304 must find the target as it was.
        settings.mode = options.replaceOnSuccess() || isConditional(options)
                ? FileWriter::Mode::Replace
                : FileWriter::Mode::Truncate;
    settings.keepsValidator = options.onlyIfModified();
    settings.sync = options.syncOnCommit();
    settings.overwrite = options.overwriteExisting();
    settings.persistent = options.partialFilePersistent();
    settings.tag = options.partialFileTag();
    return settings;
}

} // namespace

QString misuseText(const QObject *object)
{
    if (!QCoreApplication::instance())
        return QStringLiteral("No QCoreApplication exists, so no download can run.");
    if (object->thread() != QThread::currentThread())
        return QStringLiteral("The download was called from a thread other than the object's.");
    return QString();
}

Call::Call(Operation operation, const QString &url, const DownloadOptions &options)
    : m_operation(operation)
    , m_url(url)
    , m_options(options)
{ }

Call::~Call() = default;

void Call::refuse(Failure failure, const QString &detail, DownloadDetails::Error kind)
{
    m_refused = true;
    m_refusal = failure;
    m_refusalDetail = detail;
    m_refusalKind = kind;
}

bool Call::check(const QString &refusal)
{
    if (!refusal.isEmpty()) {
        refuse(Failure::Refused, refusal);
        return false;
    }
    if (const QString problem = optionsProblem(m_options); !problem.isEmpty()) {
        refuse(Failure::Refused, problem);
        return false;
    }
    if (const QString problem = usageProblem(m_operation, m_options); !problem.isEmpty()) {
        refuse(Failure::Usage, problem, DownloadDetails::MisuseError);
        return false;
    }
    return true;
}

void Call::offerWriter(std::unique_ptr<FileWriter> writer)
{
    m_offered = std::move(writer);
}

std::unique_ptr<FileWriter> Call::takeKeptWriter()
{
    return m_keepWriter ? std::move(m_target) : nullptr;
}

bool Call::open()
{
    BodySink *sink = &m_textSink;
    QByteArray ifNoneMatch = m_options.ifNoneMatch();
    QDateTime ifModifiedSince = m_options.ifModifiedSince();
    if (m_operation == Operation::File && m_options.onlyIfModified() && ifNoneMatch.isEmpty()
        && !ifModifiedSince.isValid()) {
        // Looked at before the writer takes its place.
        const FileWriter::Stored stored = FileWriter::storedAt(m_path, m_options.partialFileTag());
        if (stored.exists) {
            if (isHttpDate(stored.validator))
                ifModifiedSince = httpDateTime(stored.validator);
            else if (!stored.validator.isEmpty())
                ifNoneMatch = stored.validator;
            else
                ifModifiedSince = stored.modified;
        }
    }
    m_transfer.setConditions(ifNoneMatch, ifModifiedSince);
    if (m_operation == Operation::File) {
        const FileWriter::Settings settings = writerSettings(m_path, m_options);
        if (m_offered && m_offered->reuse(settings)) {
            m_target = std::move(m_offered);
        } else {
            m_offered.reset();
            m_target = std::make_unique<FileWriter>(settings);
            if (!m_target->open()) {
                m_fileError = m_target->errorString();
                switch (m_target->failure()) {
                case FileWriter::Failure::Busy:
                    refuse(Failure::FileBusy, m_fileError);
                    break;
                case FileWriter::Failure::Exists:
                    refuse(Failure::FileExists, m_fileError);
                    break;
                default:
                    refuse(Failure::FileOpen, QString());
                    break;
                }
                return false;
            }
        }
        sink = m_target.get();
        m_transfer.setResumeFrom(m_target->resumeFrom(), m_target->validator());
        // A plain download writes its target in place as the reply comes, the
        // error page included; every other mode keeps only the resource.
        m_transfer.setKeepsErrorBodies(settings.mode == FileWriter::Mode::Truncate);
    } else if (m_operation == Operation::Device) {
        if (!m_device || !m_device->isOpen() || !m_device->isWritable()) {
            refuse(Failure::FileOpen, QString());
            return false;
        }
        m_deviceSink = std::make_unique<DeviceSink>(m_device);
        sink = m_deviceSink.get();
        // A file continues from its end, as a resumed file download does; a
        // pipe or a socket has no end to continue from.
        auto *const file = qobject_cast<QFileDevice *>(m_device);
        if (m_options.resume() && file && !file->isSequential() && file->size() > 0) {
            // Its bytes are the host's to read back, not the library's.
            if (!m_options.expectedChecksum().isEmpty()) {
                refuse(Failure::Refused,
                       QStringLiteral("A checksum cannot cover what a device already holds."),
                       DownloadDetails::MisuseError);
                return false;
            }
            if (!file->seek(file->size())) {
                refuse(Failure::FileOpen, QString());
                return false;
            }
            m_transfer.setResumeFrom(file->size());
        }
    }

    const bool text = m_operation == Operation::Text;
    m_transfer.setUrl(m_url);
    m_transfer.setOptions(m_options);
    m_transfer.setSink(sink);
    // A text read at a limited rate would otherwise wait in Qt's buffer whole.
    m_transfer.setStreaming(!text || m_options.maximumRate() > 0);
    if (!m_options.expectedChecksum().isEmpty())
        m_transfer.setDigest(m_options.expectedChecksumAlgorithm());
    // The text fetch limits the whole transfer, the others the time without data.
    m_transfer.setInactivityTimeout(
            orDefault(m_options.inactivityTimeout(), text ? 0 : defaultTimeoutMs));
    m_transfer.setTransferTimeout(
            orDefault(m_options.transferTimeout(), text ? defaultTimeoutMs : 0));
    const qint64 maximum = m_options.maximumSize();
    if (text && (maximum < 0 || maximum > textLimit)) {
        m_transfer.setSizeLimit(
                textLimit,
                QStringLiteral("The text is too large: downloadInfo() returns at most 128 MiB."),
                DownloadDetails::TextTooLargeError);
    } else if (maximum >= 0) {
        m_transfer.setSizeLimit(
                maximum,
                QStringLiteral("The body is larger than the maximum size of %1 bytes.")
                        .arg(maximum),
                DownloadDetails::SizeLimitError);
    }
    return true;
}

QFile *Call::file() const
{
    return m_target ? m_target->file() : nullptr;
}

QString Call::checksumProblem() const
{
    const QByteArray expected = m_options.expectedChecksum();
    if (expected.isEmpty() || m_checksum == expected)
        return QString();
    return QStringLiteral("The checksum does not match: expected %1, got %2.")
            .arg(QString::fromLatin1(expected.toHex()), QString::fromLatin1(m_checksum.toHex()));
}

bool Call::prepareCommit()
{
    if (m_commit != Commit::NotPrepared)
        return m_commit == Commit::Prepared;
    m_commit = Commit::Done;
    if (!m_target || m_refused || m_transfer.endReason() != EndReason::Finished
        || m_transfer.failure() != Failure::None)
        return false;
    m_checksum = m_transfer.digest();
    // Bytes that are not the resource never take the target's place.
    if (!checksumProblem().isEmpty())
        return false;
    const bool commits = m_target->prepareCommit();
    // Set last: every write would set the time anew.
    if (m_options.preserveModificationTime() && m_target->failure() == FileWriter::Failure::None) {
        const QDateTime modified =
                httpDateTime(m_transfer.details().rawHeader("Last-Modified").trimmed());
        if (modified.isValid() && !m_target->setModificationTime(modified))
            return false;
    }
    if (!commits)
        return false;
    m_commit = Commit::Prepared;
    return true;
}

void Call::runCommit()
{
    if (m_commit != Commit::Prepared)
        return;
    FileCommit &commit = m_target->commit();
    if (commit.syncData() && commit.place()) {
        m_target->releaseIfPlaced();
        commit.syncDirectory();
    }
    m_commit = Commit::Ran;
}

Outcome Call::finish()
{
    const EndReason end = m_refused ? EndReason::NotStarted : m_transfer.endReason();
    Failure failure = m_refused ? m_refusal : m_transfer.failure();
    QString detail = m_refused ? m_refusalDetail : m_transfer.detail();
    DownloadDetails::Error kind = m_refused ? m_refusalKind : m_transfer.errorKind();
    if (end == EndReason::Finished && failure == Failure::None) {
        if (m_target) {
            if (prepareCommit())
                runCommit();
            if (m_commit == Commit::Ran)
                m_target->takeCommitResult();
        } else {
            m_checksum = m_transfer.digest();
        }
        if (const QString problem = checksumProblem(); !problem.isEmpty()) {
            failure = Failure::Checksum;
            detail = problem;
            kind = DownloadDetails::ChecksumMismatchError;
        } else if (m_target && m_target->failure() != FileWriter::Failure::None) {
            const bool exists = m_target->failure() == FileWriter::Failure::Exists;
            failure = exists ? Failure::FileExists : Failure::Write;
            detail = m_target->errorString();
            kind = exists ? DownloadDetails::FileExistsError : DownloadDetails::FileWriteError;
            m_fileError = detail;
        }
    } else if (failure == Failure::Write) {
        m_fileError = detail;
    }
    if (m_operation == Operation::Text && end == EndReason::Finished && failure == Failure::None)
        detail = m_textSink.take();
    Outcome outcome = outcomeOf(m_operation, end, failure, detail, kind);
    m_error = outcome.error;
    if (m_target) {
        // A part that the resource has no room for would be refused the
        // same way by every later call.
        const qint64 total = m_transfer.unsatisfiedTotal();
        if (m_target->settings().mode == FileWriter::Mode::ResumeReplace && total >= 0
            && total < m_target->resumeFrom())
            m_target->truncate(0);
        // A timeout removes what was written in place; a partial file beside
        // the target is what the next call goes on from, after a timeout too.
        const bool removes =
                outcome.removesFile && m_target->settings().mode != FileWriter::Mode::ResumeReplace;
        const FileWriter::End fileEnd = failure == Failure::Checksum ? FileWriter::End::Dropped
                : removes                                            ? FileWriter::End::Removed
                                                                     : FileWriter::End::Kept;
        m_keepWriter = outcome.result != NetworkDownloads::DOWNLOAD_SUCCESS
                && fileEnd == FileWriter::End::Kept && m_target->isWorthKeeping();
        m_target->close(fileEnd, m_keepWriter);
        m_partialPath = m_target->keptPartialPath();
    }
    logOutcome(outcome);
    return outcome;
}

DownloadDetails Call::details() const
{
    DownloadDetails details = m_refused ? DownloadDetails() : m_transfer.details();
    DownloadDetailsPrivate &d = DownloadDetailsPrivate::of(details);
    d.error = m_error;
    d.fileErrorString = m_fileError;
    d.checksum = m_checksum;
    d.partialFilePath = m_partialPath;
    return details;
}

} // namespace NetworkOperationInternal
