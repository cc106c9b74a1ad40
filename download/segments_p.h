// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_SEGMENTS_P_H
#define NETWORKOPERATION_SEGMENTS_P_H

#include "dispatcher_p.h"
#include "segmentplan_p.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QNetworkReply;
class QTimer;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

class BodySink;
class RateLimit;

/*
 * The rest of one resource, fetched in ranges over several connections into
 * a sink that writes at offsets, from the first reply on (whose head said
 * the size, the validator and that ranges are served) to its last byte.
 *
 * The first reply goes on as the first range; each further connection asks
 * for "Range: bytes=first-last" with "If-Range: validator", and its reply
 * counts only when it is the 206 of exactly that range under the same
 * validator (checkSegment()): anything else that could mix versions or
 * places ends every connection as StartOver, and nothing of that reply is
 * written. A connection whose range is through takes the next one of the
 * SegmentSchedule (work stealing included), over the same connection where
 * its reply ended cleanly; one whose range turns out shorter (stolen) drops
 * its reply. A connection cut after some bytes goes on with what is left
 * (a few times per connection); one cut before any, or silent for the
 * inactivity time while others deliver, gives its rest back to the others
 * and is not replaced; so is one that the server refuses with 503 or 429,
 * which also tells ServerManners. With no connection left and bytes
 * missing, the download fails as the last reply did.
 *
 * A further connection over a shared manager waits for its turn at the
 * server (Setup::askTurn), its range meanwhile open to the others' stealing,
 * and gives the turn back instead of taking a next range while other calls
 * wait for one there. Every connection's bytes pass the one rate limit. With keepsRecord, the
 * ranges in are stored with the file (BodySink::storeRecord()) whenever a
 * range has 256 KiB not yet stored, when a range is through, and at the
 * end, so that a kill loses at most that much of each range.
 *
 * Ending: ended() once, with end() other than None; abort() ends without it.
 * The first reply stays its owner's; the others are this object's.
 */
class Segments : public QObject
{
    Q_OBJECT

public:
    // What a kill may cost each range at most.
    static constexpr qint64 recordEvery = 256 * 1024;

    struct Setup
    {
        qint64 total = 0;
        QByteArray validator;
        RangeSet done; // in before the first reply
        int connections = 1;
        qint64 minimumSize = 1;
        BodySink *sink = nullptr;
        // Shared with the owner, with the clock its times are taken on;
        // nullptr for no limit.
        RateLimit *rate = nullptr;
        QElapsedTimer *rateClock = nullptr;
        bool keepsRecord = false;
        int inactivityMs = 0; // 0: none
        QString origin; // for ServerManners
        // Sends the GET of range over connection slot (slot 0 is the first
        // reply's).
        std::function<QNetworkReply *(int slot, const ByteRange &range)> get;
        // For a further connection over a manager that other calls share,
        // its turn at the server: granted at once or when granted runs, and
        // given back when destroyed. Unset, or nullptr: no turn is needed.
        std::function<std::unique_ptr<Dispatcher::Turn>(int slot, std::function<void()> granted)>
                askTurn;
    };

    enum class End {
        None,
        Complete,
        StartOver, // problem() says why
        Failed, // failedReply(), or writeFailed()
        Aborted,
    };

    explicit Segments(const Setup &setup, QObject *parent = nullptr);
    ~Segments() override;
    Segments(const Segments &) = delete;
    Segments &operator=(const Segments &) = delete;

    // Goes on with the first reply, whose body is read from now on and
    // begins at firstPosition, and opens the other connections.
    void start(QNetworkReply *first, qint64 firstPosition);
    // Stops reading, so that the servers wait; resume() reads on.
    void pause();
    void resume();
    // Ends every connection at once, the ranges in stored with the file.
    void abort();

    End end() const { return m_end; }
    QString problem() const { return m_problem; }
    // The reply whose end failed the download: an HTTP error, or the last
    // connection cut. Kept until this object goes.
    QNetworkReply *failedReply() const { return m_failedReply; }
    qint64 failedReceived() const { return m_failedReceived; }
    bool writeFailed() const { return m_writeFailed; }

    QByteArray validator() const { return m_setup.validator; }
    // The bytes of the resource in, those from before included, and those
    // of them in order from its first byte.
    qint64 bytesIn() const { return m_schedule.done().bytes(); }
    qint64 prefix() const { return m_schedule.done().prefix(); }
    // The body bytes that came in over all connections since start().
    qint64 bytesReceived() const { return m_received; }
    // The most connections that ran at once.
    int connectionsUsed() const { return m_mostConnections; }

Q_SIGNALS:
    // Body bytes came: the owner's watchdog starts again.
    void activity();
    void ended();

private:
    struct Connection;

    Connection *track(int slot, QNetworkReply *reply, const SegmentSchedule::Assignment &work,
                      bool owned);
    void onHead(Connection *connection);
    void read(Connection *connection);
    void readAll();
    // False when the connection is gone.
    bool rangeOver(Connection *connection);
    void replyEnded(Connection *connection);
    void cut(Connection *connection);
    void giveBack(Connection *connection);
    void goOn(int slot);
    void drop(Connection *connection);
    void open(Connection *connection);
    void fail(Connection *connection);
    void checkpoint();
    void endWith(End end);
    int running() const { return int(m_connections.size()); }

    Setup m_setup;
    SegmentSchedule m_schedule;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QList<int> m_idleSlots; // ready for a next range once not paused
    // The turns of further connections at a shared manager, by slot: kept
    // from one range to the next.
    std::map<int, std::unique_ptr<Dispatcher::Turn>> m_turns;
    int m_wanted = 0;
    int m_cutsLeft = 0;
    int m_mostConnections = 0;
    QByteArray m_buffer;
    QTimer *m_pacing = nullptr;
    bool m_paused = false;
    qint64 m_received = 0;
    End m_end = End::None;
    QString m_problem;
    QPointer<QNetworkReply> m_failedReply;
    qint64 m_failedReceived = 0;
    bool m_writeFailed = false;
};

} // namespace NetworkOperationInternal

#endif
