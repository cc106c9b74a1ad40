// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Time and retries: timeouts, long silences, retries and where they resume.

#include "netopgetfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QTest>

class NetopGetRetriesTest : public NetopGetFixture
{
    Q_OBJECT

private Q_SLOTS:
    void timeout_data();
    void timeout();
    void longSilence_data();
    void longSilence();
    void retries_data();
    void retries();
    void retryResumes();
    void defaultRetry_data();
    void defaultRetry();
    void largeErrorPageRetried();
    void retryAfterTiming();
};

void NetopGetRetriesTest::timeout_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("error");
    QTest::addRow("file") << QStringList {QStringLiteral("--timeout"), QStringLiteral("1.5")}
                          << QByteArray(": timed out: no data for 1.500 s (--timeout)\n");
    QTest::addRow("file, --max-time")
            << QStringList {QStringLiteral("--max-time"), QStringLiteral("2")}
            << QByteArray(": timed out: the transfer took longer than 2 s (--max-time)\n");
    QTest::addRow("text") << QStringList {QStringLiteral("--text"), QStringLiteral("--max-time"),
                                          QStringLiteral("2")}
                          << QByteArray(": timed out: the transfer took longer than 2 s "
                                        "(--max-time)\n");
}

void NetopGetRetriesTest::timeout()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, error);
    const Run result = run(QStringList(options) << m_server.urlText(QStringLiteral("/silent.bin")));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    // Which server went silent, since the message alone does not say.
    QVERIFY2(result.err.endsWith(NETOPGET_NAME ": " + hostAndPort() + error),
             result.err.constData());
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void NetopGetRetriesTest::longSilence_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addRow("by default") << QStringList();
    QTest::addRow("--timeout 0") << QStringList {QStringLiteral("--timeout"), QStringLiteral("0")};
}

// The tool waits 30 s for data by default, and for ever with --timeout 0: a
// link that goes silent for longer than the library's 10 s is no failure.
void NetopGetRetriesTest::longSilence()
{
    QFETCH(QStringList, options);
    TestResponse late;
    late.body = "late but whole";
    late.delayMs = 12000;
    m_server.route("/late.bin", late);
    const Run result = run(QStringList(options) << QStringLiteral("-q")
                                                << m_server.urlText(QStringLiteral("/late.bin")));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("late.bin"))), late.body);
}

void NetopGetRetriesTest::retries_data()
{
    QTest::addColumn<QList<int>>("statuses"); // what the route answers, the last repeating
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("requests");

    const QStringList retry2 {QStringLiteral("--retry"), QStringLiteral("2")};
    QTest::addRow("fails twice, --retry 2") << QList<int> {503, 500, 200} << retry2 << 0 << 3;
    QTest::addRow("fails twice, no --retry")
            << QList<int> {503, 500, 200} << QStringList() << 8 << 1;
    QTest::addRow("fails three times, --retry 2")
            << QList<int> {503, 503, 503, 200} << retry2 << 8 << 3;
    QTest::addRow("404 is not retried") << QList<int> {404, 200} << retry2 << 8 << 1;
    QTest::addRow("403 is not retried") << QList<int> {403, 200} << retry2 << 8 << 1;
    QTest::addRow("501 is not retried") << QList<int> {501, 200} << retry2 << 8 << 1;
}

void NetopGetRetriesTest::retries()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(int, requests);

    QList<TestResponse> responses;
    for (const int status : qAsConst(statuses)) {
        TestResponse response;
        response.status = status;
        response.body = status == 200 ? m_body : QByteArray("<html>busy</html>");
        responses << response;
    }
    m_server.routeSequence("/flaky.bin", responses);
    writeOld(QStringLiteral("flaky.bin"));

    const int before = m_server.connectionCount();
    // Not -q: the retries are announced as notes.
    const Run result = withoutProgress(
            run(QStringList(options) << m_server.urlText(QStringLiteral("/flaky.bin"))));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(m_server.connectionCount() - before, requests);
    // Each retry announced with its wait: 1 s, then 2 s.
    const QList<QByteArray> lines = result.err.split('\n');
    for (int retry = 1; retry < requests; ++retry) {
        const QByteArray announcement = " (retry " + QByteArray::number(retry) + " of 2 in "
                + QByteArray::number(1 << (retry - 1)) + " s)";
        QVERIFY2(lines.value(retry - 1).endsWith(announcement), result.err.constData());
    }
    QCOMPARE(entries(), QStringList {QStringLiteral("flaky.bin")});
    if (exitCode == 0)
        QVERIFY(contents(m_dir->filePath(QStringLiteral("flaky.bin"))) == m_body);
    else
        QCOMPARE(contents(m_dir->filePath(QStringLiteral("flaky.bin"))), oldContent);
}

// A retry goes on where the body broke off, without -c too.
// A partial file is kept from one try to the next only where it has no name.
void NetopGetRetriesTest::retryResumes()
{
    REQUIRE_ENGINE(UnnamedFiles);
    const int cut = bodySize / 2;
    TestResponse first;
    first.body = m_body;
    first.ranges = true;
    first.etag = "\"r1\"";
    first.stopAfter = cut;
    first.closeAtStop = true;
    TestResponse rest = first;
    rest.stopAfter = -1;
    rest.closeAtStop = false;
    m_server.routeSequence("/retried.bin", {first, rest});
    const Run result = withoutProgress(run({QStringLiteral("--retry"), QStringLiteral("1"),
                                            m_server.urlText(QStringLiteral("/retried.bin"))}));
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.endsWith(" (retry 1 of 1 in 1 s)\n"), result.err.constData());
    QCOMPARE(m_server.requestHeaders("Range").last(), "bytes=" + QByteArray::number(cut) + '-');
    QCOMPARE(m_server.requestHeaders("If-Range").last(), QByteArray("\"r1\""));
    QCOMPARE(entries(), QStringList {QStringLiteral("retried.bin")});
    QVERIFY(contents(m_dir->filePath(QStringLiteral("retried.bin"))) == m_body);
}

