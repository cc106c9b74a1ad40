// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "callstate_p.h"

#include <QString>

namespace NetworkOperationInternal {

namespace {

constexpr int phaseCount = int(Phase::Ended) + 1;

// allowed[from][to]. Ended is left for nothing; every other phase may end.
constexpr bool allowed[phaseCount][phaseCount] = {
        //  Queued WaitingForServer Requesting Receiving Paused Committing Ended
        /* Queued */ {false, true, false, false, false, false, true},
        /* WaitingForServer */ {false, false, true, false, false, false, true},
        // A reply may be whole before its head was reported.
        /* Requesting */ {false, false, false, true, true, true, true},
        /* Receiving */ {false, false, false, false, true, true, true},
        // resume(): the next transfer waits for its turns again, or, within
        // its hold, the same one reads on.
        /* Paused */ {true, false, true, true, false, false, true},
        /* Committing */ {false, false, false, false, false, false, true},
        /* Ended */ {false, false, false, false, false, false, false},
};

} // namespace

bool isAllowedMove(Phase from, Phase to)
{
    return allowed[int(from)][int(to)];
}

const char *phaseName(Phase phase)
{
    switch (phase) {
    case Phase::Queued:
        return "Queued";
    case Phase::WaitingForServer:
        return "WaitingForServer";
    case Phase::Requesting:
        return "Requesting";
    case Phase::Receiving:
        return "Receiving";
    case Phase::Paused:
        return "Paused";
    case Phase::Committing:
        return "Committing";
    case Phase::Ended:
        return "Ended";
    }
    return "?";
}

bool CallState::move(Phase next)
{
    unsigned value = m_value.load();
    for (;;) {
        const Phase from = phaseOf(value);
        if (!isAllowedMove(from, next)) {
            Q_ASSERT_X(false, "CallState::move",
                       qPrintable(QStringLiteral("%1 to %2")
                                          .arg(QLatin1String(phaseName(from)),
                                               QLatin1String(phaseName(next)))));
            return false;
        }
        // Only a success is put in place.
        const EndReason reason = next == Phase::Committing ? EndReason::Finished : reasonOf(value);
        if (m_value.compare_exchange_weak(value, valueOf(next, reason)))
            return true;
    }
}

bool CallState::moveFrom(Phase from, Phase next)
{
    unsigned value = m_value.load();
    while (phaseOf(value) == from) {
        if (!isAllowedMove(from, next))
            return move(next);
        const EndReason reason = next == Phase::Committing ? EndReason::Finished : reasonOf(value);
        if (m_value.compare_exchange_weak(value, valueOf(next, reason)))
            return true;
    }
    return false;
}

bool CallState::end(EndReason reason)
{
    unsigned value = m_value.load();
    while (phaseOf(value) != Phase::Ended) {
        if (m_value.compare_exchange_weak(value, valueOf(Phase::Ended, reason)))
            return true;
    }
    return false;
}

} // namespace NetworkOperationInternal
