// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// NetworkDownloadTask::pause() and resume(): within the hold the same
// connection goes on with nothing asked again; once it is let go, what
// arrived stays and the rest is asked for with a range and the validator of
// the first part. The call ends once, with the outcome of the whole download.

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloadtask.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(DownloadOptions)

namespace {

enum class Into { Target, PartialFile, UnnamedPartialFile, Device };
// What becomes of the connection during the pause.
enum class Hold {
    Kept, // resumed within the hold
    NoHold, // let go at once (a hold of 0)
    ServerCloses, // the server closes it meanwhile
    Expires, // the pause outlasts a short hold
};

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

LogCapture::Lines lineOf(const char *event)
{
    return {{QtInfoMsg, QStringLiteral(u"【NetworkDownloads】") + QLatin1String(event)}};
}

} // namespace

Q_DECLARE_METATYPE(Into)
Q_DECLARE_METATYPE(Hold)

class PauseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pauseAndResume_data();
    void pauseAndResume();
    void refused();
    void cancelWhilePaused();
    void deletedWhilePaused();

private:
    // Starts a resumable file download of /slow into dir and pauses it from
    // its progress slot once 64 KiB have arrived; waits for the pause.
    void startPaused(NetworkDownloadTask &task, const QTemporaryDir &dir);

    TestServer m_server;
    QByteArray m_body;
    TestResponse m_slow;
};

void PauseTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_body = randomBytes(256 * 1024);
    // About 1.3 s in all, so that a pause comes in the middle.
    m_slow.body = m_body;
    m_slow.chunkSize = 4 * 1024;
    m_slow.intervalMs = 20;
    m_slow.ranges = true;
    m_slow.etag = "\"v1\"";
    m_server.route("/slow", m_slow);
    TestResponse text;
    text.body = "text";
    m_server.route("/text", text);
}

void PauseTest::pauseAndResume_data()
{
    QTest::addColumn<Into>("into");
    QTest::addColumn<Hold>("hold");
    const struct
    {
        const char *name;
        Into into;
    } intos[] = {{"the target itself", Into::Target},
                 {"a partial file beside it", Into::PartialFile},
                 {"a partial file without a name", Into::UnnamedPartialFile},
                 {"a device", Into::Device}};
    for (const auto &into : intos) {
        QTest::addRow("%s, held", into.name) << into.into << Hold::Kept;
        QTest::addRow("%s, let go at once", into.name) << into.into << Hold::NoHold;
    }
    QTest::addRow("a partial file, the server closes") << Into::PartialFile << Hold::ServerCloses;
    QTest::addRow("a partial file, the hold expires") << Into::PartialFile << Hold::Expires;
}

