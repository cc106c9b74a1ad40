// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "networkdownloads.h"

#include "textdecoder.h"
#include "velmoralog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace {

constexpr int watchdogIntervalMs = 10000;

// Without a limit the network thread reads the socket as fast as it can and
// queues the data for us, so a fast link outruns the disk and memory grows with
// the body. The limit makes Qt stop reading until the file has caught up.
constexpr qint64 plainReadBufferSize = 1024 * 1024;
// Over TLS, Qt passes the body on in 4 KiB pieces for as long as we keep up,
// each one a round trip between threads. A small limit makes it pause and hand
// over larger blocks; 64 KiB was clearly the fastest in bench/run.sh (both 48
// and 96 KiB took a third longer, 1 MiB half as long again as curl).
constexpr qint64 tlsReadBufferSize = 64 * 1024;

// Fixed length of a name from getRandomName(): 40 random bits.
constexpr int randomNameLength = 10;

template<typename T>
void release(T *&object)
{
    object->deleteLater();
    object = nullptr;
}

void writeLog(VelmoraLog::LOG_LEVEL level, const char *operation, const char *event)
{
    VelmoraLog::writeLog(level,
                         QStringLiteral("【NetworkDownloads】") + QLatin1String(operation)
                                 + QStringLiteral("--->") + QLatin1String(event));
}

qint64 fileReadBufferSize(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? tlsReadBufferSize : plainReadBufferSize;
}

// Sizing the text up front saves growing it through the heap. A declared
// length is only a hint: a lying server costs address space, never more than
// this, and the text grows past it as needed.
constexpr qint64 textReserveLimit = 64 * 1024 * 1024;

qint64 textReserve(const QNetworkReply *reply)
{
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known ? qBound(Q_INT64_C(0), length, textReserveLimit) : 0;
}

QString busyText()
{
    return QStringLiteral("Another download is already running.");
}

// Qt's text for an aborted reply, also given when the object was destroyed
// during its own operation and the reply can no longer be asked.
QString canceledText()
{
    return QStringLiteral("Operation canceled");
}

// Why an operation cannot run here, or an empty text. Without an application
// the nested loop cannot run and the watchdog never fires, so the call would
// hang; on a thread other than the object's, the reply's signals are queued to
// the object's thread, which is not listening, and the file stays empty.
QString misuseText(const QObject *object)
{
    if (!QCoreApplication::instance())
        return QStringLiteral("No QCoreApplication exists, so no download can run.");
    if (object->thread() != QThread::currentThread())
        return QStringLiteral("The download was called from a thread other than the object's.");
    return {};
}

// Qt's error texts quote the URL with its password, and hosts show and log
// them. Removing ":password@" leaves the URL as toDisplayString() would show it
// without the password, in whichever form Qt printed it.
QString withoutPassword(QString text, const QNetworkReply *reply)
{
    for (const QUrl &url : {reply->request().url(), reply->url()}) {
        for (const auto format : {QUrl::PrettyDecoded, QUrl::FullyDecoded, QUrl::FullyEncoded}) {
            const QString password = url.password(format);
            if (!password.isEmpty())
                text.replace(QLatin1Char(':') + password + QLatin1Char('@'), QStringLiteral("@"));
        }
    }
    return text;
}

// The body bytes that slotHttpReadyRead() has taken from the reply, kept on the
// reply itself: the object has no room for them.
constexpr const char *receivedProperty = "networkoperation_received";
// The Content-Length as it stood for the last redirect of the reply.
constexpr const char *redirectLengthProperty = "networkoperation_redirectLength";

