// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// A task's progress follows the bytes it has taken in, not Qt's reports:
// bytes that arrive and then stall are reported while the stall lasts, the
// reports keep their pace, and the last one is the final count.

#include "testserver.h"

#include <networkdownloadtask.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum Operation { File, Text, Device };

constexpr int firstPart = 50 * 1024;

bool start(NetworkDownloadTask &task, Operation operation, const QString &url,
           const QTemporaryDir &dir, QBuffer &buffer)
{
    switch (operation) {
    case File:
        return task.startFile(QStringLiteral("out"), url, dir.path());
    case Text:
        return task.startText(url);
    case Device:
        return task.startTo(&buffer, url);
    }
    return false;
}

void addOperations()
{
    QTest::addColumn<int>("operation");
    QTest::addRow("file") << int(File);
    QTest::addRow("text") << int(Text);
    QTest::addRow("device") << int(Device);
}

} // namespace

class TaskProgressTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reportedDuringStall_data() { addOperations(); }
    void reportedDuringStall();
    void deletedFromFirstReport_data() { addOperations(); }
    void deletedFromFirstReport();
    void paced_data();
    void paced();

private:
    TestServer m_server;
    QByteArray m_body;
};

void TaskProgressTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_body = QByteArray("Sixty-four characters of text, as a server sends them to all.\n")
                     .repeated(2 * 1024); // 128 KiB
    // The first 50 KB at once, then silence until the watchdog.
    TestResponse stall;
    stall.body = m_body;
    stall.stopAfter = firstPart;
    m_server.route("/stall", stall);
    TestResponse trickle;
    trickle.body = m_body.left(64 * 1024);
    trickle.chunkSize = 1024;
    trickle.intervalMs = 15;
    m_server.route("/trickle", trickle);
    TestResponse whole;
    whole.body = m_body;
    m_server.route("/whole", whole);
}

// Qt reports no progress before more data comes: these 50 KB are reported
// while the transfer still waits for the rest.
void TaskProgressTest::reportedDuringStall()
{
    QFETCH(int, operation);
    QTemporaryDir dir;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    NetworkDownloadTask task;
    QSignalSpy progress(&task, &NetworkDownloadTask::progress);
    QVERIFY(start(task, Operation(operation), m_server.urlText(QStringLiteral("/stall")), dir,
                  buffer));

    // Well within the 10 s watchdog that ends the stall.
    QElapsedTimer clock;
    clock.start();
    while (progress.isEmpty() || progress.constLast().at(0).toLongLong() < firstPart) {
        if (clock.elapsed() > 8000 || !progress.wait(8000 - int(clock.elapsed())))
            QFAIL("the first 50 KB were not reported");
    }
    QCOMPARE(progress.constLast().at(0).toLongLong(), qint64(firstPart));
    QCOMPARE(progress.constLast().at(1).toLongLong(), qint64(m_body.size()));
    QCOMPARE(task.bytesReceived(), qint64(firstPart));
    QVERIFY(task.isRunning());
    task.cancel();
}

// The case that used to hang: a host that deletes the task once bytes came.
void TaskProgressTest::deletedFromFirstReport()
{
    QFETCH(int, operation);
    QTemporaryDir dir;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPointer<NetworkDownloadTask> task = new NetworkDownloadTask;
    QSignalSpy destroyed(task.data(), &QObject::destroyed);
    connect(task, &NetworkDownloadTask::progress, this, [task](qint64 received) {
        if (received > 0)
            delete task.data();
    });
    QVERIFY(start(*task, Operation(operation), m_server.urlText(QStringLiteral("/stall")), dir,
                  buffer));
    QVERIFY(destroyed.wait(8000));
    QVERIFY(task.isNull());
}

void TaskProgressTest::paced_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    for (const Operation operation : {File, Text, Device}) {
        const char *name = operation == File ? "file" : operation == Text ? "text" : "device";
        QTest::addRow("%s, trickle", name)
                << int(operation) << QStringLiteral("/trickle") << 64 * 1024;
        QTest::addRow("%s, whole", name)
                << int(operation) << QStringLiteral("/whole") << int(m_body.size());
    }
}

// At most one report per 100 ms however often bytes arrive, in order, and
// the final count before finished(), as details() tell it.
void TaskProgressTest::paced()
{
    QFETCH(int, operation);
    QFETCH(QString, path);
    QFETCH(int, size);
    QTemporaryDir dir;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    NetworkDownloadTask task;
    QList<qint64> reports;
    bool afterFinished = false;
    bool finished = false;
    connect(&task, &NetworkDownloadTask::progress, this, [&](qint64 received, qint64 total) {
        reports << received;
        afterFinished = afterFinished || finished;
        QCOMPARE(total, qint64(size));
    });
    QSignalSpy finishedSpy(&task, &NetworkDownloadTask::finished);
    connect(&task, &NetworkDownloadTask::finished, this, [&] { finished = true; });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(start(task, Operation(operation), m_server.urlText(path), dir, buffer));
    QVERIFY(finishedSpy.wait(20000));
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(!reports.isEmpty());
    QVERIFY2(reports.size() <= elapsed / 100 + 2,
             qPrintable(QStringLiteral("%1 reports in %2 ms").arg(reports.size()).arg(elapsed)));
    for (int i = 1; i < reports.size(); ++i)
        QVERIFY(reports.at(i) > reports.at(i - 1));
    QCOMPARE(reports.constLast(), qint64(size));
    QCOMPARE(task.bytesReceived(), qint64(size));
    QCOMPARE(task.details().bytesReceived(), qint64(size));
    QVERIFY(!afterFinished);
}

QTEST_GUILESS_MAIN(TaskProgressTest)
#include "tst_taskprogress.moc"
