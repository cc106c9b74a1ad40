// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_CALLSTATE_P_H
#define NETWORKOPERATION_CALLSTATE_P_H

#include "outcome_p.h"

#include <atomic>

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
 *
 * A call whose transfer runs in its manager's thread is moved there by its
 * transfer and here by its owner (a cancel, a pause): each move is one
 * atomic step, so that the two never both win.
 */
class CallState
{
public:
    CallState() = default;
    CallState(const CallState &other)
        : m_value(other.m_value.load())
    { }
    CallState &operator=(const CallState &other)
    {
        m_value = other.m_value.load();
        return *this;
    }

    Phase phase() const { return phaseOf(m_value.load()); }
    bool is(Phase phase) const { return this->phase() == phase; }
    bool isOver() const { return is(Phase::Ended); }
    // Before its request: nothing is open, nothing was asked.
    bool isWaiting() const
    {
        const Phase now = phase();
        return now == Phase::Queued || now == Phase::WaitingForServer;
    }
    // Its transfer runs: it has a request out.
    bool isTransferring() const
    {
        const Phase now = phase();
        return now == Phase::Requesting || now == Phase::Receiving;
    }

    // False, and the phase unchanged, for a move that cannot happen.
    bool move(Phase next);
    // Moves from that phase only; false, and no assertion, from any other.
    bool moveFrom(Phase from, Phase next);
    // Ends the call for reason; false when it had ended already.
    bool end(EndReason reason);
    // How the call ended (NotStarted: refused before any request); Finished
    // while it commits, NotStarted before.
    EndReason endReason() const { return reasonOf(m_value.load()); }

private:
    static Phase phaseOf(unsigned value) { return Phase(value & 0xf); }
    static EndReason reasonOf(unsigned value) { return EndReason(value >> 4); }
    static unsigned valueOf(Phase phase, EndReason reason)
    {
        return unsigned(phase) | unsigned(reason) << 4;
    }

    std::atomic<unsigned> m_value {valueOf(Phase::Queued, EndReason::NotStarted)};
};

} // namespace NetworkOperationInternal

#endif
