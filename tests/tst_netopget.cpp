// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Runs the built netop-get against the in-process server. The tool is waited
// for with a signal spy, never waitForFinished(): the server answers only while
// this process's event loop runs.

#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

constexpr int bodySize = 2 * 1024 * 1024;

} // namespace

class NetopGetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void download_data();
    void download();
    void defaultDirectory();
    void logging_data();
    void logging();
    void text_data();
    void text();
    void failures_data();
    void failures();
    void badUsage_data();
    void badUsage();
    void helpAndVersion();
    void timeout_data();
    void timeout();

private:
    Run run(const QStringList &arguments, const QProcessEnvironment &environment,
            const QString &workingDirectory = QString());
    Run run(const QStringList &arguments) { return run(arguments, environment()); }
    static QProcessEnvironment environment();
    static QByteArray contents(const QString &path);

    TestServer m_server;
    QByteArray m_body;
    QScopedPointer<QTemporaryDir> m_dir;
};

void NetopGetTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_body = randomBytes(bodySize);

    TestResponse whole;
    whole.body = m_body;
    m_server.route("/data.bin", whole);

    // Spread over more than a second, since Qt reports progress at most every
    // 100 ms and the tool then writes a line for each tenth.
    TestResponse slow = whole;
    slow.chunkSize = bodySize / 16;
    slow.intervalMs = 80;
    m_server.route("/slow.bin", slow);

    TestResponse chunked = whole;
    chunked.chunked = true;
    chunked.chunkSize = 64 * 1024;
    m_server.route("/chunked.bin", chunked);

    TestResponse missing;
    missing.status = 404;
    missing.body = "<html>not here</html>";
    m_server.route("/missing.bin", missing);

    TestResponse silent;
    silent.answer = false;
    m_server.route("/silent.bin", silent);
}

void NetopGetTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// The user's environment without logging rules of their own, as on a plain shell.
QProcessEnvironment NetopGetTest::environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QT_LOGGING_CONF"));
    return environment;
}

Run NetopGetTest::run(const QStringList &arguments, const QProcessEnvironment &environment,
                      const QString &workingDirectory)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory.isEmpty() ? m_dir->path() : workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH), arguments);
    Run result;
    if (!process.waitForStarted(5000)) {
        qWarning() << "netop-get did not start:" << process.errorString();
        return result;
    }
    if (!finished.wait(30000)) {
        qWarning() << "netop-get did not finish";
        process.kill();
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 5000))
            qWarning() << "netop-get did not stop";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QByteArray NetopGetTest::contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void NetopGetTest::download_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("name"); // empty: a random name is expected
    QTest::addColumn<bool>("progressLines"); // the total is known and the transfer slow

    QTest::addRow("length known") << QStringLiteral("/slow.bin") << QStringList()
                                  << QStringLiteral("slow.bin") << true;
    QTest::addRow("chunked") << QStringLiteral("/chunked.bin") << QStringList()
                             << QStringLiteral("chunked.bin") << false;
    QTest::addRow("output name") << QStringLiteral(
            "/data.bin") << QStringList {QStringLiteral("-O"), QStringLiteral("saved.tar.gz")}
                                 << QStringLiteral("saved.tar.gz") << false;
    QTest::addRow("random name") << QStringLiteral("/data.bin")
                                 << QStringList {QStringLiteral("--random-name")} << QString()
                                 << false;
}

void NetopGetTest::download()
{
    QFETCH(QString, path);
    QFETCH(QStringList, options);
    QFETCH(QString, name);
    QFETCH(bool, progressLines);

    const Run result = run(QStringList(options) << m_server.urlText(path) << m_dir->path());
    QCOMPARE(result.exitCode, 0);

    const QStringList files = QDir(m_dir->path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    if (name.isEmpty())
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{10}$"))
                         .match(files.first())
                         .hasMatch(),
                 qPrintable(files.first()));
    else
        QCOMPARE(files.first(), name);
    const QString saved = m_dir->filePath(files.first());
    QCOMPARE(result.out, QFile::encodeName(saved) + '\n');
    QVERIFY(contents(saved) == m_body);

    // stderr is a pipe here: plain lines only, never a carriage-return redraw,
    // and no log lines by default.
    QVERIFY2(!result.err.contains('\r'), result.err.constData());
    QVERIFY2(!result.err.contains("NetworkDownloads"), result.err.constData());
    const QList<QByteArray> lines = result.err.split('\n');
    QVERIFY(lines.last().isEmpty()); // every line ended
    if (progressLines) {
        QVERIFY2(lines.size() >= 3 && lines.size() <= 11, result.err.constData());
        QVERIFY2(lines.at(lines.size() - 2).startsWith("100% of 2.0 MiB, 2.0 MiB at "),
                 result.err.constData());
        int previous = -1;
        for (const QByteArray &line : lines.mid(0, lines.size() - 1)) {
            const auto match = QRegularExpression(QStringLiteral("^(\\d+)% of 2.0 MiB, "))
                                       .match(QString::fromUtf8(line));
            QVERIFY2(match.hasMatch(), line.constData());
            QVERIFY2(match.captured(1).toInt() > previous, result.err.constData());
            previous = match.captured(1).toInt();
        }
    } else {
        QVERIFY2(lines.size() <= 11, result.err.constData());
    }
}

void NetopGetTest::defaultDirectory()
{
    const Run result = run({QStringLiteral("-q"), m_server.urlText(QStringLiteral("/data.bin"))});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray("./data.bin\n"));
    QCOMPARE(result.err, QByteArray());
    QVERIFY(contents(m_dir->filePath(QStringLiteral("data.bin"))) == m_body);
}

