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
#include "segments_p.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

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

// Each connection of a body over several.
constexpr qint64 segmentReadBufferSize = 256 * 1024;

qint64 readBufferSize(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? tlsReadBufferSize : plainReadBufferSize;
}

// Whether requests to url pass through a proxy, which then has the say on a 407.
bool throughProxy(QNetworkAccessManager *manager, const QUrl &url)
{
#ifndef QT_NO_NETWORKPROXY
    QNetworkProxy proxy = manager->proxy();
    if (proxy.type() == QNetworkProxy::DefaultProxy) {
        const QNetworkProxyQuery query(url);
        const QList<QNetworkProxy> proxies = manager->proxyFactory()
                ? manager->proxyFactory()->queryProxy(query)
                : QNetworkProxyFactory::proxyForQuery(query);
        proxy = proxies.value(0);
    }
    return proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy;
#else
    Q_UNUSED(manager)
    Q_UNUSED(url)
    return false;
#endif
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
    , m_holdTimer(new QTimer(this))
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
    m_holdTimer->setSingleShot(true);
    connect(m_holdTimer, &QTimer::timeout, this, [this] {
        const Dispatch dispatch(this);
        end(EndReason::Paused);
    });
}

Transfer::~Transfer()
{
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        if (!m_reply->isFinished())
            m_reply->abort();
    }
    // Its replies go before their managers.
    delete m_segments;
    if (m_dispatching > 0) {
        if (m_reply)
            m_reply->deleteLater();
        if (m_ownsManager)
            m_manager->deleteLater();
        for (QNetworkAccessManager *manager : m_segmentManagers)
            manager->deleteLater();
    } else {
        delete m_reply;
        if (m_ownsManager)
            delete m_manager;
        qDeleteAll(m_segmentManagers);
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
    // The conditions and the range are the call's, set on their own.
    RequestPlan plan = RequestPlan::of(options);
    plan.ifNoneMatch = m_plan.ifNoneMatch;
    plan.ifModifiedSince = m_plan.ifModifiedSince;
    plan.resumeFrom = m_plan.resumeFrom;
    plan.resumeValidator = m_plan.resumeValidator;
    m_plan = plan;
    m_hostManager = d.manager;
    m_rate = RateLimit(d.maximumRate);
    m_sharedRate = d.sharedRate;
    m_connections = d.connectionsPerFile;
    m_minimumSegmentSize = d.minimumSegmentSize;
#ifndef QT_NO_SSL
    m_ignoredSslErrors = d.ignoredSslErrors;
#endif
}

void Transfer::setRecord(const RangeRecord &record)
{
    m_record = record;
    m_plan.resumeFrom = record.done.prefix();
    m_plan.resumeValidator = record.validator;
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
    const QUrl url(m_url, QUrl::TolerantMode);
    m_redirects = RedirectPolicy(url);
    issue(url, Credentials::Sent);
    restartWatchdog();
}

void Transfer::issue(const QUrl &url, Credentials credentials)
{
    m_hopCredentials = credentials;
    m_reply = m_manager->get(buildRequest(url, m_plan, credentials).request);
    if (m_streaming)
        m_reply->setReadBufferSize(readBufferSize(url));
    watch(m_reply);
    Q_EMIT replyStarted(m_reply);
    // Its reports would count one connection's bytes, or go back after a
    // start over.
    if (m_owner && m_ownProgress)
        QObject::disconnect(m_reply, &QNetworkReply::downloadProgress, m_owner, nullptr);
}

void Transfer::watch(QNetworkReply *reply)
{
    // Only the host's manager deletes a reply behind our back, with itself.
    connect(reply, &QObject::destroyed, this, [this] {
        end(EndReason::Finished, Failure::Network,
            QStringLiteral("The network access manager of the options was destroyed during the "
                           "call."),
            DownloadDetails::MisuseError);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &Transfer::onMetaDataChanged);
    connect(reply, &QNetworkReply::finished, this, &Transfer::onFinished);
#ifndef QT_NO_SSL
    // A finished handshake is activity too: on a slow link it alone can take
    // most of the watchdog's time.
    connect(reply, &QNetworkReply::encrypted, this, &Transfer::restartWatchdog);
    connect(reply, &QNetworkReply::sslErrors, this, &Transfer::onSslErrors);
    // Before the handshake, so that Qt weighs each error against the list.
    if (!m_ignoredSslErrors.isEmpty())
        reply->ignoreSslErrors(m_ignoredSslErrors);
#endif
    if (!m_owner) {
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            const Dispatch dispatch(this);
            readBody();
        });
    }
}

