// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "segments_p.h"

#include "bodysink_p.h"
#include "ratelimit_p.h"
#include "replychecks_p.h"
#include "segmentmanners_p.h"
#include "segmentreply_p.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

namespace NetworkOperationInternal {

namespace {

// As much as a connection's read buffer holds at once.
constexpr qint64 pieceSize = 256 * 1024;

} // namespace

struct Segments::Connection
{
    int slot = 0;
    QPointer<QNetworkReply> reply;
    bool owned = true; // false for the first reply, which stays its owner's
    int range = -1; // the schedule's; -1 once through
    ByteRange asked; // what the request asked for
    bool accepted = false;
    bool failing = false; // an HTTP error, read to its end for its text
    bool finished = false; // the reply ended while paused
    qint64 received = 0;
    qint64 unrecorded = 0;
    QTimer *idle = nullptr;
};

Segments::Segments(const Setup &setup, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
    , m_schedule(setup.total, setup.done, setup.minimumSize)
    , m_pacing(new QTimer(this))
{
    m_pacing->setSingleShot(true);
    m_pacing->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_pacing, &QTimer::timeout, this, &Segments::readAll);
}

Segments::~Segments()
{
    abort();
    if (m_failedReply && m_failedReply->parent() == this)
        delete m_failedReply;
}

void Segments::start(QNetworkReply *first, qint64 firstPosition)
{
    m_cutsLeft = 4 * m_setup.connections;
    m_wanted = std::max(1,
                        ServerManners::shared().connectionsFor(m_setup.origin, m_setup.connections,
                                                               ServerManners::now()));
    const QList<SegmentSchedule::Assignment> work = m_schedule.start(m_wanted);
    if (work.isEmpty() || work.constFirst().range.begin != firstPosition) {
        // Nothing is missing, or the reply does not begin where it is: it
        // cannot be the first range.
        if (first)
            QObject::disconnect(first, nullptr, this, nullptr);
        endWith(work.isEmpty() ? End::Complete : End::StartOver);
        return;
    }
    Connection *const lead = track(0, first, work.constFirst(), false);
    lead->asked = {firstPosition, m_setup.total};
    lead->accepted = true;
    for (int i = 1; i < work.size(); ++i) {
        Connection *const c = track(i, nullptr, work[i], true);
        std::unique_ptr<Dispatcher::Turn> turn =
                m_setup.askTurn ? m_setup.askTurn(i, [this, c] { open(c); }) : nullptr;
        const bool now = !turn || turn->isGranted();
        if (turn)
            m_turns[i] = std::move(turn);
        if (now)
            open(c);
    }
    // Qt may have buffered some of the first body already.
    if (m_end == End::None)
        read(lead);
}

// A further connection's turn has come: it asks for what is left of its
// range, which the others may have shortened meanwhile.
void Segments::open(Connection *c)
{
    if (m_end != End::None || c->reply || c->range < 0)
        return;
    c->asked = {m_schedule.positionOf(c->range), m_schedule.endOf(c->range)};
    QNetworkReply *const reply = m_setup.get(c->slot, c->asked);
    c->reply = reply;
    reply->setParent(this);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, c] { onHead(c); });
    QObject::connect(reply, &QNetworkReply::readyRead, this, [this, c] { read(c); });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, c] {
        c->finished = true;
        read(c);
    });
    if (c->idle)
        c->idle->start(m_setup.inactivityMs);
}

Segments::Connection *Segments::track(int slot, QNetworkReply *reply,
                                      const SegmentSchedule::Assignment &work, bool owned)
{
    auto connection = std::make_unique<Connection>();
    Connection *const c = connection.get();
    c->slot = slot;
    c->reply = reply;
    c->owned = owned;
    c->range = work.id;
    c->asked = work.range;
    if (reply) {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, c] { onHead(c); });
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this, c] { read(c); });
        QObject::connect(reply, &QNetworkReply::finished, this, [this, c] {
            c->finished = true;
            read(c);
        });
    }
    if (m_setup.inactivityMs > 0) {
        c->idle = new QTimer(this);
        c->idle->setSingleShot(true);
        // A connection that stalls while the others deliver gives its range to them.
        QObject::connect(c->idle, &QTimer::timeout, this, [this, c] {
            if (running() > 1 && !m_paused)
                giveBack(c);
        });
        if (reply)
            c->idle->start(m_setup.inactivityMs);
    }
    m_connections.push_back(std::move(connection));
    m_mostConnections = std::max(m_mostConnections, running());
    return c;
}

