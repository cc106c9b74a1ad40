// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "transfer_p.h"

#include "bodysink_p.h"
#include "contentrange_p.h"
#include "dispatcher_p.h"
#include "downloaddetails_p.h"
#include "downloadoptions_p.h"
#include "filerules_p.h"
#include "replychecks_p.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#ifndef QT_NO_SSL
#include <QSslError>
#include <QSslKey>
#endif

namespace NetworkOperationInternal {

namespace {

// Without a limit the network thread reads the socket as fast as it can and
// queues the data for us, so a fast link outruns the disk and memory grows with
// the body. The limit makes Qt stop reading until the sink has caught up.
constexpr qint64 plainReadBufferSize = 1024 * 1024;
// Over TLS, Qt passes the body on in 4 KiB pieces for as long as we keep up,
// each one a round trip between threads. A small limit makes it pause and hand
// over larger blocks; 64 KiB was clearly the fastest in bench/run.sh (both 48
// and 96 KiB took a third longer, 1 MiB half as long again as curl).
constexpr qint64 tlsReadBufferSize = 64 * 1024;

qint64 readBufferSize(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? tlsReadBufferSize : plainReadBufferSize;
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

// Header fields that prove who the client is: they go only to the origin
// they were set for. Qt copies every field of a request to its redirects.
bool isCredential(const QByteArray &name)
{
    for (const char *credential : {"Authorization", "Proxy-Authorization", "Cookie"}) {
        if (name.compare(credential, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) {
        return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    };
    return a.scheme() == b.scheme() && a.host() == b.host() && defaultPort(a) == defaultPort(b);
}

// Qt's own limit on redirects.
constexpr int redirectLimit = 50;

} // namespace

// Marks a handler of the reply's signals for the transfer's destructor, which
// must not delete a reply that is still emitting. It survives the transfer:
// host code that a handler's signal reaches may delete it.
class Transfer::Dispatch
{
public:
    explicit Dispatch(Transfer *transfer)
        : m_transfer(transfer)
    {
        ++transfer->m_dispatching;
    }
    ~Dispatch()
    {
        if (m_transfer)
            --m_transfer->m_dispatching;
    }
    Dispatch(const Dispatch &) = delete;
    Dispatch &operator=(const Dispatch &) = delete;

private:
    QPointer<Transfer> m_transfer;
};

Transfer::Transfer(QObject *parent)
    : QObject(parent)
    , m_watchdog(new QTimer(this))
    , m_progressTimer(new QTimer(this))
    , m_pacingTimer(new QTimer(this))
{
    // A precise timer never fires early; a coarse one may by 5 %.
    m_watchdog->setSingleShot(true);
    m_watchdog->setTimerType(Qt::PreciseTimer);
    connect(m_watchdog, &QTimer::timeout, this, [this] {
        end(EndReason::TimedOut, Failure::None, QString(),
            m_watchingTotal ? DownloadDetails::TransferTimeoutError
                            : DownloadDetails::InactivityTimeoutError);
    });
    m_progressTimer->setSingleShot(true);
    m_progressTimer->setTimerType(Qt::PreciseTimer);
    m_pacingTimer->setSingleShot(true);
    m_pacingTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pacingTimer, &QTimer::timeout, this, [this] {
        const Dispatch dispatch(this);
        readBody();
        if (!m_ended && m_replyFinished && m_reply && m_reply->bytesAvailable() == 0)
            completeReply();
    });
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        const Dispatch dispatch(this);
        reportProgress();
    });
}

Transfer::~Transfer()
{
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        if (!m_reply->isFinished())
            m_reply->abort();
    }
    if (m_dispatching > 0) {
        if (m_reply)
            m_reply->deleteLater();
        if (m_ownsManager)
            m_manager->deleteLater();
    } else {
        delete m_reply;
        if (m_ownsManager)
            delete m_manager;
    }
}

Transfer *Transfer::of(const QTimer *watchdog)
{
    return watchdog ? qobject_cast<Transfer *>(watchdog->parent()) : nullptr;
}

void Transfer::setSizeLimit(qint64 bytes, const QString &text, DownloadDetails::Error kind)
{
    m_sizeLimit = bytes;
    m_sizeLimitText = text;
    m_sizeLimitKind = kind;
}

