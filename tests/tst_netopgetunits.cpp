// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The units of netop-get one by one, without starting the tool.

#include "checksum.h"
#include "downloadjob.h"
#include "options.h"
#include "progressreporter.h"
#include "retrypolicy.h"
#include "signalwatch.h"
#include "testserver.h"
#include "textoutput.h"
#include "urls.h"

#include <networkdownloads.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

class NetopGetUnitsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void options_data();
    void options();
    void checkUrl_data();
    void checkUrl();
    void maskPassword_data();
    void maskPassword();
    void checksum_data();
    void checksum();
    void retryPolicy_data();
    void retryPolicy();
    void retryDelays();
    void progress_data();
    void progress();
    void signalWatch();
    void brokenPipe();
    void jobCancelled();
};

void NetopGetUnitsTest::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QString>("error"); // part of it

    const QString u = QStringLiteral("http://h/f");
    const auto args = [](std::initializer_list<const char *> list) {
        QStringList result {QStringLiteral("netop-get")};
        for (const char *argument : list)
            result << QString::fromUtf8(argument);
        return result;
    };
    QTest::addRow("URL") << args({"http://h/f"}) << int(Options::Run) << u << QStringLiteral(".")
                         << 0 << QString();
    QTest::addRow("URL and DIR") << args({"http://h/f", "d"}) << int(Options::Run) << u
                                 << QStringLiteral("d") << 0 << QString();
    QTest::addRow("input file and DIR") << args({"-i", "list", "d"}) << int(Options::Run)
                                        << QString() << QStringLiteral("d") << 0 << QString();
    QTest::addRow("retry") << args({"--retry", "3", "http://h/f"}) << int(Options::Run) << u
                           << QStringLiteral(".") << 3 << QString();
    QTest::addRow("help") << args({"-h"}) << int(Options::ShowHelp) << QString() << QString() << 0
                          << QString();
    QTest::addRow("help-all, no URL") << args({"--help-all"}) << int(Options::ShowHelp) << QString()
                                      << QString() << 0 << QString();
    QTest::addRow("version") << args({"--version"}) << int(Options::ShowVersion) << QString()
                             << QString() << 0 << QString();
    QTest::addRow("no URL") << args({}) << int(Options::UsageError) << QString() << QString() << 0
                            << QStringLiteral("missing URL");
    QTest::addRow("-O -") << args({"-O", "-", "http://h/f"}) << int(Options::UsageError)
                          << QString() << QString() << 0 << QStringLiteral("--text");
    QTest::addRow("-O ..") << args({"-O", "..", "http://h/f"}) << int(Options::UsageError)
                           << QString() << QString() << 0 << QStringLiteral("file name");
    QTest::addRow("retry too many")
            << args({"--retry", "101", "http://h/f"}) << int(Options::UsageError) << QString()
            << QString() << 0 << QStringLiteral("--retry");
    QTest::addRow("-O with input file")
            << args({"-O", "x", "-i", "list"}) << int(Options::UsageError) << QString() << QString()
            << 0 << QStringLiteral("--input-file");
    QTest::addRow("text with DIR")
            << args({"-t", "http://h/f", "d"}) << int(Options::UsageError) << QString() << QString()
            << 0 << QStringLiteral("unexpected argument 'd'");
}

void NetopGetUnitsTest::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, url);
    QFETCH(QString, directory);
    QFETCH(int, retries);
    QFETCH(QString, error);

    const Options options = parseOptions(arguments);
    QCOMPARE(int(options.action), action);
    QVERIFY2(options.error.contains(error), qPrintable(options.error));
    if (action == Options::Run) {
        QCOMPARE(options.url, url);
        QCOMPARE(options.directory, directory);
        QCOMPARE(options.retries, retries);
    }
    if (action == Options::ShowHelp)
        QVERIFY(options.helpText.startsWith(
                QLatin1String("Usage: " NETOPGET_NAME " [options] URL [DIR]\n")));
}

