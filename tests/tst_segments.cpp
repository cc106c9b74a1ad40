// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// One body over several connections (DownloadOptions::setConnectionsPerFile())
// against the test server: when it splits, that every range is the 206 of
// exactly what was asked under the first reply's validator or the call
// starts over whole, and what cuts, slow connections, errors and refusals do.
// Each row checks the bytes, and the server's record of what was asked.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloadqueue.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QSslError>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
const QByteArray v1 = "\"v1\"";
const QByteArray v2 = "\"v2\"";

// A server that serves ranges of body under etag, on connections kept open.
TestResponse ranged(const QByteArray &body, const QByteArray &etag = v1)
{
    TestResponse response;
    response.body = body;
    response.ranges = true;
    response.etag = etag;
    response.keepAlive = true;
    response.headers << "Accept-Ranges: bytes";
    return response;
}

// "bytes=first-last" as asked, as [first, last + 1); {-1, -1} for none.
QPair<qint64, qint64> rangeOf(const QByteArray &field)
{
    if (!field.startsWith("bytes="))
        return {-1, -1};
    const int dash = int(field.indexOf('-'));
    const QByteArray last = field.mid(dash + 1);
    return {field.mid(6, dash - 6).toLongLong(), last.isEmpty() ? -1 : last.toLongLong() + 1};
}

struct Result
{
    NetworkDownloads::DOWNLOAD_RESULT code = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    QString error;
    DownloadDetails details;
    QByteArray bytes;
    QList<qint64> progress;
};

} // namespace

class SegmentsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void split_data();
    void split();
    void startOver_data();
    void startOver();
    void cutRangeGoesToAnother();
    void slowConnectionIsStolenFrom();
    void errorOnARange_data();
    void errorOnARange();
    void busyServerGetsFewer();
    void sharedManagerCountsEveryConnection();
    void queueSpreadsOverItsManagers();
    void pauseHoldsEveryConnection();
    void cutBeforeAnyByte();
    void checksum_data();
    void checksum();
    void rateHoldsForAll();
    void overTlsWithAcceptedErrors();
    void fileTakesItsNameWhole();
    void cancelKeepsEveryRange_data();
    void cancelKeepsEveryRange();
    void killLosesLittleOfEachRange();

private:
    // Each of the four ranges of an 8 MiB body stops after stall bytes, the
    // first reply's too, and waits.
    void routeStalling(const QByteArray &body, qint64 stall);
    // The first byte that each request after the first index asked for.
    QList<qint64> startsFrom(int index) const;
    Result fetch(const QByteArray &path, const DownloadOptions &options);
    DownloadOptions splitting(int connections = 4, qint64 minimum = 64 * KiB) const;
    // The ranges the server was asked for after the first request, in order.
    QList<QPair<qint64, qint64>> asked() const;

    std::unique_ptr<TestServer> m_server;
    // Kept listening: their ports are not handed out again.
    std::vector<std::unique_ptr<TestServer>> m_earlier;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void SegmentsTest::init()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    // A new server each time, on a port of its own: what the library learnt
    // of another row's server (its manners) stays with that origin.
    if (m_server)
        m_earlier.push_back(std::move(m_server));
    m_server = std::make_unique<TestServer>();
    QVERIFY(m_server->start());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

DownloadOptions SegmentsTest::splitting(int connections, qint64 minimum) const
{
    DownloadOptions options;
    options.setConnectionsPerFile(connections);
    options.setMinimumSegmentSize(minimum);
    return options;
}

Result SegmentsTest::fetch(const QByteArray &path, const DownloadOptions &options)
{
    Result result;
    QFile file(m_dir->filePath(QStringLiteral("out")));
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return result;
    NetworkDownloads downloads;
    QSignalSpy progress(&downloads, &NetworkDownloads::sigProgress);
    result.code = downloads.downloadTo(&file, m_server->urlText(QString::fromLatin1(path)),
                                       result.error, options, &result.details);
    file.close();
    if (file.open(QIODevice::ReadOnly))
        result.bytes = file.readAll();
    for (const QList<QVariant> &report : qAsConst(progress))
        result.progress << report.at(0).toLongLong();
    return result;
}