void Segments::onHead(Connection *c)
{
    if (m_end != End::None || c->accepted || c->failing || !c->reply)
        return;
    const ReplyHead head = ReplyHead::of(c->reply);
    // Qt follows it, and this is not yet the reply to the range.
    if (head.status.isValid() && isRedirectStatus(head.status.toInt()))
        return;
    SegmentReply reply;
    reply.asked = c->asked;
    reply.total = m_setup.total;
    reply.validator = m_setup.validator;
    reply.status = head.status.toInt();
    reply.contentRange = c->reply->rawHeader("Content-Range");
    reply.declaredLength = isChunked(head) ? noLength : qMax(noLength, declaredLength(head));
    reply.etag = c->reply->rawHeader("ETag");
    reply.lastModified = c->reply->rawHeader("Last-Modified");
    reply.retryAfter = c->reply->rawHeader("Retry-After");
    const SegmentVerdict verdict = checkSegment(reply, QDateTime::currentDateTimeUtc());
    switch (verdict.kind) {
    case SegmentVerdict::Accept:
        c->accepted = true;
        return;
    case SegmentVerdict::StartOver:
        if (verdict.noRanges)
            ServerManners::shared().noteNoRanges(m_setup.origin);
        m_problem = verdict.problem;
        endWith(End::StartOver);
        return;
    case SegmentVerdict::BackOff:
        ServerManners::shared().noteBusy(m_setup.origin, running(), verdict.retryAfterMs,
                                         ServerManners::now());
        --m_wanted;
        // The last connection has nobody to give its range to: the
        // download fails as the refusal, which a later try may outlast.
        if (running() > 1) {
            giveBack(c);
            return;
        }
        c->failing = true;
        return;
    case SegmentVerdict::Fail:
        c->failing = true;
        return;
    }
}

void Segments::readAll()
{
    for (std::size_t i = 0; i < m_connections.size() && m_end == End::None; ++i) {
        const std::size_t before = m_connections.size();
        read(m_connections[i].get());
        // A connection that went may have been this one or one before it.
        if (m_connections.size() < before)
            i = std::size_t(-1);
    }
}

void Segments::read(Connection *c)
{
    if (m_end != End::None || m_paused || !c->reply)
        return;
    if (c->failing || !c->accepted || c->range < 0) {
        // Not the body: an error page, or what follows a range through.
        c->reply->readAll();
        if (c->finished)
            replyEnded(c);
        return;
    }
    if (c->idle && c->reply->bytesAvailable() > 0)
        c->idle->start(m_setup.inactivityMs);
    if (m_buffer.size() < pieceSize)
        m_buffer.resize(int(pieceSize));
    bool came = false;
    while (c->reply->bytesAvailable() > 0) {
        const qint64 position = m_schedule.positionOf(c->range);
        qint64 room = std::min<qint64>(m_buffer.size(), m_schedule.endOf(c->range) - position);
        if (room <= 0)
            break;
        qint64 count = 0;
        if (m_setup.rate && m_setup.rate->isLimited()) {
            if (!m_setup.rateClock->isValid())
                m_setup.rateClock->start();
            count = m_setup.rate->read(
                    m_setup.rateClock->nsecsElapsed(), c->reply->bytesAvailable(), room,
                    [c, this](qint64 most) { return c->reply->read(m_buffer.data(), most); });
            if (m_setup.rate->isHeldBack()) {
                if (!m_pacing->isActive())
                    m_pacing->start(m_setup.rate->msecsUntil(c->reply->bytesAvailable()));
                break;
            }
        } else {
            count = c->reply->read(m_buffer.data(), room);
        }
        if (count <= 0)
            break;
        if (!m_setup.sink->writeAt(position, m_buffer.constData(), count)) {
            m_writeFailed = true;
            endWith(End::Failed);
            return;
        }
        m_schedule.advance(c->range, count);
        c->received += count;
        m_received += count;
        c->unrecorded += count;
        came = true;
        if (c->unrecorded >= recordEvery)
            checkpoint();
        if (m_end != End::None)
            return;
    }
    if (came)
        Q_EMIT activity();
    if (m_end == End::None && c->range >= 0
        && m_schedule.positionOf(c->range) >= m_schedule.endOf(c->range) && !rangeOver(c))
        return;
    // What the rate holds back is still to be read before the end counts.
    if (m_end == End::None && c->finished && c->reply->bytesAvailable() == 0)
        replyEnded(c);
}

bool Segments::rangeOver(Connection *c)
{
    const qint64 end = m_schedule.endOf(c->range);
    m_schedule.finish(c->range);
    c->range = -1;
    checkpoint();
    if (m_end != End::None)
        return false;
    if (m_schedule.isComplete()) {
        endWith(End::Complete);
        return false;
    }
    // A reply that would go on past the range (the first, or one whose
    // range was stolen from) is dropped; one that ends here is let finish,
    // so that its connection serves the next range.
    if (c->asked.end > end) {
        const int slot = c->slot;
        drop(c);
        goOn(slot);
        return false;
    }
    return true;
}

// The reply has finished and all of it has been read.
void Segments::replyEnded(Connection *c)
{
    if (c->failing) {
        fail(c);
        return;
    }
    if (c->range < 0) {
        const int slot = c->slot;
        drop(c);
        goOn(slot);
        return;
    }
    // Qt does not always report a body cut short of its length as an error.
    if (c->reply->error() != QNetworkReply::NoError || !c->accepted
        || declaredLength(ReplyHead::of(c->reply)) >= 0) {
        cut(c);
        return;
    }
    // A body without a length that ends short of its range: the server
    // sent another body than its Content-Range says.
    SegmentReply reply;
    reply.asked = c->asked;
    reply.total = m_setup.total;
    reply.validator = m_setup.validator;
    reply.status = 206;
    reply.contentRange = c->reply->rawHeader("Content-Range");
    reply.etag = c->reply->rawHeader("ETag");
    reply.lastModified = c->reply->rawHeader("Last-Modified");
    reply.received = c->received;
    m_problem = checkSegment(reply, QDateTime::currentDateTimeUtc()).problem;
    endWith(End::StartOver);
}