// Once the redirect's body is in, so that its connection can serve the next request.
void Transfer::follow()
{
    const RedirectPolicy::Verdict verdict = m_redirects.redirect(m_reply->rawHeader("Location"));
    if (!verdict.follows) {
        m_redirectError = verdict.networkError;
        end(EndReason::Finished, Failure::Network, verdict.text, verdict.error);
        return;
    }
    reissue(verdict.target, verdict.credentials);
}

// The old reply may still be emitting.
void Transfer::reissue(const QUrl &target, Credentials credentials)
{
    QNetworkReply *const old = m_reply;
    QObject::disconnect(old, nullptr, this, nullptr);
    if (m_owner)
        QObject::disconnect(old, nullptr, m_owner, nullptr);
    old->abort();
    old->deleteLater();
    m_reply = nullptr;
    m_head.reset();
    m_body = Disposition::Keep;
    m_received = 0;
    issue(target, credentials);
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

void Transfer::hold(int msecs)
{
    if (m_ended || m_held)
        return;
    if (msecs <= 0) {
        end(EndReason::Paused);
        return;
    }
    m_held = true;
    m_heldSince.start();
    m_watchdog->stop();
    m_pacingTimer->stop();
    m_progressTimer->stop();
    if (m_segments)
        m_segments->pause();
    m_holdTimer->start(msecs);
}

void Transfer::release()
{
    if (m_ended || !m_held)
        return;
    const Dispatch dispatch(this);
    m_held = false;
    m_holdTimer->stop();
    m_heldMs += m_heldSince.elapsed();
    restartWatchdog();
    if (m_segments) {
        m_segments->resume();
        return;
    }
    readBody();
    if (!m_ended && m_replyFinished && m_reply && m_reply->bytesAvailable() == 0)
        completeReply();
}

void Transfer::restartWatchdog()
{
    // Held, nothing is expected to come.
    if (m_held)
        return;
    qint64 next = -1;
    if (m_inactivityMs > 0)
        next = m_inactivityMs;
    m_watchingTotal = false;
    if (m_totalMs > 0) {
        const qint64 left = qMax<qint64>(0, m_totalMs - (m_clock.elapsed() - m_heldMs));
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
    const ReplyHead head = ReplyHead::of(m_reply);
    if (head.status.isValid() && isRedirectStatus(head.status.toInt())) {
        m_body = Disposition::Follow;
        // Its body is no one's, and nor is its progress.
        if (m_owner)
            QObject::disconnect(m_reply, &QNetworkReply::downloadProgress, m_owner, nullptr);
        return;
    }
    m_head = head;
    Q_EMIT headArrived();
    // A handler may have refused the reply (a name chooser that cancels).
    if (m_ended)
        return;
    // The calls waiting for this server need not wait for six connections.
    Dispatcher::learn(m_redirects.current(), m_plan.http2,
                      m_reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool());
    if (!acceptHead(head))
        return;
    // The limit holds for the whole file, the part it had before included.
    const qint64 length = declaredLength(head);
    if (m_body == Disposition::Keep && m_sizeLimit >= 0 && length >= 0
        && m_offset + length > m_sizeLimit) {
        endOverLimit();
        return;
    }
    split(head);
}

// Decides what becomes of the body; false when that ended the transfer.
bool Transfer::acceptHead(const ReplyHead &head)
{
    const int status = head.status.toInt();
    const bool success = status >= 200 && status <= 299;
    // What the host has is current: nothing of the reply is kept.
    if (status == 304 && (!m_plan.ifNoneMatch.isEmpty() || m_plan.ifModifiedSince.isValid())) {
        m_body = Disposition::NotModified;
        return true;
    }
    m_body = success || m_keepsErrorBodies ? Disposition::Keep : Disposition::Drop;
    if (m_plan.resumeFrom > 0 && (success || status == 416) && !acceptResumed(head))
        return false;
    // Kept with the bytes before the first of them, so that a crash or a kill
    // from here on leaves a file that says which version it holds. A 206
    // without one says nothing new about the version.
    const QByteArray validator =
            validatorOf(m_reply->rawHeader("ETag"), m_reply->rawHeader("Last-Modified"));
    // A record of ranges keeps its validator, which this 206 answered to.
    if (success && !(m_partial && (validator.isEmpty() || m_record))
        && !m_sink->setValidator(validator)) {
        end(EndReason::Finished, Failure::Write, m_sink->errorString());
        return false;
    }
    return true;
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
    const qint64 from = m_plan.resumeFrom;
    ResumedReply reply;
    reply.from = from;
    reply.status = head.status.toInt();
    reply.contentRange = m_reply->rawHeader("Content-Range");
    reply.declaredLength = isChunked(head) ? noLength : qMax(noLength, declaredLength(head));
    const ResumeVerdict verdict = checkResume(reply);
    switch (verdict.kind) {
    case ResumeVerdict::Append:
        m_partial = true;
        m_offset = from;
        m_resumed = from;
        m_rangeLength = verdict.length;
        break;
    case ResumeVerdict::Rewrite:
        m_partial = false;
        m_offset = 0;
        m_resumed = 0;
        // The ranges kept go with the rest.
        m_record.reset();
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
    if (m_digest && !m_sink->digestKept(*m_digest, from)) {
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
    reply.from = m_plan.resumeFrom;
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
    if (m_partial && !m_sink->truncate(m_plan.resumeFrom)) {
        end(EndReason::Finished, Failure::Write, m_sink->errorString());
        return;
    }
    end(EndReason::Finished, Failure::Network, problem, DownloadDetails::BadReplyError);
}

void Transfer::split(const ReplyHead &head)
{
    const int status = head.status.toInt();
    if ((m_connections < 2 && !m_record) || m_body != Disposition::Keep || m_complete
        || (status != 200 && status != 206)
        || !m_sink->canWriteAt()
        // A host that asks for a range of its own gets that range.
        || std::any_of(m_plan.headers.cbegin(), m_plan.headers.cend(),
                       [](const auto &header) {
                           return header.first.compare("Range", Qt::CaseInsensitive) == 0;
                       })
        // Once whole, the bytes are read back for the digest.
        || (m_digest && !m_sink->canReadBack()))
        return;
    FirstReply first;
    first.status = status;
    first.from = m_offset;
    if (status == 206) {
        const auto range = parseContentRange(m_reply->rawHeader("Content-Range"));
        first.total = range ? range->total : -1;
    } else {
        first.total = isChunked(head) ? -1 : declaredLength(head);
    }
    first.acceptRanges = m_reply->rawHeader("Accept-Ranges");
    first.etag = m_reply->rawHeader("ETag");
    first.lastModified = m_reply->rawHeader("Last-Modified");
    first.date = m_reply->rawHeader("Date");
    RangeSet done = RangeSet::upTo(m_offset);
    if (m_record) {
        const QByteArray validator = rangeValidator(first.etag, first.lastModified, first.date);
        // A 206 answered the record's If-Range; a validator of its own, if
        // it names one, must be that one too.
        const bool sameVersion = m_record->total == first.total
                && (validator == m_record->validator
                    || (status == 206 && first.etag.isEmpty() && first.lastModified.isEmpty()));
        if (sameVersion) {
            done = m_record->done;
        } else if (status == 206) {
            startOver(QStringLiteral("The file changed on the server during the download."));
            return;
        } else {
            // A whole body of another version: the ranges kept are of the old one.
            if (!m_sink->restart()) {
                end(EndReason::Finished, Failure::Write, m_sink->errorString());
                return;
            }
            m_record.reset();
            done = RangeSet();
        }
    }
    const Split decided = decideSplit(first, done, m_connections, m_minimumSegmentSize);
    int connections = decided.connections;
    QByteArray validator = decided.validator;
    if (m_record) {
        // Ranges kept are fetched in ranges, over one connection if need be.
        if (validator.isEmpty())
            validator = m_record->validator;
        if (first.total <= 0 || validator.isEmpty())
            return;
    } else if (connections < 2) {
        return;
    }
    connections = std::min(connections, segmentCapacity());
    // Stored before the size: a file of the whole size always says which of
    // its bytes are in.
    RangeRecord record;
    record.total = first.total;
    record.done = done;
    record.validator = validator;
    if (!m_sink->storeRecord(record.encode()) || !m_sink->allocate(first.total)) {
        end(EndReason::Finished, Failure::Write, m_sink->errorString());
        return;
    }
    Segments::Setup setup;
    setup.total = first.total;
    setup.validator = validator;
    setup.done = done;
    setup.connections = connections;
    setup.minimumSize = m_minimumSegmentSize;
    setup.sink = m_sink;
    setup.rate = m_rate.isLimited() ? &m_rate : nullptr;
    setup.rateClock = &m_rateClock;
    setup.keepsRecord = true;
    setup.inactivityMs = m_inactivityMs;
    setup.origin = originOf(m_redirects.current());
    setup.get = [this](int slot, const ByteRange &range) { return segmentRequest(slot, range); };
    // Calls that share a manager take turns at each server, every
    // connection of this one counted.
    if (!m_ownsManager) {
        const QString origin = originOf(m_redirects.current());
        const bool multiplexes = mayMultiplex(m_redirects.current(), m_plan.http2);
        setup.askTurn = [this, origin, multiplexes](int slot, std::function<void()> granted) {
            return Dispatcher::current()->ask(origin, segmentManager(slot), multiplexes,
                                              std::move(granted));
        };
    }
    m_segmentTotal = first.total;
    m_resumed = done.bytes();
    m_ownProgress = true;
    // The first reply's body is the segments' from now on, its progress too.
    QObject::disconnect(m_reply, &QNetworkReply::metaDataChanged, this, nullptr);
    QObject::disconnect(m_reply, &QNetworkReply::finished, this, nullptr);
    QObject::disconnect(m_reply, &QNetworkReply::readyRead, this, nullptr);
    if (m_owner)
        QObject::disconnect(m_reply, nullptr, m_owner, nullptr);
    // What a connection has buffered is lost at a kill, and what it has on
    // its way when a range is taken from it: less of it than one alone.
    if (m_streaming)
        m_reply->setReadBufferSize(std::min(readBufferSize(m_reply->url()), segmentReadBufferSize));
    m_segments = new Segments(setup, this);
    connect(m_segments, &Segments::activity, this, [this] {
        restartWatchdog();
        scheduleProgress();
    });
    connect(m_segments, &Segments::ended, this, &Transfer::onSegmentsEnded);
    m_segments->start(m_reply, m_offset);
    if (m_segments && !m_ended)
        m_mostConnections = std::max(m_mostConnections, m_segments->connectionsUsed());
}

// Slot 0 is the first reply's manager. The others: a manager of the
// transfer's own each, when it has its own; else the host's managers in
// turn, the first reply's among them.
QNetworkAccessManager *Transfer::segmentManager(int slot)
{
    if (slot == 0)
        return m_manager;
    if (m_ownsManager) {
        while (int(m_segmentManagers.size()) < slot)
            m_segmentManagers.push_back(new QNetworkAccessManager);
        return m_segmentManagers[std::size_t(slot - 1)];
    }
    // Around the first reply's and the further ones, so that each pool gets
    // its share.
    const int index = slot % (1 + int(m_hostSegmentManagers.size()));
    if (index > 0) {
        const QPointer<QNetworkAccessManager> &manager = m_hostSegmentManagers[index - 1];
        if (manager && manager->thread() == thread())
            return manager;
    }
    return m_manager;
}

// The host's pools hold six connections to a server each; more would wait in
// them with their watchdogs running.
int Transfer::segmentCapacity() const
{
    if (m_ownsManager)
        return DownloadOptionsPrivate::maximumConnectionsPerFile;
    return Dispatcher::perServer * (1 + int(m_hostSegmentManagers.size()));
}

// The request for one range; slot 0 goes where the first reply came from.
QNetworkReply *Transfer::segmentRequest(int slot, const ByteRange &range)
{
    QNetworkAccessManager *const manager = segmentManager(slot);
    RequestPlan plan = m_plan;
    plan.ifNoneMatch.clear();
    plan.ifModifiedSince = QDateTime();
    plan.resumeFrom = 0;
    plan.resumeValidator.clear();
    const QUrl url = m_redirects.current();
    QNetworkRequest request = buildRequest(url, plan, m_hopCredentials).request;
    request.setRawHeader("Range",
                         "bytes=" + QByteArray::number(range.begin) + '-'
                                 + QByteArray::number(range.end - 1));
    request.setRawHeader("If-Range", m_segments ? m_segments->validator() : QByteArray());
    QNetworkReply *const reply = manager->get(request);
    if (m_streaming)
        reply->setReadBufferSize(std::min(readBufferSize(url), segmentReadBufferSize));
#ifndef QT_NO_SSL
    connect(reply, &QNetworkReply::encrypted, this, &Transfer::restartWatchdog);
    connect(reply, &QNetworkReply::sslErrors, this, &Transfer::onSslErrors);
    if (!m_ignoredSslErrors.isEmpty())
        reply->ignoreSslErrors(m_ignoredSslErrors);
#endif
    m_mostConnections = std::max(m_mostConnections, slot + 1);
    return reply;
}

void Transfer::onSegmentsEnded()
{
    const Dispatch dispatch(this);
    if (m_ended)
        return;
    switch (m_segments->end()) {
    case Segments::End::Complete:
        if (m_digest) {
            m_digest->reset();
            if (!m_sink->digestRange(*m_digest, 0, m_segmentTotal)) {
                end(EndReason::Finished, Failure::Write, m_sink->errorString());
                return;
            }
        }
        if (!m_sink->finish()) {
            end(EndReason::Finished, Failure::Write, m_sink->errorString());
            return;
        }
        end(EndReason::Finished);
        return;
    case Segments::End::StartOver:
        startOver(m_segments->problem());
        return;
    case Segments::End::Failed:
        if (QNetworkReply *const failed = m_segments->failedReply()) {
            m_failedReply = failed;
            const qint64 received = m_segments->failedReceived();
            const ReplyHead failedHead = ReplyHead::of(failed);
            // Qt does not always report a body cut short as a closed connection.
            const QString shortBody = shortRangeText(failedHead, received);
            if (failedHead.status.toInt() < 400 && !shortBody.isEmpty()) {
                end(EndReason::Finished, Failure::Network, shortBody,
                    DownloadDetails::ConnectionClosedError);
                return;
            }
            const int status = failedHead.status.toInt();
            end(EndReason::Finished, Failure::Network, errorText(failed, received),
                errorOf(failed->error(), status,
                        status == 407 && throughProxy(m_manager, failed->url())));
            return;
        }
        end(EndReason::Finished, Failure::Write, m_sink->errorString());
        return;
    case Segments::End::None:
    case Segments::End::Aborted:
        return;
    }
}

void Transfer::startOver(const QString &problem)
{
    if (m_segments) {
        m_segmentBytes += m_segments->bytesReceived();
        // It may be emitting the signal that brought us here.
        m_segments->deleteLater();
        m_segments = nullptr;
    }
    m_progressFloor = std::max(m_progressFloor, m_reported);
    // A device that cannot take its bytes back would hold two versions.
    if (!m_sink->restart()) {
        end(EndReason::Finished, Failure::Network, problem, DownloadDetails::BadReplyError);
        return;
    }
    m_connections = 1;
    m_record.reset();
    m_plan.resumeFrom = 0;
    m_plan.resumeValidator.clear();
    m_offset = 0;
    m_partial = false;
    m_rangeLength = -1;
    m_resumed = 0;
    m_began = false;
    if (m_digest)
        m_digest->reset();
    // The first reply no longer reaches this transfer: reissue() lets it go.
    reissue(m_redirects.current(), m_hopCredentials);
}

qint64 Transfer::bytesReceived() const
{
    return m_received + m_segmentBytes + (m_segments ? m_segments->bytesReceived() : 0);
}

qint64 Transfer::bytesSoFar() const
{
    return m_segments ? m_segments->bytesIn() : m_offset + m_received;
}

int Transfer::connectionsUsed() const
{
    return m_mostConnections;
}

void Transfer::readBody()
{
    if (m_ended || !m_reply || m_segments || m_held)
        return;
    restartWatchdog();
    // Grown to what arrives at once, up to the sink's piece: a small body never
    // costs a large buffer.
    const qint64 wanted = qMin(m_sink->pieceSize(), qMax<qint64>(m_reply->bytesAvailable(), 4096));
    if (m_buffer.size() < wanted)
        m_buffer.resize(int(wanted));
    const auto read = [this](qint64 most) { return m_reply->read(m_buffer.data(), most); };
    for (;;) {
        const qint64 available = m_reply->bytesAvailable();
        if (available > 0 && !m_rateClock.isValid())
            m_rateClock.start();
        const qint64 nowNs = m_rateClock.isValid() ? m_rateClock.nsecsElapsed() : 0;
        const auto own = [&](qint64 most) { return m_rate.read(nowNs, available, most, read); };
        bool sharedHeldBack = false;
        // The shared rate first: what it allows goes to this call's own.
        const qint64 count = m_sharedRate
                ? m_sharedRate->read(available, m_buffer.size(), own, &sharedHeldBack)
                : own(m_buffer.size());
        if (m_rate.isHeldBack() || sharedHeldBack) {
            schedulePacing();
            return;
        }
        if (count <= 0 || !take(m_buffer.constData(), count))
            return;
    }
}

// False when the bytes ended the transfer.
bool Transfer::take(const char *data, qint64 count)
{
    if (m_body == Disposition::Follow)
        return true;
    m_received += count;
    scheduleProgress();
    if (m_body != Disposition::Keep)
        return true;
    if (m_partial && m_received > m_rangeLength) {
        acceptRangeEnd();
        return false;
    }
    if (m_sizeLimit >= 0 && m_offset + m_received > m_sizeLimit) {
        endOverLimit();
        return false;
    }
    if (!m_began) {
        m_began = true;
        m_sink->begin(declaredLength(head()));
    }
    if (!m_sink->write(data, count)) {
        end(EndReason::Finished, Failure::Write, m_sink->errorString());
        return false;
    }
    if (m_digest)
        m_digest->addData(QByteArray::fromRawData(data, int(count)));
    return true;
}

DownloadDetails Transfer::details() const
{
    DownloadDetails details;
    DownloadDetailsPrivate &d = DownloadDetailsPrivate::of(details);
    // The reply that failed a body of several connections says why, and
    // what its server asks of a next try.
    const QNetworkReply *const reply = m_failedReply ? m_failedReply.data() : m_reply.data();
    if (reply) {
        d.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        d.reasonPhrase = reasonPhrase(ReplyHead::of(reply));
        d.finalUrl = reply->url().adjusted(QUrl::RemovePassword);
        d.headers = reply->rawHeaderPairs();
        if (d.httpStatus != 0) {
            d.httpVersion = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool()
                    ? QStringLiteral("HTTP/2")
                    : QStringLiteral("HTTP/1.1");
        }
    }
    d.bytesReceived = bytesReceived();
    d.resumedFrom = m_resumed;
    d.networkError = m_networkError;
    d.notModified = m_failure == Failure::NotModified;
    return details;
}

qint64 Transfer::progressTotal(qint64 bytesReceived, qint64 bytesTotal) const
{
    if (!m_reply)
        return -1;
    const qint64 total = honestTotal(head(), bytesReceived, bytesTotal);
    return total < 0 ? total : m_offset + total;
}

qint64 Transfer::totalSoFar() const
{
    if (m_segments)
        return m_segmentTotal;
    if (!m_reply)
        return -1;
    const ReplyHead now = head();
    const qint64 total = honestTotal(now, m_received, declaredLength(now));
    return total < 0 ? total : m_offset + total;
}

// Qt reports progress only while more data comes, and at most every 100 ms:
// bytes that arrive at once and then stall would stay unreported. These
// reports follow what has been taken, from a timer of their own, so that a
// slot may delete the transfer's owner.
void Transfer::scheduleProgress()
{
    if (!ownsProgress() || m_progressTimer->isActive())
        return;
    const qint64 wait = m_sinceReport.isValid() ? 100 - m_sinceReport.elapsed() : 0;
    m_progressTimer->start(int(qMax<qint64>(0, wait)));
}

void Transfer::schedulePacing()
{
    if (m_pacingTimer->isActive())
        return;
    const qint64 available = m_reply->bytesAvailable();
    m_pacingTimer->start(qMax(m_rate.msecsUntil(available),
                              m_sharedRate ? m_sharedRate->msecsUntil(available) : 1));
}

void Transfer::reportProgress()
{
    if (m_held)
        return;
    // After a start over, the new body has to pass what was reported.
    if (m_ended || bytesSoFar() == m_reported || bytesSoFar() <= m_progressFloor)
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
    if (m_body == Disposition::Follow) {
        follow();
        return;
    }
    if (m_held) {
        m_replyFinished = true;
        // The server let the connection go: what it sent is kept, and the
        // rest comes over a new one after resume(). A whole body waits for
        // it. Qt does not always report a body cut short as an error.
        const qint64 got = m_received + m_reply->bytesAvailable();
        const bool whole = m_reply->error() == QNetworkReply::NoError
                && shortBodyText(head(), got).isEmpty() && shortRangeText(head(), got).isEmpty();
        if (!whole) {
            m_held = false;
            readBody();
            end(EndReason::Paused);
        }
        return;
    }
    readBody();
    if (m_ended)
        return;
    // What the rate holds back is still in the reply: the end waits for it.
    m_replyFinished = true;
    if (m_reply->bytesAvailable() > 0 && (m_rate.isLimited() || m_sharedRate))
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
    const ReplyHead head = ReplyHead::of(m_reply);
    if (m_complete) {
        m_resumed = m_plan.resumeFrom;
        end(EndReason::Finished);
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        const int status = head.status.toInt();
        end(EndReason::Finished, Failure::Network, errorText(),
            errorOf(m_reply->error(), status,
                    status == 407 && throughProxy(m_manager, m_reply->url())));
        return;
    }
    if (m_body == Disposition::NotModified) {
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

// Qt's description of a reply's error, without a password, with no control
// character and at most the start of a long reason phrase.
QString Transfer::errorText(const QNetworkReply *reply, qint64 received) const
{
    const ReplyHead head = ReplyHead::of(reply);
    // Qt only says "Connection closed" when a body ends short of its length.
    if (reply->error() == QNetworkReply::RemoteHostClosedError) {
        QString shortBody = shortBodyText(head, received);
        if (!shortBody.isEmpty())
            return shortBody;
    }
    QString text = reply->errorString();
    // HTTP/2 has no reason phrase, and Qt's text ends where HTTP/1.1 servers
    // name the status: the same call then says the same whichever was spoken.
    if (head.reason.isEmpty() && text.endsWith(QLatin1String("server replied: "))
        && reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
        text += standardReasonPhrase(head.status.toInt());
    // Qt 5 names no reason for a failed handshake; Qt 6 names them.
    if (reply->error() == QNetworkReply::SslHandshakeFailedError && !m_sslErrors.isEmpty()
        && !text.contains(QLatin1Char(':')))
        text += QLatin1String(": ") + m_sslErrors.join(QLatin1String(", "));
    return cleanErrorText(withoutPassword(text, reply), head.reason);
}

void Transfer::end(EndReason reason, Failure failure, const QString &detail,
                   DownloadDetails::Error kind)
{
    if (m_ended)
        return;
    // The owner relays what the transfer counts; its last bytes came after
    // its last report.
    if (reason == EndReason::Finished && failure == Failure::None && m_owner && m_ownProgress)
        reportProgress();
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
        // The first reply of a body split over several connections is
        // dropped once its range is in.
        m_networkError = m_redirectError != QNetworkReply::NoError ? m_redirectError
                : m_failedReply                                    ? m_failedReply->error()
                : m_segments                                       ? QNetworkReply::NoError
                : m_reply                                          ? m_reply->error()
                                                                   : QNetworkReply::NoError;
        break;
    default:
        m_networkError = QNetworkReply::OperationCanceledError;
        break;
    }
    m_watchdog->stop();
    m_progressTimer->stop();
    m_pacingTimer->stop();
    m_holdTimer->stop();
    m_held = false;
    if (m_segments) {
        m_segments->abort();
        // A sink that keeps no record of the ranges keeps what is in from
        // its start, so that a resume from its end goes on right.
        if (!(reason == EndReason::Finished && failure == Failure::None) && !m_sink->keepsRanges())
            m_sink->truncate(m_segments->prefix());
    }
    if (m_reply) {
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        // abort() emits finished(), which nothing here receives any more.
        if (!m_reply->isFinished())
            m_reply->abort();
    }
    Q_EMIT ended();
}

} // namespace NetworkOperationInternal
