// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_SEGMENTMANNERS_P_H
#define NETWORKOPERATION_SEGMENTMANNERS_P_H

#include <QHash>
#include <QMutex>
#include <QString>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

/*
 * What servers have shown about connections to one file, so that a server
 * that does not want several gets fewer, never more: one that answers a
 * range with a 200 or a 416 serves no ranges, and gets one connection per
 * file from then on; one that refuses a connection with 503 or 429 gets one
 * fewer than were running then, until its Retry-After has passed (a minute
 * when it names none). Kept by origin, for the whole process: calls on other
 * managers and threads learn from each other. Times are milliseconds on a
 * clock that does not go back.
 */
class ServerManners
{
public:
    // The process's.
    static ServerManners &shared();
    // The milliseconds of the clock that shared() expects.
    static qint64 now();

    static constexpr qint64 defaultBackOffMs = 60 * 1000;

    // How many of wanted connections one file may open to origin at nowMs.
    int connectionsFor(const QString &origin, int wanted, qint64 nowMs);
    void noteNoRanges(const QString &origin);
    // A connection was refused while running were open (it among them).
    // retryAfterMs -1: the server did not say.
    void noteBusy(const QString &origin, int running, qint64 retryAfterMs, qint64 nowMs);

private:
    struct Manners
    {
        bool noRanges = false;
        int cap = 0; // 0: none
        qint64 capUntil = 0;
    };
    // With the lock held.
    Manners &entry(const QString &origin);

    // Enough for any host's servers; the oldest news goes first.
    static constexpr int maximumServers = 256;

    QMutex m_mutex;
    QHash<QString, Manners> m_servers;
    QList<QString> m_order;
};

} // namespace NetworkOperationInternal

#endif