void Transfer::setOptions(const DownloadOptions &options)
{
    const DownloadOptionsPrivate &d = DownloadOptionsPrivate::of(options);
    m_headers = d.headers;
    m_hostManager = d.manager;
    m_rate = RateLimit(d.maximumRate);
    m_hostIfRange = !options.rawHeader("If-Range").isEmpty();
    m_http2 = d.http2;
#ifndef QT_NO_SSL
    m_sslConfiguration = d.sslConfiguration;
    m_ignoredSslErrors = d.ignoredSslErrors;
#endif
}

void Transfer::setDigest(QCryptographicHash::Algorithm algorithm)
{
    m_digest = std::make_unique<QCryptographicHash>(algorithm);
}

QByteArray Transfer::digest() const
{
    return m_digest && m_endReason == EndReason::Finished && m_failure == Failure::None
            ? m_digest->result()
            : QByteArray();
}

void Transfer::start()
{
    Q_ASSERT(m_sink && !m_manager);
    m_clock.start();
    m_ownsManager = !m_hostManager;
    m_manager = m_ownsManager ? new QNetworkAccessManager : m_hostManager;
    m_origin = QUrl(m_url, QUrl::TolerantMode);
    issue(m_origin, true);
    restartWatchdog();
}

void Transfer::issue(const QUrl &url, bool withCredentials)
{
    bool credentials = false;
    QNetworkRequest request;
    request.setUrl(url);
    // Qt asks for compressed bodies by itself and decodes them: then a file is
    // not what the server holds, progress counts decoded bytes against the
    // encoded length, and a small body can expand without bound in memory.
    // Naming the coding ourselves turns the decoding off; a coding sent anyway
    // reaches the host as sent, and so does one the host asks for.
    request.setRawHeader("Accept-Encoding", "identity");
    for (const auto &header : qAsConst(m_headers)) {
        if (isCredential(header.first)) {
            if (!withCredentials)
                continue;
            credentials = true;
        }
        request.setRawHeader(header.first, header.second);
    }
#ifndef QT_NO_SSL
    if (m_sslConfiguration) {
        QSslConfiguration configuration = *m_sslConfiguration;
        // A client certificate proves who the client is, as a token does.
        if (!configuration.localCertificateChain().isEmpty()
            || !configuration.privateKey().isNull()) {
            if (withCredentials) {
                credentials = true;
            } else {
                const QSslConfiguration fallback = QSslConfiguration::defaultConfiguration();
                configuration.setLocalCertificateChain(fallback.localCertificateChain());
                configuration.setPrivateKey(fallback.privateKey());
            }
        }
        request.setSslConfiguration(configuration);
    }
#endif
    // Qt 5 does not follow redirects by default and reports the redirect page
    // itself as a successful body; Qt 6's default is this same policy. With
    // credentials, and over HTTP/2, each redirect is looked at first
    // (onRedirected()).
    // A request that may speak HTTP/2 follows none in Qt (onFinished()): Qt's
    // HTTP/2 follows a relative Location to a URL without a host, and Qt 6's
    // can crash on one to another scheme.
    m_withCredentials = credentials;
    m_followsRedirects = m_http2 != DownloadOptions::Http2::Off;
    const bool verified = credentials && !m_followsRedirects;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         m_followsRedirects ? QNetworkRequest::ManualRedirectPolicy
                                 : verified ? QNetworkRequest::UserVerifiedRedirectPolicy
                                            : QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(redirectLimit - m_redirects);
    // Qt 6 negotiates HTTP/2 with any HTTPS server that offers it, Qt 5 never
    // does: HTTP/1.1 under both, unless asked, keeps one behaviour whichever
    // Qt the host uses.
    const bool tls = url.scheme() == QLatin1String("https");
    // Allowed without TLS, Qt 5 asks for an upgrade to HTTP/2 instead, on one
    // connection to the server until that is answered.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute,
                         tls && m_http2 != DownloadOptions::Http2::Off);
    // Prior knowledge over TLS would skip ALPN and give up on a server that
    // offers only HTTP/1.1; there ALPN finds HTTP/2 anyway.
    request.setAttribute(QNetworkRequest::Http2DirectAttribute,
                         m_http2 == DownloadOptions::Http2::PriorKnowledge && !tls);
    if (!m_ifNoneMatch.isEmpty())
        request.setRawHeader("If-None-Match", m_ifNoneMatch);
    if (m_ifModifiedSince.isValid())
        request.setRawHeader("If-Modified-Since", httpDateOf(m_ifModifiedSince));
    if (m_resumeFrom > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeFrom) + '-');
        // The host's own wins: it may know better which version it holds.
        if (!m_hostIfRange && !m_resumeValidator.isEmpty())
            request.setRawHeader("If-Range", m_resumeValidator);
    }

    m_hop = url;
    m_reply = m_manager->get(request);
    if (m_streaming) {
        m_reply->setReadBufferSize(readBufferSize(url));
        // Qt 5 sends the request that follows a redirect through a new network
        // thread helper that never learns the limit, and memory grows with the
        // body again. That request is posted just before redirected() is
        // emitted, so a limit set from a queued connection reaches its helper.
        QNetworkReply *const reply = m_reply;
        connect(
                reply, &QNetworkReply::redirected, this,
                [this, reply](const QUrl &target) {
                    if (m_reply == reply)
                        m_reply->setReadBufferSize(readBufferSize(target));
                },
                Qt::QueuedConnection);
    }
    // From the loop: Qt 6's HTTP/2 may crash when a reply is aborted inside
    // its redirected(), and Qt waits for the verdict as long as it takes.
    if (verified)
        connect(m_reply, &QNetworkReply::redirected, this, &Transfer::onRedirected,
                Qt::QueuedConnection);

    // Only the host's manager deletes a reply behind our back, with itself.
    connect(m_reply, &QObject::destroyed, this, [this] {
        end(EndReason::Finished, Failure::Network,
            QStringLiteral("The network access manager of the options was destroyed during the "
                           "call."),
            DownloadDetails::MisuseError);
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Transfer::onMetaDataChanged);
    connect(m_reply, &QNetworkReply::finished, this, &Transfer::onFinished);
#ifndef QT_NO_SSL
    // A finished handshake is activity too: on a slow link it alone can take
    // most of the watchdog's time.
    connect(m_reply, &QNetworkReply::encrypted, this, &Transfer::restartWatchdog);
    connect(m_reply, &QNetworkReply::sslErrors, this, &Transfer::onSslErrors);
    // Before the handshake, so that Qt weighs each error against the list.
    if (!m_ignoredSslErrors.isEmpty())
        m_reply->ignoreSslErrors(m_ignoredSslErrors);
#endif
    if (!m_owner) {
        connect(m_reply, &QNetworkReply::readyRead, this, [this] {
            const Dispatch dispatch(this);
            readBody();
        });
    }
    Q_EMIT replyStarted(m_reply);
}