// The statuses that Qt takes for a redirect; it passes none of their body on.
bool isRedirect(const QNetworkReply *reply)
{
    switch (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) {
    case 301:
    case 302:
    case 303:
    case 305:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

// Called with the header fields of each reply on the way.
void noteRedirect(QNetworkReply *reply, bool streamToFile)
{
    if (!isRedirect(reply))
        return;
    reply->setProperty(redirectLengthProperty, reply->rawHeader("Content-Length"));
    // Qt drops the body of a redirect it follows without freeing room under the
    // limit, so a body larger than the limit would stall the transfer for good.
    // Such a body is never buffered for us: lift the limit until the redirect
    // is taken.
    if (streamToFile)
        reply->setReadBufferSize(0);
}

// Qt decodes a chunked body whenever the field names chunked, whatever else it says.
bool isChunked(const QNetworkReply *reply)
{
    return reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
}

constexpr qint64 noLength = -1;
constexpr qint64 badLength = -2;

// The length that all Content-Length fields agree on, noLength without one, or
// badLength when one is not a plain run of digits or two differ. Qt joins
// repeated fields with ", " and reads "+12" or "-5" as numbers.
qint64 declaredLength(const QNetworkReply *reply)
{
    if (!reply->hasRawHeader("Content-Length"))
        return noLength;
    QByteArray fields = reply->rawHeader("Content-Length");
    // Over a connection kept alive, Qt sometimes keeps the fields of a redirect
    // and appends those of the next reply to them.
    const QByteArray stale = reply->property(redirectLengthProperty).toByteArray();
    if (!stale.isEmpty() && fields.startsWith(stale)) {
        if (fields.size() == stale.size())
            return noLength;
        if (fields.mid(stale.size(), 2) == ", ")
            fields.remove(0, stale.size() + 2);
    }
    qint64 length = noLength;
    const QList<QByteArray> values = fields.split(',');
    for (const QByteArray &field : values) {
        const QByteArray digits = field.trimmed();
        if (digits.isEmpty())
            return badLength;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return badLength;
        }
        bool ok = false;
        const qint64 value = digits.toLongLong(&ok);
        if (!ok || (length != noLength && value != length))
            return badLength;
        length = value;
    }
    return length;
}

// A reason phrase comes from the server: keep it short and printable. Qt 5
// gives the whole status line when it has no phrase.
QString reasonPhrase(const QNetworkReply *reply)
{
    QString reason =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().left(64);
    if (reason.startsWith(QLatin1String("HTTP/")))
        reason.clear();
    for (QChar &c : reason) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return reason;
}

// Qt reports a reply as complete that is not the resource, or not all of it,
// in several cases: a 1xx taken as final, an unasked 304 or 206, a 300 without
// a Location, odd status lines, and a body that its Content-Length does not
// describe. Returns why, or an empty text for a sound reply of receivedBytes
// body bytes.
QString replyFault(const QNetworkReply *reply, qint64 receivedBytes)
{
    // Qt also reads file: and data: URLs, and may give them a status of 200.
    const QString scheme = reply->url().scheme();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || !status.isValid())
        return QStringLiteral("The reply carried no HTTP status.");
    const int code = status.toInt();
    if (code < 200 || code > 299 || code == 206) {
        const QString reason = reasonPhrase(reply);
        return QStringLiteral("Unexpected HTTP status %1%2")
                .arg(code)
                .arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason);
    }
    if (isChunked(reply))
        return QString();
    const qint64 length = declaredLength(reply);
    if (length == badLength)
        return QStringLiteral("The server sent an invalid Content-Length.");
    if (length != noLength && receivedBytes != length)
        return QStringLiteral("The body ended after %1 of %2 bytes.")
                .arg(receivedBytes)
                .arg(length);
    return QString();
}

// A total that cannot describe the body becomes unknown.
qint64 honestTotal(const QNetworkReply *reply, qint64 bytesReceived, qint64 bytesTotal)
{
    if (bytesTotal < 0 || bytesTotal < bytesReceived)
        return -1;
    if (isChunked(reply) ? reply->hasRawHeader("Content-Length")
                         : declaredLength(reply) == badLength)
        return -1;
    return bytesTotal;
}

