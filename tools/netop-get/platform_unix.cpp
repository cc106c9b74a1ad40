// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "platform.h"

#include "optiontable.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

// Answers the tool's questions to the system with plain POSIX calls: files and directories, hidden
// input on the terminal, and signals. A caught signal takes one of two paths. Until a watch is
// ready, the handler prints a line and exits; afterwards it writes the signal's number into a
// socket pair, and a notifier on the other end calls the watch's callback from the event loop.
// Handlers receive nothing but a signal number, so what they need lives in file-scope variables,
// which must be set before the handler that uses them can run.
static_assert(Platform::SignalHangUp == SIGHUP && Platform::SignalInterrupt == SIGINT
                      && Platform::SignalBrokenPipe == SIGPIPE
                      && Platform::SignalTerminate == SIGTERM,
              "the exit statuses count the system's own signal numbers");

namespace {

// Reads errno, so call it straight after the failed call, before anything else can change errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

void Platform::protectSecrets()
{
#ifdef __linux__
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#else
    // Both the soft and the hard limit become 0, so an unprivileged process cannot raise it again.
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#endif
}

void Platform::blankArguments(int argc, char **argv)
{
    blankSecrets(argc, argv);
}

bool Platform::isTerminal(FILE *stream)
{
    return ::isatty(::fileno(stream)) != 0;
}

bool Platform::stdoutIsBroken()
{
    // A pipe whose reader went away reports an error on its writing end.
    pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    // The timeout of 0 makes this a query that returns at once.
    return ::poll(&out, 1, 0) > 0 && (out.revents & POLLERR) != 0;
}

int Platform::stdoutDescriptor()
{
    return STDOUT_FILENO;
}

Platform::RegularFile Platform::readRegularFile(const QString &path, qint64 limit)
{
    RegularFile result;
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.status = errno == ENOENT ? RegularFile::Missing : RegularFile::Unreadable;
        result.error = systemError();
        return result;
    }
    // Once opened, the QFile owns the descriptor and closes it on return; the other branches fall
    // through to the explicit close, so exactly one of the two applies.
    QFile file;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.status = RegularFile::NotRegular;
    } else if (info.st_size > limit) {
        result.status = RegularFile::TooLarge;
    } else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // The status keeps its default, Unreadable.
        result.error = file.errorString();
    } else {
        // No more than allowed, should the file grow meanwhile.
        result.bytes = file.read(limit + 1);
        // The extra byte tells a full file from an oversized one: with a limit of 100, reading 100
        // bytes is Read, while 101 means there is more and gives TooLarge.
        result.status = result.bytes.size() <= limit ? RegularFile::Read : RegularFile::TooLarge;
        if (result.status != RegularFile::Read)
            result.bytes.clear();
        // The mode comes from the open descriptor, so it describes the file that was read even if
        // the path has since been given to another.
        result.readableByOthers = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
        return result;
    }
    ::close(fd);
    return result;
}

QString Platform::makeDirectories(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
    using Index = decltype(encoded.size()); // int in Qt 5, qsizetype in Qt 6
    // Stops at each '/' and at the end of the path, so every parent is created before its child:
    // "/a/b" yields "/a" at 2 and "/a/b" at 4. Starting at 1 skips the root's slash.
    for (Index end = encoded.startsWith('/') ? 1 : 0; end <= encoded.size(); ++end) {
        if (end < encoded.size() && encoded.at(end) != '/')
            continue;
        const QByteArray part = encoded.left(end);
        if (part.isEmpty() || part == "/")
            continue;
        struct stat info = {};
        // An existing entry is no error yet; stat() then follows links, so a link to a directory
        // passes and a plain file is refused.
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return systemError();
        if (::stat(part.constData(), &info) != 0)
            return systemError();
        if (!S_ISDIR(info.st_mode))
            return QStringLiteral("%1 is not a directory").arg(QFile::decodeName(part));
    }
    return QString();
}

long Platform::maximumNameLength(const QString &directory)
{
    return ::pathconf(QFile::encodeName(directory).constData(), _PC_NAME_MAX);
}

