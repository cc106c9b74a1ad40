// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_CALLSTATE_P_H
#define NETWORKOPERATION_CALLSTATE_P_H

#include "outcome_p.h"

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

/*
 * Where one call is, from its start to its end. Every call begins Queued and
 * ends Ended, once; the table in callstate.cpp holds the moves between, and
 * docs/library.md ("The life of a call") draws them. Cancel, a timeout, a
 * failure, the owner's destruction and the application's quit lead to Ended
 * from wherever the call is: there nothing more is opened, sent, written or
 * put in place.
 */
enum class Phase {
    Queued, // started; waits for its queue's turn
    WaitingForServer, // waits for a turn at its server; nothing opened yet
    Requesting, // its target open and its request sent; no final head yet
    Receiving, // the final reply's head is in; the body comes
    Paused, // its transfer stopped by pause(); what arrived is kept
    Committing, // the transfer succeeded; the file is checked and put in place
    Ended, // over
};

// The moves a call can make; every other is a fault of the library.
bool isAllowedMove(Phase from, Phase to);
const char *phaseName(Phase phase);

/*
 * A call's phase and, once it has ended, why. The one place that moves it is
 * move(): a move that cannot happen (Ended to Requesting, say) is refused,
 * and asserted in debug builds, so that code that acts (opens a target,
 * sends a request, commits) asks the phase first and never acts twice.
 */
class CallState
{
public:
    Phase phase() const { return m_phase; }
    bool is(Phase phase) const { return m_phase == phase; }
    bool isOver() const { return m_phase == Phase::Ended; }
    // Before its request: nothing is open, nothing was asked.
    bool isWaiting() const
    {
        return m_phase == Phase::Queued || m_phase == Phase::WaitingForServer;
    }
    // Its transfer runs: it has a request out.
    bool isTransferring() const
    {
        return m_phase == Phase::Requesting || m_phase == Phase::Receiving;
    }

    // False, and the phase unchanged, for a move that cannot happen.
    bool move(Phase next);
    // Ends the call for reason; false when it had ended already.
    bool end(EndReason reason);
    // How the call ended (NotStarted: refused before any request); Finished
    // while it commits, NotStarted before.
    EndReason endReason() const { return m_reason; }

private:
    Phase m_phase = Phase::Queued;
    EndReason m_reason = EndReason::NotStarted;
};

} // namespace NetworkOperationInternal

#endif
