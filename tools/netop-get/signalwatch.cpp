// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "signalwatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Whether the signal was ignored when the tool started (nohup, a script's
// background job): it stays ignored.
bool inheritedIgnore[3] = {false, false, false};
bool installed = false;
int pipeEnds[2] = {-1, -1};
volatile std::sig_atomic_t firstSignal = 0;
// Set while a watch turns signals into events; before that, nothing has been
// created that a signal would have to clean up.
volatile std::sig_atomic_t deferred = 0;

void handleSignal(int signal)
{
    if (!deferred)
        SignalWatch::exitForSignal(signal);
    const int savedErrno = errno;
    if (firstSignal == 0)
        firstSignal = signal;
    const char byte = char(signal);
    // Non-blocking: a full pipe already holds a wake-up.
    (void)!::write(pipeEnds[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

void SignalWatch::installEarly()
{
    if (installed)
        return;
    installed = true;
    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls keep Qt's own reads and writes from seeing EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        struct sigaction previous = {};
        ::sigaction(watchedSignals[i], nullptr, &previous);
        inheritedIgnore[i] = previous.sa_handler == SIG_IGN;
        if (!inheritedIgnore[i])
            ::sigaction(watchedSignals[i], &action, nullptr);
    }
}

void SignalWatch::exitForSignal(int signal)
{
    // Only write() and _exit(): this runs inside a signal handler.
    const auto say = [](const char *line, size_t length) {
        (void)!::write(STDERR_FILENO, line, length);
    };
#define NETOPGET_SAY(text) say(text, sizeof(text) - 1)
    switch (signal) {
    case SIGINT:
        NETOPGET_SAY(NETOPGET_NAME ": interrupted by SIGINT; nothing was saved\n");
        break;
    case SIGTERM:
        NETOPGET_SAY(NETOPGET_NAME ": interrupted by SIGTERM; nothing was saved\n");
        break;
    case SIGHUP:
        NETOPGET_SAY(NETOPGET_NAME ": interrupted by SIGHUP; nothing was saved\n");
        break;
    default:
        break;
    }
#undef NETOPGET_SAY
    ::_exit(128 + signal);
}

SignalWatch::SignalWatch(std::function<void(int)> onSignal)
    : m_onSignal(std::move(onSignal))
{
    installEarly();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { readSignal(); });
    deferred = 1;
}

SignalWatch::~SignalWatch()
{
    // What the tool started with: once the run is over, a signal ends it as
    // it would end any program.
    for (int i = 0; i < 3; ++i)
        std::signal(watchedSignals[i], inheritedIgnore[i] ? SIG_IGN : SIG_DFL);
    deferred = 0;
    installed = false;
    delete m_notifier;
    for (int &end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

int SignalWatch::caughtSignal()
{
    return firstSignal;
}

const char *SignalWatch::signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void SignalWatch::ignoreFileSizeAndPipeSignals()
{
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void SignalWatch::readSignal()
{
    char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(pipeEnds[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            m_onSignal(int(bytes[i]));
    }
}