bool Platform::entryExists(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString Platform::foreignFileProblem(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    // Tested first because lstat() reports the link itself, which would otherwise get the vaguer
    // answer below.
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("Is a symbolic link");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("Not a regular file");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("Belongs to another user");
    if (info.st_nlink != 1)
        return QStringLiteral("Has more than one link");
    return QString();
}

namespace {

// Shared with restoreTerminal(); askHidden() fills both before it installs that handler.
int ttyFd = -1;
struct termios savedTerminal;

// Stands in for the usual handler while echo is off. It ends the process, so the interrupted read
// is never resumed.
void restoreTerminal(int signal)
{
    ::tcsetattr(ttyFd, TCSAFLUSH, &savedTerminal);
    (void)!::write(ttyFd, "\n", 1);
    SignalWatch::exitForSignal(signal);
}

} // namespace

// Talks to /dev/tty rather than stdin and stderr, so redirecting those does not affect the
// question. The handlers go in before echo is turned off and come out after it is back on, leaving
// no moment when a signal would strand a silent terminal.
bool Platform::askHidden(const QString &prompt, QString *answer)
{
    ttyFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ttyFd < 0 || ::tcgetattr(ttyFd, &savedTerminal) != 0) {
        if (ttyFd >= 0)
            ::close(ttyFd);
        ttyFd = -1;
        return false;
    }
    struct sigaction restore = {};
    restore.sa_handler = restoreTerminal;
    sigemptyset(&restore.sa_mask);
    struct sigaction previous[3] = {};
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        ::sigaction(signals[i], &restore, &previous[i]);
    struct termios quiet = savedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // Line mode lets the terminal handle erasing, so only the finished line arrives here.
    quiet.c_lflag |= ICANON;
    ::tcsetattr(ttyFd, TCSAFLUSH, &quiet);

    const QByteArray shown = prompt.toUtf8();
    (void)!::write(ttyFd, shown.constData(), size_t(shown.size()));
    QByteArray line;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(ttyFd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // End of input or an error also finishes the line, and what was read so far is the answer.
        // The size test bounds the line at 4097 bytes.
        if (got <= 0 || c == '\n' || line.size() > 4096)
            break;
        line += c;
    }
    ::tcsetattr(ttyFd, TCSAFLUSH, &savedTerminal);
    (void)!::write(ttyFd, "\n", 1);
    for (int i = 0; i < 3; ++i)
        ::sigaction(signals[i], &previous[i], nullptr);
    ::close(ttyFd);
    ttyFd = -1;
    if (line.endsWith('\r'))
        line.chop(1);
    *answer = QString::fromUtf8(line);
    // Wipes the encoded bytes; the caller's string still holds the answer and is the caller's to
    // clear.
    line.fill('\0');
    return true;
}

namespace {

// The order matters: inheritedIgnore uses the same indexes.
const int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Whether the signal was ignored when the tool started (nohup, a script's
// background job): it stays ignored.
bool inheritedIgnore[3] = {false, false, false};
bool installed = false;
// The handler writes to end 0 and the notifier reads from end 1.
int pipeEnds[2] = {-1, -1};
volatile std::sig_atomic_t firstSignal = 0;
// Set while a watch turns signals into events; before that, nothing has been
// created that a signal would have to clean up.
volatile std::sig_atomic_t deferred = 0;

void handleSignal(int signal)
{
    if (!deferred)
        SignalWatch::exitForSignal(signal);
    // write() may change errno, which the interrupted code could be about to examine.
    const int savedErrno = errno;
    // Later signals still send their byte but do not replace the first.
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
    // The constructor calls this again, so a call already made in main() must have no further
    // effect.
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
        // Queried without setting anything, so an ignored signal is not caught even briefly.
        inheritedIgnore[i] = previous.sa_handler == SIG_IGN;
        if (!inheritedIgnore[i])
            ::sigaction(watchedSignals[i], &action, nullptr);
    }
}

// Skips destructors, exit handlers and stdio flushing. SIGINT, number 2, gives status 130.
void SignalWatch::exitForSignal(int signal)
{
    // Only write() and _exit(): this runs inside a signal handler.
    const auto say = [](const char *line, size_t length) {
        (void)!::write(STDERR_FILENO, line, length);
    };
// Takes the length at compile time, without the closing NUL, so text must be a string literal.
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

// Sets deferred last, when the pair and its notifier both exist. If the pair cannot be made, the
// watch stays inactive and signals keep ending the process directly.
SignalWatch::SignalWatch(std::function<void(int)> onSignal)
    : m_onSignal(std::move(onSignal))
{
    installEarly();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    auto *const notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
        char bytes[16];
        ssize_t count = 0;
        // Drains the socket until the non-blocking read finds nothing, with one callback per byte:
        // SIGINT then SIGTERM arrive as 2 and 15.
        while ((count = ::read(pipeEnds[1], bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < count; ++i)
                m_onSignal(int(bytes[i]));
        }
    });
    m_receiver = notifier;
    deferred = 1;
}

// Resets the dispositions first, so that the handler no longer runs for these signals when the
// descriptors it writes to are closed.
SignalWatch::~SignalWatch()
{
    // What the tool started with: once the run is over, a signal ends it as
    // it would end any program.
    for (int i = 0; i < 3; ++i)
        std::signal(watchedSignals[i], inheritedIgnore[i] ? SIG_IGN : SIG_DFL);
    deferred = 0;
    // Lets a later watch install the handlers anew.
    installed = false;
    // The notifier goes before the descriptor it monitors is closed.
    delete m_receiver;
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
    // With the signals ignored, the write itself fails, with EFBIG or EPIPE.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}