void NetopGetTest::logging_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES, or none when empty
    QTest::addColumn<bool>("logged");

    QTest::addRow("default") << QStringList() << QString() << false;
    QTest::addRow("verbose") << QStringList {QStringLiteral("-v")} << QString() << true;
    QTest::addRow("long option") << QStringList {QStringLiteral("--verbose")} << QString() << true;
    QTest::addRow("user's rules") << QStringList() << QStringLiteral("velmora.info=true") << true;
}

void NetopGetTest::logging()
{
    QFETCH(QStringList, options);
    QFETCH(QString, rules);
    QFETCH(bool, logged);

    QProcessEnvironment env = environment();
    if (!rules.isEmpty())
        env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    const QStringList arguments = QStringList(options)
            << QStringLiteral("-q") << m_server.urlText(QStringLiteral("/data.bin"))
            << m_dir->path();
    const Run result = run(arguments, env);
    QCOMPARE(result.exitCode, 0);
    // With -q, stderr holds the log lines and nothing else.
    if (logged)
        QVERIFY2(result.err.contains("【NetworkDownloads】downloadFile--->success!"),
                 result.err.constData());
    else
        QCOMPARE(result.err, QByteArray());
}

void NetopGetTest::text_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    const auto add = [this](const char *row, const QByteArray &path, const QByteArray &body) {
        TestResponse response;
        response.body = body;
        m_server.route(path, response);
        QTest::newRow(row) << QString::fromLatin1(path) << body;
    };
    add("unicode, no final newline", "/text.txt",
        "Gr\xc3\xbc\xc3\x9f"
        "e, 1 \xe2\x82\xac\nsecond line without a newline");
    add("final newline kept", "/version.txt", "1.0.0\n");
    add("empty", "/empty.txt", QByteArray());
    // Written out in slices: surrogate pairs fall on every possible boundary.
    QByteArray emoji("a");
    for (int i = 0; i < 300 * 1024; ++i)
        emoji += "\xf0\x9f\x98\x80"; // U+1F600, two UTF-16 units
    add("1.2 MiB of surrogate pairs", "/emoji.txt", emoji);
}

void NetopGetTest::text()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    for (const QString &option : {QStringLiteral("-t"), QStringLiteral("--text")}) {
        const Run result = run({option, m_server.urlText(path)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, body);
        QCOMPARE(result.err, QByteArray());
    }
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void NetopGetTest::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error"); // a part of stderr
    QTest::addColumn<int>("requests"); // connections the server sees

    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/data.bin").arg(closed.serverPort());
    closed.close();

    const QString missing = m_server.urlText(QStringLiteral("/missing.bin"));
    const QString data = m_server.urlText(QStringLiteral("/data.bin"));
    QTest::addRow("404") << QStringList {missing, QStringLiteral(".")} << 3
                         << QByteArray("server replied: Not Found") << 1;
    QTest::addRow("404, text") << QStringList {QStringLiteral("--text"), missing} << 3
                               << QByteArray("server replied: Not Found") << 1;
    QTest::addRow("refused") << QStringList {refused} << 3 << QByteArray("Connection refused") << 0;
    QTest::addRow("missing directory")
            << QStringList {data, QStringLiteral("no/such/dir")} << 2
            << QByteArray("netop-get: no/such/dir/data.bin: File Open Error!") << 0;
}

void NetopGetTest::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    QFETCH(int, requests);

    const int before = m_server.connectionCount();
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains(error), result.err.constData());
    QCOMPARE(m_server.connectionCount() - before, requests);
    // Not even an error page is left under the name of the download.
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void NetopGetTest::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QString url = m_server.urlText(QStringLiteral("/data.bin"));
    const QString dot = QStringLiteral(".");
    QTest::addRow("no arguments") << QStringList();
    QTest::addRow("unknown option") << QStringList {QStringLiteral("--bogus"), url};
    QTest::addRow("missing option value") << QStringList {url, QStringLiteral("-O")};
    QTest::addRow("too many arguments") << QStringList {url, dot, dot};
    QTest::addRow("text takes no directory") << QStringList {QStringLiteral("-t"), url, dot};
    QTest::addRow("text takes no name")
            << QStringList {QStringLiteral("-t"), QStringLiteral("--random-name"), url};
    QTest::addRow("two names") << QStringList {QStringLiteral("-O"), QStringLiteral("a"),
                                               QStringLiteral("--random-name"), url};
    QTest::addRow("name with a directory")
            << QStringList {QStringLiteral("-O"), QStringLiteral("sub/a"), url};
    QTest::addRow("empty name") << QStringList {QStringLiteral("-O"), QString(), url};
    QTest::addRow("empty directory") << QStringList {url, QString()};
}

void NetopGetTest::badUsage()
{
    QFETCH(QStringList, arguments);
    const int before = m_server.connectionCount();
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 64);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains("Usage: netop-get [options] URL [DIR]"), result.err.constData());
    QVERIFY2(result.err.count('\n') <= 3, result.err.constData()); // short, not the whole help
    QCOMPARE(m_server.connectionCount(), before);
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void NetopGetTest::helpAndVersion()
{
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    for (const char *part : {"Exit status:", "  2   file error", "  64  bad usage", "--output-name",
                             "--random-name", "--text", "--quiet", "--verbose"})
        QVERIFY2(help.out.contains(part), part);

    const Run version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("netop-get " NETWORKOPERATION_VERSION "\n"));
}

void NetopGetTest::timeout_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addRow("file") << QStringList();
    QTest::addRow("text") << QStringList {QStringLiteral("--text")};
}

void NetopGetTest::timeout()
{
    QFETCH(QStringList, options);
    const Run result = run(QStringList(options) << m_server.urlText(QStringLiteral("/silent.bin")));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains("netop-get: Connection time out."), result.err.constData());
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

QTEST_GUILESS_MAIN(NetopGetTest)
#include "tst_netopget.moc"