void NetopGetRetriesTest::defaultRetry_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("validator"); // an ETag and Accept-Ranges with the first reply
    QTest::addColumn<bool>("stall"); // it goes silent instead of closing
    QTest::addColumn<bool>("retried");

    QTest::addRow("cut, resumable") << QStringList() << true << false << true;
    QTest::addRow("stalled, resumable")
            << QStringList {QStringLiteral("--timeout"), QStringLiteral("1")} << true << true
            << true;
    QTest::addRow("cut, no validator") << QStringList() << false << false << false;
    QTest::addRow("cut, --retry 0") << QStringList {QStringLiteral("--retry"), QStringLiteral("0")}
                                    << true << false << false;
}

// Without --retry, a file download that broke off where the server can go on
// with it is retried from there, as TCP's backoff on a bad link needs.
void NetopGetRetriesTest::defaultRetry()
{
    if (QByteArray(QTest::currentDataTag()).contains(", resumable"))
        REQUIRE_ENGINE(UnnamedFiles);
    QFETCH(QStringList, options);
    QFETCH(bool, validator);
    QFETCH(bool, stall);
    QFETCH(bool, retried);

    const int cut = bodySize / 2;
    TestResponse first;
    first.body = m_body;
    first.ranges = true;
    if (validator) {
        first.etag = "\"d1\"";
        first.headers << "Accept-Ranges: bytes";
    }
    first.stopAfter = cut;
    first.closeAtStop = !stall;
    // In pieces: a connection closed before any byte was taken in is one
    // that Qt sends the request again on, by itself.
    first.chunkSize = cut / 4;
    first.intervalMs = 50;
    TestResponse rest = first;
    rest.stopAfter = -1;
    rest.closeAtStop = false;
    rest.chunkSize = 0;
    const QByteArray path = "/default/" + QByteArray(QTest::currentDataTag()).replace(' ', '_');
    m_server.routeSequence(path, {first, rest});
    const int before = int(m_server.requestedPaths().size());
    const Run result = withoutProgress(
            run(QStringList(options) << m_server.urlText(QString::fromLatin1(path))));
    const QByteArrayList ranges = m_server.requestHeaders("Range").mid(before);
    if (!retried) {
        QCOMPARE(result.exitCode, stall ? 1 : 3);
        QCOMPARE(ranges.size(), 1);
        QVERIFY(entries().isEmpty());
        return;
    }
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.endsWith(" (retry 1 of 10 in 1 s)\n"), result.err.constData());
    QCOMPARE(ranges, (QByteArrayList {"", "bytes=" + QByteArray::number(cut) + '-'}));
    QCOMPARE(m_server.requestHeaders("If-Range").last(), QByteArray("\"d1\""));
    QVERIFY(contents(m_dir->filePath(QString::fromLatin1(path.mid(path.lastIndexOf('/') + 1))))
            == m_body);
}

// A 503 whose error page is larger than --max-filesize is still a 503: it is
// retried, and the body that follows is measured against the limit.
void NetopGetRetriesTest::largeErrorPageRetried()
{
    TestResponse busy;
    busy.status = 503;
    busy.body = QByteArray(bodySize, 'e');
    TestResponse whole;
    whole.body = m_body.left(1000);
    m_server.routeSequence("/busy.bin", {busy, whole});
    const Run result = withoutProgress(
            run({QStringLiteral("--max-filesize"), QStringLiteral("1K"), QStringLiteral("--retry"),
                 QStringLiteral("1"), m_server.urlText(QStringLiteral("/busy.bin"))}));
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.endsWith(": HTTP 503 Status (retry 1 of 1 in 1 s)\n"),
             result.err.constData());
    QVERIFY(contents(m_dir->filePath(QStringLiteral("busy.bin"))) == m_body.left(1000));
}

// The server's Retry-After replaces the tool's own backoff of 1 s.
void NetopGetRetriesTest::retryAfterTiming()
{
    TestResponse busy;
    busy.status = 503;
    busy.body = "busy";
    busy.headers << "Retry-After: 2";
    TestResponse fine;
    fine.body = "fine";
    m_server.routeSequence("/busy.bin", {busy, fine});
    const int before = m_server.connectionCount();
    const Run result = withoutProgress(run({QStringLiteral("--retry"), QStringLiteral("1"),
                                            m_server.urlText(QStringLiteral("/busy.bin"))}));
    QCOMPARE(result.exitCode, 0);
    // The fixture's phrase for a 503 is "Status".
    QCOMPARE(result.err,
             NETOPGET_NAME ": " + hostAndPort() + ": HTTP 503 Status (retry 1 of 1 in 2 s)\n");
    QCOMPARE(m_server.connectionCount() - before, 2);
    const QList<TestServer::Times> times = m_server.connectionTimes();
    const qint64 gap = times.last().lastWrite - times.at(times.size() - 2).lastWrite;
    qInfo("Retry-After: 2 gave a pause of %lld ms between the answers", gap);
    // Loose above: a loaded machine may be slow to start the next request.
    QVERIFY2(gap >= 1950 && gap <= 3500, qPrintable(QString::number(gap)));
}

QTEST_GUILESS_MAIN(NetopGetRetriesTest)
#include "tst_netopgetretries.moc"