void NetopGetUnitsTest::checkUrl_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("url"); // empty: refused
    QTest::addColumn<QString>("error");

    QTest::addRow("http") << QStringLiteral("http://h/f") << QStringLiteral("http://h/f")
                          << QString();
    QTest::addRow("https, upper case")
            << QStringLiteral("HTTPS://h/f") << QStringLiteral("HTTPS://h/f") << QString();
    QTest::addRow("host and port") << QStringLiteral("127.0.0.1:8000/f.txt")
                                   << QStringLiteral("http://127.0.0.1:8000/f.txt") << QString();
    QTest::addRow("name and port") << QStringLiteral("localhost:8000/f.txt")
                                   << QStringLiteral("http://localhost:8000/f.txt") << QString();
    QTest::addRow("host only") << QStringLiteral("example.org")
                               << QStringLiteral("http://example.org") << QString();
    QTest::addRow("user and host") << QStringLiteral("bob@example.org/f")
                                   << QStringLiteral("http://bob@example.org/f") << QString();
    QTest::addRow("surrounding blanks")
            << QStringLiteral("  http://h/f\n") << QStringLiteral("http://h/f") << QString();
    QTest::addRow("file") << QStringLiteral("file:///etc/hostname") << QString()
                          << QStringLiteral("unsupported scheme 'file'");
    QTest::addRow("data") << QStringLiteral("data:text/plain,hi") << QString()
                          << QStringLiteral("unsupported scheme 'data'");
    QTest::addRow("mailto") << QStringLiteral("mailto:a@b") << QString()
                            << QStringLiteral("unsupported scheme 'mailto'");
    QTest::addRow("empty") << QString() << QString() << QStringLiteral("empty");
    QTest::addRow("no host") << QStringLiteral("https:///f") << QString()
                             << QStringLiteral("invalid URL");
    QTest::addRow("bad port") << QStringLiteral("h:99999/f") << QString()
                              << QStringLiteral("invalid URL");
    QTest::addRow("password masked") << QStringLiteral("ftp://u:pw@h/f") << QString()
                                     << QStringLiteral("unsupported scheme 'ftp' in ftp://u@h/f");
}

void NetopGetUnitsTest::checkUrl()
{
    QFETCH(QString, typed);
    QFETCH(QString, url);
    QFETCH(QString, error);

    const CheckedUrl checked = ::checkUrl(typed);
    QCOMPARE(checked.url, url);
    QVERIFY2(checked.error.contains(error), qPrintable(checked.error));
    QCOMPARE(checked.error.isEmpty(), error.isEmpty());
}

void NetopGetUnitsTest::maskPassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");

    QTest::addRow("plain") << QStringLiteral("http://u:pw@h/f")
                           << QStringLiteral("Error transferring http://u:pw@h/f - server replied")
                           << QStringLiteral(
                                      "Error transferring http://u:***@h/f - server replied");
    QTest::addRow("escaped as typed, decoded in the text")
            << QStringLiteral("http://u:a%40b%20c@h/f")
            << QStringLiteral("at http://u:a%40b c@h/f and http://u:a@b c@h/f")
            << QStringLiteral("at http://u:***@h/f and http://u:***@h/f");
    QTest::addRow("short password, only where it is one")
            << QStringLiteral("http://u:e@h/f") << QStringLiteral("see http://u:e@h/f here")
            << QStringLiteral("see http://u:***@h/f here");
    QTest::addRow("no password") << QStringLiteral("http://u@h/f")
                                 << QStringLiteral("http://u@h/f: gone")
                                 << QStringLiteral("http://u@h/f: gone");
    QTest::addRow("URL QUrl refuses") << QStringLiteral("http://u:pw@h:99999/f")
                                      << QStringLiteral("bad http://u:pw@h:99999/f")
                                      << QStringLiteral("bad http://u:***@h:99999/f");
}

void NetopGetUnitsTest::maskPassword()
{
    QFETCH(QString, url);
    QFETCH(QString, text);
    QFETCH(QString, masked);
    QCOMPARE(::maskPassword(text, url), masked);
}

