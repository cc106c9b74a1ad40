// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// DownloadOptions::setMaximumRate(): the bucket that paces the reads, on a
// clock of its own, and every operation made slower by it against the test
// server. How close to the rate real downloads keep is measured in bench/.

#include "ratelimit_p.h"
#include "testserver.h"

#include <downloadoptions.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

using NetworkOperationInternal::RateLimit;

namespace {

constexpr qint64 millisecond = 1000 * 1000;
constexpr qint64 second = 1000 * millisecond;

enum Operation { File, Text, Device, Task };

// One read: when, and the bytes taken in all by then.
struct Sample
{
    qint64 atNs;
    qint64 total;
};

// The most taken in any two seconds from the first read, as a share of what
// the rate allows in two seconds.
double worstTwoSeconds(const QList<Sample> &samples, qint64 rate)
{
    double worst = 0;
    for (int first = 0; first < samples.size(); ++first) {
        const qint64 before = first > 0 ? samples.at(first - 1).total : 0;
        int last = first;
        while (last + 1 < samples.size()
               && samples.at(last + 1).atNs < samples.at(first).atNs + 2 * second)
            ++last;
        worst = std::max(worst, double(samples.at(last).total - before) / double(2 * rate));
    }
    return worst;
}

} // namespace

Q_DECLARE_METATYPE(Operation)

class RateLimitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void bucket_data();
    void bucket();
    void slower_data();
    void slower();
    void shared();

private:
    qint64 download(Operation operation, const QString &path, const DownloadOptions &options);

    TestServer m_server;
    QByteArray m_body;
};

void RateLimitTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_body = randomBytes(512 * 1024);
    TestResponse body;
    body.body = m_body;
    m_server.route("/body", body);
    TestResponse chunked = body;
    chunked.chunked = true;
    chunked.chunkSize = 64 * 1024;
    m_server.route("/chunked", chunked);
}

void RateLimitTest::bucket_data()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<int>("wakeMs"); // the most a wake-up comes late
    QTest::addColumn<int>("stallMs"); // a pause of the reader at 3 s

    const qint64 kib = 1024;
    const qint64 mib = 1024 * kib;
    for (const qint64 rate : {100LL, 64 * kib, mib, 10 * mib, 100 * mib}) {
        QTest::addRow("%lld B/s, on time", rate) << rate << 0 << 0;
        QTest::addRow("%lld B/s, wake-ups up to 20 ms late", rate) << rate << 20 << 0;
        QTest::addRow("%lld B/s, a reader away for 1 s", rate) << rate << 0 << 1000;
    }
}

// A reader that takes all it is allowed whenever it is woken, for ten
// seconds: no two seconds hold more than 2.5 % above the rate, and a reader
// that comes when it is told keeps to the rate.
void RateLimitTest::bucket()
{
    QFETCH(qint64, rate);
    QFETCH(int, wakeMs);
    QFETCH(int, stallMs);

    RateLimit limit(rate);
    QVERIFY(limit.isLimited());
    QRandomGenerator random(42);
    QList<Sample> samples;
    qint64 total = 0;
    qint64 now = 5 * second; // any clock
    const qint64 start = now;
    bool stalled = false;
    while (now < start + 10 * second) {
        const qint64 allowed =
                limit.read(now, std::numeric_limits<qint64>::max(),
                           std::numeric_limits<qint64>::max(), [](qint64 most) { return most; });
        QVERIFY(allowed >= 0);
        QCOMPARE(limit.isHeldBack(), allowed == 0);
        if (allowed > 0) {
            total += allowed;
            samples.append({now, total});
        }
        now += limit.msecsUntil(std::numeric_limits<qint64>::max()) * millisecond
                + (wakeMs > 0 ? qint64(random.bounded(wakeMs)) * millisecond : 0);
        if (stallMs > 0 && !stalled && now > start + 3 * second) {
            stalled = true;
            now += stallMs * millisecond;
        }
    }
    const double worst = worstTwoSeconds(samples, rate);
    QVERIFY2(worst <= 1.025 + 1e-9, qPrintable(QString::number(worst)));
    // A reader woken when told, never away, takes all the rate allows.
    if (wakeMs == 0 && stallMs == 0) {
        const double share = double(total) / (double(rate) * 10);
        QVERIFY2(share >= 0.99, qPrintable(QString::number(share)));
    }
}

