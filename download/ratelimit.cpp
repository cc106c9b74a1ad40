// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "ratelimit_p.h"

#include <algorithm>
#include <cmath>

namespace NetworkOperationInternal {

namespace {

// A bucket of 50 ms keeps any two seconds within 2.5 % of the rate, and lets
// a reader woken every 25 ms keep up with it.
constexpr double bucketSeconds = 0.05;

} // namespace

RateLimit::RateLimit(qint64 bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return;
    m_rate = double(bytesPerSecond) / 1e9;
    // At least a byte, or a very slow rate would never let one through.
    m_capacity = std::max(1.0, double(bytesPerSecond) * bucketSeconds);
    m_tokens = m_capacity;
}

// Taking a few bytes at each of Qt's signals would cost more than it paces,
// and would keep Qt's buffer from ever emptying, which is when Qt reads on.
double RateLimit::pieceFrom(qint64 available) const
{
    // Half a bucket at the most: a reader woken late still finds room.
    return std::min(std::max(1.0, m_capacity / 2), double(std::max<qint64>(available, 1)));
}

qint64 RateLimit::allowance(qint64 nowNs, qint64 available)
{
    if (!isLimited())
        return available;
    if (m_lastNs >= 0 && nowNs > m_lastNs)
        m_tokens = std::min(m_capacity, m_tokens + m_rate * double(nowNs - m_lastNs));
    m_lastNs = std::max(m_lastNs, nowNs);
    if (m_tokens < pieceFrom(available))
        return 0;
    return std::min(available, qint64(std::floor(m_tokens)));
}

qint64 RateLimit::read(qint64 nowNs, qint64 available, qint64 room,
                       const std::function<qint64(qint64)> &read)
{
    m_heldBack = false;
    if (!isLimited())
        return read(room);
    const qint64 most = std::min(room, allowance(nowNs, available));
    if (most <= 0) {
        m_heldBack = available > 0;
        return 0;
    }
    const qint64 taken = read(most);
    if (taken > 0)
        m_tokens -= double(taken);
    return taken;
}

int RateLimit::msecsUntil(qint64 available) const
{
    const double wanted = pieceFrom(available);
    if (!isLimited() || m_tokens >= wanted)
        return 1;
    const double msecs = (wanted - m_tokens) / m_rate / 1e6;
    return int(std::clamp(std::ceil(msecs), 1.0, 1000.0 * bucketSeconds));
}

SharedRateLimit::SharedRateLimit(qint64 bytesPerSecond)
    : m_limit(bytesPerSecond)
    , m_bytesPerSecond(bytesPerSecond)
{
    m_clock.start();
}

qint64 SharedRateLimit::read(qint64 available, qint64 room,
                             const std::function<qint64(qint64)> &read, bool *heldBack)
{
    const QMutexLocker locker(&m_mutex);
    const qint64 taken = m_limit.read(m_clock.nsecsElapsed(), available, room, read);
    *heldBack = m_limit.isHeldBack();
    return taken;
}

int SharedRateLimit::msecsUntil(qint64 available) const
{
    const QMutexLocker locker(&m_mutex);
    return m_limit.msecsUntil(available);
}

} // namespace NetworkOperationInternal