QList<QPair<qint64, qint64>> SegmentsTest::asked() const
{
    QList<QPair<qint64, qint64>> ranges;
    const QByteArrayList fields = m_server->requestHeaders("Range");
    for (int i = 1; i < fields.size(); ++i)
        ranges << rangeOf(fields[i]);
    return ranges;
}

void SegmentsTest::split_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<TestResponse>("response");
    QTest::addColumn<int>("requests");

    const QByteArray body = randomBytes(int(MiB));
    const auto sized = [&body](qint64 size) { return ranged(body.left(int(size))); };
    // A minimum range of 64 KiB and four connections throughout.
    QTest::addRow("below twice the minimum") << int(128 * KiB - 1) << sized(128 * KiB - 1) << 1;
    QTest::addRow("twice the minimum") << int(128 * KiB) << sized(128 * KiB) << 2;
    QTest::addRow("three times") << int(192 * KiB) << sized(192 * KiB) << 3;
    QTest::addRow("more than enough for four") << int(MiB) << sized(MiB) << 4;

    TestResponse noRanges = sized(MiB);
    noRanges.headers.clear();
    QTest::addRow("no Accept-Ranges") << int(MiB) << noRanges << 1;
    TestResponse weak = sized(MiB);
    weak.etag = "W/\"v1\"";
    QTest::addRow("a weak tag only") << int(MiB) << weak << 1;
    TestResponse dated = sized(MiB);
    dated.etag.clear();
    dated.lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    dated.headers << "Date: Mon, 07 Nov 1994 08:49:37 GMT";
    QTest::addRow("a date older than the reply's") << int(MiB) << dated << 4;
    TestResponse chunked = sized(MiB);
    chunked.chunked = true;
    QTest::addRow("no length") << int(MiB) << chunked << 1;
}

