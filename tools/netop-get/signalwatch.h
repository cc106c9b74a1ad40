// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_SIGNALWATCH_H
#define NETOPGET_SIGNALWATCH_H

#include <functional>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a call of onSignal on the thread's
// event loop (the library's nested loop included), through a socket pair that
// the handler writes to: the handler itself does nothing that is unsafe in a
// signal handler. One instance at a time; the dispositions the tool started
// with come back when it is destroyed. A signal that the tool started with
// ignored (nohup, a background job of a script) stays ignored.
class SignalWatch
{
public:
    // Handles the three signals from now on: until a watch exists, by
    // exitForSignal(). Call it first thing in main(), before Qt is up, so
    // that no signal finds the default action in place.
    static void installEarly();
    // Says "interrupted by SIGINT; nothing was saved" on stderr and exits
    // with 128 plus the signal's number; safe inside a signal handler. For
    // the time before anything exists that a signal would have to clean up.
    [[noreturn]] static void exitForSignal(int signal);

    explicit SignalWatch(std::function<void(int)> onSignal);
    ~SignalWatch();
    SignalWatch(const SignalWatch &) = delete;
    SignalWatch &operator=(const SignalWatch &) = delete;

    bool isActive() const { return m_notifier != nullptr; }

    // The first signal caught, 0 before any. Set in the handler itself, so it
    // is right even before the event loop has run.
    static int caughtSignal();

    // The name for messages, such as "SIGINT".
    static const char *signalName(int signal);

    // Without these, a file-size limit kills the process before the library
    // sees the failed write, and a closed pipe kills it before the tool can
    // clean up.
    static void ignoreFileSizeAndPipeSignals();

private:
    void readSignal();

    std::function<void(int)> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
};

#endif // NETOPGET_SIGNALWATCH_H
