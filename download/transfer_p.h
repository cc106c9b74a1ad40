// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_TRANSFER_P_H
#define NETWORKOPERATION_TRANSFER_P_H

#include "downloaddetails.h"
#include "downloadoptions.h"
#include "outcome_p.h"
#include "ratelimit_p.h"
#include "redirectpolicy_p.h"
#include "replychecks_p.h"
#include "requestbuilder_p.h"
#include "segmentplan_p.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
class QTimer;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

class BodySink;
class Segments;

/*
 * One GET, from start() to its end.
 *
 * Ownership. The transfer owns everything that lives as long as the request:
 * the network access manager (unless the host lent its own through the
 * options, which the transfer never deletes), the reply, the watchdog timer
 * (the transfer's child) and the counters. They are deleted with the
 * transfer, at once, so that calls in a row never pile up objects, threads or
 * connections; only a transfer deleted from inside one of its own signals
 * hands the reply and the manager to deleteLater(), since the reply may still
 * be emitting. The body goes to a BodySink that the caller owns and keeps
 * alive as long as the transfer.
 *
 * Running. start() issues the request and returns; everything else happens in
 * the event loop of the transfer's thread, whichever loop that is: the
 * transfer runs none of its own. The request comes from buildRequest(); each
 * redirect is followed by the transfer itself, in a new reply, as its
 * RedirectPolicy allows, whichever protocol was spoken. replyStarted()
 * announces each reply.
 *
 * Ending. A transfer ends exactly once, with one EndReason, and then emits
 * ended():
 * - Finished: the reply finished, or the sink, a reply check or the size limit
 *   stopped it; failure() and detail() say which, Failure::None for success;
 * - TimedOut: the watchdog expired;
 * - Interrupted: interrupt(), when the caller's loop ended without it;
 * - Canceled: cancel();
 * - Destroyed: abandon(), when the owner was destroyed during the transfer;
 * - Paused: pause(), when a task pauses, to go on with a new transfer later.
 * At its end a reply that has not finished is aborted, and from then on no
 * signal of the reply reaches the transfer.
 *
 * The blocking calls. A Call (call_p.h) opens the target or builds the sink
 * and configures the transfer from the options; the object's BlockingCall
 * starts it and runs a QEventLoop until ended(); when the loop returns for
 * another reason (the application quit), it interrupts the transfer. While it
 * runs, the object's four members point at the transfer's manager, reply and
 * watchdog and at the file, and its two frozen slots, connected to the reply
 * by the object itself on replyStarted() (setRoutedByOwner()), forward into
 * readBody() and progressTotal(); of() finds the transfer from the watchdog. The
 * Call's finish() turns (operation, end reason, failure) into what the call
 * returns and logs, through outcomeOf().
 */
class Transfer : public QObject
{
    Q_OBJECT

public:
    explicit Transfer(QObject *parent = nullptr);
    ~Transfer() override;
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    // The transfer whose watchdog this is, if any.
    static Transfer *of(const QTimer *watchdog);

    // Settings, before start().
    void setUrl(const QString &url) { m_url = url; }
    // The header fields, the host's manager, the rate limit and the
    // connections per file of the options: a sink that writes at offsets
    // gets its body over up to that many at once where the first reply
    // allows it (decideSplit(), Segments).
    void setOptions(const DownloadOptions &options);
    void setSink(BodySink *sink) { m_sink = sink; }
    // Time without activity (body bytes, the TLS handshake, the headers) after
    // which the transfer times out; 0 for none.
    void setInactivityTimeout(int msecs) { m_inactivityMs = msecs; }
    // Time for the whole transfer; 0 for none.
    void setTransferTimeout(int msecs) { m_totalMs = msecs; }
    // Bounds what the reply buffers for a slow sink.
    void setStreaming(bool streaming) { m_streaming = streaming; }
    // The body of a reply whose status is not a 2xx goes into the sink like
    // any other; by default it is read and dropped, whatever the resume
    // offset, so that an error page never becomes the start of a file.
    void setKeepsErrorBodies(bool keeps) { m_keepsErrorBodies = keeps; }
    // A body larger than bytes ends the transfer as a network error of that
    // kind with text.
    void setSizeLimit(qint64 bytes, const QString &text, DownloadDetails::Error kind);
    // Asks for the body from that byte on, with validator (the version of
    // those bytes) as If-Range unless the options carry one: the sink holds
    // the bytes before it, is restarted when the server sends the whole body
    // instead, and keeps them when a range does not fit (checkResume()).
    // Asks only for a version other than these entity tags, or newer than
    // the time; a 304 then ends the transfer as Failure::NotModified.
    void setConditions(const QByteArray &ifNoneMatch, const QDateTime &ifModifiedSince)
    {
        m_plan.ifNoneMatch = ifNoneMatch;
        m_plan.ifModifiedSince = ifModifiedSince;
    }
    void setResumeFrom(qint64 bytes, const QByteArray &validator = QByteArray())
    {
        m_plan.resumeFrom = bytes;
        m_plan.resumeValidator = validator;
    }
    // Computes the digest of the whole body (the bytes kept before a resume
    // included) as it arrives, or, fetched over several connections, once
    // it is all in.
    void setDigest(QCryptographicHash::Algorithm algorithm);
    // What the sink holds from before, in ranges: the request asks for the
    // rest from the first gap on, under the record's validator, and the
    // other gaps follow over as many connections as setSegments() allows.
    void setRecord(const RangeRecord &record);
    // Further managers of the host's for the connections of a body over
    // several (all of the same trust and settings), taken in turn after the
    // first reply's: six connections to a server each, where the options'
    // one manager alone holds six in all.
    void setSegmentManagers(const QList<QNetworkAccessManager *> &managers)
    {
        m_hostSegmentManagers.clear();
        for (QNetworkAccessManager *manager : managers)
            m_hostSegmentManagers.append(manager);
    }
    // The owner connects each reply's readyRead() and downloadProgress() to
    // itself and forwards them to readBody() and progressTotal().
    void setRoutedByOwner(QObject *owner) { m_owner = owner; }