// Qt waits for a verdict on each redirect of a request with credentials, or
// that may speak HTTP/2.
void Transfer::onRedirected(const QUrl &target)
{
    const Dispatch dispatch(this);
    if (m_ended)
        return;
    ++m_redirects;
    if (const auto refusal = redirectRefusal(target)) {
        end(EndReason::Finished, Failure::Network, refusal->first, refusal->second);
        return;
    }
    m_hop = target;
    if (sameOrigin(m_origin, target)) {
        Q_EMIT m_reply->redirectAllowed();
        return;
    }
    // Qt would send the credentials along: the rest goes in a request of its
    // own without them.
    reissue(target, false);
}

// What Qt's policy for requests without credentials refuses.
std::optional<QPair<QString, DownloadDetails::Error>>
Transfer::redirectRefusal(const QUrl &target) const
{
    if (m_hop.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"))
        return qMakePair(QStringLiteral("Insecure redirect"),
                         DownloadDetails::InsecureRedirectError);
    if (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))
        return qMakePair(QStringLiteral("Unknown protocol specified"),
                         DownloadDetails::OtherNetworkError);
    return std::nullopt;
}

// A redirect that Qt left to us: followed as Qt follows the others.
void Transfer::follow()
{
    // Its body is not the body.
    m_received = 0;
    const QUrl target = m_hop.resolved(QUrl(QString::fromUtf8(m_reply->rawHeader("Location"))));
    if (++m_redirects > redirectLimit) {
        end(EndReason::Finished, Failure::Network, QStringLiteral("Too many redirects"),
            DownloadDetails::RedirectLimitError);
        return;
    }
    if (const auto refusal = redirectRefusal(target)) {
        end(EndReason::Finished, Failure::Network, refusal->first, refusal->second);
        return;
    }
    const bool credentials = m_withCredentials && sameOrigin(m_origin, target);
    m_hop = target;
    reissue(target, credentials);
}