void PauseTest::pauseAndResume()
{
    QFETCH(Into, into);
    QFETCH(Hold, hold);
    if (into == Into::UnnamedPartialFile)
        REQUIRE_ENGINE(UnnamedFiles);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out"));
    // With a partial file the old file stays until the new one is whole.
    if (into == Into::PartialFile || into == Into::UnnamedPartialFile) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    DownloadOptions options;
    options.setResume(true);
    options.setReplaceOnSuccess(into == Into::PartialFile || into == Into::UnnamedPartialFile);
    options.setPartialFilePersistent(into != Into::UnnamedPartialFile);
    if (hold == Hold::NoHold)
        options.setPauseHold(0);
    else if (hold == Hold::Expires)
        options.setPauseHold(100);
    QCOMPARE(options.pauseHold(), hold == Hold::NoHold ? 0 : hold == Hold::Expires ? 100 : 30000);
    // A path of the row's own, whose bytes the server counts.
    const QByteArray path = "/slow-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
    m_server.route(path, m_slow);
    QFile device(target);
    if (into == Into::Device)
        QVERIFY(device.open(QIODevice::WriteOnly));

    LogCapture log;
    NetworkDownloadTask task;
    QSignalSpy paused(&task, &NetworkDownloadTask::pausedChanged);
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QSignalSpy running(&task, &NetworkDownloadTask::runningChanged);
    QList<qint64> reports;
    connect(&task, &NetworkDownloadTask::progress, this, [&](qint64 received) {
        reports << received;
        if (received >= 64 * 1024 && reports.size() > 0 && paused.isEmpty())
            QVERIFY(task.pause());
    });
    const auto requests = m_server.requestedPaths().size();
    const int connections = m_server.connectionCount();
    const QString url = m_server.urlText(QString::fromLatin1(path));
    QVERIFY(into == Into::Device ? task.startTo(&device, url, options)
                                 : task.startFile(QStringLiteral("out"), url, dir.path(), options));
    QVERIFY(paused.wait(10000));
    QCOMPARE(paused.constFirst().at(0).toBool(), true);
    QVERIFY(task.isPaused());
    QVERIFY(task.property("paused").toBool());
    QVERIFY(task.isRunning());
    // The paused transfer is wound up in the next pass of the loop.
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);
    QCOMPARE(running.size(), 1);
    QVERIFY(log.lines().isEmpty());
    // What arrived is kept, wherever it goes.
    const qint64 kept = reports.constLast();
    QVERIFY(kept > 0 && kept < m_body.size());
    if (into == Into::Target || into == Into::Device) {
        device.flush();
        QCOMPARE(contentsOf(target), m_body.left(int(kept)));
    } else {
        QCOMPARE(contentsOf(target), QByteArray("old"));
    }
    if (into == Into::PartialFile) {
        const QString part = dir.filePath(QStringLiteral(".out.networkoperation.part"));
        QCOMPARE(contentsOf(part), m_body.left(int(kept)));
    }
    QVERIFY(!task.pause()); // once

    // Let go: by the server, once it has sent more than was read (what came
    // meanwhile waits in the client, and goes into the file as the transfer
    // lets go), or when the hold is over (the server sees the client close).
    const QString part = dir.filePath(QStringLiteral(".out.networkoperation.part"));
    if (hold == Hold::ServerCloses) {
        QTRY_VERIFY(m_server.bodyBytesSent(path) > kept + 8 * 1024);
        m_server.dropConnections();
        const qint64 sent = m_server.bodyBytesSent(path);
        QTRY_COMPARE(QFileInfo(part).size(), sent);
    }
    if (hold == Hold::Expires)
        QTRY_VERIFY(m_server.connectionTimes().constLast().closed >= 0);
    // What had come before it was let go is what the rest goes on from.
    const qint64 resumeFrom = hold == Hold::Kept ? 0
            : into == Into::PartialFile          ? QFileInfo(part).size()
                                                 : kept;
    QVERIFY(task.resume());
    QVERIFY(!task.isPaused());
    QCOMPARE(paused.size(), 2);
    QCOMPARE(paused.constLast().at(0).toBool(), false);
    QVERIFY(!task.resume());
    QVERIFY(finished.wait(20000));

    QVERIFY2(task.succeeded(), qPrintable(task.errorString()));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(running.size(), 2);
    device.close();
    QCOMPARE(contentsOf(target), m_body);
    QCOMPARE(log.lines(),
             lineOf(into == Into::Device ? "downloadTo--->success!" : "downloadFile--->success!"));
    if (hold == Hold::Kept) {
        // One request on one connection, every byte of it sent once.
        QCOMPARE(m_server.requestedPaths().size(), requests + 1);
        QCOMPARE(m_server.connectionCount(), connections + 1);
        QCOMPARE(m_server.bodyBytesSent(path), qint64(m_body.size()));
        QCOMPARE(task.details().resumedFrom(), 0);
    } else {
        // The second request asked for the rest of the same resource.
        QVERIFY(resumeFrom >= kept);
        QCOMPARE(task.details().resumedFrom(), resumeFrom);
        QCOMPARE(m_server.requestedPaths().size(), requests + 2);
        QCOMPARE(m_server.requestHeaders("Range").constLast(),
                 "bytes=" + QByteArray::number(resumeFrom) + '-');
        if (into != Into::Device)
            QCOMPARE(m_server.requestHeaders("If-Range").constLast(), QByteArray("\"v1\""));
    }
    // Progress went on from what was kept, never back to the start.
    for (int i = 1; i < reports.size(); ++i)
        QVERIFY(reports.at(i) > reports.at(i - 1));
    QCOMPARE(reports.constLast(), qint64(m_body.size()));
    QVERIFY(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).contains(QStringLiteral("out")));
    QCOMPARE(withoutEngineFiles(
                     QDir(dir.path()).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot))
                     .size(),
             1);
}

