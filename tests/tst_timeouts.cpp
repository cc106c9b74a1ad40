// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Each case waits for the real 10 s watchdog; ctest runs them one per process,
// side by side.

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TimeoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void textTimesOut_data();
    void textTimesOut();
    void fileTimesOut_data();
    void fileTimesOut();
    void fileSlowButSteady();

private:
    TestServer m_server;
    QTemporaryDir m_dir;
};

void TimeoutTest::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
}

static TestResponse stallAfter(qint64 bytes)
{
    TestResponse response;
    response.body = randomBytes(64 * 1024);
    response.stopAfter = bytes;
    // Spaced out, since Qt reports progress at most every 100 ms.
    response.chunkSize = 10000;
    response.intervalMs = 150;
    return response;
}

static TestResponse trickle(int chunks, int intervalMs)
{
    TestResponse response;
    response.body = QByteArray(chunks, 't');
    response.chunked = true;
    response.chunkSize = 1;
    response.intervalMs = intervalMs;
    return response;
}

void TimeoutTest::textTimesOut_data()
{
    QTest::addColumn<TestResponse>("response");
    TestResponse silent;
    silent.answer = false;
    QTest::addRow("never answers") << silent;
    // Data keeps coming, but the text fetch limits the whole transfer.
    QTest::addRow("trickle") << trickle(20, 1000);
}

void TimeoutTest::textTimesOut()
{
    QFETCH(TestResponse, response);
    m_server.route("/t", response);

    LogCapture log;
    NetworkDownloads downloads;
    QString info = QStringLiteral("as passed in");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(downloads.downloadInfo(info, m_server.urlText(QStringLiteral("/t"))),
             NetworkDownloads::DOWNLOAD_TIMEOUT);
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 9500, "the watchdog is not cut short");
    QCOMPARE(info, QStringLiteral("as passed in"));

    QCOMPARE(
            log.lines(),
            LogCapture::Lines({{QtInfoMsg,
                                QStringLiteral(u"【NetworkDownloads】downloadInfo--->timeout!")}}));
}

void TimeoutTest::fileTimesOut_data()
{
    QTest::addColumn<TestResponse>("response");
    TestResponse silent;
    silent.answer = false;
    QTest::addRow("before headers") << silent;
    QTest::addRow("after headers") << stallAfter(0);
    QTest::addRow("mid body") << stallAfter(30000);
}

void TimeoutTest::fileTimesOut()
{
    QFETCH(TestResponse, response);
    m_server.route("/t", response);

    // A file of that name from before is truncated by the open and then removed.
    const QString path = m_dir.filePath(QStringLiteral("partial"));
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("older content");
    existing.close();

    LogCapture log;
    NetworkDownloads downloads;
    QSignalSpy progress(&downloads, &NetworkDownloads::sigProgress);
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("partial"),
                                    m_server.urlText(QStringLiteral("/t")), m_dir.path(), error),
             NetworkDownloads::DOWNLOAD_TIMEOUT);
    QCOMPARE(error, QStringLiteral("Connection time out."));
    QVERIFY(!QFile::exists(path));
    if (response.stopAfter > 0)
        QVERIFY(!progress.isEmpty());

    QCOMPARE(
            log.lines(),
            LogCapture::Lines({{QtInfoMsg,
                                QStringLiteral(u"【NetworkDownloads】downloadFile--->timeout!")}}));
}

// Every chunk restarts the watchdog, so only silence counts, not the total time.
void TimeoutTest::fileSlowButSteady()
{
    m_server.route("/steady", trickle(5, 3500));

    NetworkDownloads downloads;
    QString error;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(downloads.downloadFile(QStringLiteral("steady"),
                                    m_server.urlText(QStringLiteral("/steady")), m_dir.path(),
                                    error),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY2(clock.elapsed() > 10000, "the transfer outlasted one watchdog interval");
    QFile file(m_dir.filePath(QStringLiteral("steady")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("ttttt"));
}

QTEST_GUILESS_MAIN(TimeoutTest)
#include "tst_timeouts.moc"