// The old reply may still be emitting.
void Transfer::reissue(const QUrl &target, bool withCredentials)
{
    QNetworkReply *const old = m_reply;
    QObject::disconnect(old, nullptr, this, nullptr);
    if (m_owner)
        QObject::disconnect(old, nullptr, m_owner, nullptr);
    old->abort();
    old->deleteLater();
    m_reply = nullptr;
    m_staleLength.clear();
    m_head.reset();
    m_dropping = false;
    m_received = 0;
    issue(target, withCredentials);
}

void Transfer::cancel()
{
    end(EndReason::Canceled);
}

void Transfer::interrupt()
{
    end(EndReason::Interrupted);
}

void Transfer::abandon()
{
    end(EndReason::Destroyed);
}

void Transfer::pause()
{
    end(EndReason::Paused);
}

void Transfer::restartWatchdog()
{
    qint64 next = -1;
    if (m_inactivityMs > 0)
        next = m_inactivityMs;
    m_watchingTotal = false;
    if (m_totalMs > 0) {
        const qint64 left = qMax<qint64>(0, m_totalMs - m_clock.elapsed());
        m_watchingTotal = next < 0 || left <= next;
        next = m_watchingTotal ? left : next;
    }
    if (next >= 0)
        m_watchdog->start(int(next));
}

void Transfer::onMetaDataChanged()
{
    const Dispatch dispatch(this);
    if (m_ended)
        return;
    restartWatchdog();
    const ReplyHead head = ReplyHead::of(m_reply, m_staleLength);
    if (head.status.isValid() && isRedirectStatus(head.status.toInt())) {
        m_staleLength = head.contentLength;
        // Followed once it ends; its body is no one's.
        if (m_followsRedirects && !m_reply->rawHeader("Location").isEmpty()) {
            m_following = true;
            m_dropping = true;
            return;
        }
        // Qt drops the body of a redirect it follows without freeing room under
        // the limit, so a body larger than the limit would stall the transfer
        // for good. Such a body is never buffered for us: lift the limit until
        // the redirect is taken.
        if (m_streaming)
            m_reply->setReadBufferSize(0);
        return;
    }
    m_head = head;
    Q_EMIT headArrived();
    // The calls waiting for this server need not wait for six connections.
    if (Dispatcher *const dispatcher = Dispatcher::existing(m_manager))
        dispatcher->setMultiplexed(
                m_hop, m_reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool());
    const int status = head.status.toInt();
    const bool success = status >= 200 && status <= 299;
    // What the host has is current: nothing of the reply is kept.
    if (status == 304 && (!m_ifNoneMatch.isEmpty() || m_ifModifiedSince.isValid())) {
        m_notModified = true;
        m_dropping = true;
        return;
    }
    // A resumed file keeps its bytes whatever the server answers, so an error
    // page never goes into it.
    m_dropping = (m_dropsErrorBodies || m_resumeFrom > 0) && !success;
    if (m_resumeFrom > 0 && (success || status == 416) && !acceptResumed(head))
        return;
    // Kept with the bytes before the first of them, so that a crash or a kill
    // from here on leaves a file that says which version it holds. A 206
    // without one says nothing new about the version.
    const QByteArray validator =
            validatorOf(m_reply->rawHeader("ETag"), m_reply->rawHeader("Last-Modified"));
    if (success && !(m_partial && validator.isEmpty()) && !m_sink->setValidator(validator)) {
        end(EndReason::Finished, Failure::Write, m_sink->errorString());
        return;
    }
    // The limit holds for the whole file, the part it had before included.
    const qint64 length = declaredLength(head);
    if (!m_dropping && m_sizeLimit >= 0 && length >= 0 && m_offset + length > m_sizeLimit)
        endOverLimit();
}

