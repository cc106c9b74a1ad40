// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_PLATFORM_H
#define NETOPGET_PLATFORM_H

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <functional>

// What the tool needs of the operating system, behind one header: the build
// compiles platform_unix.cpp (Linux, macOS, the BSDs) or platform_win.cpp.
// What Windows lacks is said at each function.

QT_BEGIN_NAMESPACE
class QObject;
QT_END_NAMESPACE

namespace Platform {

// The numbers of the signals the tool reports, as a POSIX shell counts them in
// an exit status of 128 + N (the same on Linux, macOS and the BSDs). Windows
// has no signals of these numbers: its console events are reported as them.
enum Signal : int {
    SignalHangUp = 1,
    SignalInterrupt = 2,
    SignalBrokenPipe = 13,
    SignalTerminate = 15,
};

// Keeps the secrets of a run out of core dumps and away from other users'
// debuggers: on Linux the process is no longer dumpable (PR_SET_DUMPABLE, which
// also closes /proc/PID/mem and ptrace to other users); on other POSIX systems
// it leaves no core file. Windows writes no dump of a process unless the user
// set Windows Error Reporting up to: nothing to do there.
void protectSecrets();

// Overwrites, in the process's own argument strings, what blankSecrets()
// blanks, so that ps and /proc/PID/cmdline no longer show it. Windows keeps
// the command line in a block of its own that other processes read, of which
// argv is a copy: there the secrets stay visible to the user's own processes
// and to administrators (docs/development.md's platform matrix says so).
void blankArguments(int argc, char **argv);

// Whether stream (stdout or stderr) is a terminal, which gets the redrawn
// progress line. On Windows a console also gets its output code page set to
// UTF-8, which is what the tool writes.
bool isTerminal(FILE *stream);

// Whether the reader of stdout, a pipe, has gone away. Windows cannot tell
// without writing: false, and the next write fails instead.
bool stdoutIsBroken();

// The descriptor of stdout, for a QFile that writes unbuffered.
int stdoutDescriptor();

// A small file read whole, if it is a regular file: a FIFO or a device
// (/dev/zero, /dev/stdin) would block or never end.
struct RegularFile
{
    enum Status { Read, Missing, Unreadable, NotRegular, TooLarge };
    Status status = Unreadable;
    QString error; // the system's reason, for Missing and Unreadable
    QByteArray bytes;
    // Readable by the group or others (POSIX modes); never on Windows, where
    // access lists decide and a file in the user's profile is the user's.
    bool readableByOthers = false;
};
// Reads at most limit bytes; a file that has more, or grows past it while
// read, is TooLarge.
RegularFile readRegularFile(const QString &path, qint64 limit);

// mkdir -p, with the umask's bits; empty on success, else why not.
QString makeDirectories(const QString &path);

// The longest name, in bytes of the system's encoding, that the file system
// of directory allows; -1 when there is no limit or none can be told (then
// the creation itself decides).
long maximumNameLength(const QString &directory);

// Whether path names anything, a dangling symbolic link included.
bool entryExists(const QString &path);

// Why the entry at path is no file of the user's to go on with, in the
// library's words ("Is a symbolic link", "Not a regular file", "Belongs to
// another user", "Has more than one link"), or empty when it is one (or is
// not there). The library refuses such a partial file; the tool leaves it
// alone instead. On Windows, where access lists decide, only what is no
// regular file.
QString foreignFileProblem(const QString &path);

// Asks for a line on the controlling terminal (the console on Windows) with
// echo off; false when there is none to ask on. A signal while echo is off
// turns it back on before the tool ends.
bool askHidden(const QString &prompt, QString *line);

} // namespace Platform

// Turns SIGINT, SIGTERM and SIGHUP into a call of onSignal on the thread's
// event loop (the library's nested loop included), through a socket pair that
// the handler writes to: the handler itself does nothing that is unsafe in a
// signal handler. One instance at a time; the dispositions the tool started
// with come back when it is destroyed. A signal that the tool started with
// ignored (nohup, a background job of a script) stays ignored.
//
// On Windows a console control handler does the same: Ctrl+C and Ctrl+Break
// come as SIGINT, closing the console as SIGHUP, logging off and shutting
// down as SIGTERM; the handler, which Windows runs in a thread of its own,
// posts the call to the watch's thread, and for the last three waits up to
// 4 s for the watch to end, since Windows ends the process once it returns.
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

    bool isActive() const { return m_receiver != nullptr; }

    // The first signal caught, 0 before any. Set in the handler itself, so it
    // is right even before the event loop has run.
    static int caughtSignal();

    // The name for messages, such as "SIGINT".
    static const char *signalName(int signal);

    // Without these, a file-size limit kills the process before the library
    // sees the failed write, and a closed pipe kills it before the tool can
    // clean up. Windows has neither signal: a failed write is an error there.
    static void ignoreFileSizeAndPipeSignals();

private:
    std::function<void(int)> m_onSignal;
    // The socket notifier on POSIX systems, a plain receiver of posted calls
    // on Windows.
    QObject *m_receiver = nullptr;
};

#endif // NETOPGET_PLATFORM_H
