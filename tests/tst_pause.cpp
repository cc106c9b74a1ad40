// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// NetworkDownloadTask::pause() and resume(): what arrived stays, the rest is
// asked for with a range and the validator of the first part, and the call
// ends once, with the outcome of the whole download.

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloadtask.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(DownloadOptions)

namespace {

enum class Into { Target, PartialFile, UnnamedPartialFile, Device };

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
};

void PauseTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_body = randomBytes(256 * 1024);
    // About 1.3 s in all, so that a pause comes in the middle.
    TestResponse slow;
    slow.body = m_body;
    slow.chunkSize = 4 * 1024;
    slow.intervalMs = 20;
    slow.ranges = true;
    slow.etag = "\"v1\"";
    m_server.route("/slow", slow);
    TestResponse text;
    text.body = "text";
    m_server.route("/text", text);
}

void PauseTest::pauseAndResume_data()
{
    QTest::addColumn<Into>("into");
    QTest::addRow("the target itself") << Into::Target;
    QTest::addRow("a partial file beside it") << Into::PartialFile;
    QTest::addRow("a partial file without a name") << Into::UnnamedPartialFile;
    QTest::addRow("a device") << Into::Device;
}

void PauseTest::pauseAndResume()
{
    QFETCH(Into, into);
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
    const QString url = m_server.urlText(QStringLiteral("/slow"));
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

    QVERIFY(task.resume());
    QVERIFY(!task.isPaused());
    QCOMPARE(paused.size(), 2);
    QCOMPARE(paused.constLast().at(0).toBool(), false);
    QVERIFY(!task.resume());
    QVERIFY(finished.wait(20000));

    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(running.size(), 2);
    device.close();
    QCOMPARE(contentsOf(target), m_body);
    QCOMPARE(task.details().resumedFrom(), kept);
    QCOMPARE(log.lines(),
             lineOf(into == Into::Device ? "downloadTo--->success!" : "downloadFile--->success!"));
    // The second request asked for the rest of the same resource.
    QCOMPARE(m_server.requestedPaths().size(), requests + 2);
    QCOMPARE(m_server.requestHeaders("Range").constLast(),
             "bytes=" + QByteArray::number(kept) + '-');
    if (into != Into::Device)
        QCOMPARE(m_server.requestHeaders("If-Range").constLast(), QByteArray("\"v1\""));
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