void NetopGetUnitsTest::checksum_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name"); // empty: refused
    QTest::addColumn<QByteArray>("hex");

    const QString sha1 = QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D");
    QTest::addRow("sha1, upper case") << QStringLiteral("SHA1=") + sha1 << QStringLiteral("sha1")
                                      << sha1.toLower().toLatin1();
    QTest::addRow("md5") << QStringLiteral("md5=900150983cd24fb0d6963f7d28e17f72")
                         << QStringLiteral("md5") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
    QTest::addRow("no =") << QStringLiteral("sha1") << QString() << QByteArray();
    QTest::addRow("unknown") << QStringLiteral("crc32=00000000") << QString() << QByteArray();
    QTest::addRow("too short") << QStringLiteral("sha256=") + sha1 << QString() << QByteArray();
    QTest::addRow("not hex") << QStringLiteral("sha1=") + QString(40, QLatin1Char('x')) << QString()
                             << QByteArray();
}

void NetopGetUnitsTest::checksum()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QByteArray, hex);

    Checksum checksum;
    const QString error = checksum.parse(text);
    QCOMPARE(error.isEmpty(), !name.isEmpty());
    if (name.isEmpty())
        return;
    QCOMPARE(checksum.name, name);
    QCOMPARE(checksum.hex, hex);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("abc")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    QCOMPARE(fileDigest(file.fileName(), checksum.algorithm), hex);
    QCOMPARE(fileDigest(dir.filePath(QStringLiteral("missing")), checksum.algorithm), QByteArray());
}

void NetopGetUnitsTest::retryPolicy_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("retryable");

    const int network = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    const QString prefix = QStringLiteral("Error transferring http://h/f - server replied: ");
    QTest::addRow("404") << network << prefix + QStringLiteral("Not Found") << 404 << false;
    QTest::addRow("403, other case")
            << network << prefix + QStringLiteral("forbidden") << 403 << false;
    QTest::addRow("408") << network << prefix + QStringLiteral("Request Timeout") << 408 << true;
    QTest::addRow("429") << network << prefix + QStringLiteral("Too Many Requests") << 429 << true;
    QTest::addRow("503") << network << prefix + QStringLiteral("Service Unavailable") << 503
                         << true;
    QTest::addRow("unknown phrase") << network << prefix + QStringLiteral("Nope") << -1 << true;
    QTest::addRow("number named") << network << QStringLiteral("Unexpected HTTP 410 reply") << 410
                                  << false;
    QTest::addRow("401 in Qt's words")
            << network << QStringLiteral("Host requires authentication") << 401 << false;
    QTest::addRow("refused") << network << QStringLiteral("Connection refused") << -1 << true;
    QTest::addRow("timeout") << int(NetworkDownloads::DOWNLOAD_TIMEOUT)
                             << QStringLiteral("Connection time out.") << -1 << true;
    QTest::addRow("file error") << int(NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR)
                                << QStringLiteral("File Write Error! No space left on device") << -1
                                << false;
    // A port is no status.
    QTest::addRow("port in the URL")
            << network << QStringLiteral("Error transferring http://h:404/f - boom") << -1 << true;
}

void NetopGetUnitsTest::retryPolicy()
{
    QFETCH(int, result);
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(bool, retryable);
    QCOMPARE(RetryPolicy::httpStatus(text), status);
    QCOMPARE(RetryPolicy::isRetryable(result, text), retryable);
}

void NetopGetUnitsTest::retryDelays()
{
    QList<int> delays;
    for (int retry = 1; retry <= 8; ++retry)
        delays << RetryPolicy::delaySeconds(retry);
    QCOMPARE(delays, (QList<int> {1, 2, 4, 8, 16, 30, 30, 30}));
}

void NetopGetUnitsTest::progress_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QList<qint64>>("updates"); // received, total, received, total ...
    QTest::addColumn<QByteArray>("start"); // of the output
    QTest::addColumn<bool>("complete"); // the output shows 100%

    const int plain = ProgressReporter::Plain;
    const int terminal = ProgressReporter::Terminal;
    QTest::addRow("plain, refused: 0 of 0")
            << plain << false << QList<qint64> {0, 0} << QByteArray() << false;
    QTest::addRow("plain, error page")
            << plain << false << QList<qint64> {21, 21} << QByteArray() << false;
    QTest::addRow("plain, success") << plain << true << QList<qint64> {50, 100, 100, 100}
                                    << QByteArray("50% of 100 bytes") << true;
    QTest::addRow("plain, empty body")
            << plain << true << QList<qint64> {0, 0} << QByteArray("100% of 0 bytes") << true;
    QTest::addRow("terminal, refused")
            << terminal << false << QList<qint64> {0, 0} << QByteArray() << false;
    QTest::addRow("terminal, cut short")
            << terminal << false << QList<qint64> {50, 100} << QByteArray("\r 50% [") << false;
    QTest::addRow("terminal, success")
            << terminal << true << QList<qint64> {100, 100} << QByteArray("\r100% [") << true;
}

