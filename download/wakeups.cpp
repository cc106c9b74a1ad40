// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "wakeups_p.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <iterator>
#include <memory>

namespace NetworkOperationInternal {

namespace {

// Gathers the work a thread posts to itself in one per-thread list, drained by a single event.
// post() fills the list, and event() runs it in order. Work for another thread skips the list.
const QEvent::Type wakeUp = QEvent::Type(QEvent::registerEventType());

} // namespace

Wakeups::~Wakeups() = default;

void Wakeups::post(QObject *context, std::function<void()> work)
{
    if (context->thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
        return;
    }
    static thread_local std::unique_ptr<Wakeups> here;
    if (!here)
        here.reset(new Wakeups);
    here->m_pending.push_back({context, std::move(work)});
    here->postEvent();
}

void Wakeups::postEvent()
{
    if (m_posted)
        return;
    m_posted = true;
    QCoreApplication::postEvent(this, new QEvent(wakeUp));
}

bool Wakeups::event(QEvent *event)
{
    if (event->type() != wakeUp)
        return QObject::event(event);
    // Cleared before any work runs, so that what the work posts gets a new event.
    m_posted = false;
    std::move(m_pending.begin(), m_pending.end(), std::back_inserter(m_current));
    m_pending.clear();
    while (m_next < m_current.size()) {
        // Moved out first, as a nested pass may grow or clear m_current meanwhile.
        Work work = std::move(m_current[m_next++]);
        // Should the work run a nested loop, the loop takes the rest.
        if (m_next < m_current.size())
            postEvent();
        if (work.context)
            work.run();
    }
    // If a nested pass got here first, the outer loop sees 0 < 0 and ends.
    m_current.clear();
    m_next = 0;
    return true;
}

} // namespace NetworkOperationInternal
