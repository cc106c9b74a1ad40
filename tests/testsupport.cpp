// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "testsupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>

namespace {
// Helpers that let tests observe and constrain the process they run in: its log, its object
// deletions, its file sizes and its locks. Three of them work by scope, changing process-wide
// state in the constructor and putting the handler, event filter or limit back in the destructor.
// Log lines pass from the installed handler into a shared list guarded by a mutex, while deletions
// are classified by kindOf() as they are delivered and tallied until flush(). The remaining
// functions depend on build macros, so that tests expect only what the compiled file engine does.
QMutex logMutex;
// Kept at file scope because a Qt message handler is a plain function with no object to reach.
LogCapture::Lines capturedLines;
QtMessageHandler chainedHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Matching lines are stored and not passed on, so they do not appear in the test's output.
    if (qstrcmp(context.category, "velmora") == 0) {
        // Messages can be logged from any thread, hence the lock around the append.
        QMutexLocker locker(&logMutex);
        capturedLines.append({type, message});
        return;
    }
    if (chainedHandler)
        chainedHandler(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker locker(&logMutex);
    // Drops what an earlier capture collected, since the list outlives each LogCapture.
    capturedLines.clear();
    m_previous = qInstallMessageHandler(captureMessage);
    chainedHandler = m_previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

LogCapture::Lines LogCapture::lines() const
{
    QMutexLocker locker(&logMutex);
    return capturedLines;
}

char *toString(const LogCapture::Line &line)
{
    const char *type = line.type == QtDebugMsg ? "debug"
            : line.type == QtInfoMsg           ? "info"
            : line.type == QtWarningMsg        ? "warning"
                                               : "critical";
    // QTest::toString allocates the array, and the caller frees it with delete[].
    return QTest::toString(QStringLiteral("%1: %2").arg(QLatin1String(type), line.text));
}

DeferredDeletions::DeferredDeletions()
{
    // A filter on the application object sees events for every object in the main thread, before
    // their receivers do.
    QCoreApplication::instance()->installEventFilter(this);
}

DeferredDeletions::~DeferredDeletions()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

QMap<QString, int> DeferredDeletions::flush()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Hands over the tally and leaves it empty, so no deletion is reported by two calls.
    return std::exchange(m_counts, {});
}

bool DeferredDeletions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::DeferredDelete) {
        // The object is still whole here, as the filter runs before the event deletes it.
        const QString kind = kindOf(watched);
        if (!kind.isEmpty())
            ++m_counts[kind];
    }
    return QObject::eventFilter(watched, event);
}

QList<QPointer<QObject>> memberObjects(const QObject *downloads)
{
    // Steps over the QObject base to the first pointer. With a 16-byte QObject and 8-byte
    // pointers, the four are read at offsets 16, 24, 32 and 40. Adding or reordering members there
    // breaks this.
    const auto *const members = reinterpret_cast<QObject *const *>(
            reinterpret_cast<const char *>(downloads) + sizeof(QObject));
    QList<QPointer<QObject>> objects;
    // Each pointer must be null or point to a live object, because QPointer registers with its
    // target.
    for (int i = 0; i < 4; ++i)
        objects << QPointer<QObject>(members[i]);
    return objects;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString refusedUrl(const QString &path)
{
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        qFatal("no port on 127.0.0.1 to refuse connections with");
    // The port goes in first, so a percent sequence in path, such as "%20", is never taken for a
    // placeholder. The listener closes on return.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(closed.serverPort()).arg(path);
}

QString kindOf(const QObject *object)
{
    if (!object)
        return QString();
    // inherits() also matches subclasses, so a QTemporaryFile counts as "file".
    if (object->inherits("QNetworkAccessManager"))
        return QStringLiteral("manager");
    if (object->inherits("QNetworkReply"))
        return QStringLiteral("reply");
    if (object->inherits("QTimer"))
        return QStringLiteral("timer");
    if (object->inherits("QFile"))
        return QStringLiteral("file");
    return QString();
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_previous);
    rlimit limit = m_previous;
    // Only the soft limit changes, which lets the destructor raise it again without privileges. It
    // bounds the file's size, not the bytes per write: at 1000, writing 600 bytes from offset 600
    // stores 400, and the next write fails.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_previous);
}

QString engineLacks(EngineGuarantee guarantee)
{
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    constexpr bool extras = true;
#else
    constexpr bool extras = false;
#endif
#ifdef NETWORKOPERATION_FILE_ENGINE_PORTABLE
    constexpr bool posix = false;
#else
    constexpr bool posix = true;
#endif
    switch (guarantee) {
    case EngineGuarantee::UnnamedFiles:
        return extras ? QString()
                      : QStringLiteral("unnamed files are the POSIX engine's Linux extras");
    case EngineGuarantee::Attributes:
        return extras ? QString()
                      : QStringLiteral("extended attributes are the POSIX engine's Linux extras");
    case EngineGuarantee::LiveUmask:
        return extras ? QString()
                      : QStringLiteral("the umask is read once, at the library's load, without "
                                       "Linux's /proc");
    case EngineGuarantee::OwnerRules:
        return posix ? QString()
                     : QStringLiteral("the owner and mode rules are the POSIX engine's");
    case EngineGuarantee::FileIdentity:
        return posix ? QString()
                     : QStringLiteral("the portable engine cannot tell one file of a name from "
                                      "another");
    case EngineGuarantee::DirectorySync:
        return posix ? QString()
                     : QStringLiteral("Qt syncs no directory: the portable engine syncs through "
                                      "QSaveFile alone");
    }
    return QString();
}

QStringList withoutEngineFiles(QStringList entries)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const QString &entry) {
                                     // Engine files are hidden ones: ".a.bin.x.lock" can be
                                     // dropped, "a.lock" stays.
                                     if (!entry.startsWith(QLatin1Char('.')))
                                         return false;
#ifndef NETWORKOPERATION_LINUX_EXTRAS
                                     if (entry.endsWith(QLatin1String(".validator")))
                                         return true;
#endif
#ifdef NETWORKOPERATION_FILE_ENGINE_PORTABLE
                                     if (entry.endsWith(QLatin1String(".lock")))
                                         return true;
#endif
                                     return false;
                                 }),
                  entries.end());
    return entries;
}

bool holdAsAWriter(int fd)
{
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    // Zeroing leaves l_len at 0, which covers the file to its end however it grows, and l_pid at
    // 0, which F_OFD_SETLK demands.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The lock belongs to the open file description, so it conflicts even with another open of the
    // file in this process. It needs fd open for writing, and returns at once when the lock is
    // taken.
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
#else
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}
