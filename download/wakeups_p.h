// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_WAKEUPS_P_H
#define NETWORKOPERATION_WAKEUPS_P_H

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

/*
 * What the calls, tasks and queues of a thread leave for its event loop to
 * do once the signal they are in has returned: a call's finish, a turn that
 * came. Each used to post an event of its own, and each event woke the loop
 * and went through Qt's delivery; here one event per pass of the loop carries
 * all of them, run in the order they were posted. A nested loop that work
 * runs (a host's slot that makes a blocking call) goes on with the rest, as
 * it would with events of their own.
 */
class Wakeups : public QObject
{
public:
    // Runs work from the loop of context's thread, unless context is
    // destroyed first. From context's own thread the work joins the pass's
    // one event; from another it goes as an event of its own.
    static void post(QObject *context, std::function<void()> work);

    ~Wakeups() override;

protected:
    bool event(QEvent *event) override;

private:
    Wakeups() = default;

    struct Work
    {
        QPointer<QObject> context;
        std::function<void()> run;
    };

    void postEvent();

    // In the order posted: what the running pass takes from, then the next.
    std::vector<Work> m_current;
    size_t m_next = 0;
    std::vector<Work> m_pending;
    bool m_posted = false;
};

} // namespace NetworkOperationInternal

#endif
