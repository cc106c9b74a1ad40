// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// What reaches the disk before a download reports success: the process's
// fsync() is this executable's, which notes what each call synced, hence its
// own executable.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <filecommitthread_p.h>
#include <filewriter_p.h>
#include <networkdownloads.h>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Sync
{
    bool directory = false;
    int targetsNamed = 0; // how many watched targets had their names when the call came
};

QMutex syncsLock;
QList<Sync> seenSyncs;
QList<QByteArray> watchedTargets;

// The next fsync() waits, once it has said so, until it is let go.
std::atomic<bool> holdNextSync {false};
QSemaphore syncHeld;
QSemaphore syncLetGo;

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
        for (const QByteArray &watched : qAsConst(watchedTargets)) {
            struct stat target = {};
            sync.targetsNamed += ::lstat(watched.constData(), &target) == 0 ? 1 : 0;
        }
        seenSyncs << sync;
    }
    if (holdNextSync.exchange(false)) {
        syncHeld.release();
        syncLetGo.acquire();
    }
    return int(::syscall(SYS_fsync, fd));
}

class FileSyncTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void syncs_data();
    void syncs();
    void batchSyncsEachDirectoryLast();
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
        watchedTargets.clear();
        if (!old)
            watchedTargets << QFile::encodeName(target);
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
    watchedTargets.clear();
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
            QCOMPARE(each.targetsNamed, 1);
    }
    QCOMPARE(directorySyncs, placed ? 1 : 0);
    if (!old && !placed)
        QCOMPARE(seen.constFirst().targetsNamed, 1);
}

// The tasks' commit thread takes every file that is ready at once; the one
// sync of their directory must come after the last of them took its name.
void FileSyncTest::batchSyncsEachDirectoryLast()
{
    using NetworkOperationInternal::FileWriter;
    namespace FileCommitThread = NetworkOperationInternal::FileCommitThread;
    REQUIRE_ENGINE(DirectorySync);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<std::unique_ptr<FileWriter>> writers;
    for (const char *name : {"first", "second", "third"}) {
        FileWriter::Settings settings;
        settings.path = dir.filePath(QLatin1String(name));
        settings.mode = FileWriter::Mode::Replace;
        settings.tag = QStringLiteral("networkoperation");
        writers.push_back(std::make_unique<FileWriter>(settings));
        QVERIFY(writers.back()->open());
        QVERIFY(writers.back()->write(name, qint64(qstrlen(name))));
        QVERIFY(writers.back()->prepareCommit());
    }
    {
        const QMutexLocker locker(&syncsLock);
        seenSyncs.clear();
        watchedTargets = {QFile::encodeName(dir.filePath(QStringLiteral("second"))),
                          QFile::encodeName(dir.filePath(QStringLiteral("third")))};
    }
    QSemaphore done;
    const auto submit = [&done](FileWriter *writer) {
        FileCommitThread::submit(
                &writer->commit(), [writer] { writer->releaseIfPlaced(); },
                [&done] { done.release(); });
    };
    // The first holds the thread in its sync while the other two come: they
    // are its next batch.
    bool held = false;
    const auto letGo = qScopeGuard([&held] {
        holdNextSync = false;
        if (held)
            syncLetGo.release();
    });
    holdNextSync = true;
    submit(writers[0].get());
    QVERIFY(syncHeld.tryAcquire(1, 10000));
    held = true;
    submit(writers[1].get());
    submit(writers[2].get());
    held = false;
    syncLetGo.release();
    QVERIFY(done.tryAcquire(3, 10000));
    for (const auto &writer : writers) {
        QVERIFY(writer->takeCommitResult());
        writer->close(FileWriter::End::Kept);
    }
    QCOMPARE(contents(dir.filePath(QStringLiteral("third"))), QByteArray("third"));

    const QMutexLocker locker(&syncsLock);
    const QList<Sync> seen = seenSyncs;
    watchedTargets.clear();
    QList<int> directorySyncs;
    for (const Sync &each : seen) {
        if (each.directory)
            directorySyncs << each.targetsNamed;
    }
    // One for the first file's batch, one for the other two, after both names.
    QCOMPARE(directorySyncs, (QList<int> {0, 2}));
}

QTEST_GUILESS_MAIN(FileSyncTest)
#include "tst_filesync.moc"
