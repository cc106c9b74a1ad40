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
#include <QTimer>

#include <algorithm>
#include <functional>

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
    void neverEarly();
    void slowHandshake();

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
    QVERIFY2(clock.elapsed() >= 10000, "the watchdog is not cut short");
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

// The watchdog never fires before its time, measured from the last byte the
// server sent to the moment the client gave up the connection. Six calls
// nested in one another time out side by side, each a run of its own.
void TimeoutTest::neverEarly()
{
    TestServer server;
    QVERIFY(server.start());
    server.route("/stall", stallAfter(10000));
    const QString url = server.urlText(QStringLiteral("/stall"));

    constexpr int calls = 6;
    NetworkDownloads downloads[calls];
    int results[calls] = {};
    const auto call = [&](int i) {
        QString error;
        results[i] = downloads[i].downloadFile(QStringLiteral("early%1").arg(i), url, m_dir.path(),
                                               error);
    };
    // Each next call once the server has the one before's request, inside it.
    int started = 1;
    connect(
            &server, &TestServer::requested, this,
            [&] {
                if (started < calls && server.requestedPaths().size() == started)
                    call(started++);
            },
            Qt::QueuedConnection);
    call(0);

    for (const int result : results)
        QCOMPARE(result, int(NetworkDownloads::DOWNLOAD_TIMEOUT));
    // The server sees the last connection close once its loop runs again.
    const auto allClosed = [&server] {
        const QList<TestServer::Times> times = server.connectionTimes();
        return std::all_of(times.cbegin(), times.cend(),
                           [](const TestServer::Times &times) { return times.closed >= 0; });
    };
    QTRY_VERIFY(allClosed());
    const QList<TestServer::Times> times = server.connectionTimes();
    QCOMPARE(times.size(), calls);
    for (const TestServer::Times &connection : times) {
        QVERIFY(connection.lastWrite >= 0);
        QVERIFY(connection.closed >= 0);
        QVERIFY2(connection.closed - connection.lastWrite >= 10000,
                 qPrintable(QString::number(connection.closed - connection.lastWrite)));
    }
}

// The TLS handshake and the headers count as activity: a link slow enough that
// the handshake takes 6 s and the first byte 6 s more is slow, not silent.
void TimeoutTest::slowHandshake()
{
    QTemporaryDir tlsDir;
    const TestCertificate tls = TestCertificate::generate(tlsDir);
    TestServer server;
    server.setHandshakeDelay(6000);
    QVERIFY(server.startTls(tls));
    TestResponse response;
    response.body = "slow link";
    response.delayMs = 6000;
    server.route("/slow", response);
    const TrustCertificate trust(tls.certificate);

    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("slow"), server.urlText(QStringLiteral("/slow")),
                                    m_dir.path(), error),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QFile file(m_dir.filePath(QStringLiteral("slow")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("slow link"));
}

QTEST_GUILESS_MAIN(TimeoutTest)
#include "tst_timeouts.moc"
