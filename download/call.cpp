// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "call_p.h"

#include "dispatcher_p.h"
#include "downloaddetails_p.h"
#include "downloadoptions_p.h"
#include "filerules_p.h"
#include "filewriter_p.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QPair>
#include <QThread>
#include <QUrl>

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
    if (options.fileNameChooser() && !options.replaceOnSuccess())
        return QStringLiteral("Choosing the file's name from the reply needs replacing on "
                              "success.");
    if (options.fileNameChooser() && options.onlyIfModified())
        return QStringLiteral("Choosing the file's name from the reply and downloading only if "
                              "modified do not go together.");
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
    // Ranges over several connections go into a file that takes the
    // target's name only once every one of them is in.
    const bool replaces = options.replaceOnSuccess() || options.connectionsPerFile() > 1;
    if (options.resume())
        settings.mode = replaces ? FileWriter::Mode::ResumeReplace : FileWriter::Mode::Resume;
    else
        // A 304 must find the target as it was.
        settings.mode = replaces || isConditional(options) ? FileWriter::Mode::Replace
                                                           : FileWriter::Mode::Truncate;
    settings.keepsValidator = options.onlyIfModified();
    settings.sync = options.syncOnCommit();
    settings.overwrite = options.overwriteExisting();
    settings.persistent = options.partialFilePersistent();
    settings.tag = options.partialFileTag();
    settings.renamable = bool(options.fileNameChooser());
    return settings;
}

// The validator stored with the file at path, as the condition of a request
// for a newer version.
QPair<QByteArray, QDateTime> storedConditions(const QString &path, const QString &tag)
{
    const FileWriter::Stored stored = FileWriter::storedAt(path, tag);
    if (!stored.exists)
        return {};
    if (isHttpDate(stored.validator))
        return {QByteArray(), httpDateTime(stored.validator)};
    if (!stored.validator.isEmpty())
        return {stored.validator, QDateTime()};
    return {QByteArray(), stored.modified};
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
    m_refusal = failure;
    m_refusalDetail = detail;
    m_refusalKind = kind;
    m_state.end(EndReason::NotStarted);
}

void Call::refuse(const QString &refusal)
{
    refuse(Failure::Refused, refusal);
}

