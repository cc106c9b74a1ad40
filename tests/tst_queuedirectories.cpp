// SPDX-FileCopyrightText: 2027 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// A queue opens the directory of its files once and holds it for the files
// after it, but a file still lands where its path leads when it is opened:
// never in a directory renamed away meanwhile.

#include "testserver.h"
#include "testsupport.h"

#include <downloadoptions.h>
#include <networkdownloadqueue.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Sends small downloads one at a time through a queue and inspects the file system between them.
// download() blocks until its task has finished, so no transfer is running when the process's
// descriptors are counted or the directory is renamed. Both tests turn the queue's autoDelete off,
// because download() still reads the task's result after its finished signal.
class QueueDirectoriesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void heldForTheQueue();
    void followsThePath_data();
    void followsThePath();

private:
    // Runs one download of /file into dir as name through queue.
    static NetworkDownloads::DOWNLOAD_RESULT download(NetworkDownloadQueue &queue, const QUrl &url,
                                                      const QString &dir, const QString &name);

    TestServer m_server;
};

namespace {

// How many descriptors of this process are open on path.
int descriptorsOn(const QString &path)
{
    // The links in /proc name real paths, so a temporary directory reached through a link must be
    // resolved first. The path has to exist: canonicalFilePath() is empty otherwise.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // Each entry is a link from a descriptor's number to what it has open, so a directory
        // opened twice counts twice.
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == wanted)
            ++count;
    }
    return count;
}

} // namespace

void QueueDirectoriesTest::initTestCase()
{
    QVERIFY(m_server.start());
    TestResponse file;
    file.body = "whole";
    m_server.route("/file", file);
}

NetworkDownloads::DOWNLOAD_RESULT QueueDirectoriesTest::download(NetworkDownloadQueue &queue,
                                                                 const QUrl &url,
                                                                 const QString &dir,
                                                                 const QString &name)
{
    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    NetworkDownloadTask *const task = queue.addFile(name, url.toString(), dir, options);
    // The spy is set up after the add, which works as long as the task finishes from the event
    // loop and not inside addFile().
    QSignalSpy finished(task, &NetworkDownloadTask::finished);
    if (!finished.wait(10000))
        return NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    return task->result();
}

void QueueDirectoriesTest::heldForTheQueue()
{
#ifdef NETWORKOPERATION_FILE_ENGINE_PORTABLE
    QTest::qSkip("the portable engine reaches its files by name and holds no directory", __FILE__,
                 __LINE__);
    return;
#endif
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QUrl url = m_server.url(QStringLiteral("/file"));
    {
        // The inner scope destroys the queue before the second count, while the directory itself
        // still exists.
        NetworkDownloadQueue queue;
        queue.setAutoDelete(false);
        for (const char *name : {"one", "two", "three"}) {
            QCOMPARE(download(queue, url, dir.path(), QLatin1String(name)),
                     NetworkDownloads::DOWNLOAD_SUCCESS);
        }
        // Nothing runs: what is open is the queue's, one for all three.
        QCOMPARE(descriptorsOn(dir.path()), 1);
    }
    // The queue must give its descriptor back when it is destroyed.
    QCOMPARE(descriptorsOn(dir.path()), 0);
    for (const char *name : {"one", "two", "three"})
        QCOMPARE(contents(dir.filePath(QLatin1String(name))), QByteArray("whole"));
}

void QueueDirectoriesTest::followsThePath_data()
{
    QTest::addColumn<QString>("change"); // what happens to the directory between two files
    QTest::addColumn<bool>("succeeds");

    QTest::addRow("renamed away, a new one made") << QStringLiteral("renamed") << true;
    QTest::addRow("renamed away, a link in its place") << QStringLiteral("link") << true;
    QTest::addRow("renamed away, nothing in its place") << QStringLiteral("gone") << false;
}

void QueueDirectoriesTest::followsThePath()
{
    QFETCH(QString, change);
    QFETCH(bool, succeeds);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString dir = root.filePath(QStringLiteral("dir"));
    const QString away = root.filePath(QStringLiteral("away"));
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(dir));
    const QUrl url = m_server.url(QStringLiteral("/file"));

    NetworkDownloadQueue queue;
    queue.setAutoDelete(false);
    QCOMPARE(download(queue, url, dir, QStringLiteral("first")),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    // The queue is still alive and may hold the old directory open. An open descriptor follows a
    // rename, so writing through it would put the second file into "away".
    QVERIFY(QDir().rename(dir, away));
    if (change == QLatin1String("renamed"))
        QVERIFY(QDir().mkdir(dir));
    if (change == QLatin1String("link")) {
        // The old path now leads to "elsewhere" through a link, and the second file is later read
        // back through that same link.
        QVERIFY(QDir().mkdir(elsewhere));
        QVERIFY(QFile::link(elsewhere, dir));
    }

    const NetworkDownloads::DOWNLOAD_RESULT second =
            download(queue, url, dir, QStringLiteral("second"));
    QCOMPARE(second == NetworkDownloads::DOWNLOAD_SUCCESS, succeeds);
    // Checked in the failing row as well: even when the path leads nowhere, nothing new may turn
    // up in the old directory. Hidden files are listed so that a leftover shows, apart from the
    // names withoutEngineFiles() drops.
    QCOMPARE(withoutEngineFiles(QDir(away).entryList(QDir::Files | QDir::Hidden)),
             QStringList {QStringLiteral("first")});
    if (succeeds)
        QCOMPARE(contents(QDir(dir).filePath(QStringLiteral("second"))), QByteArray("whole"));
    else
        QCOMPARE(second, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
}

QTEST_GUILESS_MAIN(QueueDirectoriesTest)
#include "tst_queuedirectories.moc"