void PauseTest::startPaused(NetworkDownloadTask &task, const QTemporaryDir &dir)
{
    DownloadOptions options;
    options.setResume(true);
    QSignalSpy paused(&task, &NetworkDownloadTask::pausedChanged);
    connect(&task, &NetworkDownloadTask::progress, &task, [&task](qint64 received) {
        if (received >= 64 * 1024)
            task.pause();
    });
    QVERIFY(task.startFile(QStringLiteral("out"), m_server.urlText(QStringLiteral("/slow")),
                           dir.path(), options));
    QVERIFY(paused.wait(10000));
    QCoreApplication::processEvents();
}

// Only a call that can go on from what it kept pauses.
void PauseTest::refused()
{
    QTemporaryDir dir;
    NetworkDownloadTask task;
    QSignalSpy paused(&task, &NetworkDownloadTask::pausedChanged);
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QVERIFY(!task.pause());
    QVERIFY(!task.resume());

    QVERIFY(task.startText(m_server.urlText(QStringLiteral("/slow"))));
    QVERIFY(!task.pause());
    QVERIFY(finished.wait(10000));
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);

    // Without resume the next transfer would start the file afresh.
    QVERIFY(task.startFile(QStringLiteral("out"), m_server.urlText(QStringLiteral("/slow")),
                           dir.path()));
    QVERIFY(!task.pause());
    QVERIFY(finished.wait(10000));
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(!task.pause()); // nothing runs
    QCOMPARE(paused.size(), 0);
}

// cancel() ends a paused call as it ends a running one: once, canceled, the
// file kept.
void PauseTest::cancelWhilePaused()
{
    QTemporaryDir dir;
    NetworkDownloadTask task;
    startPaused(task, dir);
    QVERIFY(task.isPaused());
    const QByteArray kept = contentsOf(dir.filePath(QStringLiteral("out")));
    QVERIFY(!kept.isEmpty());

    LogCapture log;
    QSignalSpy paused(&task, &NetworkDownloadTask::pausedChanged);
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    task.cancel();
    QCOMPARE(paused.size(), 1);
    QVERIFY(!task.isPaused());
    QCOMPARE(finished.size(), 0); // from the loop, as always
    QVERIFY(finished.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
    QVERIFY(!task.isRunning());
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(task.errorString(), QStringLiteral("Operation canceled"));
    QCOMPARE(task.error(), DownloadDetails::CanceledError);
    QVERIFY(task.details().wasCanceled());
    QCOMPARE(log.lines(), lineOf("downloadFile--->network error!"));
    QCOMPARE(contentsOf(dir.filePath(QStringLiteral("out"))), kept);
    QVERIFY(!task.resume());
}

void PauseTest::deletedWhilePaused()
{
    QTemporaryDir dir;
    auto *task = new NetworkDownloadTask;
    startPaused(*task, dir);
    QVERIFY(task->isPaused());
    LogCapture log;
    QSignalSpy finished(task, &NetworkDownloadTask::finished);
    QSignalSpy running(task, &NetworkDownloadTask::runningChanged);
    delete task;
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);
    QCOMPARE(running.size(), 0);
    QVERIFY(log.lines().isEmpty());
    QVERIFY(!contentsOf(dir.filePath(QStringLiteral("out"))).isEmpty());
}

QTEST_GUILESS_MAIN(PauseTest)
#include "tst_pause.moc"
