// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// netop-get -s: one file over several connections, a file that changes
// while they run, and a SIGKILL in the middle that -c goes on from.

#include "netopgetfixture.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#ifdef NETWORKOPERATION_LINUX_EXTRAS
#include <sys/xattr.h>
#endif

#include <algorithm>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

TestResponse ranged(const QByteArray &body, const QByteArray &etag = "\"v1\"")
{
    TestResponse response;
    response.body = body;
    response.ranges = true;
    response.etag = etag;
    response.keepAlive = true;
    response.headers << "Accept-Ranges: bytes";
    return response;
}

// The first bytes that the requests from index on asked for, sorted.
QList<qint64> startsFrom(const TestServer &server, int index)
{
    QList<qint64> starts;
    const QByteArrayList fields = server.requestHeaders("Range");
    for (int i = index; i < fields.size(); ++i)
        starts << (fields[i].startsWith("bytes=")
                           ? fields[i].mid(6).split('-').value(0).toLongLong()
                           : 0);
    std::sort(starts.begin(), starts.end());
    return starts;
}

// What the tool keeps where a partial file's validator goes: the extended
// attribute, else the file beside it ("<inode> <value>").
QByteArray storedBeside(const QString &directory, const QString &name)
{
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    QByteArray value(4096, Qt::Uninitialized);
    const QByteArray path = QFile::encodeName(directory + QStringLiteral("/.") + name
                                              + QStringLiteral(".netop-get.part"));
    const ssize_t length = ::getxattr(path.constData(), "user.netop-get.validator", value.data(),
                                      size_t(value.size()));
    if (length > 0)
        return value.left(int(length));
#endif
    QFile beside(directory + QStringLiteral("/.") + name + QStringLiteral(".netop-get.validator"));
    if (!beside.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = beside.readLine().trimmed();
    return line.mid(line.indexOf(' ') + 1);
}

// How much of the range that begins at begin a stored record names as in.
qint64 recordedAt(const QByteArray &record, qint64 begin)
{
    if (!record.startsWith("bytes "))
        return 0;
    const QByteArray ranges = record.mid(6, record.indexOf('/') - 6);
    for (const QByteArray &range : ranges.split(',')) {
        const qint64 first = range.split('-').value(0).toLongLong();
        const qint64 last = range.split('-').value(1).toLongLong();
        if (first == begin && range.contains('-'))
            return last + 1 - first;
    }
    return 0;
}

} // namespace

class NetopGetSplitTest : public NetopGetFixture
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void changedMidway();
    void killedThenContinued();
};

void NetopGetSplitTest::split_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("requests");

    QTest::addRow("-s 4") << QStringList {QStringLiteral("-s"), QStringLiteral("4"),
                                          QStringLiteral("--min-split-size"), QStringLiteral("1M")}
                          << 4;
    QTest::addRow("--split 8, ranges of 1 MiB for 4 MiB")
            << QStringList {QStringLiteral("--split"), QStringLiteral("8"),
                            QStringLiteral("--min-split-size"), QStringLiteral("1M")}
            << 4;
    QTest::addRow("-s 4, too small to split")
            << QStringList {QStringLiteral("-s"), QStringLiteral("4"),
                            QStringLiteral("--min-split-size"), QStringLiteral("3M")}
            << 1;
    QTest::addRow("without -s") << QStringList {} << 1;
}

// The ranges asked for split the file in equal parts; the file is the body
// and nothing else is left beside it.
void NetopGetSplitTest::split()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, requests);
    const QByteArray body = randomBytes(int(4 * MiB));
    const QByteArray path = "/split-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
    m_server.route(path, ranged(body));
    const int before = int(m_server.requestedPaths().size());

    const Run result = run(QStringList {QStringLiteral("-q")} + arguments
                           + QStringList {m_server.urlText(QString::fromLatin1(path))});
    QCOMPARE(result.exitCode, 0);
    const QString name = QString::fromLatin1(path.mid(1));
    QCOMPARE(entries(), QStringList {name});
    QVERIFY(contents(m_dir->filePath(name)) == body);
    // The split's parts, and those taken from them by connections through
    // early.
    const QList<qint64> starts = startsFrom(m_server, before);
    if (requests == 1)
        QCOMPARE(starts, QList<qint64> {0});
    for (int i = 0; i < requests; ++i)
        QVERIFY2(starts.contains(4 * MiB * i / requests), qPrintable(QString::number(i)));
}