// The request frame shared by both operations: one GET under the watchdog in a
// nested loop. The file download also streams through the object's two slots;
// the text fetch decodes while the body arrives when given a decoder.
// Returns true when the watchdog expired before the reply finished. When self
// was destroyed during the loop it returns at once, and the caller must not
// touch the object either.
bool runRequest(NetworkDownloads *self, QNetworkAccessManager *&manager, QNetworkReply *&reply,
                QTimer *&timer, const QString &url, bool streamToFile,
                NetworkOperationInternal::TextDecoder *decoder = nullptr)
{
    manager = new QNetworkAccessManager;

    QNetworkRequest request;
    request.setUrl(QUrl(url, QUrl::TolerantMode));
    // Qt 5 does not follow redirects by default and reports the redirect page
    // itself as a successful body; Qt 6's default is this same policy.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt 6 negotiates HTTP/2 with any HTTPS server that offers it, Qt 5 never
    // does: HTTP/1.1 under both keeps one behaviour whichever Qt the host uses.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Qt asks for compressed bodies by itself and decodes them: then a file is
    // not what the server holds, progress counts decoded bytes against the
    // encoded length, and a small body can expand without bound in memory.
    // Naming the coding ourselves turns the decoding off; a coding sent anyway
    // reaches the host as sent.
    request.setRawHeader("Accept-Encoding", "identity");

    QEventLoop loop;

    timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(timer, &QTimer::timeout, timer, &QTimer::stop);

    reply = manager->get(request);
    // The lambdas below capture the reply itself: reply refers to a member of
    // the object, which may be destroyed during the loop.
    QNetworkReply *const current = reply;
    if (streamToFile) {
        current->setReadBufferSize(fileReadBufferSize(request.url()));
        // Qt 5 sends the request that follows a redirect through a new network
        // thread helper that never learns the limit, and memory grows with the
        // body again. That request is posted just before redirected() is
        // emitted, so a limit set from a queued connection reaches its helper.
        QObject::connect(
                current, &QNetworkReply::redirected, current,
                [current](const QUrl &target) {
                    current->setReadBufferSize(fileReadBufferSize(target));
                },
                Qt::QueuedConnection);
    }
    QObject::connect(current, &QNetworkReply::metaDataChanged, current,
                     [current, streamToFile] { noteRedirect(current, streamToFile); });

    QObject::connect(reply, SIGNAL(finished()), &loop, SLOT(quit()));
    if (decoder) {
        // Decoded as it comes, the body is never held whole beside its text.
        // The connection ends with the loop.
        QObject::connect(current, &QNetworkReply::readyRead, &loop,
                         [current, decoder, sized = false]() mutable {
                             if (!sized) {
                                 sized = true;
                                 decoder->reserve(textReserve(current));
                             }
                             decoder->feed(current);
                         });
    }
    if (streamToFile) {
        QObject::connect(reply, SIGNAL(readyRead()), self, SLOT(slotHttpReadyRead()));
        QObject::connect(reply, SIGNAL(downloadProgress(qint64, qint64)), self,
                         SLOT(slotDownloadProgress(qint64, qint64)));
    }

    timer->start(watchdogIntervalMs);
    const QPointer<NetworkDownloads> alive(self);
    loop.exec(QEventLoop::AllEvents);
    // Destroyed during the loop: manager, reply and timer are references into
    // the destroyed object. The caller checks for itself and returns.
    if (!alive)
        return false;

    // The reply is only deleted later and may still emit (abort() emits
    // finished()); nothing of it may reach the loop or the object from here on.
    QObject::disconnect(reply, SIGNAL(finished()), &loop, SLOT(quit()));
    if (streamToFile) {
        QObject::disconnect(reply, SIGNAL(readyRead()), self, SLOT(slotHttpReadyRead()));
        QObject::disconnect(reply, SIGNAL(downloadProgress(qint64, qint64)), self,
                            SLOT(slotDownloadProgress(qint64, qint64)));
    }

    // Something else ended the loop: quitting the application ends every event
    // loop of the thread, and after it exec() returns at once. The transfer is
    // then unfinished and must not pass for complete.
    if (timer->isActive() && !reply->isFinished())
        reply->abort();

    // The timer stops itself when it fires, so an inactive timer means a timeout.
    return !timer->isActive();
}

} // namespace

