// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "credentials.h"

#include "signalwatch.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// User "a" with password "b" gives "Basic YTpi", the Base64 of "a:b".
QByteArray basic(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// A netrc file is small; anything larger than this is no netrc file.
constexpr qint64 netrcLimit = 1024 * 1024;

// At file scope because a signal handler receives nothing but the signal number. askPassword()
// fills both before it installs restoreTerminal().
int ttyFd = -1;
struct termios savedTerminal;

// Runs as a signal handler, so it may use only calls that POSIX allows there, as tcsetattr() and
// write() are.
void restoreTerminal(int signal)
{
    ::tcsetattr(ttyFd, TCSAFLUSH, &savedTerminal);
    (void)!::write(ttyFd, "\n", 1);
    SignalWatch::exitForSignal(signal);
}

} // namespace

void Credentials::setUser(const QString &user, const QString &password)
{
    m_hasUser = true;
    m_user = user;
    m_password = password;
}

QString Credentials::loadNetrc(const QString &path, QString *warning)
{
    // Without blocking, and only a regular file: a FIFO would hang the tool.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // m_hasNetrc is left as it was, so a missing file adds no login.
        if (errno == ENOENT)
            return QString();
        return QStringLiteral("cannot read %1: %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Checked on the open descriptor, not the path, so the file examined is the one read even if
    // the path is replaced meanwhile.
    struct stat info = {};
    QFile file;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > netrcLimit
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // file owns fd only once its open() succeeded; when an earlier check failed, nobody else
        // would close it.
        if (!file.isOpen())
            ::close(fd);
        return QStringLiteral("cannot read %1: not a regular file of at most 1 MiB").arg(path);
    }
    // As curl warns: what others can read is no secret.
    if (warning && (info.st_mode & (S_IRGRP | S_IROTH)) != 0)
        *warning = QStringLiteral("warning: %1 is readable by other users; chmod 600 it").arg(path);
    m_netrc = Netrc::parse(file.read(netrcLimit));
    m_hasNetrc = true;
    return QString();
}

QByteArray Credentials::authorization(const QUrl &url) const
{
    if (m_hasUser)
        return basic(m_user, m_password);
    // A URL with a user name but no password falls through to the netrc lookup, which gets that
    // name.
    if (!url.password().isEmpty())
        return basic(url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
    if (!m_hasNetrc)
        return QByteArray();
    const Netrc::Entry *entry = m_netrc.find(url.host(), url.userName());
    if (!entry || entry->login.isEmpty())
        return QByteArray();
    return basic(entry->login, entry->password);
}

QString Credentials::netrcPath()
{
    const QString set = qEnvironmentVariable("NETRC");
    return set.isEmpty() ? QDir::homePath() + QStringLiteral("/.netrc") : set;
}

bool askPassword(const QString &prompt, QString *password, QString *error)
{
    // The terminal itself, not stdin, so the prompt also works when stdin is redirected.
    ttyFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ttyFd < 0 || ::tcgetattr(ttyFd, &savedTerminal) != 0) {
        if (ttyFd >= 0)
            ::close(ttyFd);
        ttyFd = -1;
        *error = QStringLiteral("no terminal to ask for the password on; give it as "
                                "-u USER:PASSWORD or in a netrc file");
        return false;
    }
    // The handlers go in before echo goes off and come out after it is back; otherwise a signal in
    // between could leave the terminal silent.
    struct sigaction restore = {};
    restore.sa_handler = restoreTerminal;
    sigemptyset(&restore.sa_mask);
    struct sigaction previous[3] = {};
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        ::sigaction(signals[i], &restore, &previous[i]);
    struct termios quiet = savedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // Line mode lets the terminal driver handle erasing, so the loop below sees the finished line.
    quiet.c_lflag |= ICANON;
    ::tcsetattr(ttyFd, TCSAFLUSH, &quiet);

    const QByteArray shown = prompt.toUtf8();
    (void)!::write(ttyFd, shown.constData(), size_t(shown.size()));
    QByteArray line;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(ttyFd, &c, 1);
        // The handlers are set without SA_RESTART, so a read() cut short by a signal is simply
        // repeated.
        if (got < 0 && errno == EINTR)
            continue;
        // End of input or a read error ends the line as Enter does: what was typed so far is
        // returned.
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
    *password = QString::fromUtf8(line);
    // Overwrites this buffer before it is freed; the caller's QString still holds the password.
    line.fill('\0');
    return true;
}
