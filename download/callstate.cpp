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
    if (!isAllowedMove(m_phase, next)) {
        Q_ASSERT_X(false, "CallState::move",
                   qPrintable(QStringLiteral("%1 to %2")
                                      .arg(QLatin1String(phaseName(m_phase)),
                                           QLatin1String(phaseName(next)))));
        return false;
    }
    m_phase = next;
    // Only a success is put in place.
    if (next == Phase::Committing)
        m_reason = EndReason::Finished;
    return true;
}

bool CallState::end(EndReason reason)
{
    if (m_phase == Phase::Ended || !move(Phase::Ended))
        return false;
    m_reason = reason;
    return true;
}

} // namespace NetworkOperationInternal