// The limit is the resource's: an error page over it ends the call as the
// status it came with, so that a 503 stays a 503, worth another try.
void Transfer::endOverLimit()
{
    const int status = m_head ? m_head->status.toInt() : 0;
    if (status >= 300) {
        end(EndReason::Finished, Failure::Network,
            QStringLiteral("HTTP %1, with an error page larger than the maximum size of %2 bytes.")
                    .arg(QString::number(status), QString::number(m_sizeLimit)),
            DownloadDetails::HttpStatusError);
        return;
    }
    end(EndReason::Finished, Failure::Network, m_sizeLimitText, m_sizeLimitKind);
}

// What the reply to a range does to the bytes kept: see checkResume().
bool Transfer::acceptResumed(const ReplyHead &head)
{
    ResumedReply reply;
    reply.from = m_resumeFrom;
    reply.status = head.status.toInt();
    reply.contentRange = m_reply->rawHeader("Content-Range");
    reply.declaredLength = isChunked(head) ? noLength : qMax(noLength, declaredLength(head));
    const ResumeVerdict verdict = checkResume(reply);
    switch (verdict.kind) {
    case ResumeVerdict::Append:
        m_partial = true;
        m_offset = m_resumeFrom;
        m_resumed = m_resumeFrom;
        m_rangeLength = verdict.length;
        break;
    case ResumeVerdict::Rewrite:
        m_partial = false;
        m_offset = 0;
        m_resumed = 0;
        if (!m_sink->restart()) {
            end(EndReason::Finished, Failure::Write, m_sink->errorString());
            return false;
        }
        if (m_digest)
            m_digest->reset();
        return true;
    case ResumeVerdict::Complete:
        m_complete = true;
        break;
    case ResumeVerdict::Refuse:
        refuseRange(verdict.problem);
        return false;
    case ResumeVerdict::Unsatisfiable:
        m_unsatisfiedTotal = verdict.length;
        return true;
    case ResumeVerdict::Other:
        return true;
    }
    // Hashed once, before the first new byte: the digest covers the whole file.
    if (m_digest && !m_sink->digestKept(*m_digest, m_resumeFrom)) {
        end(EndReason::Finished, Failure::Write, m_sink->errorString());
        return false;
    }
    return true;
}

// A 206 whose body turned out longer or shorter than its range.
bool Transfer::acceptRangeEnd()
{
    if (!m_partial)
        return true;
    ResumedReply reply;
    reply.from = m_resumeFrom;
    reply.status = 206;
    reply.contentRange = m_reply->rawHeader("Content-Range");
    reply.received = m_received;
    const ResumeVerdict verdict = checkResume(reply);
    if (verdict.kind == ResumeVerdict::Append)
        return true;
    refuseRange(verdict.problem);
    return false;
}

void Transfer::refuseRange(const QString &problem)
{
    // Whatever of the range went in goes again: the file is as it was.
    if (m_partial && !m_sink->truncate(m_resumeFrom)) {
        end(EndReason::Finished, Failure::Write, m_sink->errorString());
        return;
    }
    end(EndReason::Finished, Failure::Network, problem, DownloadDetails::BadReplyError);
}

