// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_TESTSUPPORT_H
#define NETWORKOPERATION_TESTSUPPORT_H

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

// Collects the lines logged under the "velmora" category while it lives.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString text;

        bool operator==(const Line &other) const
        {
            return type == other.type && text == other.text;
        }
    };
    using Lines = QList<Line>;

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    Lines lines() const;

private:
    QtMessageHandler m_previous;
};

// Lets QCOMPARE show a line that differs.
char *toString(const LogCapture::Line &line);

// Counts the deferred deletions of the library's kinds of object that the
// thread's event loop carries out, by kind: "manager", "reply", "timer", "file".
class DeferredDeletions : public QObject
{
public:
    DeferredDeletions();
    ~DeferredDeletions() override;

    // Carries out every pending deferred deletion and returns the counts of
    // those seen since the last call.
    QMap<QString, int> flush();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMap<QString, int> m_counts;
};

// What the four members of a NetworkDownloads object point at, read through
// the class's fixed layout: QObject, then the manager, the reply, the timer and
// the file. Weak pointers, so that a test sees when the objects are gone.
QList<QPointer<QObject>> memberObjects(const QObject *downloads);

// "manager", "reply", "timer", "file" or "" for what the object is.
QString kindOf(const QObject *object);

// The bytes of the file at path, or "<missing>" when it cannot be read.
QByteArray contents(const QString &path);

// http://127.0.0.1 at a port that was open a moment ago and is closed now, so
// that connecting is refused at once, followed by path.
QString refusedUrl(const QString &path);

// While it lives, writes past bytes fail with EFBIG, as on a full disk, instead
// of the process being killed with SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous {};
};

// What this build's file engine guarantees beyond the common ground (the
// table of docs/library.md): a test of one of these skips, saying why, under
// an engine without it.
enum class EngineGuarantee {
    UnnamedFiles, // the POSIX engine's Linux extras: no name until whole, none after a crash
    Attributes, // the validator in an extended attribute, no file beside the target
    OwnerRules, // the POSIX engine's: owners, modes, links, FIFOs
    FileIdentity, // the POSIX engine's: a stored validator names its file (the inode)
    DirectorySync, // the POSIX engine's: each step synced, the directory too
    LiveUmask, // the Linux extras: a umask set after the library's load is followed
};
// Why the engine lacks it, or empty.
QString engineLacks(EngineGuarantee guarantee);

// The entries of a directory listing less the files in which an engine
// without extended attributes keeps validators (".NAME.TAG.validator"), and
// the portable engine's locks (".NAME.TAG.lock"), which a killed process
// leaves behind for the next one to find stale.
QStringList withoutEngineFiles(QStringList entries);

// Holds the file open on fd as a running download of the POSIX engine holds
// its temporary: true when the lock was taken.
bool holdAsAWriter(int fd);

#define REQUIRE_ENGINE(guarantee)                                                                  \
    do {                                                                                           \
        const QString lacking = engineLacks(EngineGuarantee::guarantee);                           \
        if (!lacking.isEmpty()) {                                                                  \
            QTest::qSkip(qPrintable(lacking), __FILE__, __LINE__);                                 \
            return;                                                                                \
        }                                                                                          \
    } while (false)

#endif // NETWORKOPERATION_TESTSUPPORT_H