    void start();
    void cancel();
    void interrupt();
    void abandon();
    // Stops reading, on every connection: Qt's read buffer fills, TCP's
    // window closes and the server waits. The watchdog waits too, and the
    // time held does not count against the transfer timeout. After msecs
    // without release(), or as soon as the server closes a connection that
    // carries the body, the transfer ends as Paused (what had come kept);
    // msecs 0 ends it so at once.
    void hold(int msecs);
    // Reads on where hold() stopped, over the same connections, with
    // nothing asked again.
    void release();
    bool isHeld() const { return m_held; }

    // Reads what the reply has of the body into the sink.
    void readBody();
    // What to report for Qt's progress report: the bytes of the whole file
    // when resuming, and a total of -1 where it cannot be right.
    qint64 progressReceived(qint64 bytesReceived) const { return m_offset + bytesReceived; }
    qint64 progressTotal(qint64 bytesReceived, qint64 bytesTotal) const;

    // How many connections fetched the body at most at once: 1 unless it
    // was split.
    int connectionsUsed() const;

    bool hasEnded() const { return m_ended; }
    EndReason endReason() const { return m_endReason; }
    Failure failure() const { return m_failure; }
    QString detail() const { return m_detail; }
    // What the end knows of the failure beyond the outcome table, or NoError.
    DownloadDetails::Error errorKind() const { return m_errorKind; }
    qint64 bytesReceived() const;
    // The digest of the whole body, once the transfer has succeeded; empty
    // without setDigest().
    QByteArray digest() const;
    // The total of a 416 that did not confirm the kept bytes, -1 for none.
    qint64 unsatisfiedTotal() const { return m_unsatisfiedTotal; }
    // The body bytes taken so far, the part kept from before a resume
    // included, and the expected size as progress() reports them.
    qint64 bytesSoFar() const;
    qint64 totalSoFar() const;
    // What is known of the final reply.
    DownloadDetails details() const;

    QNetworkAccessManager *manager() const { return m_manager; }
    QNetworkReply *reply() const { return m_reply; }
    QTimer *watchdog() const { return m_watchdog; }

Q_SIGNALS:
    // A reply was issued and is about to run.
    void replyStarted(QNetworkReply *reply);
    // The head of a reply that is not a redirect is in.
    void headArrived();
    // The body bytes taken from the reply so far and the honest total, as
    // bytesSoFar() and totalSoFar(): at once for the first bytes, then at
    // most every 100 ms while they arrive, and once more after they stop; never
    // after the end; never less than reported before. Not emitted when
    // routed by the owner, whose slots relay Qt's own reports instead, but
    // for a body fetched over several connections, whose reports only the
    // transfer can add up (from then on, Qt's go to nobody).
    void progress(qint64 bytesReceived, qint64 bytesTotal);
    void ended();

private:
    class Dispatch;

    // What becomes of the current reply's body.
    enum class Disposition {
        Keep, // into the sink: the resource, or an error page where that is kept
        Drop, // read and dropped: an error page
        Follow, // read and dropped, then the redirect is followed
        NotModified, // a 304 to a conditional request: the host's copy is current
    };