// A reply that ended in an error before its range was through. One that
// brought bytes goes on with what is left, as a server that cuts long
// connections wants; one that brought none, or one of a server that keeps
// cutting, is given back.
void Segments::cut(Connection *c)
{
    if (c->received == 0 || m_cutsLeft == 0) {
        giveBack(c);
        return;
    }
    --m_cutsLeft;
    m_schedule.finish(c->range);
    c->range = -1;
    const int slot = c->slot;
    drop(c);
    checkpoint();
    goOn(slot);
}

// A connection silent, refused or cut for good: its rest goes to the others,
// and it is not replaced. The last one fails the download.
void Segments::giveBack(Connection *c)
{
    if (c->range >= 0)
        m_schedule.finish(c->range);
    c->range = -1;
    if (running() == 1) {
        if (m_schedule.isComplete())
            endWith(End::Complete);
        else
            fail(c);
        return;
    }
    drop(c);
    checkpoint();
}

void Segments::fail(Connection *c)
{
    m_failedReply = c->reply;
    m_failedReceived = c->received;
    // Kept for its error, after the connections are gone.
    if (c->reply)
        QObject::disconnect(c->reply, nullptr, this, nullptr);
    c->reply = nullptr;
    endWith(End::Failed);
}

// The connection of slot is free: it takes the next range, unless the
// server wants fewer connections or nothing is worth a request.
void Segments::goOn(int slot)
{
    if (m_end != End::None)
        return;
    if (m_paused) {
        m_idleSlots.append(slot);
        return;
    }
    const auto turn = m_turns.find(slot);
    const int allowed = std::max(
            1,
            ServerManners::shared().connectionsFor(m_setup.origin, m_wanted, ServerManners::now()));
    // Another call waiting at the server gets this connection's turn.
    const bool wanted = turn != m_turns.end() && turn->second->isWanted();
    const auto work = (running() >= allowed && running() > 0) || wanted
            ? std::optional<SegmentSchedule::Assignment>()
            : m_schedule.next();
    if (!work) {
        if (turn != m_turns.end())
            m_turns.erase(turn);
        if (running() == 0)
            endWith(m_schedule.isComplete() ? End::Complete : End::Failed);
        return;
    }
    open(track(slot, nullptr, *work, true));
}

void Segments::drop(Connection *c)
{
    if (QNetworkReply *const reply = c->reply) {
        QObject::disconnect(reply, nullptr, this, nullptr);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->isFinished()) {
            if (c->owned)
                reply->deleteLater();
        } else if (status >= 400 && c->owned) {
            // An error page ends by itself; Qt complains about one aborted
            // before it has told of its error.
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        } else {
            // From the loop: this may be the reply's own signal.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            if (c->owned)
                reply->deleteLater();
        }
    }
    if (c->idle) {
        // Its timeout may be due in this very turn of the loop.
        c->idle->stop();
        QObject::disconnect(c->idle, nullptr, this, nullptr);
        c->idle->deleteLater();
    }
    const auto found = std::find_if(m_connections.begin(), m_connections.end(),
                                    [c](const auto &connection) { return connection.get() == c; });
    if (found != m_connections.end())
        m_connections.erase(found);
}

void Segments::pause()
{
    m_paused = true;
    m_pacing->stop();
    for (const auto &c : m_connections) {
        if (c->idle)
            c->idle->stop();
    }
}

void Segments::resume()
{
    if (!m_paused || m_end != End::None)
        return;
    m_paused = false;
    for (const auto &c : m_connections) {
        if (c->idle)
            c->idle->start(m_setup.inactivityMs);
    }
    readAll();
    const QList<int> slots = m_idleSlots;
    m_idleSlots.clear();
    for (const int slot : slots)
        goOn(slot);
}

void Segments::checkpoint()
{
    for (const auto &c : m_connections)
        c->unrecorded = 0;
    if (!m_setup.keepsRecord)
        return;
    RangeRecord record;
    record.total = m_setup.total;
    record.done = m_schedule.done();
    record.validator = m_setup.validator;
    if (!m_setup.sink->storeRecord(record.encode()) && m_end == End::None) {
        m_writeFailed = true;
        endWith(End::Failed);
    }
}

void Segments::abort()
{
    if (m_end != End::None)
        return;
    m_end = End::Aborted;
    checkpoint();
    while (!m_connections.empty())
        drop(m_connections.back().get());
    m_turns.clear();
    m_pacing->stop();
}

void Segments::endWith(End end)
{
    if (m_end != End::None)
        return;
    m_end = end;
    if (end != End::StartOver)
        checkpoint();
    while (!m_connections.empty())
        drop(m_connections.back().get());
    m_turns.clear();
    m_pacing->stop();
    Q_EMIT ended();
}

} // namespace NetworkOperationInternal
