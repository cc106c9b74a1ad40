// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The phases of a call and the moves between them, as a table: every pair of
// phases, allowed or not.

#include <callstate_p.h>

#include <QTest>

#include <algorithm>
#include <iterator>

using namespace NetworkOperationInternal;

Q_DECLARE_METATYPE(Phase)
Q_DECLARE_METATYPE(EndReason)

namespace {

const Phase phases[] = {Phase::Queued, Phase::WaitingForServer, Phase::Requesting, Phase::Receiving,
                        Phase::Paused, Phase::Committing,       Phase::Ended};

// What a call can do, in the words of the diagram in docs/library.md.
const struct
{
    Phase from;
    Phase to;
} allowedMoves[] = {
        {Phase::Queued, Phase::WaitingForServer}, // its queue's turn
        {Phase::Queued, Phase::Ended}, // canceled or destroyed in line
        {Phase::WaitingForServer, Phase::Requesting}, // the server's turn: target, request
        {Phase::WaitingForServer, Phase::Ended},
        {Phase::Requesting, Phase::Receiving}, // the head
        {Phase::Requesting, Phase::Paused},
        {Phase::Requesting, Phase::Committing}, // whole before its head was reported
        {Phase::Requesting, Phase::Ended}, // a failure, cancel, timeout, destruction, quit
        {Phase::Receiving, Phase::Paused},
        {Phase::Receiving, Phase::Committing}, // the transfer succeeded
        {Phase::Receiving, Phase::Ended},
        {Phase::Paused, Phase::Queued}, // resume() after the hold
        {Phase::Paused, Phase::Requesting}, // resume() within it, before the head
        {Phase::Paused, Phase::Receiving}, // and after it
        {Phase::Paused, Phase::Ended}, // cancel() or destruction while paused
        {Phase::Committing, Phase::Ended}, // in place, or not
};

// The shortest way from Queued to a phase.
CallState reach(Phase phase)
{
    CallState state;
    // The caller compares where it got.
    const auto step = [&state](Phase next) { state.move(next); };
    switch (phase) {
    case Phase::Queued:
        break;
    case Phase::Ended:
        state.end(EndReason::Canceled);
        break;
    case Phase::Paused:
    case Phase::Committing:
    case Phase::Receiving:
    case Phase::Requesting:
    case Phase::WaitingForServer:
        step(Phase::WaitingForServer);
        if (phase == Phase::WaitingForServer)
            break;
        step(Phase::Requesting);
        if (phase != Phase::Requesting)
            step(phase);
        break;
    }
    return state;
}

} // namespace

class CallStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moves_data();
    void moves();
    void ending_data();
    void ending();
};

void CallStateTest::moves_data()
{
    QTest::addColumn<Phase>("from");
    QTest::addColumn<Phase>("to");
    QTest::addColumn<bool>("allowed");
    for (const Phase from : phases) {
        for (const Phase to : phases) {
            const bool allowed =
                    std::any_of(std::begin(allowedMoves), std::end(allowedMoves),
                                [&](auto move) { return move.from == from && move.to == to; });
            QTest::addRow("%s to %s", phaseName(from), phaseName(to)) << from << to << allowed;
        }
    }
}

void CallStateTest::moves()
{
    QFETCH(Phase, from);
    QFETCH(Phase, to);
    QFETCH(bool, allowed);

    QCOMPARE(isAllowedMove(from, to), allowed);
    CallState state = reach(from);
    QCOMPARE(state.phase(), from);
    if (!allowed) {
#ifdef QT_NO_DEBUG
        // Refused, and the call stays where it was; a debug build asserts.
        QVERIFY(!state.move(to));
        QCOMPARE(state.phase(), from);
#endif
        return;
    }
    QVERIFY(state.move(to));
    QCOMPARE(state.phase(), to);
    QCOMPARE(state.isOver(), to == Phase::Ended);
    // Only a success is put in place.
    if (to == Phase::Committing)
        QCOMPARE(state.endReason(), EndReason::Finished);
}

void CallStateTest::ending_data()
{
    QTest::addColumn<Phase>("from");
    for (const Phase from : phases)
        QTest::addRow("%s", phaseName(from)) << from;
}

// A call ends once, from anywhere, and keeps the first reason: a cancel after a
// failure, or a destruction after a cancel, changes nothing.
void CallStateTest::ending()
{
    QFETCH(Phase, from);

    CallState state = reach(from);
    const bool ended = from == Phase::Ended;
    QCOMPARE(state.end(EndReason::TimedOut), !ended);
    QVERIFY(state.isOver());
    QVERIFY(!state.end(EndReason::Destroyed));
    QCOMPARE(state.endReason(), ended ? EndReason::Canceled : EndReason::TimedOut);
}

QTEST_GUILESS_MAIN(CallStateTest)

#include "tst_callstate.moc"