void Transfer::readBody()
{
    if (m_ended || !m_reply)
        return;
    restartWatchdog();
    // Qt buffers no redirect body for us, so data here is the final body: the
    // limit holds again should a redirect that was not taken have lifted it.
    if (m_streaming && m_reply->readBufferSize() == 0)
        m_reply->setReadBufferSize(readBufferSize(m_reply->url()));
    // Grown to what arrives at once, up to the sink's piece: a small body never
    // costs a large buffer.
    const qint64 wanted = qMin(m_sink->pieceSize(), qMax<qint64>(m_reply->bytesAvailable(), 4096));
    if (m_buffer.size() < wanted)
        m_buffer.resize(int(wanted));
    for (;;) {
        qint64 room = m_buffer.size();
        if (m_rate.isLimited() && m_reply->bytesAvailable() > 0) {
            if (!m_rateClock.isValid())
                m_rateClock.start();
            room = qMin(room,
                        m_rate.allowance(m_rateClock.nsecsElapsed(), m_reply->bytesAvailable()));
            if (room <= 0) {
                schedulePacing();
                return;
            }
        }
        const qint64 count = m_reply->read(m_buffer.data(), room);
        if (count <= 0)
            return;
        m_rate.take(count);
        m_received += count;
        scheduleProgress();
        if (m_dropping)
            continue;
        if (m_partial && m_received > m_rangeLength) {
            acceptRangeEnd();
            return;
        }
        if (m_sizeLimit >= 0 && m_offset + m_received > m_sizeLimit) {
            endOverLimit();
            return;
        }
        if (!m_began) {
            m_began = true;
            m_sink->begin(declaredLength(m_head ? *m_head : ReplyHead::of(m_reply, m_staleLength)));
        }
        if (!m_sink->write(m_buffer.constData(), count)) {
            end(EndReason::Finished, Failure::Write, m_sink->errorString());
            return;
        }
        if (m_digest)
            m_digest->addData(QByteArray::fromRawData(m_buffer.constData(), int(count)));
    }
}

DownloadDetails Transfer::details() const
{
    DownloadDetails details;
    DownloadDetailsPrivate &d = DownloadDetailsPrivate::of(details);
    if (m_reply) {
        d.httpStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        d.reasonPhrase = reasonPhrase(ReplyHead::of(m_reply, m_staleLength));
        d.finalUrl = m_reply->url().adjusted(QUrl::RemovePassword);
        d.headers = m_reply->rawHeaderPairs();
        if (d.httpStatus != 0) {
            d.httpVersion = m_reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool()
                    ? QStringLiteral("HTTP/2")
                    : QStringLiteral("HTTP/1.1");
        }
    }
    d.bytesReceived = m_received;
    d.resumedFrom = m_resumed;
    d.networkError = m_networkError;
    d.notModified = m_failure == Failure::NotModified;
    return details;
}

qint64 Transfer::progressTotal(qint64 bytesReceived, qint64 bytesTotal) const
{
    if (!m_reply)
        return -1;
    const qint64 total = m_head
            ? honestTotal(*m_head, bytesReceived, bytesTotal)
            : honestTotal(ReplyHead::of(m_reply, m_staleLength), bytesReceived, bytesTotal);
    return total < 0 ? total : m_offset + total;
}

qint64 Transfer::totalSoFar() const
{
    if (!m_reply)
        return -1;
    const ReplyHead head = m_head ? *m_head : ReplyHead::of(m_reply, m_staleLength);
    const qint64 total = honestTotal(head, m_received, declaredLength(head));
    return total < 0 ? total : m_offset + total;
}

// Qt reports progress only while more data comes, and at most every 100 ms:
// bytes that arrive at once and then stall would stay unreported. These
// reports follow what has been taken, from a timer of their own, so that a
// slot may delete the transfer's owner.
void Transfer::scheduleProgress()
{
    if (m_owner || m_progressTimer->isActive())
        return;
    const qint64 wait = m_sinceReport.isValid() ? 100 - m_sinceReport.elapsed() : 0;
    m_progressTimer->start(int(qMax<qint64>(0, wait)));
}

void Transfer::schedulePacing()
{
    if (!m_pacingTimer->isActive())
        m_pacingTimer->start(m_rate.msecsUntil(m_reply->bytesAvailable()));
}

void Transfer::reportProgress()
{
    if (m_ended || bytesSoFar() == m_reported)
        return;
    m_reported = bytesSoFar();
    m_sinceReport.start();
    Q_EMIT progress(m_reported, totalSoFar());
}

void Transfer::onSslErrors(const QList<QSslError> &errors)
{
#ifndef QT_NO_SSL
    // The reasons named for a failed handshake are those that were not accepted.
    for (const QSslError &error : errors) {
        if (!m_ignoredSslErrors.contains(error))
            m_sslErrors << error.errorString();
    }
#else
    Q_UNUSED(errors)
#endif
}