    void issue(const QUrl &url, Credentials credentials);
    void watch(QNetworkReply *reply);
    void follow();
    // Goes on at target in a request of its own; the current reply is dropped.
    void reissue(const QUrl &target, Credentials credentials);
    void onMetaDataChanged();
    bool acceptHead(const ReplyHead &head);
    void endOverLimit();
    bool acceptResumed(const ReplyHead &head);
    bool acceptRangeEnd();
    bool take(const char *data, qint64 count);
    void scheduleProgress();
    void reportProgress();
    void schedulePacing();
    void completeReply();
    void onFinished();
    void onSslErrors(const QList<QSslError> &errors);
    void restartWatchdog();
    void end(EndReason reason, Failure failure = Failure::None, const QString &detail = {},
             DownloadDetails::Error kind = DownloadDetails::NoError);
    // Ends on a range that does not fit, with the kept bytes as they were.
    void refuseRange(const QString &problem);
    // Splits the rest of the body where the first reply allows it.
    void split(const ReplyHead &head);
    QNetworkReply *segmentRequest(int slot, const ByteRange &range);
    QNetworkAccessManager *segmentManager(int slot);
    int segmentCapacity() const;
    void onSegmentsEnded();
    // Drops what the sink holds and asks for the whole body again, over one
    // connection; ends the transfer when the sink cannot drop it.
    void startOver(const QString &problem);
    bool ownsProgress() const { return !m_owner || m_ownProgress; }
    QString errorText() const { return errorText(m_reply, m_received); }
    QString errorText(const QNetworkReply *reply, qint64 received) const;
    ReplyHead head() const { return m_head ? *m_head : ReplyHead::of(m_reply); }

    QString m_url;
    RequestPlan m_plan;
    QNetworkAccessManager *m_hostManager = nullptr;
#ifndef QT_NO_SSL
    QList<QSslError> m_ignoredSslErrors;
#endif
    BodySink *m_sink = nullptr;
    int m_inactivityMs = 0;
    int m_totalMs = 0;
    bool m_streaming = false;
    bool m_keepsErrorBodies = false;
    qint64 m_sizeLimit = -1;
    QString m_sizeLimitText;
    DownloadDetails::Error m_sizeLimitKind = DownloadDetails::SizeLimitError;
    QObject *m_owner = nullptr;

    QNetworkAccessManager *m_manager = nullptr;
    bool m_ownsManager = false;
    // Guarded: a host's manager deletes its replies with itself.
    QPointer<QNetworkReply> m_reply;
    RedirectPolicy m_redirects;
    Disposition m_body = Disposition::Keep;
    QTimer *m_watchdog = nullptr;
    QTimer *m_progressTimer = nullptr;
    RateLimit m_rate;
    std::shared_ptr<SharedRateLimit> m_sharedRate;
    QElapsedTimer m_rateClock; // from the first body byte
    QTimer *m_pacingTimer = nullptr; // reads what the rate held back
    QTimer *m_holdTimer = nullptr;
    bool m_held = false;
    QElapsedTimer m_heldSince;
    qint64 m_heldMs = 0; // what the transfer timeout does not count
    bool m_replyFinished = false;
    QElapsedTimer m_sinceReport; // invalid until the first report
    qint64 m_reported = -1;
    // Whether the watchdog's next expiry is the transfer timeout's.
    bool m_watchingTotal = false;
    QElapsedTimer m_clock;
    int m_dispatching = 0;

    qint64 m_offset = 0; // the bytes before the body in the sink
    bool m_partial = false; // a 206 that continues the sink was accepted
    qint64 m_rangeLength = -1; // the bytes that range holds
    bool m_complete = false; // a 416 said the kept bytes are the whole resource
    qint64 m_unsatisfiedTotal = -1;
    qint64 m_resumed = 0;
    std::unique_ptr<QCryptographicHash> m_digest;

    // The final reply's header, once it is in: progress asks for it often.
    std::optional<ReplyHead> m_head;
    QByteArray m_buffer;
    qint64 m_received = 0;
    bool m_began = false;
    QStringList m_sslErrors;

    int m_connections = 1;
    qint64 m_minimumSegmentSize = 1;
    std::optional<RangeRecord> m_record;
    // The current hop's, for the requests of the other ranges.
    Credentials m_hopCredentials = Credentials::Sent;
    Segments *m_segments = nullptr;
    qint64 m_segmentTotal = 0;
    qint64 m_segmentBytes = 0; // received over the connections of segments gone
    int m_mostConnections = 1;
    // A manager of the transfer's own for each further connection.
    std::vector<QNetworkAccessManager *> m_segmentManagers;
    QList<QPointer<QNetworkAccessManager>> m_hostSegmentManagers;
    // The reply that failed the body of several connections, for details().
    QPointer<QNetworkReply> m_failedReply;
    bool m_ownProgress = false; // progress() goes out though routed by the owner
    qint64 m_progressFloor = -1; // what was reported before a start over

    bool m_ended = false;
    EndReason m_endReason = EndReason::NotStarted;
    Failure m_failure = Failure::None;
    QString m_detail;
    DownloadDetails::Error m_errorKind = DownloadDetails::NoError;
    // Qt's code for the end, or the one Qt's own redirect policy would give.
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    QNetworkReply::NetworkError m_redirectError = QNetworkReply::NoError;
};

} // namespace NetworkOperationInternal

#endif
