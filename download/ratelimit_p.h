// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_RATELIMIT_P_H
#define NETWORKOPERATION_RATELIMIT_P_H

#include <QElapsedTimer>
#include <QMutex>
#include <QtGlobal>

#include <functional>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// How many bytes a reader may take at a given time so that it keeps to a
// rate: a bucket that fills at the rate and holds 50 ms' worth, full at the
// first byte. Over any stretch of T seconds the reader so takes at most
// rate * (T + 0.05) bytes, and keeps to the rate whenever it can take bytes
// at least every 50 ms. Times are in nanoseconds on any clock that does not
// go back.
class RateLimit
{
public:
    // No limit for a rate of 0 or less.
    explicit RateLimit(qint64 bytesPerSecond = 0);

    bool isLimited() const { return m_rate > 0; }
    // Takes what the rate allows now of the available bytes, at most room of
    // them, through read (given the most to take, it returns how many it
    // took, or -1), and counts what it took. Returns what read() returned,
    // or 0 without calling it while the bucket holds less than a piece worth
    // taking: half a bucket, or all that is available when that is less.
    // The first call starts the bucket.
    qint64 read(qint64 nowNs, qint64 available, qint64 room,
                const std::function<qint64(qint64 most)> &read);
    // Whether the last read() was held back by the rate.
    bool isHeldBack() const { return m_heldBack; }
    // How long after the last read() the bucket holds a piece worth taking
    // out of available, in milliseconds, at least 1.
    int msecsUntil(qint64 available) const;

private:
    qint64 allowance(qint64 nowNs, qint64 available);
    double pieceFrom(qint64 available) const;

    double m_rate = 0; // bytes per nanosecond
    double m_capacity = 0;
    double m_tokens = 0;
    qint64 m_lastNs = -1;
    bool m_heldBack = false;
};

// A rate that the calls made with copies of one DownloadOptions share
// (setSharedMaximumRate()): one bucket on one clock, taken from under a lock,
// since the calls may run in threads of their own. Each transfer keeps its
// own rate besides.
class SharedRateLimit
{
public:
    explicit SharedRateLimit(qint64 bytesPerSecond);

    qint64 bytesPerSecond() const { return m_bytesPerSecond; }
    // As RateLimit::read(), on the bucket's own clock; *heldBack tells
    // whether this rate held the read back.
    qint64 read(qint64 available, qint64 room, const std::function<qint64(qint64 most)> &read,
                bool *heldBack);
    int msecsUntil(qint64 available) const;

private:
    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    RateLimit m_limit;
    qint64 m_bytesPerSecond;
};

} // namespace NetworkOperationInternal

#endif
