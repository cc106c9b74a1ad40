// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "call_p.h"

#include "downloaddetails_p.h"
#include "downloadoptions_p.h"
#include "filetarget_p.h"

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

bool Call::prepare(const QString &refusal)
{
    if (!refusal.isEmpty()) {
        refuse(Failure::Refused, refusal);
        return false;
    }
    if (const QString problem = optionsProblem(m_options); !problem.isEmpty()) {
        refuse(Failure::Refused, problem);
        return false;
    }

    BodySink *sink = &m_textSink;
    if (m_operation == Operation::File) {
        if (m_options.resume() && m_options.replaceOnSuccess()) {
            refuse(Failure::Usage,
                   QStringLiteral("Resuming and replacing on success do not go together."));
            return false;
        }
        m_target = std::make_unique<FileTarget>(m_path,
                                                m_options.resume() ? FileTarget::Mode::Resume
                                                        : m_options.replaceOnSuccess()
                                                        ? FileTarget::Mode::Replace
                                                        : FileTarget::Mode::Truncate);
        if (!m_target->open()) {
            refuse(Failure::FileOpen, QString());
            return false;
        }
        sink = m_target->sink();
        m_transfer.setResumeFrom(m_target->resumeFrom());
    } else if (m_operation == Operation::Device) {
        if (!m_device || !m_device->isOpen() || !m_device->isWritable()) {
            refuse(Failure::FileOpen, QString());
            return false;
        }
        m_deviceSink = std::make_unique<DeviceSink>(m_device);
        sink = m_deviceSink.get();
        // Most devices cannot take bytes back: an error page in a pipe or a
        // socket could not be told from the body.
        m_transfer.setDropsErrorBodies(true);
        // A file continues from its end, as a resumed file download does; a
        // pipe or a socket has no end to continue from.
        auto *const file = qobject_cast<QFileDevice *>(m_device);
        if (m_options.resume() && file && !file->isSequential() && file->size() > 0) {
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
    if (text) {
        // The text returned for an HTTP error is Qt's description of it, never the page.
        m_transfer.setDropsErrorBodies(true);
    }
    return true;
}

QFile *Call::file() const
{
    return m_target ? m_target->file() : nullptr;
}

Outcome Call::finish()
{
    const EndReason end = m_refused ? EndReason::NotStarted : m_transfer.endReason();
    Failure failure = m_refused ? m_refusal : m_transfer.failure();
    QString detail = m_refused ? m_refusalDetail : m_transfer.detail();
    DownloadDetails::Error kind = m_refused ? m_refusalKind : m_transfer.errorKind();
    if (m_target && end == EndReason::Finished && failure == Failure::None && !m_target->commit()) {
        failure = Failure::Write;
        detail = m_target->errorString();
        kind = DownloadDetails::FileWriteError;
    }
    if (m_operation == Operation::Text && end == EndReason::Finished && failure == Failure::None)
        detail = m_textSink.take();
    Outcome outcome = outcomeOf(m_operation, end, failure, detail, kind);
    m_error = outcome.error;
    if (m_target)
        m_target->finish(outcome);
    logOutcome(outcome);
    return outcome;
}

DownloadDetails Call::details() const
{
    DownloadDetails details = m_refused ? DownloadDetails() : m_transfer.details();
    DownloadDetailsPrivate::of(details).error = m_error;
    return details;
}

} // namespace NetworkOperationInternal