void NetopGetUnitsTest::progress()
{
    QFETCH(int, mode);
    QFETCH(bool, success);
    QFETCH(QList<qint64>, updates);
    QFETCH(QByteArray, start);
    QFETCH(bool, complete);

    FILE *stream = std::tmpfile();
    QVERIFY(stream);
    {
        ProgressReporter reporter(ProgressReporter::Mode(mode), stream);
        for (int i = 0; i + 1 < updates.size(); i += 2)
            reporter.update(updates.at(i), updates.at(i + 1));
        reporter.finish(success);
    }
    std::rewind(stream);
    QByteArray output(4096, '\0');
    output.resize(int(std::fread(output.data(), 1, size_t(output.size()), stream)));
    std::fclose(stream);
    QVERIFY2(output.startsWith(start), output.constData());
    QCOMPARE(output.contains("100%"), complete);
    QVERIFY2(output.isEmpty() || output.endsWith('\n'), output.constData());
}

void NetopGetUnitsTest::signalWatch()
{
    QList<int> seen;
    {
        SignalWatch watch([&seen](int signal) { seen << signal; });
        QVERIFY(watch.isActive());
        QCOMPARE(SignalWatch::caughtSignal(), 0);
        QCOMPARE(::raise(SIGHUP), 0);
        // Recorded at once; delivered on the event loop.
        QCOMPARE(SignalWatch::caughtSignal(), int(SIGHUP));
        QVERIFY(seen.isEmpty());
        QVERIFY(QTest::qWaitFor([&seen] { return !seen.isEmpty(); }, 5000));
        QCOMPARE(::raise(SIGTERM), 0);
        QVERIFY(QTest::qWaitFor([&seen] { return seen.size() == 2; }, 5000));
        QCOMPARE(SignalWatch::caughtSignal(), int(SIGHUP)); // the first one
    }
    QCOMPARE(seen, (QList<int> {SIGHUP, SIGTERM}));
    struct sigaction action = {};
    QCOMPARE(::sigaction(SIGHUP, nullptr, &action), 0);
    QVERIFY(action.sa_handler == SIG_DFL);
}

void NetopGetUnitsTest::brokenPipe()
{
    SignalWatch::ignoreFileSizeAndPipeSignals();
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    ::close(ends[0]);
    FILE *stream = ::fdopen(ends[1], "w");
    QVERIFY(stream);
    QCOMPARE(writeUtf8(QStringLiteral("nobody reads this"), stream), WriteResult::BrokenPipe);
    std::fclose(stream);
}

// A cancel mid-body leaves the directory as it was, the old file included.
void NetopGetUnitsTest::jobCancelled()
{
    TestServer server;
    QVERIFY(server.start());
    TestResponse slow;
    slow.body = randomBytes(1024 * 1024);
    slow.chunkSize = 64 * 1024;
    slow.intervalMs = 100;
    server.route("/f.bin", slow);

    QTemporaryDir dir;
    QFile old(dir.filePath(QStringLiteral("f.bin")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    NetworkDownloads downloads;
    DownloadJob job(downloads);
    QObject::connect(&downloads, &NetworkDownloads::sigProgress, &downloads,
                     [&job](qint64 received, qint64) {
                         if (received > 0)
                             job.cancel();
                     });
    const DownloadJob::Outcome outcome = job.downloadFile(server.urlText(QStringLiteral("/f.bin")),
                                                          dir.path(), QString(), false);
    QVERIFY(outcome.cancelled);
    QVERIFY(outcome.savedPath.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("f.bin")});
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));

    // Sticky: the next call does not even start.
    const int before = server.connectionCount();
    QVERIFY(job.downloadFile(server.urlText(QStringLiteral("/f.bin")), dir.path(), QString(), false)
                    .cancelled);
    QCOMPARE(server.connectionCount(), before);
}

QTEST_GUILESS_MAIN(NetopGetUnitsTest)
#include "tst_netopgetunits.moc"