NetworkDownloads::NetworkDownloads() = default;

NetworkDownloads::~NetworkDownloads()
{
    // Destroyed during its own operation, from a slot that the nested loop
    // dispatched: the reply must not reach this object's slots any more (abort()
    // still reports progress), and it must end, or the loop would never return.
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    if (m_file) {
        if (m_file->isOpen()) {
            m_file->flush();
            m_file->close();
        }
        release(m_file);
    }
    if (m_timer)
        release(m_timer);
    if (m_reply)
        release(m_reply);
    if (m_manager)
        release(m_manager);
}

NetworkDownloads::DOWNLOAD_RESULT NetworkDownloads::downloadFile(const QString &fileName,
                                                                 const QString &url,
                                                                 const QString &saveDir,
                                                                 QString &errorString)
{
    if (const QString misuse = misuseText(this); !misuse.isEmpty()) {
        errorString = misuse;
        return DOWNLOAD_NETWORK_ERROR;
    }
    if (m_manager || m_file) {
        errorString = busyText();
        return DOWNLOAD_NETWORK_ERROR;
    }

    const QString path = saveDir + QLatin1Char('/') + fileName;
    m_file = new QFile(path);
    // The system would end the name at a NUL and write a file other than the one named.
    if (path.contains(QChar::Null) || !m_file->open(QIODevice::WriteOnly)) {
        release(m_file);
        errorString = QStringLiteral("File Open Error!");
        writeLog(VelmoraLog::LOG_WARNING, "downloadFile", "File Open Error!");
        return DOWNLOAD_FILE_OPEN_ERROR;
    }

    const QPointer<NetworkDownloads> alive(this);
    const bool timedOut = runRequest(this, m_manager, m_reply, m_timer, url, true);
    // The host destroyed the object during the call; its destructor released
    // everything and kept the file, as for any network error.
    if (!alive) {
        errorString = canceledText();
        return DOWNLOAD_NETWORK_ERROR;
    }
    if (timedOut) {
        errorString = QStringLiteral("Connection time out.");
        m_file->flush();
        m_file->close();
        m_file->remove();
        release(m_file);
        release(m_timer);
        m_reply->abort();
        release(m_reply);
        release(m_manager);
        writeLog(VelmoraLog::LOG_INFO, "downloadFile", "timeout!");
        return DOWNLOAD_TIMEOUT;
    }

    m_timer->stop();
    release(m_timer);

    // slotHttpReadyRead() aborts the reply on the first failed write and leaves
    // the file's error set; close() would clear it, so read it first.
    if (m_file->error() != QFileDevice::NoError || !m_file->flush()) {
        errorString = QStringLiteral("File Write Error! ") + m_file->errorString();
        m_file->close();
        m_file->remove();
        release(m_file);
        release(m_reply);
        release(m_manager);
        writeLog(VelmoraLog::LOG_WARNING, "downloadFile", "File Write Error!");
        return DOWNLOAD_FILE_OPEN_ERROR;
    }
    m_file->close();
    release(m_file);

    const QString failure = m_reply->error() != QNetworkReply::NoError
            ? withoutPassword(m_reply->errorString(), m_reply)
            : replyFault(m_reply, m_reply->property(receivedProperty).toLongLong());
    if (!failure.isEmpty()) {
        errorString = failure;
        release(m_reply);
        release(m_manager);
        writeLog(VelmoraLog::LOG_INFO, "downloadFile", "network error!");
        return DOWNLOAD_NETWORK_ERROR;
    }

    release(m_reply);
    release(m_manager);
    writeLog(VelmoraLog::LOG_INFO, "downloadFile", "success!");
    return DOWNLOAD_SUCCESS;
}