void RateLimitTest::slower_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("path");
    for (const Operation operation : {File, Text, Device, Task}) {
        const char *name = operation == File ? "file"
                : operation == Text          ? "text"
                : operation == Device        ? "device"
                                             : "task";
        QTest::addRow("%s", name) << operation << QStringLiteral("/body");
        QTest::addRow("%s, chunked", name) << operation << QStringLiteral("/chunked");
    }
}

// 512 KiB at 1 MiB/s take at least half a second less the first 50 ms'
// worth; without a limit a fraction of that. Asserted: no faster than half
// of what the rate allows, whatever else the machine does.
void RateLimitTest::slower()
{
    QFETCH(Operation, operation);
    QFETCH(QString, path);
    const qint64 rate = 1024 * 1024;
    DownloadOptions limited;
    limited.setMaximumRate(rate);
    QCOMPARE(limited.maximumRate(), rate);

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(download(operation, path, limited), qint64(m_body.size()));
    const qint64 elapsedMs = clock.elapsed();
    const qint64 fastestMs = m_body.size() * 1000 / rate;
    QVERIFY2(elapsedMs >= fastestMs / 2,
             qPrintable(QStringLiteral("%1 ms, the rate allows %2").arg(elapsedMs).arg(fastestMs)));
}

// Four tasks at once with copies of options that share 1 MiB/s: 2 MiB take
// no less than half of the 2 s that the one rate allows, where each alone
// would be done in half a second.
void RateLimitTest::shared()
{
    const qint64 rate = 1024 * 1024;
    DownloadOptions options;
    options.setSharedMaximumRate(rate);
    QCOMPARE(options.sharedMaximumRate(), rate);
    QCOMPARE(DownloadOptions(options).sharedMaximumRate(), rate);

    std::vector<std::unique_ptr<NetworkDownloadTask>> tasks;
    std::vector<std::unique_ptr<QBuffer>> buffers;
    int finished = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 4; ++i) {
        tasks.push_back(std::make_unique<NetworkDownloadTask>());
        buffers.push_back(std::make_unique<QBuffer>());
        buffers.back()->open(QIODevice::WriteOnly);
        connect(tasks.back().get(), &NetworkDownloadTask::finished, this,
                [&finished] { ++finished; });
        QVERIFY(tasks.back()->startTo(buffers.back().get(),
                                      m_server.urlText(QStringLiteral("/body")), options));
    }
    QVERIFY(QTest::qWaitFor([&finished] { return finished == 4; }, 60000));
    const qint64 elapsedMs = clock.elapsed();
    for (const auto &buffer : buffers)
        QCOMPARE(buffer->data(), m_body);
    const qint64 fastestMs = 4 * m_body.size() * 1000 / rate;
    QVERIFY2(elapsedMs >= fastestMs / 2,
             qPrintable(QStringLiteral("%1 ms, the rate allows %2").arg(elapsedMs).arg(fastestMs)));
}

// Downloads the path with the options and returns the bytes that arrived,
// which must be the body.
qint64 RateLimitTest::download(Operation operation, const QString &path,
                               const DownloadOptions &options)
{
    const QString url = m_server.urlText(path);
    QTemporaryDir dir;
    NetworkDownloads downloads;
    QString text;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    NetworkDownloads::DOWNLOAD_RESULT result = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    switch (operation) {
    case File:
    case Task:
        if (operation == File) {
            result = downloads.downloadFile(QStringLiteral("out"), url, dir.path(), text, options);
        } else {
            NetworkDownloadTask task;
            QSignalSpy finished(&task, &NetworkDownloadTask::finished);
            task.startFile(QStringLiteral("out"), url, dir.path(), options);
            if (finished.wait(20000))
                result = task.result();
        }
        {
            QFile file(dir.filePath(QStringLiteral("out")));
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
        }
        break;
    case Text:
        result = downloads.downloadInfo(text, url, options);
        // The body is random: compare what the decoder makes of both.
        if (result == NetworkDownloads::DOWNLOAD_SUCCESS
            && text == QString::fromUtf8(m_body.left(m_body.indexOf('\0'))))
            bytes = m_body;
        break;
    case Device:
        result = downloads.downloadTo(&buffer, url, text, options);
        break;
    }
    if (result != NetworkDownloads::DOWNLOAD_SUCCESS || bytes != m_body)
        return -1;
    return bytes.size();
}

QTEST_GUILESS_MAIN(RateLimitTest)
#include "tst_ratelimit.moc"
