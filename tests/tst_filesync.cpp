// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// What reaches the disk before a download reports success: the process's
// fsync() is this executable's, which notes what each call synced, hence its
// own executable.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloads.h>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Sync
{
    bool directory = false;
    bool targetNamed = false; // the target had its name when the call came
};

QMutex syncsLock;
QList<Sync> seenSyncs;
QByteArray watchedTarget;

enum class Mode { Replace, ResumeReplace, Resume };

} // namespace

Q_DECLARE_METATYPE(Mode)

// Every fsync() of the process, the library's included, comes here first.
extern "C" int fsync(int fd)
{
    struct stat info = {};
    Sync sync;
    sync.directory = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    {
        const QMutexLocker locker(&syncsLock);
        struct stat target = {};
        sync.targetNamed =
                !watchedTarget.isEmpty() && ::lstat(watchedTarget.constData(), &target) == 0;
        seenSyncs << sync;
    }
    return int(::syscall(SYS_fsync, fd));
}

class FileSyncTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void syncs_data();
    void syncs();
};

void FileSyncTest::syncs_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("sync");
    QTest::addColumn<bool>("old"); // a file has the target's name before

    QTest::addRow("replace, a new file") << Mode::Replace << true << false;
    QTest::addRow("replace, over an old file") << Mode::Replace << true << true;
    QTest::addRow("resume and replace") << Mode::ResumeReplace << true << true;
    QTest::addRow("resume in place") << Mode::Resume << true << false;
    QTest::addRow("replace, syncs off") << Mode::Replace << false << true;
    QTest::addRow("resume and replace, syncs off") << Mode::ResumeReplace << false << false;
}

// With syncs on, the file's bytes reach the disk before it takes its name, and
// the directory after it, so that a crash after success loses neither; with
// syncs off nothing is synced.
void FileSyncTest::syncs()
{
    QFETCH(Mode, mode);
    QFETCH(bool, sync);
    QFETCH(bool, old);
    REQUIRE_ENGINE(DirectorySync);

    TestServer server;
    QVERIFY(server.start());
    TestResponse response;
    response.body = randomBytes(64 * 1024);
    server.route("/file", response);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    if (old) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("old"), qint64(3));
    }

    DownloadOptions options;
    options.setResume(mode != Mode::Replace);
    options.setReplaceOnSuccess(mode != Mode::Resume);
    options.setSyncOnCommit(sync);
    {
        const QMutexLocker locker(&syncsLock);
        seenSyncs.clear();
        watchedTarget = old ? QByteArray() : QFile::encodeName(target);
    }
    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"),
                                    server.urlText(QStringLiteral("/file")), dir.path(), error,
                                    options),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(contents(target) == response.body);

    const QMutexLocker locker(&syncsLock);
    const QList<Sync> seen = seenSyncs;
    watchedTarget.clear();
    if (!sync) {
        QCOMPARE(seen.size(), 0);
        return;
    }
    // The file's own sync comes first.
    QVERIFY(!seen.isEmpty());
    QVERIFY(!seen.constFirst().directory);
    const bool placed = mode != Mode::Resume;
    int directorySyncs = 0;
    for (const Sync &each : seen) {
        if (!each.directory)
            continue;
        ++directorySyncs;
        // A new name is synced once it is there.
        if (!old)
            QVERIFY(each.targetNamed);
    }
    QCOMPARE(directorySyncs, placed ? 1 : 0);
    if (!old && !placed)
        QVERIFY(seen.constFirst().targetNamed);
}

QTEST_GUILESS_MAIN(FileSyncTest)
#include "tst_filesync.moc"