NetworkDownloads::DOWNLOAD_RESULT NetworkDownloads::downloadInfo(QString &info, const QString &url)
{
    if (const QString misuse = misuseText(this); !misuse.isEmpty()) {
        info = misuse;
        return DOWNLOAD_NETWORK_ERROR;
    }
    if (m_manager || m_file) {
        info = busyText();
        return DOWNLOAD_NETWORK_ERROR;
    }

    NetworkOperationInternal::TextDecoder decoder;
    const QPointer<NetworkDownloads> alive(this);
    const bool timedOut = runRequest(this, m_manager, m_reply, m_timer, url, false, &decoder);
    if (!alive) {
        info = canceledText();
        return DOWNLOAD_NETWORK_ERROR;
    }
    if (timedOut) {
        release(m_timer);
        m_reply->abort();
        release(m_reply);
        release(m_manager);
        writeLog(VelmoraLog::LOG_INFO, "downloadInfo", "timeout!");
        return DOWNLOAD_TIMEOUT;
    }

    m_timer->stop();
    release(m_timer);

    // The slot decoded most of the body already; the rest goes now, so that
    // every body byte is counted.
    if (m_reply->error() == QNetworkReply::NoError)
        decoder.feed(m_reply);
    const QString failure = m_reply->error() != QNetworkReply::NoError
            ? withoutPassword(m_reply->errorString(), m_reply)
            : replyFault(m_reply, decoder.bytesRead());
    if (!failure.isEmpty()) {
        info = failure;
        release(m_reply);
        release(m_manager);
        return DOWNLOAD_NETWORK_ERROR;
    }

    info = decoder.take();
    release(m_reply);
    release(m_manager);
    writeLog(VelmoraLog::LOG_INFO, "downloadInfo", "success!");
    return DOWNLOAD_SUCCESS;
}

void NetworkDownloads::cancel()
{
    // From another thread the members cannot be read safely, and an abort there
    // would race with the operation's own thread.
    if (thread() != QThread::currentThread())
        return;
    // abort() emits finished(), which ends the nested loop as any network error
    // does; on a reply that has finished or was aborted already it does nothing.
    if (m_reply)
        m_reply->abort();
}

QString NetworkDownloads::getNameByUrl(const QString &url) const
{
    const QString path = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyDecoded);
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("package.gz") : name;
}

QString NetworkDownloads::getRandomName() const
{
    QString digits = QUuid::createUuid().toString();
    digits.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    return digits.right(randomNameLength);
}

void NetworkDownloads::slotHttpReadyRead()
{
    if (m_timer)
        m_timer->start(watchdogIntervalMs);

    // After a failed write nothing more goes to the file: a later write would
    // clear the file's error and the download could pass for complete.
    if (m_file->error() != QFileDevice::NoError)
        return;

    // Qt buffers no redirect body for us, so data here is the final body: the
    // limit holds again should a redirect that was not taken have lifted it.
    if (m_reply->readBufferSize() == 0)
        m_reply->setReadBufferSize(fileReadBufferSize(m_reply->url()));
    const QByteArray data = m_reply->readAll();
    m_reply->setProperty(receivedProperty,
                         m_reply->property(receivedProperty).toLongLong() + data.size());

    // A short write sets no error on the file; writing the rest either goes on
    // (the count was merely short) or fails and records why.
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 count = m_file->write(data.constData() + written, data.size() - written);
        if (count <= 0)
            break;
        written += count;
    }
    if (written < data.size() || !m_file->flush())
        m_reply->abort();
}

void NetworkDownloads::slotDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    Q_EMIT sigProgress(bytesReceived, honestTotal(m_reply, bytesReceived, bytesTotal));
}