// The first reply goes on as the first range; the others ask for exactly the
// rest, in equal parts, each with If-Range, and the bytes are the body.
void SegmentsTest::split()
{
    QFETCH(int, size);
    QFETCH(TestResponse, response);
    QFETCH(int, requests);
    m_server->route("/file", response);

    const Result result = fetch("/file", splitting());
    QCOMPARE(result.code, NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(result.bytes, response.body);
    QCOMPARE(m_server->requestedPaths().size(), requests);
    QCOMPARE(m_server->connectionCount(), requests);
    QCOMPARE(m_server->requestHeaders("Range").constFirst(), QByteArray());
    // Equal parts from where the first range ends, up to the last byte, in
    // whichever order they came.
    QList<QPair<qint64, qint64>> ranges = asked();
    std::sort(ranges.begin(), ranges.end());
    const QByteArray validator = response.etag.isEmpty() ? response.lastModified : response.etag;
    for (int i = 0; i < ranges.size(); ++i) {
        QCOMPARE(ranges[i].first, qint64(size) * (i + 1) / requests);
        QCOMPARE(ranges[i].second, qint64(size) * (i + 2) / requests);
        QCOMPARE(m_server->requestHeaders("If-Range").at(i + 1), validator);
    }
    QVERIFY(!result.progress.isEmpty());
    QCOMPARE(result.progress.constLast(), qint64(size));
    QVERIFY(std::is_sorted(result.progress.cbegin(), result.progress.cend()));
    QCOMPARE(result.details.bytesReceived(), qint64(size));
}

void SegmentsTest::startOver_data()
{
    QTest::addColumn<TestResponse>("response");
    QTest::addColumn<QByteArray>("result");

    const QByteArray one = randomBytes(int(MiB));
    QByteArray two = one;
    two[int(MiB / 2)] = char(~two[int(MiB / 2)]);

    // Each row spoils every range request; the whole GET that follows is sound.
    TestResponse whole = ranged(one);
    whole.adjust = [](TestResponse &response, const QByteArray &request) {
        if (!fieldOf(request, "Range").isEmpty())
            response.ranges = false;
    };
    QTest::addRow("a 200 to a range") << whole << one;

    TestResponse unsatisfied = ranged(one);
    unsatisfied.adjust = [](TestResponse &response, const QByteArray &request) {
        if (!fieldOf(request, "Range").isEmpty())
            response.body = response.body.left(10);
    };
    QTest::addRow("a 416 to a range") << unsatisfied << one;

    // The file changes after the first reply: the server either sends the new
    // version whole (If-Range did its work) or, ignoring If-Range, its ranges.
    const auto changed = [one, two](bool ignoresIfRange) {
        TestResponse response = ranged(one);
        auto requests = std::make_shared<int>(0);
        response.adjust = [two, requests, ignoresIfRange](TestResponse &r, const QByteArray &) {
            if (++*requests == 1)
                return;
            r.body = two;
            r.etag = v2;
            r.ignoreIfRange = ignoresIfRange;
        };
        return response;
    };
    QTest::addRow("changed, sent whole") << changed(false) << two;
    QTest::addRow("changed, ranges of the new version") << changed(true) << two;

    TestResponse untagged = ranged(one);
    untagged.adjust = [](TestResponse &response, const QByteArray &request) {
        if (!fieldOf(request, "Range").isEmpty()) {
            response.etag.clear();
            response.ignoreIfRange = true;
        }
    };
    QTest::addRow("a range without the tag") << untagged << one;

    TestResponse shorter = ranged(one);
    shorter.adjust = [](TestResponse &response, const QByteArray &request) {
        if (!fieldOf(request, "Range").isEmpty())
            response.shortRangeBy = 1000;
    };
    QTest::addRow("a 206 short of its range") << shorter << one;
}

// Nothing of a reply that could mix versions or places is kept: every range
// ends, and one whole GET brings the body that the file then holds alone.
void SegmentsTest::startOver()
{
    QFETCH(TestResponse, response);
    QFETCH(QByteArray, result);
    m_server->route("/file", response);

    const Result fetched = fetch("/file", splitting());
    QCOMPARE(fetched.code, NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(fetched.bytes.size(), result.size());
    QVERIFY(fetched.bytes == result);
    // The first and the start over ask for no range; the others (in any
    // order with it) for ranges.
    const QByteArrayList ranges = m_server->requestHeaders("Range");
    QVERIFY(ranges.size() >= 3);
    QCOMPARE(ranges.count(QByteArray()), 2);
    QCOMPARE(fetched.details.resumedFrom(), 0);
    QCOMPARE(fetched.details.httpStatus(), 200);
    // Never backwards, though the bytes start again from 0.
    QVERIFY(std::is_sorted(fetched.progress.cbegin(), fetched.progress.cend()));
    QCOMPARE(fetched.progress.constLast(), qint64(result.size()));
}

// The connection of the second range closes 200 KiB in: the rest of it is
// asked for again, from exactly where it stopped. (However much of its end
// was taken before, a range keeps at least the 256 KiB that are not worth
// taking.)
void SegmentsTest::cutRangeGoesToAnother()
{
    const QByteArray body = randomBytes(int(4 * MiB));
    TestResponse response = ranged(body);
    response.adjust = [](TestResponse &r, const QByteArray &request) {
        if (fieldOf(request, "Range") == "bytes=2097152-4194303") {
            r.stopAfter = 200 * KiB;
            r.closeAtStop = true;
        }
    };
    m_server->route("/file", response);

    const Result result = fetch("/file", splitting(2, MiB));
    QCOMPARE(result.code, NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(result.bytes == body);
    const QList<QPair<qint64, qint64>> ranges = asked();
    QVERIFY(std::any_of(ranges.cbegin(), ranges.cend(),
                        [](const auto &range) { return range.first == 2 * MiB + 200 * KiB; }));
}

// One connection at a fraction of the others' speed: those that are through
// take the second half of what it has left, so its range ends early.
// A range whose every connection closes before its first byte: the call
// fails as the cut, the bytes in before it kept from the start.
void SegmentsTest::cutBeforeAnyByte()
{
    const QByteArray body = randomBytes(int(4 * MiB));
    TestResponse response = ranged(body);
    response.adjust = [](TestResponse &r, const QByteArray &request) {
        if (rangeOf(fieldOf(request, "Range")).first >= 2 * MiB) {
            r.stopAfter = 0;
            r.closeAtStop = true;
        }
    };
    m_server->route("/file", response);

    const Result result = fetch("/file", splitting(2, MiB));
    QCOMPARE(result.code, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(result.details.error(), DownloadDetails::ConnectionClosedError);
    QCOMPARE(result.details.httpStatus(), 206);
    QVERIFY2(result.error.startsWith(QStringLiteral("The body ended after 0 of ")),
             qPrintable(result.error));
    QCOMPARE(result.bytes, body.left(int(2 * MiB)));
}

void SegmentsTest::slowConnectionIsStolenFrom()
{
    const QByteArray body = randomBytes(int(4 * MiB));
    TestResponse response = ranged(body);
    response.adjust = [](TestResponse &r, const QByteArray &request) {
        if (fieldOf(request, "Range") == "bytes=1048576-2097151") {
            r.chunkSize = int(16 * KiB);
            r.intervalMs = 10;
            r.flowControlled = true;
        }
    };
    m_server->route("/file", response);

    const Result result = fetch("/file", splitting(4, MiB));
    QCOMPARE(result.code, NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(result.bytes == body);
    // A request that begins inside the slow range, after its start, ending
    // where it ends: the half taken from it.
    const QList<QPair<qint64, qint64>> ranges = asked();
    const bool stolen = std::any_of(ranges.cbegin(), ranges.cend(), [](const auto &range) {
        return range.first > MiB && range.first < 2 * MiB && range.second == 2 * MiB;
    });
    QVERIFY(stolen);
    // The slow reply was let go before its end: the server sent less of it.
    const QByteArrayList fields = m_server->requestHeaders("Range");
    const int slow = int(fields.indexOf("bytes=1048576-2097151"));
    QVERIFY(slow > 0);
    QVERIFY(m_server->requestBodyBytes().at(slow) < MiB);
}

void SegmentsTest::errorOnARange_data()
{
    QTest::addColumn<int>("status");
    QTest::addRow("404") << 404;
    QTest::addRow("500") << 500;
}

// An HTTP error on a range ends the call as that error; the device keeps the
// bytes in from its start, where a resume would go on.
void SegmentsTest::errorOnARange()
{
    QFETCH(int, status);
    const QByteArray body = randomBytes(int(4 * MiB));
    TestResponse response = ranged(body);
    response.adjust = [status](TestResponse &r, const QByteArray &request) {
        if (fieldOf(request, "Range") == "bytes=2097152-3145727") {
            r.status = status;
            r.ranges = false;
            r.body = "no";
        }
    };
    m_server->route("/file", response);

    const Result result = fetch("/file", splitting(4, MiB));
    QCOMPARE(result.code, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(result.details.error(), DownloadDetails::HttpStatusError);
    QCOMPARE(result.details.httpStatus(), status);
    QVERIFY(body.startsWith(result.bytes));
    QVERIFY(result.bytes.size() < body.size());
}

// A 503 with Retry-After on one range: that connection ends, the others take
// its range, and the next download from that server opens one fewer.
void SegmentsTest::busyServerGetsFewer()
{
    const QByteArray body = randomBytes(int(4 * MiB));
    TestResponse response = ranged(body);
    // The others slow enough to be running still when the refusal comes.
    response.chunkSize = int(16 * KiB);
    response.intervalMs = 10;
    response.flowControlled = true;
    auto refused = std::make_shared<bool>(false);
    response.adjust = [refused](TestResponse &r, const QByteArray &request) {
        if (fieldOf(request, "Range") == "bytes=3145728-4194303" && !*refused) {
            *refused = true;
            r.status = 503;
            r.ranges = false;
            r.headers << "Retry-After: 3600";
            r.body = "busy";
        }
    };
    m_server->route("/file", response);

    const Result result = fetch("/file", splitting(4, MiB));
    QCOMPARE(result.code, NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(result.bytes == body);
    QVERIFY(*refused);

    // Its range went to another connection, whole or what was left of it.
    QList<QPair<qint64, qint64>> ranges = asked();
    QVERIFY(std::count_if(ranges.cbegin(), ranges.cend(),
                          [](const auto &range) { return range.first == 3 * MiB; })
            >= 2);

    const int before = int(m_server->requestedPaths().size());
    const Result again = fetch("/file", splitting(4, MiB));
    QCOMPARE(again.code, NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(again.bytes == body);
    // Split in fewer than four: in three, or fewer still when some of the
    // others were through before the refusal came.
    ranges = asked().mid(before);
    QVERIFY(!ranges.contains(qMakePair(MiB, 2 * MiB)));
}

// Over the host's manager, a body split eight ways runs on six connections,
// each holding one of the server's six turns. A download started meanwhile
// waits for a turn without its watchdog (in Qt's pool it would time out),
// and gets the first one that a connection gives back, long before the end.
void SegmentsTest::sharedManagerCountsEveryConnection()
{
    // Every range slowly, the last sixth slower still: the six hold their
    // turns for a second, and the call is far from its end when the others
    // are through.
    const QByteArray body = randomBytes(int(6 * MiB));
    TestResponse response = ranged(body);
    response.chunkSize = int(16 * KiB);
    response.intervalMs = 20;
    response.flowControlled = true;
    response.adjust = [](TestResponse &r, const QByteArray &request) {
        if (fieldOf(request, "Range") == "bytes=5242880-6291455")
            r.intervalMs = 40;
    };
    m_server->route("/file", response);
    m_server->route("/other", ranged("other"));
    QNetworkAccessManager manager;
    DownloadOptions options = splitting(8, 256 * KiB);
    options.setNetworkAccessManager(&manager);

    NetworkDownloadTask other;
    DownloadOptions plain;
    plain.setNetworkAccessManager(&manager);
    plain.setTransferTimeout(300);
    bool otherEndedFirst = false;
    NetworkDownloads downloads;
    QObject::connect(&downloads, &NetworkDownloads::sigProgress, &downloads, [&](qint64 received) {
        if (received > 0 && !other.isRunning() && !otherEndedFirst)
            other.startText(m_server->urlText(QStringLiteral("/other")), plain);
    });
    QObject::connect(&other, &NetworkDownloadTask::finished, &downloads,
                     [&] { otherEndedFirst = true; });
    QFile file(m_dir->filePath(QStringLiteral("out")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QString error;
    QCOMPARE(
            downloads.downloadTo(&file, m_server->urlText(QStringLiteral("/file")), error, options),
            NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(otherEndedFirst);
    QVERIFY2(other.succeeded(), qPrintable(other.errorString()));
    QCOMPARE(other.text(), QStringLiteral("other"));
    file.seek(0);
    QVERIFY(file.readAll() == body);
    QVERIFY2(m_server->mostAnsweredAtOnce() <= 6,
             qPrintable(QString::number(m_server->mostAnsweredAtOnce())));
    // Six ranges at first: the first ends at a sixth.
    QVERIFY(asked().contains(qMakePair(MiB, 2 * MiB)));
}

// A queue over two managers of the host's gives a task's body eight
// connections, where one manager's pool holds six.
void SegmentsTest::queueSpreadsOverItsManagers()
{
    const QByteArray body = randomBytes(int(8 * MiB));
    TestResponse response = ranged(body);
    response.chunkSize = int(64 * KiB);
    response.flowControlled = true;
    m_server->route("/file", response);
    QNetworkAccessManager one;
    QNetworkAccessManager two;
    NetworkDownloadQueue queue;
    queue.setNetworkAccessManagers({&one, &two});
    queue.setMaximumPerServer(12);
    NetworkDownloadTask task;
    queue.addTask(&task, m_server->urlText(QStringLiteral("/file")));
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    DownloadOptions options = splitting(8, MiB);
    task.startFile(QStringLiteral("file"), m_server->urlText(QStringLiteral("/file")),
                   m_dir->path(), options);
    QVERIFY(finished.wait(20000));
    QVERIFY2(task.succeeded(), qPrintable(task.errorString()));
    QVERIFY(contents(m_dir->filePath(QStringLiteral("file"))) == body);
    // Eight at first: the first range ends at an eighth.
    QVERIFY(asked().contains(qMakePair(MiB, 2 * MiB)));
    QVERIFY(asked().contains(qMakePair(7 * MiB, 8 * MiB)));
}

// A task paused in the middle of four ranges and resumed within the hold
// goes on over the same four connections, nothing asked again.
void SegmentsTest::pauseHoldsEveryConnection()
{
    const QByteArray body = randomBytes(int(4 * MiB));
    TestResponse response = ranged(body);
    response.chunkSize = int(16 * KiB);
    response.intervalMs = 5;
    response.flowControlled = true;
    m_server->route("/file", response);
    DownloadOptions options = splitting(4, MiB);
    options.setResume(true);
    NetworkDownloadTask task;
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QSignalSpy paused(&task, &NetworkDownloadTask::pausedChanged);
    connect(&task, &NetworkDownloadTask::progress, &task, [&](qint64 received) {
        if (received >= MiB && paused.isEmpty())
            QVERIFY(task.pause());
    });
    task.startFile(QStringLiteral("file"), m_server->urlText(QStringLiteral("/file")),
                   m_dir->path(), options);
    QVERIFY(paused.wait(20000));
    QVERIFY(task.isPaused());
    // The server goes on until what it sent fills the client's buffers.
    const int requests = int(m_server->requestedPaths().size());
    QVERIFY(task.resume());
    QVERIFY(finished.wait(20000));
    QVERIFY2(task.succeeded(), qPrintable(task.errorString()));
    QVERIFY(contents(m_dir->filePath(QStringLiteral("file"))) == body);
    QCOMPARE(task.details().resumedFrom(), 0);
    // Stealing may add a request; none asks again for what a paused range had.
    QCOMPARE(requests, 4);
    const QList<QPair<qint64, qint64>> ranges = asked();
    for (int i = 3; i < ranges.size(); ++i)
        QVERIFY(!(ranges[i].first % MiB == 0 && ranges[i].second - ranges[i].first == MiB));
}

void SegmentsTest::checksum_data()
{
    QTest::addColumn<bool>("right");
    QTest::addRow("right") << true;
    QTest::addRow("wrong") << false;
}

// Verified over the whole body once it is in, whatever order it came in.
void SegmentsTest::checksum()
{
    QFETCH(bool, right);
    const QByteArray body = randomBytes(int(MiB));
    m_server->route("/file", ranged(body));
    QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256);
    if (!right)
        digest[0] = char(~digest[0]);
    DownloadOptions options = splitting();
    options.setExpectedChecksum(QCryptographicHash::Sha256, digest);

    const Result result = fetch("/file", options);
    QCOMPARE(m_server->requestedPaths().size(), 4);
    QCOMPARE(result.details.checksum(), QCryptographicHash::hash(body, QCryptographicHash::Sha256));
    if (right) {
        QCOMPARE(result.code, NetworkDownloads::DOWNLOAD_SUCCESS);
    } else {
        QCOMPARE(result.code, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        QCOMPARE(result.details.error(), DownloadDetails::ChecksumMismatchError);
    }
}

// 1 MiB at 1 MiB/s over four connections takes no less than about a second:
// one bucket for all of them. Asserted: no faster than half of that.
void SegmentsTest::rateHoldsForAll()
{
    const QByteArray body = randomBytes(int(MiB));
    m_server->route("/file", ranged(body));
    DownloadOptions options = splitting();
    options.setMaximumRate(MiB);

    QElapsedTimer clock;
    clock.start();
    const Result result = fetch("/file", options);
    QCOMPARE(result.code, NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(result.bytes == body);
    QCOMPARE(m_server->requestedPaths().size(), 4);
    QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
}

// Every connection makes its own handshake with the call's TLS settings: a
// self-signed server accepted by the options' list of errors, for each.
void SegmentsTest::overTlsWithAcceptedErrors()
{
    QTemporaryDir certificateDir;
    const TestCertificate tls = TestCertificate::generate(certificateDir);
    TestServer server;
    if (!server.startTls(tls)) {
        QTest::qSkip("no TLS here", __FILE__, __LINE__);
        return;
    }
    const QByteArray body = randomBytes(int(MiB));
    server.route("/file", ranged(body));
    DownloadOptions options = splitting();
    options.setIgnoredSslErrors({QSslError(QSslError::SelfSignedCertificate, tls.certificate)});
    QFile file(m_dir->filePath(QStringLiteral("out")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadTo(&file, server.urlText(QStringLiteral("/file")), error, options),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    file.seek(0);
    QVERIFY(file.readAll() == body);
    QCOMPARE(server.requestedPaths().size(), 4);
    QCOMPARE(server.connectionCount(), 4);
}

void SegmentsTest::routeStalling(const QByteArray &body, qint64 stall)
{
    TestResponse response = ranged(body);
    response.stopAfter = stall;
    m_server->route("/file", response);
}

QList<qint64> SegmentsTest::startsFrom(int index) const
{
    QList<qint64> starts;
    const QByteArrayList fields = m_server->requestHeaders("Range");
    for (int i = index; i < fields.size(); ++i)
        starts << qMax<qint64>(0, rangeOf(fields[i]).first);
    std::sort(starts.begin(), starts.end());
    return starts;
}

// Without resume too, the file takes the target's name only once every range
// is in: a failure leaves the old file and nothing beside it.
void SegmentsTest::fileTakesItsNameWhole()
{
    const QString target = m_dir->filePath(QStringLiteral("file"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const QByteArray body = randomBytes(int(4 * MiB));
    TestResponse response = ranged(body);
    response.adjust = [](TestResponse &r, const QByteArray &request) {
        if (fieldOf(request, "Range") == "bytes=2097152-3145727") {
            r.status = 500;
            r.ranges = false;
            r.body = "no";
        }
    };
    m_server->route("/file", response);
    NetworkDownloads downloads;
    QString error;
    DownloadDetails details;
    QCOMPARE(downloads.downloadFile(QStringLiteral("file"),
                                    m_server->urlText(QStringLiteral("/file")), m_dir->path(),
                                    error, splitting(4, MiB), &details),
             NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(details.httpStatus(), 500);
    QCOMPARE(contents(target), QByteArray("old"));
    QCOMPARE(withoutEngineFiles(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden)),
             QStringList {QStringLiteral("file")});

    m_server->route("/file", ranged(body));
    QCOMPARE(downloads.downloadFile(QStringLiteral("file"),
                                    m_server->urlText(QStringLiteral("/file")), m_dir->path(),
                                    error, splitting(4, MiB), &details),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(contents(target) == body);
    QCOMPARE(withoutEngineFiles(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden)),
             QStringList {QStringLiteral("file")});
}

void SegmentsTest::cancelKeepsEveryRange_data()
{
    QTest::addColumn<int>("connections"); // of the call after the cancel
    QTest::addColumn<bool>("changed"); // the file on the server meanwhile
    QTest::addColumn<bool>("checksum");

    QTest::addRow("on over four") << 4 << false << false;
    QTest::addRow("on over one") << 1 << false << false;
    QTest::addRow("on, verified whole") << 4 << false << true;
    QTest::addRow("the file changed") << 4 << true << false;
}

// Canceled once the first 700 KiB of each range are in: the partial file
// keeps every one of them, the next call asks for exactly the rest of each
// (over as many connections as it has), and the target takes the whole.
void SegmentsTest::cancelKeepsEveryRange()
{
    QFETCH(int, connections);
    QFETCH(bool, changed);
    QFETCH(bool, checksum);
    constexpr qint64 stall = 700 * KiB;
    const QString target = m_dir->filePath(QStringLiteral("file"));
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const QByteArray body = randomBytes(int(8 * MiB));
    routeStalling(body, stall);

    DownloadOptions options = splitting(4, MiB);
    options.setResume(true);
    NetworkDownloads downloads;
    QObject::connect(&downloads, &NetworkDownloads::sigProgress, &downloads,
                     [&downloads](qint64 received) {
                         if (received >= 4 * stall)
                             downloads.cancel();
                     });
    QString error;
    DownloadDetails details;
    const QString url = m_server->urlText(QStringLiteral("/file"));
    QCOMPARE(downloads.downloadFile(QStringLiteral("file"), url, m_dir->path(), error, options,
                                    &details),
             NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QVERIFY(details.wasCanceled());
    QCOMPARE(contents(target), QByteArray("old"));
    QVERIFY(!details.partialFilePath().isEmpty());
    QCOMPARE(QFileInfo(details.partialFilePath()).size(), body.size());
    const int first = int(m_server->requestedPaths().size());
    QCOMPARE(first, 4);

    QByteArray expected = body;
    if (changed) {
        expected[0] = char(~expected[0]);
        m_server->route("/file", ranged(expected, v2));
    } else {
        m_server->route("/file", ranged(body));
    }
    // Over one connection, the partial file is the one of replacing.
    DownloadOptions again = splitting(connections, MiB);
    again.setResume(true);
    again.setReplaceOnSuccess(true);
    if (checksum)
        again.setExpectedChecksum(QCryptographicHash::Sha256,
                                  QCryptographicHash::hash(body, QCryptographicHash::Sha256));
    NetworkDownloads next;
    QCOMPARE(next.downloadFile(QStringLiteral("file"), url, m_dir->path(), error, again, &details),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(contents(target) == expected);
    QVERIFY(!QFileInfo::exists(details.partialFilePath()));
    if (changed) {
        // If-Range no longer matched: the new version came whole, the
        // ranges of the old one dropped.
        QCOMPARE(m_server->requestHeaders("If-Range").at(first), v1);
        QCOMPARE(details.resumedFrom(), 0);
        return;
    }
    // Every range goes on from its 700 KiB, not a byte earlier.
    const QList<qint64> starts = startsFrom(first);
    for (qint64 begin = 0; begin < 8 * MiB; begin += 2 * MiB)
        QVERIFY2(starts.contains(begin + stall), qPrintable(QString::number(begin + stall)));
    QCOMPARE(details.resumedFrom(), 4 * stall);
    QCOMPARE(details.bytesReceived(), body.size() - 4 * stall);
}

// SIGKILL once 700 KiB of each range are in: at most 256 KiB of each are
// fetched again, and the file comes out whole.
void SegmentsTest::killLosesLittleOfEachRange()
{
    constexpr qint64 stall = 700 * KiB;
    const QByteArray body = randomBytes(int(8 * MiB));
    routeStalling(body, stall);
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(SEGMENTS_HELPER),
                 {m_server->urlText(QStringLiteral("/file")), m_dir->path(), QStringLiteral("file"),
                  QStringLiteral("4"), QString::number(MiB)});
    QVERIFY(helper.waitForStarted());
    qint64 reported = 0;
    QByteArray pending;
    QObject::connect(&helper, &QProcess::readyReadStandardOutput, &helper, [&] {
        pending += helper.readAllStandardOutput();
        for (int end = int(pending.indexOf('\n')); end >= 0; end = int(pending.indexOf('\n'))) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("progress "))
                reported = qMax(reported, line.mid(9).toLongLong());
        }
    });
    QVERIFY(QTest::qWaitFor([&] { return reported >= 4 * stall; }, 20000));
    QSignalSpy finished(&helper, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    helper.kill();
    QVERIFY(finished.wait(10000));
    const int first = int(m_server->requestedPaths().size());
    QCOMPARE(first, 4);

    m_server->route("/file", ranged(body));
    DownloadOptions options = splitting(4, MiB);
    options.setResume(true);
    NetworkDownloads downloads;
    QString error;
    DownloadDetails details;
    QCOMPARE(downloads.downloadFile(QStringLiteral("file"),
                                    m_server->urlText(QStringLiteral("/file")), m_dir->path(),
                                    error, options, &details),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(contents(m_dir->filePath(QStringLiteral("file"))) == body);
    const QList<qint64> starts = startsFrom(first);
    for (qint64 begin = 0; begin < 8 * MiB; begin += 2 * MiB) {
        const bool near = std::any_of(starts.cbegin(), starts.cend(), [begin](qint64 start) {
            return start <= begin + stall && start >= begin + stall - 256 * KiB;
        });
        QVERIFY2(near, qPrintable(QString::number(begin)));
    }
    QVERIFY(details.resumedFrom() >= 4 * (stall - 256 * KiB));
}

QTEST_GUILESS_MAIN(SegmentsTest)

#include "tst_segments.moc"