// The file changes on the server after the first reply: every range asks
// with If-Range, gets the new version whole, and that is what is saved.
void NetopGetSplitTest::changedMidway()
{
    const QByteArray one = randomBytes(int(4 * MiB));
    QByteArray two = one;
    two[int(3 * MiB)] = char(~two[int(3 * MiB)]);
    TestResponse response = ranged(one);
    auto requests = std::make_shared<int>(0);
    response.adjust = [two, requests](TestResponse &r, const QByteArray &) {
        if (++*requests > 1) {
            r.body = two;
            r.etag = "\"v2\"";
        }
    };
    m_server.route("/changed.bin", response);
    const Run result = run({QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("4"),
                            QStringLiteral("--min-split-size"), QStringLiteral("1M"),
                            m_server.urlText(QStringLiteral("/changed.bin"))});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(contents(m_dir->filePath(QStringLiteral("changed.bin"))) == two);
    QCOMPARE(entries(), QStringList {QStringLiteral("changed.bin")});
}

// SIGKILL once 700 KiB of each of four ranges are in: the part is the file's
// size and its record names all but the last 256 KiB of each at most; -c,
// over one connection, asks for exactly what the record lacks, and the file
// comes out whole.
void NetopGetSplitTest::killedThenContinued()
{
    constexpr qint64 stall = 700 * KiB;
    const QByteArray body = randomBytes(int(8 * MiB));
    TestResponse stalling = ranged(body);
    stalling.stopAfter = stall;
    m_server.route("/killed.bin", stalling);
    const QString url = m_server.urlText(QStringLiteral("/killed.bin"));
    const QString name = QStringLiteral("killed.bin");
    const int before = int(m_server.requestedPaths().size());

    QProcess tool;
    prepare(tool);
    tool.start(QStringLiteral(NETOPGET_PATH),
               {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("-s"),
                QStringLiteral("4"), QStringLiteral("--min-split-size"), QStringLiteral("1M"),
                url});
    QByteArray record;
    const auto recordCovers = [&] {
        record = storedBeside(m_dir->path(), name);
        for (qint64 begin = 0; begin < 8 * MiB; begin += 2 * MiB) {
            if (recordedAt(record, begin) < stall - 256 * KiB)
                return false;
        }
        return true;
    };
    QVERIFY2(QTest::qWaitFor(recordCovers, 20000), record.constData());
    QCOMPARE(QFileInfo(m_dir->filePath(QLatin1Char('.') + name + QStringLiteral(".netop-get.part")))
                     .size(),
             body.size());
    QSignalSpy finished(&tool, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    tool.kill();
    QVERIFY(finished.wait(10000));
    QCOMPARE(m_server.requestedPaths().size() - before, 4);
    // Read after the kill: what the next run goes by.
    record = storedBeside(m_dir->path(), name);

    m_server.route("/killed.bin", ranged(body));
    const int first = int(m_server.requestedPaths().size());
    const Run resumed = run({QStringLiteral("-q"), QStringLiteral("-c"), url});
    QCOMPARE(resumed.exitCode, 0);
    QVERIFY(contents(m_dir->filePath(name)) == body);
    QCOMPARE(entries(), QStringList {name});
    QList<qint64> expected;
    for (qint64 begin = 0; begin < 8 * MiB; begin += 2 * MiB)
        expected << begin + recordedAt(record, begin);
    QCOMPARE(startsFrom(m_server, first), expected);
    // Fetched twice: what was sent before the kill and not recorded.
    for (qint64 begin = 0; begin < 8 * MiB; begin += 2 * MiB)
        QVERIFY(stall - recordedAt(record, begin) <= 256 * KiB);
}

QTEST_GUILESS_MAIN(NetopGetSplitTest)

#include "tst_netopgetsplit.moc"