void Transfer::onFinished()
{
    const Dispatch dispatch(this);
    if (m_ended)
        return;
    if (m_following) {
        m_following = false;
        follow();
        return;
    }
    readBody();
    if (m_ended)
        return;
    // What the rate holds back is still in the reply: the end waits for it.
    m_replyFinished = true;
    if (m_reply->bytesAvailable() > 0 && m_rate.isLimited())
        return;
    completeReply();
}

// The reply has finished and all of its body has been read.
void Transfer::completeReply()
{
    if (!m_sink->finish()) {
        end(EndReason::Finished, Failure::Write, m_sink->errorString());
        return;
    }
    const ReplyHead head = ReplyHead::of(m_reply, m_staleLength);
    if (m_complete) {
        m_resumed = m_resumeFrom;
        end(EndReason::Finished);
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        end(EndReason::Finished, Failure::Network, errorText(), errorOf(m_reply->error()));
        return;
    }
    if (m_notModified) {
        end(EndReason::Finished, Failure::NotModified);
        return;
    }
    if (!acceptRangeEnd())
        return;
    const QString fault = replyFault(head, m_received, m_partial);
    if (fault.isEmpty()) {
        end(EndReason::Finished);
        return;
    }
    // Qt does not always report a body cut short as a closed connection.
    // Beside that: a 3xx that Qt did not follow, a 1xx taken as final, an
    // unasked 206, no status at all, a length that cannot be right.
    const DownloadDetails::Error kind = !shortBodyText(head, m_received).isEmpty()
            ? DownloadDetails::ConnectionClosedError
            : head.status.toInt() >= 300 ? DownloadDetails::HttpStatusError
                                         : DownloadDetails::BadReplyError;
    end(EndReason::Finished, Failure::Network, fault, kind);
}

// Qt's description of the reply's error, without a password, with no control
// character and at most the start of a long reason phrase.
QString Transfer::errorText() const
{
    const ReplyHead head = ReplyHead::of(m_reply, m_staleLength);
    // Qt only says "Connection closed" when a body ends short of its length.
    if (m_reply->error() == QNetworkReply::RemoteHostClosedError) {
        QString shortBody = shortBodyText(head, m_received);
        if (!shortBody.isEmpty())
            return shortBody;
    }
    QString text = m_reply->errorString();
    // HTTP/2 has no reason phrase, and Qt's text ends where HTTP/1.1 servers
    // name the status: the same call then says the same whichever was spoken.
    if (head.reason.isEmpty() && text.endsWith(QLatin1String("server replied: "))
        && m_reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
        text += standardReasonPhrase(head.status.toInt());
    // Qt 5 names no reason for a failed handshake; Qt 6 names them.
    if (m_reply->error() == QNetworkReply::SslHandshakeFailedError && !m_sslErrors.isEmpty()
        && !text.contains(QLatin1Char(':')))
        text += QLatin1String(": ") + m_sslErrors.join(QLatin1String(", "));
    return cleanErrorText(withoutPassword(text, m_reply), head.reason);
}

void Transfer::end(EndReason reason, Failure failure, const QString &detail,
                   DownloadDetails::Error kind)
{
    if (m_ended)
        return;
    m_ended = true;
    m_endReason = reason;
    m_failure = failure;
    m_detail = detail;
    m_errorKind = kind;
    // Qt's code as it stands now: the abort below would make every reply's
    // OperationCanceledError.
    switch (reason) {
    case EndReason::TimedOut:
        m_networkError = QNetworkReply::TimeoutError;
        break;
    case EndReason::Finished:
        m_networkError = m_reply ? m_reply->error() : QNetworkReply::NoError;
        break;
    default:
        m_networkError = QNetworkReply::OperationCanceledError;
        break;
    }
    m_watchdog->stop();
    m_progressTimer->stop();
    m_pacingTimer->stop();
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        // abort() emits finished(), which nothing here receives any more.
        if (!m_reply->isFinished())
            m_reply->abort();
    }
    Q_EMIT ended();
}

} // namespace NetworkOperationInternal