bool Call::check(const QString &refusal)
{
    if (!refusal.isEmpty()) {
        refuse(Failure::Refused, refusal);
        return false;
    }
    if (const QString problem = optionsProblem(effectiveOptions()); !problem.isEmpty()) {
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

bool Call::prepare(const QString &refusal)
{
    if (!m_state.move(Phase::Requesting))
        return false;
    return check(refusal) && open();
}

void Call::send()
{
    if (m_state.is(Phase::Requesting) && m_transfer && !m_transfer->manager())
        m_transfer->start();
}

void Call::endAs(EndReason reason)
{
    if (m_state.isTransferring()) {
        // The transfer's end moves the call (onTransferEnded()).
        switch (reason) {
        case EndReason::Destroyed:
            m_transfer->abandon();
            break;
        case EndReason::Interrupted:
            m_transfer->interrupt();
            break;
        default:
            m_transfer->cancel();
            break;
        }
    } else if (m_state.isWaiting() || m_state.is(Phase::Paused)) {
        const bool held = isHeld();
        m_state.end(reason);
        // Over first, so that the held transfer's end is the call's.
        if (held) {
            if (reason == EndReason::Destroyed)
                m_transfer->abandon();
            else
                m_transfer->cancel();
        }
    }
    // Committing or over: its end is decided already.
}

void Call::onTransferEnded()
{
    // The hold is over, or the server let the connection go: the call
    // stays paused without its transfer, which is still emitting.
    if (m_state.is(Phase::Paused) && m_transfer && m_transfer->endReason() == EndReason::Paused) {
        letGoOfTransfer(true);
        return;
    }
    // A pause ends the transfer, not the call.
    if (!m_state.isTransferring())
        return;
    const EndReason reason = m_transfer->endReason();
    if (reason == EndReason::Finished && m_transfer->failure() == Failure::None && m_target)
        m_state.move(Phase::Committing);
    else
        m_state.end(reason);
}

bool Call::pause()
{
    const Phase was = m_state.phase();
    if (!m_state.moveFrom(Phase::Requesting, Phase::Paused)
        && !m_state.moveFrom(Phase::Receiving, Phase::Paused))
        return false;
    m_heldIn = was;
    // Without a hold the transfer ends at once, and onTransferEnded() lets
    // it go.
    m_transfer->hold(m_options.pauseHold());
    return true;
}

// What arrived stays for resume(); nothing of the transfer does.
void Call::letGoOfTransfer(bool later)
{
    m_details = m_transfer->details();
    m_bytesSoFar = m_transfer->bytesSoFar();
    m_totalSoFar = m_transfer->totalSoFar();
    if (later)
        m_transfer.release()->deleteLater();
    else
        m_transfer.reset();
    if (m_target) {
        m_keepWriter = m_target->isWorthKeeping();
        m_target->close(FileWriter::End::Kept, m_keepWriter);
        m_partialPath = m_target->keptPartialPath();
    }
}

bool Call::resume()
{
    // Within the hold: the same transfer reads on.
    if (isHeld()) {
        if (!m_state.moveFrom(Phase::Paused, m_heldIn))
            return false;
        m_transfer->release();
        return true;
    }
    if (!m_state.moveFrom(Phase::Paused, Phase::Queued))
        return false;
    m_offered = takeKeptWriter();
    m_target.reset();
    m_keepWriter = false;
    m_deviceSink.reset();
    m_manager = nullptr;
    m_fileError.clear();
    m_partialPath.clear();
    m_details = DownloadDetails();
    return true;
}

// Before the first body byte, which goes into the temporary file anyway: the
// name matters only when the file is put in place.
void Call::chooseName()
{
    const auto choose = m_options.fileNameChooser();
    if (!choose || !m_target)
        return;
    // Asked once: a call resumed after a pause has a new writer to name.
    if (!m_chosenName) {
        const DownloadDetails reply = m_transfer->details();
        if (reply.httpStatus() < 200 || reply.httpStatus() > 299)
            return;
        m_chosenName = choose(reply);
        // The chooser refused the reply.
        if (!m_transfer || m_transfer->hasEnded())
            return;
    }
    if (!m_chosenName->isEmpty() && m_target->retarget(*m_chosenName))
        m_path = m_startPath.left(m_startPath.lastIndexOf(QLatin1Char('/')) + 1) + *m_chosenName;
}

DownloadOptions Call::effectiveOptions() const
{
    if (!m_manager)
        return m_options;
    DownloadOptions options = m_options;
    options.setNetworkAccessManager(m_manager);
    return options;
}

QNetworkAccessManager *Call::manager() const
{
    return m_manager ? m_manager.data() : m_options.networkAccessManager();
}

bool Call::multiplexes() const
{
    return mayMultiplex(QUrl(m_url, QUrl::TolerantMode), m_options.http2());
}

bool Call::choosesManager() const
{
    return !DownloadOptionsPrivate::of(m_options).managerSet;
}

// Opens the target or takes the sink, and configures the transfer.
bool Call::open()
{
    m_transfer = std::make_unique<Transfer>();
    QObject::connect(m_transfer.get(), &Transfer::ended, m_transfer.get(),
                     [this] { onTransferEnded(); });
    QObject::connect(m_transfer.get(), &Transfer::headArrived, m_transfer.get(), [this] {
        m_state.moveFrom(Phase::Requesting, Phase::Receiving);
        chooseName();
    });
    m_transfer->setConditions(m_options.ifNoneMatch(), m_options.ifModifiedSince());
    BodySink *sink = &m_textSink;
    if (m_operation == Operation::File) {
        if (!openTarget())
            return false;
        sink = m_target.get();
    } else if (m_operation == Operation::Device) {
        if (!openDevice())
            return false;
        sink = m_deviceSink.get();
    }
    configureTransfer(sink);
    return true;
}

bool Call::openTarget()
{
    // Looked at before the writer takes the target's place.
    if (m_options.onlyIfModified() && m_options.ifNoneMatch().isEmpty()
        && !m_options.ifModifiedSince().isValid()) {
        const auto stored = storedConditions(m_startPath, m_options.partialFileTag());
        m_transfer->setConditions(stored.first, stored.second);
    }
    const FileWriter::Settings settings = writerSettings(m_startPath, m_options);
    if (m_offered && m_offered->reuse(settings)) {
        m_target = std::move(m_offered);
    } else {
        m_offered.reset();
        m_target = std::make_unique<FileWriter>(settings);
        m_target->useDirectories(m_directories);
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
    if (const auto &record = m_target->record())
        m_transfer->setRecord(*record);
    else
        m_transfer->setResumeFrom(m_target->resumeFrom(), m_target->validator());
    // A plain download writes its target in place as the reply comes, the
    // error page included; every other mode keeps only the resource.
    m_transfer->setKeepsErrorBodies(settings.mode == FileWriter::Mode::Truncate);
    return true;
}

bool Call::openDevice()
{
    if (!m_device || !m_device->isOpen() || !m_device->isWritable()) {
        refuse(Failure::FileOpen, QString());
        return false;
    }
    m_deviceSink = std::make_unique<DeviceSink>(m_device);
    // A file continues from its end, as a resumed file download does; a
    // pipe or a socket has no end to continue from.
    auto *const file = qobject_cast<QFileDevice *>(m_device);
    if (!m_options.resume() || !file || file->isSequential() || file->size() <= 0)
        return true;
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
    m_transfer->setResumeFrom(file->size());
    return true;
}

void Call::configureTransfer(BodySink *sink)
{
    const bool text = m_operation == Operation::Text;
    Transfer &transfer = *m_transfer;
    transfer.setUrl(m_url);
    transfer.setOptions(effectiveOptions());
    transfer.setSegmentManagers(m_segmentManagers);
    transfer.setSink(sink);
    // A text read at a limited rate would otherwise wait in Qt's buffer whole.
    transfer.setStreaming(!text || m_options.maximumRate() > 0
                          || m_options.sharedMaximumRate() > 0);
    if (!m_options.expectedChecksum().isEmpty())
        transfer.setDigest(m_options.expectedChecksumAlgorithm());
    // The text fetch limits the whole transfer, the others the time without data.
    transfer.setInactivityTimeout(
            orDefault(m_options.inactivityTimeout(), text ? 0 : defaultTimeoutMs));
    transfer.setTransferTimeout(
            orDefault(m_options.transferTimeout(), text ? defaultTimeoutMs : 0));
    const qint64 maximum = m_options.maximumSize();
    if (text && (maximum < 0 || maximum > textLimit)) {
        transfer.setSizeLimit(
                textLimit,
                QStringLiteral("The text is too large: downloadInfo() returns at most 128 MiB."),
                DownloadDetails::TextTooLargeError);
    } else if (maximum >= 0) {
        transfer.setSizeLimit(
                maximum,
                QStringLiteral("The body is larger than the maximum size of %1 bytes.")
                        .arg(maximum),
                DownloadDetails::SizeLimitError);
    }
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
    if (!m_state.is(Phase::Committing))
        return false;
    m_checksum = m_transfer->digest();
    // Bytes that are not the resource never take the target's place.
    bool commits = checksumProblem().isEmpty() && m_target->prepareCommit();
    // Set last: every write would set the time anew.
    if (commits && m_options.preserveModificationTime()
        && m_target->failure() == FileWriter::Failure::None) {
        const QDateTime modified =
                httpDateTime(m_transfer->details().rawHeader("Last-Modified").trimmed());
        commits = !modified.isValid() || m_target->setModificationTime(modified);
    }
    if (!commits)
        m_state.end(EndReason::Finished);
    return commits;
}

bool Call::commitSyncs() const
{
    return m_target && m_target->settings().sync;
}

FileCommit *Call::commitSteps()
{
    return m_state.is(Phase::Committing) ? &m_target->commit() : nullptr;
}

void Call::commitPlaced()
{
    m_target->releaseIfPlaced();
}

void Call::runCommit()
{
    if (!m_state.is(Phase::Committing))
        return;
    FileCommit &commit = m_target->commit();
    if (commit.syncData() && commit.place()) {
        m_target->releaseIfPlaced();
        commit.syncDirectory();
    }
}

Outcome Call::finish()
{
    Q_ASSERT(!m_outcome);
    // Committing here means that runCommit() has run.
    const bool committed = m_state.is(Phase::Committing);
    Q_ASSERT(committed || m_state.isOver());
    const EndReason end = m_state.endReason();
    const Transfer *const transfer = end == EndReason::NotStarted ? nullptr : m_transfer.get();
    Failure failure = end == EndReason::NotStarted ? m_refusal
            : transfer                             ? transfer->failure()
                                                   : Failure::None;
    QString detail = end == EndReason::NotStarted ? m_refusalDetail
            : transfer                            ? transfer->detail()
                                                  : QString();
    DownloadDetails::Error kind = end == EndReason::NotStarted ? m_refusalKind
            : transfer                                         ? transfer->errorKind()
                                                               : DownloadDetails::NoError;
    if (end == EndReason::Finished && failure == Failure::None) {
        if (committed)
            m_target->takeCommitResult();
        else if (!m_target)
            m_checksum = transfer->digest();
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
    if (m_target)
        closeTarget(outcome, failure, transfer ? transfer->unsatisfiedTotal() : -1);
    if (transfer) {
        m_details = transfer->details();
        m_bytesSoFar = transfer->bytesSoFar();
        m_totalSoFar = transfer->totalSoFar();
    }
    m_state.end(end);
    // Its manager, reply and timers go now, not when the owner lets the call go.
    m_transfer.reset();
    logOutcome(outcome);
    m_outcome = outcome;
    return outcome;
}

void Call::closeTarget(const Outcome &outcome, Failure failure, qint64 unsatisfiedTotal)
{
    // A part that the resource has no room for would be refused the same
    // way by every later call.
    if (m_target->settings().mode == FileWriter::Mode::ResumeReplace && unsatisfiedTotal >= 0
        && unsatisfiedTotal < m_target->resumeFrom())
        m_target->truncate(0);
    // A timeout removes what was written in place; a partial file beside the
    // target is what the next call goes on from, after a timeout too.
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

DownloadDetails Call::details() const
{
    const EndReason end = m_state.endReason();
    DownloadDetails details = end == EndReason::NotStarted && m_state.isOver() ? DownloadDetails()
            : m_transfer ? m_transfer->details()
                         : m_details;
    DownloadDetailsPrivate &d = DownloadDetailsPrivate::of(details);
    const bool over = m_state.isOver();
    d.wasCanceled = over && (end == EndReason::Canceled || end == EndReason::Destroyed);
    if (over
        && (end == EndReason::Canceled || end == EndReason::Destroyed
            || end == EndReason::Interrupted))
        d.networkError = QNetworkReply::OperationCanceledError;
    d.error = m_error;
    d.fileErrorString = m_fileError;
    d.checksum = m_checksum;
    d.partialFilePath = m_partialPath;
    d.textCutAtNul = m_textSink.cutAtNul();
    return details;
}

} // namespace NetworkOperationInternal
