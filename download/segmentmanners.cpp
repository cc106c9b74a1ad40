// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "segmentmanners_p.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>

namespace NetworkOperationInternal {

ServerManners &ServerManners::shared()
{
    // A function-local static is built on the first call, and the language makes that safe when
    // several threads arrive at once.
    static ServerManners manners;
    return manners;
}

qint64 ServerManners::now()
{
    return QDeadlineTimer::current().deadline();
}

// An origin joins m_order just when it joins m_servers, so the two hold the same keys. Later news
// does not move it back in the queue: the 257th origin pushes out the one added first.
ServerManners::Manners &ServerManners::entry(const QString &origin)
{
    if (!m_servers.contains(origin)) {
        m_order.append(origin);
        if (m_order.size() > maximumServers)
            m_servers.remove(m_order.takeFirst());
    }
    return m_servers[origin];
}

int ServerManners::connectionsFor(const QString &origin, int wanted, qint64 nowMs)
{
    const QMutexLocker locker(&m_mutex);
    const auto found = m_servers.find(origin);
    // Looks up with find() and not entry(), so that merely asking neither adds a record nor pushes
    // one out.
    if (found == m_servers.end())
        return wanted;
    if (found->noRanges)
        return std::min(wanted, 1);
    if (found->cap > 0 && nowMs < found->capUntil)
        return std::min(wanted, found->cap);
    found->cap = 0;
    return wanted;
}

void ServerManners::noteNoRanges(const QString &origin)
{
    const QMutexLocker locker(&m_mutex);
    entry(origin).noRanges = true;
}

void ServerManners::noteBusy(const QString &origin, int running, qint64 retryAfterMs, qint64 nowMs)
{
    const QMutexLocker locker(&m_mutex);
    Manners &manners = entry(origin);
    // With 4 running the cap is 3. With 1 it stays 1, since a cap of 0 would mean none.
    const int cap = std::max(1, running - 1);
    // A second refusal while the first holds lowers the cap, never raises it.
    manners.cap = manners.cap > 0 && nowMs < manners.capUntil ? std::min(manners.cap, cap) : cap;
    // The later end wins, so a shorter Retry-After cannot cut a wait short. A value of 0 is taken
    // as given; a negative one gets the default.
    manners.capUntil = std::max(manners.capUntil,
                                nowMs + (retryAfterMs >= 0 ? retryAfterMs : defaultBackOffMs));
}

} // namespace NetworkOperationInternal
