// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Runs the built netop-get against the in-process server. The tool is waited
// for with a signal spy, never waitForFinished(): the server answers only while
// this process's event loop runs.

#include "testserver.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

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
    void longSilence_data();
    void longSilence();
    void oldFileSurvives_data();
    void oldFileSurvives();
    void signals_data();
    void signals();
    void fileSizeLimit();
    void trust_data();
    void trust();
    void certificatesUnreadForHttp();
    void urls_data();
    void urls();
    void passwordNeverPrinted_data();
    void passwordNeverPrinted();
    void inputFile_data();
    void inputFile();
    void retries_data();
    void retries();
    void checksum_data();
    void checksum();
    void noFullBarOnFailure_data();
    void noFullBarOnFailure();
    void brokenPipe();
    void hostileOutput_data();
    void hostileOutput();
    void longReasonPhrase();
    void longLocation();
    void names_data();
    void names();
    void noClobber_data();
    void noClobber();
    void noClobberRace();
    void listChecksums();
    void twoContinues();
    void inputFileWithNul();
    void killedLeavesNothing();
    void killedMidList_data();
    void killedMidList();
    void resume_data();
    void resume();
    void resumeStartsOver();
    void retryResumes();
    void defaultRetry_data();
    void defaultRetry();
    void largeErrorPageRetried();
    void continueWhole_data();
    void continueWhole();
    void serverTime_data();
    void serverTime();
    void timestamping_data();
    void timestamping();
    void contentDisposition_data();
    void contentDisposition();
    void exitStatuses_data();
    void exitStatuses();
    void retryAfterTiming();
    void requestOptions_data();
    void requestOptions();
    void blankedArguments();
    void passwordPrompt();
    void toStdout_data();
    void toStdout();
    void maxFileSize_data();
    void maxFileSize();
    void stalled();
    void interruptedList_data();
    void interruptedList();
    void firstFailureStatus_data();
    void firstFailureStatus();
    void toStdoutCut();
    void several_data();
    void several();
    void collisions_data();
    void collisions();
    void directories_data();
    void directories();
    void urlForms_data();
    void urlForms();
    void proxies_data();
    void proxies();
    void earlySignals_data();
    void earlySignals();
    void ignoredHangUp();
    void secretsNeverShown();
    void urlCredentials();
    void severalOnTerminal_data();
    void severalOnTerminal();
    void severalAtOneServer_data();
    void severalAtOneServer();
    void cookiesAcrossManagers();
    void documentation();

private:
    Run run(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        return runProgram(QStringLiteral(NETOPGET_PATH), arguments, environment, QString());
    }
    Run run(const QStringList &arguments) { return run(arguments, environment()); }
    // Runs program (a shell, say) instead of the tool, with stdin from a file.
    Run runProgram(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment, const QString &standardInput);
    // The directory's entries, hidden ones included.
    QStringList entries() const;
    // As run() starts the tool: the plain environment, the test's directory, no input.
    void prepare(QProcess &process) const;
    // Reads the process's stderr into err until it holds text.
    static bool waitForError(QProcess &process, const QByteArray &text, QByteArray &err);
    // The files without a name that process pid holds open in the directory,
    // as /proc/PID/fd/N, once they have bytes.
    QStringList unnamedFiles(qint64 pid) const;
    QString unnamedFile(qint64 pid) const { return unnamedFiles(pid).value(0); }
    void writeOld(const QString &name) const;
    // Whether process pid has a handler for signal (SigCgt of /proc/PID/status).
    static bool catches(qint64 pid, int signal);
    // Whether process pid waits in a read of its stdin.
    static bool readsStdin(qint64 pid);
    static QProcessEnvironment environment();
    // "127.0.0.1:PORT" of the server, as a message about a single URL starts.
    QByteArray hostAndPort() const
    {
        return "127.0.0.1:" + QByteArray::number(m_server.serverPort());
    }

    TestServer m_server;
    QByteArray m_body;
    QScopedPointer<QTemporaryDir> m_dir;
};

void NetopGetTest::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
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

    // Slow enough to be signalled mid-body: 64 chunks, 100 ms apart.
    TestResponse stream = whole;
    stream.chunkSize = bodySize / 64;
    stream.intervalMs = 100;
    m_server.route("/stream.bin", stream);

    TestResponse reset = whole;
    reset.stopAfter = bodySize / 4;
    reset.closeAtStop = true;
    m_server.route("/reset.bin", reset);

    // Far more than a pipe holds, so that the tool is still writing when the
    // reader goes away.
    TestResponse bigText;
    bigText.body = QByteArray(4 * 1024 * 1024, 'a');
    m_server.route("/big.txt", bigText);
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
    environment.remove(QStringLiteral("SSL_CERT_FILE"));
    environment.remove(QStringLiteral("SSL_CERT_DIR"));
    return environment;
}

Run NetopGetTest::runProgram(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment, const QString &standardInput)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_dir->path());
    process.setStandardInputFile(standardInput.isEmpty() ? QProcess::nullDevice() : standardInput);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(5000)) {
        qWarning() << "netop-get did not start:" << process.errorString();
        return result;
    }
    // Generous: with a CA option the tool loads the system's certificates,
    // which takes 20 s of CPU in the sanitizer build.
    if (!finished.wait(100000)) {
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

QStringList NetopGetTest::entries() const
{
    return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void NetopGetTest::prepare(QProcess &process) const
{
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    process.setStandardInputFile(QProcess::nullDevice());
}

bool NetopGetTest::waitForError(QProcess &process, const QByteArray &text, QByteArray &err)
{
    return QTest::qWaitFor(
            [&] {
                err += process.readAllStandardError();
                return err.contains(text);
            },
            10000);
}

QStringList NetopGetTest::unnamedFiles(qint64 pid) const
{
    QStringList files;
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(pid);
    const QByteArray prefix = QFile::encodeName(QDir(m_dir->path()).canonicalPath()) + "/#";
    const QStringList names = QDir(descriptors).entryList(QDir::AllEntries | QDir::System);
    for (const QString &name : names) {
        QString path = descriptors + QLatin1Char('/') + name;
        char target[4096];
        const ssize_t length =
                ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
        struct stat info = {};
        if (length > 0 && QByteArray(target, int(length)).startsWith(prefix)
            && QByteArray(target, int(length)).endsWith(" (deleted)")
            && ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_size > 0)
            files << path;
    }
    return files;
}

const QByteArray oldContent = "old content, kept unless replaced whole\n";

void NetopGetTest::writeOld(const QString &name) const
{
    QFile file(m_dir->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(oldContent), qint64(oldContent.size()));
}

bool NetopGetTest::catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

bool NetopGetTest::readsStdin(qint64 pid)
{
    // "NR ARG0 ...": the call it is blocked in, with its first argument.
    QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    const QByteArrayList fields = syscall.readAll().split(' ');
    return fields.size() > 2 && fields.at(0) == QByteArray::number(SYS_read)
            && fields.at(1) == "0x0";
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
    // Paced by the library (its own test measures the pace): whole all the same.
    QTest::addRow("limited rate") << QStringLiteral(
            "/data.bin") << QStringList {QStringLiteral("--limit-rate"), QStringLiteral("8M")}
                                  << QStringLiteral("data.bin") << false;
    QTest::addRow("random name") << QStringLiteral("/data.bin")
                                 << QStringList {QStringLiteral("--random-name")} << QString()
                                 << false;
    QTest::addRow("no sync") << QStringLiteral("/data.bin")
                             << QStringList {QStringLiteral("--no-sync")}
                             << QStringLiteral("data.bin") << false;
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

    const QString refused = refusedUrl(QStringLiteral("/data.bin"));
    const int closedPort = QUrl(refused).port();

    const QString missing = m_server.urlText(QStringLiteral("/missing.bin"));
    const QString data = m_server.urlText(QStringLiteral("/data.bin"));
    // A script tells a status from a failed connection by the exit status.
    // Each message about a single URL names the server it is about.
    const QByteArray notFound = NETOPGET_NAME ": " + hostAndPort() + ": HTTP 404 Not Found\n";
    QTest::addRow("404") << QStringList {missing, QStringLiteral(".")} << 8 << notFound << 1;
    QTest::addRow("404, text") << QStringList {QStringLiteral("--text"), missing} << 8 << notFound
                               << 1;
    QTest::addRow("404, stdout") << QStringList {QStringLiteral("-O"), QStringLiteral("-"), missing}
                                 << 8 << notFound << 1;
    QTest::addRow("refused") << QStringList {refused} << 6
                             << QByteArray(NETOPGET_NAME ": 127.0.0.1:"
                                           + QByteArray::number(closedPort)
                                           + ": Connection refused\n")
                             << 0;
    // No URL: DIR, whether or not it exists.
    QTest::addRow("missing directory")
            << QStringList {data, QStringLiteral("./no/such/dir")} << 2
            << QByteArray(NETOPGET_NAME ": cannot save into ./no/such/dir: no such directory\n")
            << 0;
    QTest::addRow("directory is a file")
            << QStringList {data, QStringLiteral("file")} << 2
            << QByteArray(NETOPGET_NAME ": cannot save into file: not a directory\n") << 0;
    QTest::addRow("target is a directory")
            << QStringList {QStringLiteral("-O"), QStringLiteral("sub"), data, QStringLiteral(".")}
            << 2 << QByteArray(NETOPGET_NAME ": cannot save ./sub: it is a directory\n") << 0;
}

void NetopGetTest::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    QFETCH(int, requests);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    writeOld(QStringLiteral("file"));
    const int before = m_server.connectionCount();
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains(error), result.err.constData());
    QCOMPARE(m_server.connectionCount() - before, requests);
    // Not even an error page is left under the name of the download.
    QCOMPARE(entries(), (QStringList {QStringLiteral("file"), QStringLiteral("sub")}));
}

void NetopGetTest::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QString url = m_server.urlText(QStringLiteral("/data.bin"));
    const QString dot = QStringLiteral(".");
    QTest::addRow("no arguments") << QStringList();
    QTest::addRow("unknown option") << QStringList {QStringLiteral("--bogus"), url};
    QTest::addRow("missing option value") << QStringList {url, QStringLiteral("-O")};
    QTest::addRow("DIR and -P") << QStringList {QStringLiteral("-P"), dot, url, dot};
    QTest::addRow("several URLs, one name")
            << QStringList {QStringLiteral("-O"), QStringLiteral("a"), url, url};
    QTest::addRow("bad job count")
            << QStringList {QStringLiteral("-j"), QStringLiteral("65"), url, url};
    QTest::addRow("text takes no directory") << QStringList {QStringLiteral("-t"), url, dot};
    QTest::addRow("text takes no name")
            << QStringList {QStringLiteral("-t"), QStringLiteral("--random-name"), url};
    QTest::addRow("two names") << QStringList {QStringLiteral("-O"), QStringLiteral("a"),
                                               QStringLiteral("--random-name"), url};
    QTest::addRow("name with a directory")
            << QStringList {QStringLiteral("-O"), QStringLiteral("sub/a"), url};
    QTest::addRow("empty name") << QStringList {QStringLiteral("-O"), QString(), url};
    QTest::addRow("empty directory") << QStringList {url, QString()};
    QTest::addRow("stdout takes no directory")
            << QStringList {QStringLiteral("-O"), QStringLiteral("-"), url, dot};
    QTest::addRow("bad header") << QStringList {QStringLiteral("-H"), QStringLiteral("X: a\x01b"),
                                                url};
    QTest::addRow("header that frames the request")
            << QStringList {QStringLiteral("-H"), QStringLiteral("Host: example.org"), url};
    QTest::addRow("proxy over https")
            << QStringList {QStringLiteral("-x"), QStringLiteral("https://proxy"), url};
    QTest::addRow("bad timeout") << QStringList {QStringLiteral("--timeout"),
                                                 QStringLiteral("soon"), url};
    QTest::addRow("bad size") << QStringList {QStringLiteral("--max-filesize"),
                                              QStringLiteral("10 MB"), url};
    QTest::addRow("continue to stdout")
            << QStringList {QStringLiteral("-c"), QStringLiteral("-O"), QStringLiteral("-"), url};
    QTest::addRow("password asked without a terminal")
            << QStringList {QStringLiteral("-u"), QStringLiteral("alice"), url};
    QTest::addRow("bad retry count")
            << QStringList {QStringLiteral("--retry"), QStringLiteral("x"), url};
    QTest::addRow("negative retry count")
            << QStringList {QStringLiteral("--retry"), QStringLiteral("-1"), url};
    QTest::addRow("text with an input file")
            << QStringList {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("-")};
    QTest::addRow("input file and URL")
            << QStringList {QStringLiteral("-i"), QStringLiteral("-"), url, dot};
    QTest::addRow("missing input file")
            << QStringList {QStringLiteral("-i"), QStringLiteral("no-such-list")};
    QTest::addRow("checksum without =")
            << QStringList {QStringLiteral("--checksum"), QStringLiteral("sha256"), url};
    QTest::addRow("checksum, unknown algorithm")
            << QStringList {QStringLiteral("--checksum"), QStringLiteral("crc32=cbf43926"), url};
    QTest::addRow("checksum, wrong length")
            << QStringList {QStringLiteral("--checksum"), QStringLiteral("sha1=abcdef"), url};
    QTest::addRow("checksum, not hex")
            << QStringList {QStringLiteral("--checksum"),
                            QStringLiteral("md5=") + QString(32, QLatin1Char('g')), url};
    QTest::addRow("checksum with an input file") << QStringList {
            QStringLiteral("--checksum"), QStringLiteral("md5=") + QString(32, QLatin1Char('0')),
            QStringLiteral("-i"), QStringLiteral("-")};
    QTest::addRow("checksum with text") << QStringList {
            QStringLiteral("--checksum"), QStringLiteral("md5=") + QString(32, QLatin1Char('0')),
            QStringLiteral("-t"), url};
}

void NetopGetTest::badUsage()
{
    QFETCH(QStringList, arguments);
    const int before = m_server.connectionCount();
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 64);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains("Usage: " NETOPGET_NAME " [options] URL [DIR]"),
             result.err.constData());
    QVERIFY2(result.err.count('\n') <= 3, result.err.constData()); // short, not the whole help
    QCOMPARE(m_server.connectionCount(), before);
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void NetopGetTest::helpAndVersion()
{
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const char *usage = "Usage: " NETOPGET_NAME " [options] URL [DIR]\n";
    for (const char *part :
         {usage, "Exit status:", "  2   file error", "  4   checksum mismatch", "  64  bad usage",
          "--output-name", "--random-name", "--text", "--quiet", "--verbose", "--input-file",
          "--retry", "--checksum", "--ca-certificate", "--no-clobber"})
        QVERIFY2(help.out.contains(part), part);
    // Listed by --help, so it must work too.
    const Run helpAll = run({QStringLiteral("--help-all")});
    QCOMPARE(helpAll.exitCode, 0);
    QCOMPARE(helpAll.out, help.out);

    const Run version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray(NETOPGET_NAME " " NETWORKOPERATION_VERSION "\n"));
}

void NetopGetTest::timeout_data()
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

void NetopGetTest::timeout()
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

void NetopGetTest::longSilence_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addRow("by default") << QStringList();
    QTest::addRow("--timeout 0") << QStringList {QStringLiteral("--timeout"), QStringLiteral("0")};
}

// The tool waits 30 s for data by default, and for ever with --timeout 0: a
// link that goes silent for longer than the library's 10 s is no failure.
void NetopGetTest::longSilence()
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

void NetopGetTest::oldFileSurvives_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");

    QTest::addRow("404") << QStringLiteral("/missing.bin") << 8 << QByteArray("HTTP 404 Not Found");
    QTest::addRow("refused") << QString() << 6 << QByteArray("Connection refused");
    QTest::addRow("reset mid-body") << QStringLiteral("/reset.bin") << 3 << QByteArray();
    QTest::addRow("timeout") << QStringLiteral("/silent.bin") << 1
                             << QByteArray("timed out: no data for 1 s (--timeout)");
    QTest::addRow("success replaces it") << QStringLiteral("/data.bin") << 0 << QByteArray();
}

void NetopGetTest::oldFileSurvives()
{
    QFETCH(QString, path);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);

    writeOld(QStringLiteral("f.bin"));
    QVERIFY(QFile::setPermissions(m_dir->filePath(QStringLiteral("f.bin")),
                                  QFile::ReadOwner | QFile::WriteOwner));
    const QString url =
            path.isEmpty() ? refusedUrl(QStringLiteral("/f.bin")) : m_server.urlText(path);
    const Run result = run({QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("-O"),
                            QStringLiteral("f.bin"), url});
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(error), result.err.constData());
    QCOMPARE(entries(), QStringList {QStringLiteral("f.bin")});
    const QString saved = m_dir->filePath(QStringLiteral("f.bin"));
    if (exitCode == 0) {
        QCOMPARE(result.out, QByteArray("./f.bin\n"));
        QVERIFY(contents(saved) == m_body);
        // The replacement keeps the old file's permissions.
        const QFileDevice::Permissions others =
                QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QCOMPARE(QFile::permissions(saved) & others, QFileDevice::Permissions());
    } else {
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(contents(saved), oldContent);
    }
}

// Bytes that a terminal would act on: C0 controls but tab and newline, DEL,
// C1 controls (as UTF-8), and the bidi controls U+202A-U+202E, U+2066-U+2069.
static bool hasRawControl(const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes.at(i));
        const uchar next = i + 1 < bytes.size() ? uchar(bytes.at(i + 1)) : 0;
        const uchar third = i + 2 < bytes.size() ? uchar(bytes.at(i + 2)) : 0;
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f || (c == 0xc2 && next <= 0x9f)
            || (c == 0xe2 && next == 0x80 && third >= 0xaa && third <= 0xae)
            || (c == 0xe2 && next == 0x81 && third >= 0xa6 && third <= 0xa9))
            return true;
    }
    return false;
}

void NetopGetTest::hostileOutput_data()
{
    QTest::addColumn<QByteArray>("route"); // the path as the server sees it
    QTest::addColumn<QList<TestResponse>>("responses"); // in order, the last repeating
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out"); // @DIR@ stands for the directory
    QTest::addColumn<QByteArray>("err"); // @URL@ for http://127.0.0.1:port

    const QByteArray tail = "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno";
    const auto reply = [&tail](const QByteArray &statusLine) {
        return TestResponse::verbatim(statusLine + tail);
    };
    TestResponse body;
    body.body = "body";

    // A CR and ESC[2K would paint a fake line over the error, an OSC set the
    // window title, 0x9b is an 8-bit CSI.
    // The library hands over server texts with each control character as '?'.
    QTest::addRow("reason phrase, controls")
            << QByteArray("/f.bin")
            << QList<TestResponse> {reply("HTTP/1.1 404 A\x1b]0;owned\x07"
                                          "B\rC\x1b[2KD\x9b"
                                          "E")}
            << QStringList() << 8 << QByteArray()
            << QByteArray(NETOPGET_NAME ": @HOST@: HTTP 404 A?]0;owned?B?C?[2KD?E\n");
    // Qt reads the phrase as Latin-1, so the UTF-8 of U+202E arrives as three
    // characters, one of them a C1 control.
    QTest::addRow("reason phrase, UTF-8 of a bidi override")
            << QByteArray("/f.bin") << QList<TestResponse> {reply("HTTP/1.1 404 x\xe2\x80\xaey")}
            << QStringList() << 8 << QByteArray()
            << QByteArray(NETOPGET_NAME ": @HOST@: HTTP 404 x\xc3\xa2?\xc2\xaey\n");
    // Qt encodes the raw escape of the Location; the final URL shows the
    // bidi override decoded, and so escaped.
    QTest::addRow("redirect target")
            << QByteArray("/f.bin")
            << QList<TestResponse> {TestResponse::redirect(302, "/gone\x1b[31m%E2%80%AEx")}
            << QStringList() << 8 << QByteArray()
            << QByteArray(NETOPGET_NAME ": @HOST@: HTTP 404 Not Found (redirected to "
                                        "@URL@/gone%1B[31m\\u202ex)\n");
    // Marks and zero-width characters make a look-alike of another URL.
    QTest::addRow("redirect target with invisible characters")
            << QByteArray("/f.bin")
            << QList<TestResponse> {TestResponse::redirect(302, "/a%E2%80%8Eb%E2%80%8Bc%E2%80%A8d")}
            << QStringList() << 8 << QByteArray()
            << QByteArray(NETOPGET_NAME ": @HOST@: HTTP 404 Not Found (redirected to "
                                        "@URL@/a\\u200eb\\u200bc\\u2028d)\n");
    // Percent escapes in the URL survive the notice, which was once read for
    // placeholders ("AKIA1F2026").
    QTest::addRow("retry notice")
            << QByteArray("/AKIA%2F2026/100%25.bin")
            << QList<TestResponse> {reply("HTTP/1.1 503 Busy\x1b[2K"), body}
            << QStringList {QStringLiteral("--retry"), QStringLiteral("1"), QStringLiteral("-i")}
            << 0 << QByteArray("@DIR@/100%.bin\n")
            << QByteArray(NETOPGET_NAME
                          ": @URL@/AKIA%2F2026/100%25.bin: HTTP 503 Busy?[2K (retry 1 "
                          "of 1 in 1 s)\n" NETOPGET_NAME ": 1 of 1 downloads succeeded\n");
}

// What reaches stdout and stderr, byte for byte, when a server sends what a
// terminal would act on.
void NetopGetTest::hostileOutput()
{
    QFETCH(QByteArray, route);
    QFETCH(QList<TestResponse>, responses);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    m_server.routeSequence(route, responses);
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(m_server.serverPort());
    // -i, last among the options, takes a list of this one URL.
    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    QString url = QString::fromLatin1(base + route);
    if (options.endsWith(QStringLiteral("-i"))) {
        QFile list(listDir.filePath(QStringLiteral("urls")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(base + route + '\n');
        url = list.fileName();
    }
    const Run result = run(QStringList {QStringLiteral("-q")} << options << url << m_dir->path());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QByteArray(out).replace("@DIR@", QFile::encodeName(m_dir->path())));
    QCOMPARE(result.err, QByteArray(err).replace("@URL@", base).replace("@HOST@", hostAndPort()));
    QVERIFY(!hasRawControl(result.out + result.err));
}

// A reason phrase of 10 MB gives a line of bounded length.
void NetopGetTest::longReasonPhrase()
{
    // A megabyte of phrase: Qt reads a status line a byte at a time, and ten
    // megabytes took longer than the tool's 30 s timeout on a loaded machine.
    m_server.route("/long.bin",
                   TestResponse::verbatim("HTTP/1.1 404 " + QByteArray(1000 * 1000, 'x')
                                          + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    const Run result = run({QStringLiteral("-q"), m_server.urlText(QStringLiteral("/long.bin"))});
    QCOMPARE(result.exitCode, 8);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.size() < 1200, result.err.left(200).constData());
    QCOMPARE(result.err.count('\n'), 1);
    // The library keeps 64 characters of a reason phrase.
    QCOMPARE(result.err,
             NETOPGET_NAME ": " + hostAndPort() + ": HTTP 404 " + QByteArray(64, 'x') + '\n');
}

// A Location of 100 KB is cut as a server's other texts are.
void NetopGetTest::longLocation()
{
    const QByteArray path = '/' + QByteArray(100 * 1000, 'a');
    m_server.route("/far.bin", TestResponse::redirect(302, path));
    const Run result = run({QStringLiteral("-q"), m_server.urlText(QStringLiteral("/far.bin"))});
    QCOMPARE(result.exitCode, 8);
    QCOMPARE(result.err.count('\n'), 1);
    const QByteArray target = "http://" + hostAndPort() + path;
    QCOMPARE(result.err,
             NETOPGET_NAME ": " + hostAndPort() + ": HTTP 404 Not Found (redirected to "
                     + target.left(1000) + "... [" + QByteArray::number(target.size() - 1000)
                     + " more characters])\n");
}

void NetopGetTest::names_data()
{
    QTest::addColumn<QByteArray>("path"); // as typed, and as the server sees it
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("name"); // saved; empty: nothing is
    QTest::addColumn<QByteArray>("error"); // part of stderr

    const QString none;
    QTest::addRow("directory") << QByteArray("/pub/") << QStringList() << 0
                               << QStringLiteral("index.html") << QByteArray();
    QTest::addRow("root") << QByteArray("/") << QStringList() << 0 << QStringLiteral("index.html")
                          << QByteArray();
    QTest::addRow("newline") << QByteArray("/a%0Ab.txt") << QStringList() << 0
                             << QStringLiteral("a%0Ab.txt") << QByteArray();
    QTest::addRow("escape and bidi override")
            << QByteArray("/a%1B%5B2Kb%E2%80%AEtxt.exe") << QStringList() << 0
            << QStringLiteral("a%1B[2Kb%E2%80%AEtxt.exe") << QByteArray();
    QTest::addRow("UTF-8") << QByteArray("/caf%C3%A9.txt") << QStringList() << 0
                           << QStringLiteral("caf\u00e9.txt") << QByteArray();
    // 300 bytes where the limit is 255, as on most file systems; the test's
    // directories lie in the temporary one.
    const int limit =
            int(::pathconf(QFile::encodeName(QDir::tempPath()).constData(), _PC_NAME_MAX));
    QVERIFY(limit > 0);
    const int length = limit + 45;
    const QByteArray tooLong = "the name is " + QByteArray::number(length)
            + " bytes long, longer than the " + QByteArray::number(limit);
    QTest::addRow("too long, from the URL")
            << "/" + QByteArray(length - 4, 'n') + ".bin" << QStringList() << 2 << none << tooLong;
    QTest::addRow("too long, from --output-name")
            << QByteArray("/data.bin")
            << QStringList {QStringLiteral("-O"), QString(length, QLatin1Char('n'))} << 2 << none
            << tooLong;
}

void NetopGetTest::names()
{
    QFETCH(QByteArray, path);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, name);
    QFETCH(QByteArray, error);

    TestResponse response;
    response.body = "the body of " + path;
    if (path != "/data.bin")
        m_server.route(path, response);
    const int before = m_server.connectionCount();
    const Run result =
            run(QStringList(options)
                << QStringLiteral("-q") << m_server.urlText(QString()) + QString::fromLatin1(path)
                << m_dir->path());
    QCOMPARE(result.exitCode, exitCode);
    if (name.isEmpty()) {
        // Refused before the request: the server saw nothing.
        QVERIFY2(result.err.contains(error), result.err.constData());
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(m_server.connectionCount(), before);
        QVERIFY(entries().isEmpty());
        return;
    }
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QFile::encodeName(m_dir->filePath(name)) + '\n');
    QCOMPARE(entries(), QStringList {name});
    QCOMPARE(contents(m_dir->filePath(name)), response.body);
}

void NetopGetTest::noClobber_data()
{
    QTest::addColumn<QString>("existing"); // none, file, dangling link
    QTest::addColumn<bool>("fromList"); // data.bin and chunked.bin through -i
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QByteArray note = NETOPGET_NAME ": ./data.bin is already there; not downloaded "
                                          "(--no-clobber)\n";
    QTest::addRow("file there") << QStringLiteral("file") << false << 0 << QByteArray() << note;
    QTest::addRow("dangling link there")
            << QStringLiteral("dangling link") << false << 0 << QByteArray() << note;
    QTest::addRow("nothing there")
            << QStringLiteral("none") << false << 1 << QByteArray("./data.bin\n") << QByteArray();
    QTest::addRow("one of two there, -i")
            << QStringLiteral("file") << true << 1 << QByteArray("./chunked.bin\n")
            << note + NETOPGET_NAME ": 1 of 1 downloads succeeded, 1 already there\n";
}

void NetopGetTest::noClobber()
{
    QFETCH(QString, existing);
    QFETCH(bool, fromList);
    QFETCH(int, requests);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    const QString target = m_dir->filePath(QStringLiteral("data.bin"));
    if (existing == QLatin1String("file"))
        writeOld(QStringLiteral("data.bin"));
    else if (existing == QLatin1String("dangling link"))
        QCOMPARE(::symlink("nowhere", QFile::encodeName(target).constData()), 0);

    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    const QString list = listDir.filePath(QStringLiteral("urls.txt"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_server.urlText(QStringLiteral("/data.bin")).toUtf8() + '\n'
               + m_server.urlText(QStringLiteral("/chunked.bin")).toUtf8() + '\n');
    file.close();

    const int before = m_server.connectionCount();
    QStringList arguments {QStringLiteral("-q"), QStringLiteral("--no-clobber")};
    if (fromList)
        arguments << QStringLiteral("-i") << list;
    else
        arguments << m_server.urlText(QStringLiteral("/data.bin"));
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
    QCOMPARE(m_server.connectionCount() - before, requests);
    if (existing == QLatin1String("file"))
        QCOMPARE(contents(target), oldContent);
    else if (existing == QLatin1String("dangling link"))
        QCOMPARE(QFileInfo(target).symLinkTarget(), m_dir->filePath(QStringLiteral("nowhere")));
    else
        QVERIFY(contents(target) == m_body);
}

// A file that appears while the body arrives is kept as well.
void NetopGetTest::noClobberRace()
{
    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH),
                  {QStringLiteral("-q"), QStringLiteral("--no-clobber"), QStringLiteral("-O"),
                   QStringLiteral("f.bin"), m_server.urlText(QStringLiteral("/stream.bin"))});
    QVERIFY(process.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([&] { return !unnamedFile(process.processId()).isEmpty(); }, 10000));
    writeOld(QStringLiteral("f.bin"));
    QVERIFY(finished.wait(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.readAllStandardError(),
             QByteArray(NETOPGET_NAME ": ./f.bin appeared during the download; not replaced "
                                      "(--no-clobber)\n"));
    QCOMPARE(entries(), QStringList {QStringLiteral("f.bin")});
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("f.bin"))), oldContent);
}

// A line of -i may end with its URL's checksum, which is verified as --checksum is.
void NetopGetTest::listChecksums()
{
    const QByteArray right = QCryptographicHash::hash(m_body, QCryptographicHash::Sha256).toHex();
    const QByteArray wrong =
            QCryptographicHash::hash(m_body + 'x', QCryptographicHash::Sha256).toHex();
    TestResponse whole;
    whole.body = m_body;
    m_server.route("/sums/a.bin", whole);
    m_server.route("/sums/b.bin", whole);
    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    QFile list(listDir.filePath(QStringLiteral("urls.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    const QString b = m_server.urlText(QStringLiteral("/sums/b.bin"));
    list.write(m_server.urlText(QStringLiteral("/sums/a.bin")).toUtf8() + " sha256=" + right + "\n"
               + b.toUtf8() + "\tSHA256=" + wrong.toUpper() + "\n"
               + m_server.urlText(QStringLiteral("/data.bin")).toUtf8() + "\n");
    list.close();
    writeOld(QStringLiteral("b.bin"));

    const Run result = run({QStringLiteral("-q"), QStringLiteral("-i"), list.fileName()});
    QCOMPARE(result.exitCode, 4);
    QCOMPARE(result.out, QByteArray("./a.bin\n./data.bin\n"));
    QVERIFY2(result.err.contains(b.toUtf8() + ": sha256 checksum mismatch for ./b.bin: expected "
                                 + wrong + ", got " + right + '\n'),
             result.err.constData());
    QCOMPARE(entries(),
             (QStringList {QStringLiteral("a.bin"), QStringLiteral("b.bin"),
                           QStringLiteral("data.bin")}));
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("b.bin"))), oldContent);

    // A checksum that is none is bad usage, before any download.
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(b.toUtf8() + " md5=abc\n");
    list.close();
    const int before = m_server.connectionCount();
    const Run refused = run({QStringLiteral("-q"), QStringLiteral("-i"), list.fileName()});
    QCOMPARE(refused.exitCode, 64);
    QVERIFY2(refused.err.startsWith(NETOPGET_NAME ": " + QFile::encodeName(list.fileName())
                                    + ":1: a md5 checksum is 32 hex digits\n"),
             refused.err.constData());
    QCOMPARE(m_server.connectionCount(), before);
}

// Two runs with -c on one target: the second fails at once and changes nothing.
void NetopGetTest::twoContinues()
{
    TestResponse stalls;
    stalls.body = m_body;
    stalls.etag = "\"s1\"";
    stalls.stopAfter = bodySize / 4;
    m_server.route("/stalls.bin", stalls);
    const QString partial = m_dir->filePath(QStringLiteral(".stalls.bin.netop-get.part"));
    const QString url = m_server.urlText(QStringLiteral("/stalls.bin"));

    QProcess first;
    prepare(first);
    QSignalSpy finished(&first, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    first.start(QStringLiteral(NETOPGET_PATH), {QStringLiteral("-q"), QStringLiteral("-c"), url});
    QVERIFY(first.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(partial).size() == bodySize / 4; }, 10000));
    const int before = m_server.connectionCount();

    const Run second = run({QStringLiteral("-q"), QStringLiteral("-c"), url});
    QCOMPARE(second.exitCode, 2);
    QCOMPARE(second.err,
             QByteArray(NETOPGET_NAME ": cannot save ./stalls.bin: Another download "
                                      "is writing this file\n"));
    QCOMPARE(m_server.connectionCount(), before);
    QVERIFY(contents(partial) == m_body.left(bodySize / 4));

    QCOMPARE(::kill(pid_t(first.processId()), SIGINT), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(first.exitCode(), 130);
    QVERIFY(contents(partial) == m_body.left(bodySize / 4));
}

// A NUL marks a file that is no list: none of it is fetched.
void NetopGetTest::inputFileWithNul()
{
    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    const QString list = listDir.filePath(QStringLiteral("urls.txt"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_server.urlText(QStringLiteral("/data.bin")).toUtf8() + "\n"
               + m_server.urlText(QStringLiteral("/chunked.bin")).toUtf8()
               + QByteArray("\0x\n", 3));
    file.close();

    const int before = m_server.connectionCount();
    const Run result = run({QStringLiteral("-i"), list});
    QCOMPARE(result.exitCode, 64);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.startsWith(NETOPGET_NAME ": " + QFile::encodeName(list)
                                   + ":2: a NUL byte in the line\n"),
             result.err.constData());
    QCOMPARE(m_server.connectionCount(), before);
    QVERIFY(entries().isEmpty());
}

void NetopGetTest::signals_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("name");

    QTest::addRow("SIGINT") << int(SIGINT) << QStringList() << QByteArray("SIGINT");
    QTest::addRow("SIGTERM") << int(SIGTERM) << QStringList() << QByteArray("SIGTERM");
    QTest::addRow("SIGHUP") << int(SIGHUP) << QStringList() << QByteArray("SIGHUP");
    // Between attempts there is no transfer to cancel, only a wait to end.
    QTest::addRow("SIGTERM while waiting to retry")
            << int(SIGTERM) << QStringList {QStringLiteral("--retry"), QStringLiteral("3")}
            << QByteArray("SIGTERM");
    // -c keeps what arrived, for the next run.
    QTest::addRow("SIGINT with --continue")
            << int(SIGINT) << QStringList {QStringLiteral("-c")} << QByteArray("SIGINT");
}

void NetopGetTest::signals()
{
    QFETCH(int, signal);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, name);

    const bool waiting = options.contains(QStringLiteral("--retry"));
    const bool keeping = options.contains(QStringLiteral("-c"));
    const QString partial = m_dir->filePath(QStringLiteral(".f.bin.netop-get.part"));
    writeOld(QStringLiteral("f.bin"));
    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    const QString url = waiting ? refusedUrl(QStringLiteral("/f.bin"))
                                : m_server.urlText(QStringLiteral("/stream.bin"));
    process.start(QStringLiteral(NETOPGET_PATH),
                  QStringList(options) << QStringLiteral("-O") << QStringLiteral("f.bin") << url);
    QVERIFY(process.waitForStarted(5000));

    // Before the pause the tool says it will retry; mid-body it shows a tenth
    // arrived, with much still to come.
    QByteArray err;
    QVERIFY(waitForError(process, waiting ? "retry 1 of 3" : "% of ", err));
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
    err += process.readAllStandardError();
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    if (keeping) {
        QVERIFY2(err.contains(NETOPGET_NAME ": interrupted by " + name + "; ")
                         && err.endsWith(" kept in ./.f.bin.netop-get.part for --continue\n"),
                 err.constData());
        const qint64 kept = QFileInfo(partial).size();
        QVERIFY(kept > 0 && kept < bodySize);
        QVERIFY(contents(partial) == m_body.left(int(kept)));
        QCOMPARE(entries(),
                 (QStringList {QStringLiteral(".f.bin.netop-get.part"), QStringLiteral("f.bin")}));
    } else {
        QVERIFY2(err.endsWith(NETOPGET_NAME ": interrupted by " + name + "; nothing was saved\n"),
                 err.constData());
        QCOMPARE(entries(), QStringList {QStringLiteral("f.bin")});
    }
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("f.bin"))), oldContent);
}

void NetopGetTest::fileSizeLimit()
{
    writeOld(QStringLiteral("data.bin"));
    // 64 blocks of 512 bytes: far less than the body.
    const Run result = runProgram(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("ulimit -f 64 && exec \"$0\" -q \"$1\""),
             QStringLiteral(NETOPGET_PATH), m_server.urlText(QStringLiteral("/data.bin"))},
            environment(), QString());
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains("File Write Error!"), result.err.constData());
    QCOMPARE(entries(), QStringList {QStringLiteral("data.bin")});
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("data.bin"))), oldContent);
}

void NetopGetTest::trust_data()
{
    QTest::addColumn<QString>(
            "how"); // option, file, dir, none, missing, empty, directory, fifo, huge
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error"); // part of stderr

    QTest::addRow("untrusted") << QStringLiteral("none") << 7 << QByteArray();
    QTest::addRow("--ca-certificate") << QStringLiteral("option") << 0 << QByteArray();
    QTest::addRow("SSL_CERT_FILE") << QStringLiteral("file") << 0 << QByteArray();
    QTest::addRow("SSL_CERT_DIR") << QStringLiteral("dir") << 0 << QByteArray();
    // Nothing was needed for the first request, the redirect's needs it.
    QTest::addRow("--ca-certificate, redirected from http")
            << QStringLiteral("redirect") << 0 << QByteArray();
    QTest::addRow("unreadable certificate file")
            << QStringLiteral("missing") << 64 << QByteArray("No such file or directory");
    QTest::addRow("no certificate in the file")
            << QStringLiteral("empty") << 64 << QByteArray("no PEM certificate in");
    // Neither may block the tool or fill its memory.
    QTest::addRow("certificate file is a directory")
            << QStringLiteral("directory") << 64 << QByteArray(": not a regular file\n");
    QTest::addRow("certificate file is a FIFO")
            << QStringLiteral("fifo") << 64 << QByteArray(": not a regular file\n");
    QTest::addRow("certificate file over 10 MiB")
            << QStringLiteral("huge") << 64 << QByteArray(": larger than 10 MiB\n");
}

void NetopGetTest::trust()
{
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);

    QTemporaryDir certificateDir;
    const TestCertificate certificate = TestCertificate::generate(certificateDir);
    TestServer https;
    QVERIFY(https.startTls(certificate));
    TestResponse response;
    response.body = m_body;
    https.route("/data.bin", response);

    const QString pem = certificateDir.filePath(QStringLiteral("cert.pem"));
    QStringList arguments {QStringLiteral("-q")};
    QProcessEnvironment env = environment();
    QString url = https.urlText(QStringLiteral("/data.bin"));
    QString name = QStringLiteral("data.bin");
    if (how == QLatin1String("option")) {
        arguments << QStringLiteral("--ca-certificate") << pem;
    } else if (how == QLatin1String("redirect")) {
        arguments << QStringLiteral("--ca-certificate") << pem;
        m_server.route("/to-https", TestResponse::redirect(302, url.toUtf8()));
        url = m_server.urlText(QStringLiteral("/to-https"));
        name = QStringLiteral("to-https");
    } else if (how == QLatin1String("file"))
        env.insert(QStringLiteral("SSL_CERT_FILE"), pem);
    else if (how == QLatin1String("dir"))
        env.insert(QStringLiteral("SSL_CERT_DIR"),
                   QStringLiteral("/nonexistent:") + certificateDir.path());
    else if (how == QLatin1String("missing"))
        arguments << QStringLiteral("--ca-certificate")
                  << certificateDir.filePath(QStringLiteral("no.pem"));
    else if (how == QLatin1String("empty"))
        arguments << QStringLiteral("--ca-certificate")
                  << certificateDir.filePath(QStringLiteral("key.pem")); // a key, no certificate
    else if (how == QLatin1String("directory"))
        arguments << QStringLiteral("--ca-certificate") << certificateDir.path();
    else if (how == QLatin1String("fifo")) {
        const QString fifo = certificateDir.filePath(QStringLiteral("fifo.pem"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        arguments << QStringLiteral("--ca-certificate") << fifo;
    } else if (how == QLatin1String("huge")) {
        // The certificate first, so that only the size is at fault.
        const QString huge = certificateDir.filePath(QStringLiteral("huge.pem"));
        QVERIFY(QFile::copy(pem, huge));
        QVERIFY(QFile::resize(huge, 10 * 1024 * 1024 + 1));
        arguments << QStringLiteral("--ca-certificate") << huge;
    }

    const Run result = run(arguments << url, env);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(error), result.err.constData());
    if (exitCode == 0) {
        QCOMPARE(result.err, QByteArray());
        QVERIFY(contents(m_dir->filePath(name)) == m_body);
    } else {
        QVERIFY(entries().isEmpty());
        if (exitCode == 64)
            QCOMPARE(https.connectionCount(), 0);
    }
}

// Nothing of the extra authorities is read before an HTTPS server needs it:
// neither unreadable variable nor an option's file is looked at for http://.
void NetopGetTest::certificatesUnreadForHttp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString regular = dir.filePath(QStringLiteral("regular"));
    QFile file(regular);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Looks like a certificate to the checks at the start, would fail parsing.
    QVERIFY(file.write("-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n") > 0);
    file.close();
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("SSL_CERT_DIR"), regular + QStringLiteral("/certs"));
    env.insert(QStringLiteral("SSL_CERT_FILE"), regular + QStringLiteral("/bundle.pem"));

    const Run result = run({QStringLiteral("-q"), QStringLiteral("--ca-certificate"), regular,
                            m_server.urlText(QStringLiteral("/data.bin"))},
                           env);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY(contents(m_dir->filePath(QStringLiteral("data.bin"))) == m_body);
}

void NetopGetTest::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");

    const QString hostAndPort = QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
    QTest::addRow("no scheme") << hostAndPort + QStringLiteral("/data.bin") << 0 << QByteArray();
    QTest::addRow("no scheme, localhost")
            << QStringLiteral("localhost:%1/data.bin").arg(m_server.serverPort()) << 0
            << QByteArray();
    QTest::addRow("upper-case scheme")
            << QStringLiteral("HTTP://") + hostAndPort + QStringLiteral("/data.bin") << 0
            << QByteArray();
    QTest::addRow("file") << QStringLiteral("file:///etc/hostname") << 64
                          << QByteArray("unsupported scheme 'file'");
    QTest::addRow("data") << QStringLiteral("data:text/plain,hi") << 64
                          << QByteArray("unsupported scheme 'data'");
    QTest::addRow("ftp") << QStringLiteral("ftp://") + hostAndPort + QStringLiteral("/data.bin")
                         << 64 << QByteArray("unsupported scheme 'ftp'");
    QTest::addRow("no host") << QStringLiteral("http:///data.bin") << 64
                             << QByteArray("invalid URL");
    // No look-alike letter in a message: the host in its ASCII form.
    QTest::addRow("IDN host") << QStringLiteral("ftp://b\u00fccher.de/f.bin") << 64
                              << QByteArray("unsupported scheme 'ftp' in "
                                            "ftp://xn--bcher-kva.de/f.bin:");
}

void NetopGetTest::urls()
{
    QFETCH(QString, url);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);

    const int before = m_server.connectionCount();
    const Run result = run({QStringLiteral("-q"), url});
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(error), result.err.constData());
    if (exitCode == 0) {
        QCOMPARE(result.out, QByteArray("./data.bin\n"));
        QVERIFY(contents(m_dir->filePath(QStringLiteral("data.bin"))) == m_body);
    } else {
        QCOMPARE(m_server.connectionCount(), before);
        QVERIFY(entries().isEmpty());
    }
}

void NetopGetTest::passwordNeverPrinted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error");

    const auto withPassword = [](QUrl url) {
        url.setUserName(QStringLiteral("alice"));
        url.setPassword(QStringLiteral("s3cr@t pw"));
        return url.toString(QUrl::FullyEncoded);
    };
    const QString missing = withPassword(m_server.url(QStringLiteral("/missing.bin")));
    QTest::addRow("404") << QStringList {missing} << QByteArray("Not Found");
    QTest::addRow("404, text") << QStringList {QStringLiteral("-t"), missing}
                               << QByteArray("Not Found");
    QTest::addRow("retry announced")
            << QStringList {QStringLiteral("--retry"), QStringLiteral("1"),
                            withPassword(QUrl(refusedUrl(QStringLiteral("/f.bin"))))}
            << QByteArray("retry 1 of 1");
    QTest::addRow("refused scheme")
            << QStringList {QStringLiteral("ftp://alice:s3cr%40t%20pw@127.0.0.1/f.bin")}
            << QByteArray("unsupported scheme");
    QTest::addRow("invalid URL") << QStringList {QStringLiteral(
            "http://alice:s3cr%40t%20pw@127.0.0.1:99999/f.bin")}
                                 << QByteArray("invalid URL");
}

void NetopGetTest::passwordNeverPrinted()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);

    const Run result = run(arguments);
    QVERIFY(result.exitCode != 0);
    const QByteArray all = result.out + result.err;
    QVERIFY2(all.contains(error), all.constData());
    for (const char *form : {"s3cr", "%40t", "t pw", "t%20pw"})
        QVERIFY2(!all.contains(form), all.constData());
}

void NetopGetTest::inputFile_data()
{
    QTest::addColumn<bool>("fromStdin");
    QTest::addRow("file") << false;
    QTest::addRow("stdin") << true;
}

void NetopGetTest::inputFile()
{
    QFETCH(bool, fromStdin);

    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    const QString listPath = listDir.filePath(QStringLiteral("urls.txt"));
    QFile list(listPath);
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("# first the data, then a missing file, then the chunked one\n\n"
               + m_server.urlText(QStringLiteral("/data.bin")).toUtf8() + "\n   \n  "
               + m_server.urlText(QStringLiteral("/missing.bin")).toUtf8() + "  \n"
               + m_server.urlText(QStringLiteral("/chunked.bin")).toUtf8());
    list.close();

    const QStringList arguments {QStringLiteral("-q"), QStringLiteral("-i"),
                                 fromStdin ? QStringLiteral("-") : listPath, m_dir->path()};
    const Run result = runProgram(QStringLiteral(NETOPGET_PATH), arguments, environment(),
                                  fromStdin ? listPath : QString());
    QCOMPARE(result.exitCode, 8);
    QCOMPARE(result.out,
             QFile::encodeName(m_dir->filePath(QStringLiteral("data.bin"))) + '\n'
                     + QFile::encodeName(m_dir->filePath(QStringLiteral("chunked.bin"))) + '\n');
    // Each error line names its download.
    QVERIFY2(result.err.contains(NETOPGET_NAME ": "
                                 + m_server.url(QStringLiteral("/missing.bin")).toEncoded()
                                 + ": HTTP 404 Not Found\n"),
             result.err.constData());
    QVERIFY2(result.err.endsWith(NETOPGET_NAME ": 2 of 3 downloads succeeded\n"),
             result.err.constData());
    QCOMPARE(entries(), (QStringList {QStringLiteral("chunked.bin"), QStringLiteral("data.bin")}));
    QVERIFY(contents(m_dir->filePath(QStringLiteral("chunked.bin"))) == m_body);
}

void NetopGetTest::retries_data()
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

void NetopGetTest::retries()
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
    const Run result = run(QStringList(options) << QStringLiteral("-q")
                                                << m_server.urlText(QStringLiteral("/flaky.bin")));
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

void NetopGetTest::checksum_data()
{
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<int>("exitCode");

    const auto digest = [this](QCryptographicHash::Algorithm algorithm) {
        return QString::fromLatin1(QCryptographicHash::hash(m_body, algorithm).toHex());
    };
    QTest::addRow("sha256") << QStringLiteral("sha256=") + digest(QCryptographicHash::Sha256) << 0;
    QTest::addRow("SHA512, upper-case hex")
            << QStringLiteral("SHA512=") + digest(QCryptographicHash::Sha512).toUpper() << 0;
    QTest::addRow("sha1") << QStringLiteral("sha1=") + digest(QCryptographicHash::Sha1) << 0;
    // Also listed (-datatags) before initTestCase() has made the body.
    const QByteArray other = m_body + 'x';
    QTest::addRow("mismatch")
            << QStringLiteral("sha256=")
                    + QString::fromLatin1(
                            QCryptographicHash::hash(other, QCryptographicHash::Sha256).toHex())
            << 4;
}

void NetopGetTest::checksum()
{
    QFETCH(QString, checksum);
    QFETCH(int, exitCode);

    writeOld(QStringLiteral("data.bin"));
    const Run result = run({QStringLiteral("-q"), QStringLiteral("--checksum"), checksum,
                            m_server.urlText(QStringLiteral("/data.bin"))});
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(entries(), QStringList {QStringLiteral("data.bin")});
    const QByteArray saved = contents(m_dir->filePath(QStringLiteral("data.bin")));
    if (exitCode == 0) {
        QCOMPARE(result.err, QByteArray());
        QVERIFY(saved == m_body);
    } else {
        QCOMPARE(saved, oldContent);
        const QByteArray expected = checksum.mid(7).toLatin1();
        const QByteArray actual =
                QCryptographicHash::hash(m_body, QCryptographicHash::Sha256).toHex();
        QVERIFY2(result.err.contains("expected " + expected + ", got " + actual),
                 result.err.constData());
    }
}

void NetopGetTest::noFullBarOnFailure_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("exitCode");
    QTest::addRow("refused") << refusedUrl(QStringLiteral("/f.bin")) << 6;
    QTest::addRow("404") << m_server.urlText(QStringLiteral("/missing.bin")) << 8;
    QTest::addRow("reset") << m_server.urlText(QStringLiteral("/reset.bin")) << 3;
    QTest::addRow("success") << m_server.urlText(QStringLiteral("/data.bin")) << 0;
}

void NetopGetTest::noFullBarOnFailure()
{
    QFETCH(QString, url);
    QFETCH(int, exitCode);
    const bool success = exitCode == 0;

    // script gives the tool a terminal, and passes on its exit status.
    const Run result = runProgram(QStringLiteral("script"),
                                  {QStringLiteral("-qefc"),
                                   QStringLiteral("'%1' '%2' '%3'")
                                           .arg(QStringLiteral(NETOPGET_PATH), url, m_dir->path()),
                                   QStringLiteral("/dev/null")},
                                  environment(), QString());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out.contains("100% ["), success);
    QCOMPARE(result.out.contains("of 0 bytes"), false);
    QVERIFY2(success || result.out.startsWith(NETOPGET_NAME ": ")
                     || result.out.contains("\r\n" NETOPGET_NAME ": "),
             result.out.constData());
}

void NetopGetTest::brokenPipe()
{
    const Run result = runProgram(
            QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral("\"$0\" --text \"$1\" | head -c 10; echo \" ${PIPESTATUS[0]}\""),
             QStringLiteral(NETOPGET_PATH), m_server.urlText(QStringLiteral("/big.txt"))},
            environment(), QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray("aaaaaaaaaa 141\n"));
    QCOMPARE(result.err, QByteArray());
}

// Where the file has no name while it fills, nothing is left after SIGKILL.
void NetopGetTest::killedLeavesNothing()
{
    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH), {m_server.urlText(QStringLiteral("/stream.bin"))});
    QVERIFY(process.waitForStarted(5000));
    QByteArray err;
    QVERIFY(waitForError(process, "% of ", err)); // a tenth arrived
    QVERIFY(!unnamedFile(process.processId()).isEmpty());
    QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(entries(), QStringList());
}

void NetopGetTest::killedMidList_data()
{
    QTest::addColumn<int>("savedBeforeKill");
    QTest::addRow("after the first file") << 1;
    QTest::addRow("halfway") << 60;
    QTest::addRow("near the end") << 110;
}

// A SIGKILL at any point of a list leaves each name with the whole old or
// the whole new file. The only other entry it may leave is a replacement
// killed between its link under a hidden name and its rename: whole, with
// the old file still in place.
void NetopGetTest::killedMidList()
{
    QFETCH(int, savedBeforeKill);

    constexpr int count = 120;
    QStringList urls;
    QHash<QString, QByteArray> bodies;
    QStringList hadOld;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        TestResponse response;
        response.keepAlive = true;
        response.body = bodies[name] = randomBytes(16 * 1024 + i);
        const QString path = QStringLiteral("/list/") + name;
        m_server.route(path.toUtf8(), response);
        urls << m_server.urlText(path);
        if (i % 3 == 0) {
            writeOld(name);
            hadOld << name;
        }
    }
    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH),
                  QStringList {QStringLiteral("-j"), QStringLiteral("8")} + urls);
    QVERIFY(process.waitForStarted(5000));
    QByteArray out;
    const bool reached = QTest::qWaitFor(
            [&] {
                out += process.readAllStandardOutput();
                return out.count('\n') >= savedBeforeKill || process.state() != QProcess::Running;
            },
            60000);
    QVERIFY(reached);
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.state() == QProcess::NotRunning || finished.wait(10000));
    out += process.readAllStandardOutput();

    QStringList reported; // the paths printed, one a line, as each file is in place
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        reported << QFileInfo(line).fileName();
    QVERIFY2(reported.size() >= savedBeforeKill, out.constData());
    const QRegularExpression hidden(QStringLiteral("^\\.netop-get-[0-9]+\\.part$"));
    int hiddenLeft = 0;
    for (const QString &name : entries()) {
        const QByteArray content = contents(m_dir->filePath(name));
        if (hidden.match(name).hasMatch()) {
            const auto replaced =
                    std::find_if(hadOld.cbegin(), hadOld.cend(),
                                 [&](const QString &old) { return bodies.value(old) == content; });
            QVERIFY2(replaced != hadOld.cend(), qPrintable(name));
            QCOMPARE(contents(m_dir->filePath(*replaced)), oldContent);
            ++hiddenLeft;
            continue;
        }
        QVERIFY2(bodies.contains(name), qPrintable(name));
        const bool whole = content == bodies.value(name);
        QVERIFY2(whole || (content == oldContent && hadOld.contains(name)), qPrintable(name));
        QVERIFY2(whole || !reported.contains(name), qPrintable(name));
    }
    for (const QString &name : reported)
        QVERIFY2(entries().contains(name), qPrintable(name));
    QVERIFY(hiddenLeft <= 8); // one for each download at once, at most
}

void NetopGetTest::resume_data()
{
    QTest::addColumn<QByteArray>("etagLater"); // the version the server has for the second run
    QTest::addRow("same version") << QByteArray("\"v1\"");
    QTest::addRow("validator changed") << QByteArray("\"v2\"");
}

// -c keeps what arrived, and the next run asks for the rest of the same
// version; a changed version is fetched whole.
void NetopGetTest::resume()
{
    QFETCH(QByteArray, etagLater);

    const int cut = bodySize / 3;
    TestResponse first;
    first.body = m_body;
    first.ranges = true;
    first.etag = "\"v1\"";
    first.stopAfter = cut;
    first.closeAtStop = true;
    TestResponse later = first;
    later.stopAfter = -1;
    later.closeAtStop = false;
    later.etag = etagLater;
    if (etagLater != first.etag) // the new version differs from its first byte on
        later.body = randomBytes(bodySize);
    const QByteArray path = "/resume-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
    m_server.routeSequence(path, {first, later});
    const QString url = m_server.urlText(QString::fromLatin1(path));
    const QString name = QString::fromLatin1(path.mid(1));
    const QString partial = QLatin1Char('.') + name + QStringLiteral(".netop-get.part");

    const Run broken = run({QStringLiteral("-q"), QStringLiteral("-c"), url});
    QCOMPARE(broken.exitCode, 3);
    QVERIFY2(broken.err.contains("The body ended after " + QByteArray::number(cut) + " of "
                                 + QByteArray::number(bodySize) + " bytes."),
             broken.err.constData());
    QVERIFY2(broken.err.endsWith(" kept in ./" + partial.toUtf8() + " for --continue)\n"),
             broken.err.constData());
    QCOMPARE(entries(), QStringList {partial});
    QCOMPARE(QFileInfo(m_dir->filePath(partial)).size(), qint64(cut));
    char validator[16] = {};
    QCOMPARE(::getxattr(QFile::encodeName(m_dir->filePath(partial)).constData(),
                        "user.netop-get.validator", validator, sizeof validator),
             ssize_t(4));
    QCOMPARE(QByteArray(validator), QByteArray("\"v1\""));

    const QByteArray digest = QCryptographicHash::hash(later.body, QCryptographicHash::Sha256);
    const Run resumed =
            run({QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("--checksum"),
                 QStringLiteral("sha256=") + QString::fromLatin1(digest.toHex()), url});
    QCOMPARE(resumed.exitCode, 0);
    QCOMPARE(resumed.out, "./" + name.toUtf8() + '\n');
    QCOMPARE(m_server.requestHeaders("Range").last(), "bytes=" + QByteArray::number(cut) + '-');
    QCOMPARE(m_server.requestHeaders("If-Range").last(), QByteArray("\"v1\""));
    QCOMPARE(entries(), QStringList {name});
    QVERIFY(contents(m_dir->filePath(name)) == later.body);
}

// A kept part longer than the resource is now is dropped, not kept for ever.
void NetopGetTest::resumeStartsOver()
{
    TestResponse ranged;
    ranged.body = m_body;
    ranged.ranges = true;
    m_server.route("/shrunk.bin", ranged);
    QFile partial(m_dir->filePath(QStringLiteral(".shrunk.bin.netop-get.part")));
    QVERIFY(partial.open(QIODevice::WriteOnly));
    partial.write(QByteArray(bodySize + 10, 'x'));
    partial.close();
    const Run result = run({QStringLiteral("-q"), QStringLiteral("-c"),
                            m_server.urlText(QStringLiteral("/shrunk.bin"))});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(m_server.requestHeaders("Range").mid(m_server.requestHeaders("Range").size() - 2),
             (QByteArrayList {"bytes=" + QByteArray::number(bodySize + 10) + '-', QByteArray()}));
    QCOMPARE(entries(), QStringList {QStringLiteral("shrunk.bin")});
    QVERIFY(contents(m_dir->filePath(QStringLiteral("shrunk.bin"))) == m_body);
}

// A retry goes on where the body broke off, without -c too.
void NetopGetTest::retryResumes()
{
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
    const Run result = run({QStringLiteral("-q"), QStringLiteral("--retry"), QStringLiteral("1"),
                            m_server.urlText(QStringLiteral("/retried.bin"))});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.endsWith(" (retry 1 of 1 in 1 s)\n"), result.err.constData());
    QCOMPARE(m_server.requestHeaders("Range").last(), "bytes=" + QByteArray::number(cut) + '-');
    QCOMPARE(m_server.requestHeaders("If-Range").last(), QByteArray("\"r1\""));
    QCOMPARE(entries(), QStringList {QStringLiteral("retried.bin")});
    QVERIFY(contents(m_dir->filePath(QStringLiteral("retried.bin"))) == m_body);
}

void NetopGetTest::defaultRetry_data()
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
void NetopGetTest::defaultRetry()
{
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
    const Run result = run(QStringList {QStringLiteral("-q")}
                           << options << m_server.urlText(QString::fromLatin1(path)));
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
void NetopGetTest::largeErrorPageRetried()
{
    TestResponse busy;
    busy.status = 503;
    busy.body = QByteArray(bodySize, 'e');
    TestResponse whole;
    whole.body = m_body.left(1000);
    m_server.routeSequence("/busy.bin", {busy, whole});
    const Run result = run({QStringLiteral("-q"), QStringLiteral("--max-filesize"),
                            QStringLiteral("1K"), QStringLiteral("--retry"), QStringLiteral("1"),
                            m_server.urlText(QStringLiteral("/busy.bin"))});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.endsWith(": HTTP 503 Status (retry 1 of 1 in 1 s)\n"),
             result.err.constData());
    QVERIFY(contents(m_dir->filePath(QStringLiteral("busy.bin"))) == m_body.left(1000));
}

void NetopGetTest::continueWhole_data()
{
    QTest::addColumn<int>("have"); // bytes of the body already in the file
    QTest::addColumn<bool>("part"); // a partial file beside it
    QTest::addColumn<QByteArrayList>("ranges"); // of the requests, in order

    QTest::addRow("whole") << bodySize << false << QByteArrayList {"bytes=2097152-"};
    QTest::addRow("shorter: fetched whole")
            << bodySize / 2 << false << QByteArrayList {"bytes=1048576-", ""};
    QTest::addRow("a part beside it goes on") << bodySize << true << QByteArrayList {"bytes=1000-"};
}

// -c on a file that is all the server has fetches nothing, as wget's "already
// fully retrieved"; on any other, what -c always did.
void NetopGetTest::continueWhole()
{
    QFETCH(int, have);
    QFETCH(bool, part);
    QFETCH(QByteArrayList, ranges);

    TestResponse response;
    response.body = m_body;
    response.ranges = true;
    m_server.route("/whole.bin", response);
    QFile file(m_dir->filePath(QStringLiteral("whole.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(m_body.left(have)), qint64(have));
    file.close();
    if (part) {
        QFile partial(m_dir->filePath(QStringLiteral(".whole.bin.netop-get.part")));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write(m_body.left(1000));
    }
    const int before = int(m_server.requestedPaths().size());
    const Run result = run({QStringLiteral("-q"), QStringLiteral("-c"),
                            m_server.urlText(QStringLiteral("/whole.bin"))});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(m_server.requestHeaders("Range").mid(before), ranges);
    QVERIFY(contents(file.fileName()) == m_body);
    QCOMPARE(entries(), QStringList {QStringLiteral("whole.bin")});
    if (ranges.size() == 1 && !part) {
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(result.err,
                 QByteArray(NETOPGET_NAME ": ./whole.bin is already complete; nothing "
                                          "fetched (--continue)\n"));
    }
}

void NetopGetTest::serverTime_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<bool>("serverTime");

    const QByteArray date = "Wed, 01 Jan 2020 00:00:00 GMT";
    QTest::addRow("Last-Modified") << QStringList() << date << true;
    QTest::addRow("--no-use-server-timestamps")
            << QStringList {QStringLiteral("--no-use-server-timestamps")} << date << false;
    QTest::addRow("none sent") << QStringList() << QByteArray() << false;
    QTest::addRow("not a date") << QStringList() << QByteArray("yesterday") << false;
}

// The saved file has the server's time, as wget and wget2 keep it.
void NetopGetTest::serverTime()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, lastModified);
    QFETCH(bool, serverTime);

    TestResponse response;
    response.body = "dated";
    if (!lastModified.isEmpty())
        response.headers << "Last-Modified: " + lastModified;
    m_server.route("/dated.txt", response);
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    const Run result = run(QStringList {QStringLiteral("-q")}
                           << options << m_server.urlText(QStringLiteral("/dated.txt")));
    QCOMPARE(result.exitCode, 0);
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(m_dir->filePath(QStringLiteral("dated.txt"))).constData(),
                    &info),
             0);
    if (serverTime)
        QCOMPARE(qint64(info.st_mtime), qint64(1577836800));
    else
        QVERIFY(qint64(info.st_mtime) >= start - 1);
}

void NetopGetTest::timestamping_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<bool>("changed"); // the server has another version by the second run
    QTest::addColumn<QByteArray>("field"); // the condition that the second request carries
    QTest::addColumn<QByteArray>("value");

    const QByteArray date = "Wed, 01 Jan 2020 00:00:00 GMT";
    QTest::addRow("same ETag: 304") << QByteArray("\"v1\"") << date << false
                                    << QByteArray("If-None-Match") << QByteArray("\"v1\"");
    QTest::addRow("new ETag: fetched") << QByteArray("\"v1\"") << date << true
                                       << QByteArray("If-None-Match") << QByteArray("\"v1\"");
    QTest::addRow("Last-Modified only: 304")
            << QByteArray() << date << false << QByteArray("If-Modified-Since") << date;
    QTest::addRow("weak ETag: the date instead")
            << QByteArray("W/\"v1\"") << date << false << QByteArray("If-Modified-Since") << date;
}

// -N asks with what the first download stored; a 304 leaves the file alone.
void NetopGetTest::timestamping()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(bool, changed);
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);

    TestResponse response;
    response.body = "first";
    response.etag = etag;
    response.lastModified = lastModified;
    response.conditional = true;
    m_server.route("/dated.bin", response);
    const QString url = m_server.urlText(QStringLiteral("/dated.bin"));
    const QString path = m_dir->filePath(QStringLiteral("dated.bin"));
    const int before = int(m_server.requestedPaths().size());
    const Run first = run({QStringLiteral("-q"), QStringLiteral("-N"), url});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(m_server.requestHeaders(field).mid(before), QByteArrayList {QByteArray()});
    QCOMPARE(contents(path), QByteArray("first"));
    const qint64 firstTime = QFileInfo(path).lastModified().toSecsSinceEpoch();

    if (changed) {
        response.body = "second";
        response.etag = "\"v2\"";
        response.lastModified = "Thu, 02 Jan 2020 00:00:00 GMT";
        m_server.route("/dated.bin", response);
    }
    // Not quiet: a 304 shows no progress of a body that never came.
    const Run second = run({QStringLiteral("-N"), url});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(m_server.requestHeaders(field).mid(before), (QByteArrayList {QByteArray(), value}));
    QCOMPARE(contents(path), changed ? QByteArray("second") : QByteArray("first"));
    if (changed) {
        QCOMPARE(second.out, QByteArray("./dated.bin\n"));
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), qint64(1577923200));
    } else {
        QCOMPARE(second.out, QByteArray());
        QCOMPARE(second.err,
                 QByteArray(NETOPGET_NAME ": ./dated.bin is not older than the server's; not "
                                          "downloaded (--timestamping)\n"));
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), firstTime);
    }
    QCOMPARE(entries(), QStringList {QStringLiteral("dated.bin")});
}

void NetopGetTest::contentDisposition_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArrayList>("fields"); // of the two URLs' replies
    QTest::addColumn<QStringList>("saved");

    const QStringList on {QStringLiteral("--content-disposition")};
    QTest::addRow("off by default")
            << QStringList() << QByteArrayList {"attachment; filename=report.pdf", ""}
            << QStringList {QStringLiteral("one.cgi"), QStringLiteral("two.cgi")};
    QTest::addRow("the server's names")
            << on
            << QByteArrayList {"attachment; filename=report.pdf",
                               "inline; filename*=UTF-8''b%20c.txt"}
            << QStringList {QStringLiteral("b c.txt"), QStringLiteral("report.pdf")};
    QTest::addRow("no directory part, one name taken")
            << on
            << QByteArrayList {"attachment; filename=\"../../x.sh\"",
                               "attachment; filename=\"/etc/x.sh\""}
            << QStringList {QStringLiteral("x.sh"), QStringLiteral("x.sh.1")};
    QTest::addRow("none usable: the URL's")
            << on << QByteArrayList {"attachment; filename=\"..\"", ""}
            << QStringList {QStringLiteral("one.cgi"), QStringLiteral("two.cgi")};
}

void NetopGetTest::contentDisposition()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArrayList, fields);
    QFETCH(QStringList, saved);

    QStringList urls;
    for (int i = 0; i < 2; ++i) {
        TestResponse response;
        response.body = QByteArray::number(i);
        if (!fields.at(i).isEmpty())
            response.headers << "Content-Disposition: " + fields.at(i);
        const QString path = i == 0 ? QStringLiteral("/cd/one.cgi") : QStringLiteral("/cd/two.cgi");
        m_server.route(path.toUtf8(), response);
        urls << m_server.urlText(path);
    }
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    const Run result =
            run(QStringList {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("out")}
                << options << urls);
    QCOMPARE(result.exitCode, 0);
    QDir out(m_dir->filePath(QStringLiteral("out")));
    QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             saved);
    QCOMPARE(entries(), QStringList {QStringLiteral("out")});
}

void NetopGetTest::exitStatuses_data()
{
    QTest::addColumn<QString>("url"); // @ stands for 127.0.0.1:port
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");

    QTest::addRow("host not found")
            << QStringLiteral("http://no-such-host.invalid/f.bin") << QStringList() << 5;
    QTest::addRow("refused") << refusedUrl(QStringLiteral("/f.bin")) << QStringList() << 6;
    // 7, a TLS failure: the "untrusted" row of trust.
    QTest::addRow("HTTP status") << QStringLiteral("http://@/missing.bin") << QStringList() << 8;
    QTest::addRow("size limit") << QStringLiteral("http://@/data.bin")
                                << QStringList {QStringLiteral("--max-filesize"),
                                                QStringLiteral("1K")}
                                << 9;
    QTest::addRow("body cut short") << QStringLiteral("http://@/reset.bin") << QStringList() << 3;
    QTest::addRow("timeout") << QStringLiteral("http://@/silent.bin")
                             << QStringList {QStringLiteral("--timeout"), QStringLiteral("0.5")}
                             << 1;
    QTest::addRow("file system") << QStringLiteral("http://@/data.bin")
                                 << QStringList {QStringLiteral("./missing")} << 2;
    QTest::addRow("checksum") << QStringLiteral("http://@/data.bin")
                              << QStringList {QStringLiteral("--checksum"),
                                              QStringLiteral("md5=")
                                                      + QString(32, QLatin1Char('0'))}
                              << 4;
    QTest::addRow("usage") << QStringLiteral("http://@/data.bin")
                           << QStringList {QStringLiteral("--jobs"), QStringLiteral("0")} << 64;
}

// One status for each kind of failure, as --help and the manual page list them.
void NetopGetTest::exitStatuses()
{
    QFETCH(QString, url);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);

    QProcessEnvironment env = environment();
    // Where a resolver is configured but cannot be reached, one try of a second.
    env.insert(QStringLiteral("RES_OPTIONS"), QStringLiteral("attempts:1 timeout:1"));
    url.replace(QLatin1Char('@'), QString::fromLatin1(hostAndPort()));
    const Run result = run(QStringList {QStringLiteral("-q"), url} << options, env);
    QCOMPARE(result.exitCode, exitCode);
    // One line, or the usage's three.
    QCOMPARE(result.err.count('\n'), exitCode == 64 ? 3 : 1);
}

// The server's Retry-After replaces the tool's own backoff of 1 s.
void NetopGetTest::retryAfterTiming()
{
    TestResponse busy;
    busy.status = 503;
    busy.body = "busy";
    busy.headers << "Retry-After: 2";
    TestResponse fine;
    fine.body = "fine";
    m_server.routeSequence("/busy.bin", {busy, fine});
    const int before = m_server.connectionCount();
    const Run result = run({QStringLiteral("-q"), QStringLiteral("--retry"), QStringLiteral("1"),
                            m_server.urlText(QStringLiteral("/busy.bin"))});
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

void NetopGetTest::requestOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value"); // what the server saw

    const auto basic = [](const QByteArray &credentials) {
        return "Basic " + credentials.toBase64();
    };
    QTest::addRow("-H") << QStringList {QStringLiteral("-H"), QStringLiteral("X-Api-Key: k1")}
                        << QByteArray("X-Api-Key") << QByteArray("k1");
    QTest::addRow("--header, twice")
            << QStringList {QStringLiteral("--header"), QStringLiteral("X-A: 1"),
                            QStringLiteral("--header"), QStringLiteral("X-B:  two words ")}
            << QByteArray("X-B") << QByteArray("two words");
    // Every peer names itself.
    QTest::addRow("own user agent") << QStringList() << QByteArray("User-Agent")
                                    << QByteArray(NETOPGET_NAME "/" NETWORKOPERATION_VERSION);
    QTest::addRow("-A") << QStringList {QStringLiteral("-A"), QStringLiteral("netop-test/1.0")}
                        << QByteArray("User-Agent") << QByteArray("netop-test/1.0");
    QTest::addRow("-H User-Agent")
            << QStringList {QStringLiteral("-H"), QStringLiteral("User-Agent: x/2")}
            << QByteArray("User-Agent") << QByteArray("x/2");
    QTest::addRow("-u") << QStringList {QStringLiteral("-u"), QStringLiteral("alice:s3cr:t")}
                        << QByteArray("Authorization") << basic("alice:s3cr:t");
    QTest::addRow("--netrc") << QStringList {QStringLiteral("--netrc")}
                             << QByteArray("Authorization") << basic("bob:hunter2");
    QTest::addRow("-u wins over --netrc")
            << QStringList {QStringLiteral("--netrc"), QStringLiteral("-u"), QStringLiteral("a:b")}
            << QByteArray("Authorization") << basic("a:b");
    QTest::addRow("-H wins over -u")
            << QStringList {QStringLiteral("-u"), QStringLiteral("a:b"), QStringLiteral("-H"),
                            QStringLiteral("Authorization: Bearer t0k")}
            << QByteArray("Authorization") << QByteArray("Bearer t0k");
}

// Each option reaches the server as the field it names.
void NetopGetTest::requestOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, value);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QFile netrc(home.filePath(QStringLiteral("netrc")));
    QVERIFY(netrc.open(QIODevice::WriteOnly));
    netrc.write("# for the tests\nmachine 127.0.0.1 login bob password hunter2\n");
    netrc.close();
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("NETRC"), netrc.fileName());
    const Run result = run(QStringList(options) << QStringLiteral("-q")
                                                << m_server.urlText(QStringLiteral("/data.bin")),
                           env);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(m_server.requestHeaders(field).last(), value);
    QVERIFY(!result.err.contains("s3cr") && !result.err.contains("hunter2"));
}

// Other users see the arguments in ps: the passwords are gone from them
// before the first request.
void NetopGetTest::blankedArguments()
{
    QUrl url = m_server.url(QStringLiteral("/silent.bin"));
    url.setUserInfo(QStringLiteral("bob:t0ps3cret"));
    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    const int before = m_server.connectionCount();
    process.start(QStringLiteral(NETOPGET_PATH),
                  {QStringLiteral("-q"), QStringLiteral("--timeout"), QStringLiteral("5"),
                   QStringLiteral("-u"), QStringLiteral("alice:s3cret"),
                   url.toString(QUrl::FullyEncoded)});
    QVERIFY(process.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([&] { return m_server.connectionCount() > before; }, 10000));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray shown = cmdline.readAll();
    QVERIFY2(shown.contains("alice:") && shown.contains("//bob:"), shown.constData());
    QVERIFY2(!shown.contains("s3cret"), shown.constData());
    process.kill();
    QVERIFY(finished.wait(10000));
}

// -u USER asks on the terminal, without echo.
void NetopGetTest::passwordPrompt()
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    // script gives the tool a terminal, fed from our writes.
    process.start(QStringLiteral("script"),
                  {QStringLiteral("-qefc"),
                   QStringLiteral("'%1' -q -u alice '%2'")
                           .arg(QStringLiteral(NETOPGET_PATH),
                                m_server.urlText(QStringLiteral("/data.bin"))),
                   QStringLiteral("/dev/null")});
    QVERIFY(process.waitForStarted(5000));
    QByteArray output;
    QVERIFY(QTest::qWaitFor(
            [&] {
                output += process.readAll();
                return output.contains("Password for alice at 127.0.0.1: ");
            },
            10000));
    process.write("pr0mpted\n");
    QVERIFY(finished.wait(20000));
    output += process.readAll();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(!output.contains("pr0mpted"), output.constData());
    QCOMPARE(m_server.requestHeaders("Authorization").last(),
             "Basic " + QByteArray("alice:pr0mpted").toBase64());
}

void NetopGetTest::toStdout_data()
{
    QTest::addColumn<QString>("pipeline"); // $0 is the tool, $1 the URL
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("errStart"); // a part of stderr

    QTest::addRow("| sha256sum")
            << QStringLiteral("\"$0\" -O - \"$1\" | sha256sum; echo \"${PIPESTATUS[0]}\"")
            << QCryptographicHash::hash(m_body, QCryptographicHash::Sha256).toHex() + "  -\n0\n"
            << QByteArray("% of 2.0 MiB, ");
    // The reader has what it wanted: quietly, as after --text.
    QTest::addRow("| head -c 10") << QStringLiteral(
            "\"$0\" -q -O - \"$1\" | head -c 10 | wc -c; echo \"${PIPESTATUS[0]}\"")
                                  << QByteArray("10\n141\n") << QByteArray();
}

// -O - streams the raw body to stdout, progress to stderr.
void NetopGetTest::toStdout()
{
    QFETCH(QString, pipeline);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, errStart);

    const Run result = runProgram(QStringLiteral("bash"),
                                  {QStringLiteral("-c"), pipeline, QStringLiteral(NETOPGET_PATH),
                                   m_server.urlText(QStringLiteral("/slow.bin"))},
                                  environment(), QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, out);
    QVERIFY2(errStart.isEmpty() ? result.err.isEmpty() : result.err.contains(errStart),
             result.err.constData());
    QVERIFY(entries().isEmpty());
}

void NetopGetTest::maxFileSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("exitCode");

    QTest::addRow("Content-Length too large")
            << QStringLiteral("/data.bin") << QStringLiteral("1M") << 9;
    QTest::addRow("chunked body grows too large")
            << QStringLiteral("/chunked.bin") << QStringLiteral("2047k") << 9;
    QTest::addRow("exactly the size") << QStringLiteral("/data.bin") << QStringLiteral("2m") << 0;
}

// A body over the limit fails, is never retried and leaves nothing.
void NetopGetTest::maxFileSize()
{
    QFETCH(QString, path);
    QFETCH(QString, size);
    QFETCH(int, exitCode);

    const int before = m_server.connectionCount();
    const Run result = run({QStringLiteral("-q"), QStringLiteral("--retry"), QStringLiteral("2"),
                            QStringLiteral("--max-filesize"), size, m_server.urlText(path)});
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(m_server.connectionCount() - before, 1);
    if (exitCode == 0) {
        QVERIFY(contents(m_dir->filePath(path.mid(1))) == m_body);
        return;
    }
    const qint64 limit = size.endsWith(QLatin1Char('M')) ? 1024 * 1024 : 2047 * 1024;
    QCOMPARE(result.err,
             NETOPGET_NAME ": " + hostAndPort() + ": The body is larger than the maximum size of "
                     + QByteArray::number(limit) + " bytes.\n");
    QCOMPARE(entries(), QStringList());
}

// On a terminal, a pause in the data shows as "stalled", not as an old rate.
void NetopGetTest::stalled()
{
    TestResponse pausing;
    pausing.body = randomBytes(64 * 1024);
    pausing.chunkSize = 32 * 1024;
    pausing.intervalMs = 3000;
    m_server.route("/pausing.bin", pausing);
    const Run result = runProgram(QStringLiteral("script"),
                                  {QStringLiteral("-qefc"),
                                   QStringLiteral("'%1' '%2'")
                                           .arg(QStringLiteral(NETOPGET_PATH),
                                                m_server.urlText(QStringLiteral("/pausing.bin"))),
                                   QStringLiteral("/dev/null")},
                                  environment(), QString());
    QCOMPARE(result.exitCode, 0);
    // Qt may not have reported the first piece yet: the bytes are the file's.
    QVERIFY2(QRegularExpression(QStringLiteral("(50% \\[=========> +\\] |- )32.0 KiB( of 64.0 "
                                               "KiB)?  stalled"))
                     .match(QString::fromUtf8(result.out))
                     .hasMatch(),
             result.out.constData());
    QVERIFY2(!result.out.contains("stalled  ETA") && result.out.contains("100% ["),
             result.out.constData());
}

void NetopGetTest::interruptedList_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("streams"); // after a quick file
    QTest::addColumn<int>("running"); // of them when the signal comes

    QTest::addRow("one at a time") << QStringList() << 2 << 1;
    QTest::addRow("four at once") << QStringList {QStringLiteral("-j"), QStringLiteral("4")} << 5
                                  << 4;
}

// Ctrl-C in a list ends every running download, each removing its temporary
// file, starts no other, and says what was saved and what was cut short.
void NetopGetTest::interruptedList()
{
    QFETCH(QStringList, options);
    QFETCH(int, streams);
    QFETCH(int, running);

    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    QFile list(listDir.filePath(QStringLiteral("urls.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(m_server.urlText(QStringLiteral("/data.bin")).toUtf8() + '\n');
    // 64 chunks 100 ms apart: each still running when the signal comes.
    TestResponse stream;
    stream.body = m_body;
    stream.chunkSize = bodySize / 64;
    stream.intervalMs = 100;
    QStringList cutShort;
    for (int number = 1; number <= streams; ++number) {
        const QString path = QStringLiteral("/cut/s%1.bin").arg(number);
        m_server.route(path.toUtf8(), stream);
        list.write(m_server.urlText(path).toUtf8() + '\n');
        if (number <= running)
            cutShort << m_server.urlText(path);
    }
    list.close();
    writeOld(QStringLiteral("s1.bin"));

    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH),
                  QStringList(options)
                          << QStringLiteral("-q") << QStringLiteral("-i") << list.fileName());
    QVERIFY(process.waitForStarted(5000));
    // What the tool counts: the quick file reported saved (only then does the
    // last stream start), and each stream asked for and under way.
    QByteArray out;
    QVERIFY(QTest::qWaitFor(
            [&] {
                out += process.readAllStandardOutput();
                for (int number = 1; number <= running; ++number) {
                    if (m_server.bodyBytesSent(QStringLiteral("/cut/s%1.bin").arg(number).toUtf8())
                        == 0)
                        return false;
                }
                return out == "./data.bin\n";
            },
            10000));
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(process.exitCode(), 130);
    QCOMPARE(out + process.readAllStandardOutput(), QByteArray("./data.bin\n"));
    QCOMPARE(process.readAllStandardError(),
             NETOPGET_NAME ": interrupted by SIGINT; 1 of " + QByteArray::number(streams + 1)
                     + " downloads saved, cut short: "
                     + cutShort.join(QStringLiteral(", ")).toUtf8() + '\n');
    QCOMPARE(entries(), (QStringList {QStringLiteral("data.bin"), QStringLiteral("s1.bin")}));
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("s1.bin"))), oldContent);
    QVERIFY(!m_server.requestedPaths().contains(
            QStringLiteral("/cut/s%1.bin").arg(running + 1).toUtf8()));
}

void NetopGetTest::firstFailureStatus_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("refusedFirst"); // in the list, else the 404 comes first
    QTest::addColumn<int>("exitCode");

    QTest::addRow("-j 1") << QStringList() << true << 6;
    // The refusal comes at once, the 404 only after it: the order of the list wins.
    QTest::addRow("-j 4, the later one fails first")
            << QStringList {QStringLiteral("-j"), QStringLiteral("4")} << false << 8;
}

// Two failures of different kinds in a list: the exit status is that of the
// first in the order given, whatever the order they happened in.
void NetopGetTest::firstFailureStatus()
{
    QFETCH(QStringList, options);
    QFETCH(bool, refusedFirst);
    QFETCH(int, exitCode);

    TestResponse missing;
    missing.status = 404;
    missing.body = "gone";
    missing.hold = !refusedFirst;
    m_server.route("/list/missing.bin", missing);
    const QString missingUrl = m_server.urlText(QStringLiteral("/list/missing.bin"));
    const QString refused = refusedUrl(QStringLiteral("/list/refused.bin"));
    const QStringList urls = QStringList {m_server.urlText(QStringLiteral("/data.bin"))}
            << (refusedFirst ? QStringList {refused, missingUrl}
                             : QStringList {missingUrl, refused});

    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH),
                  QStringList(options) << QStringLiteral("-q") << urls);
    QVERIFY(process.waitForStarted(5000));
    QByteArray err;
    if (missing.hold) {
        QVERIFY(waitForError(process, refused.toUtf8() + ": ", err));
        m_server.release("/list/missing.bin");
    }
    QVERIFY(finished.wait(20000));
    err += process.readAllStandardError();
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(err.contains(missingUrl.toUtf8() + ": HTTP 404 Not Found\n"), err.constData());
    QVERIFY2(err.contains(refused.toUtf8() + ": "), err.constData());
    QVERIFY2(err.endsWith(NETOPGET_NAME ": 1 of 3 downloads succeeded\n"), err.constData());
    QCOMPARE(process.readAllStandardOutput(), QByteArray("./data.bin\n"));
    QCOMPARE(entries(), QStringList {QStringLiteral("data.bin")});
}

// Bytes that went to stdout cannot be taken back: a body cut short after some
// went out is not retried, since the retry would send them again. Qt itself
// sometimes sends the request once more after the cut, passing nothing of the
// answer on: the server's count of requests tells nothing here.
void NetopGetTest::toStdoutCut()
{
    const Run result = run({QStringLiteral("-q"), QStringLiteral("--retry"), QStringLiteral("2"),
                            QStringLiteral("-O"), QStringLiteral("-"),
                            m_server.urlText(QStringLiteral("/reset.bin"))});
    QCOMPARE(result.exitCode, 3);
    QVERIFY(result.out == m_body.left(bodySize / 4));
    QCOMPARE(result.err,
             NETOPGET_NAME ": " + hostAndPort()
                     + ": The body ended after 524288 of 2097152 bytes. (not retried: 512.0 KiB "
                       "already went to stdout)\n");
    QVERIFY(entries().isEmpty());
}

void NetopGetTest::several_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QStringList>("saved"); // in the order they are printed

    const QStringList inOrder {QStringLiteral("late"), QStringLiteral("early"),
                               QStringLiteral("middle"), QStringLiteral("next1"),
                               QStringLiteral("next2")};
    // The quick ones take the slots that the 404 and "early" free.
    const QStringList byEnd {QStringLiteral("next1"), QStringLiteral("next2"),
                             QStringLiteral("early"), QStringLiteral("middle"),
                             QStringLiteral("late")};
    const QStringList four {QStringLiteral("-j"), QStringLiteral("4")};
    QTest::addRow("-j 4, URLs and -P") << four << false << byEnd;
    QTest::addRow("-j 4, -i") << four << true << byEnd;
    QTest::addRow("-j 1") << QStringList() << false << inOrder;
}

// Six URLs, a 404 second: the saved paths as each ends, the 404 named by its
// URL, the count, the first failure's status, and the connections reused.
void NetopGetTest::several()
{
    QFETCH(QStringList, options);
    QFETCH(bool, fromFile);
    QFETCH(QStringList, saved);

    const QStringList names {QStringLiteral("late"),  QStringLiteral("gone"),
                             QStringLiteral("early"), QStringLiteral("middle"),
                             QStringLiteral("next1"), QStringLiteral("next2")};
    const QHash<QString, int> delays {{QStringLiteral("late"), 1500},
                                      {QStringLiteral("next2"), 150},
                                      {QStringLiteral("early"), 400},
                                      {QStringLiteral("middle"), 1000}};
    QStringList urls;
    QHash<QString, QByteArray> bodies;
    for (const QString &name : names) {
        TestResponse response;
        response.keepAlive = true;
        response.delayMs = delays.value(name);
        if (name == QLatin1String("gone")) {
            response.status = 404;
            response.body = "<html>not here</html>";
        } else {
            response.body = bodies[name] = randomBytes(256 * 1024);
        }
        const QString path = QStringLiteral("/several/%1.bin").arg(name);
        m_server.route(path.toUtf8(), response);
        urls << m_server.urlText(path);
    }
    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    QStringList arguments = options;
    if (fromFile) {
        QFile list(listDir.filePath(QStringLiteral("urls.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(urls.join(QLatin1Char('\n')).toUtf8() + '\n');
        list.close();
        arguments << QStringLiteral("-i") << list.fileName() << QStringLiteral("out");
    } else {
        arguments << QStringLiteral("-P") << QStringLiteral("out") << urls;
    }
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));

    const int before = m_server.connectionCount();
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 8);
    QByteArray expected;
    for (const QString &name : saved)
        expected += "out/" + name.toUtf8() + ".bin\n";
    QCOMPARE(result.out, expected);
    QVERIFY2(result.err.contains(NETOPGET_NAME ": " + urls.at(1).toUtf8()
                                 + ": HTTP 404 Not Found\n"),
             result.err.constData());
    QVERIFY2(result.err.endsWith(NETOPGET_NAME ": 5 of 6 downloads succeeded\n"),
             result.err.constData());
    QVERIFY2(!result.err.contains('\r'), result.err.constData());
    // In a pipe: with -j, one line for each file saved; without, each
    // download's own lines.
    const QRegularExpression savedLine(QStringLiteral("^[1-6] of 6 files: out/[a-z0-9]+\\.bin, "
                                                      "256\\.0 KiB at "),
                                       QRegularExpression::MultilineOption);
    QCOMPARE(int(result.err.count("\n100% of 256.0 KiB") + result.err.startsWith("100%")),
             options.isEmpty() ? 5 : 0);
    int savedLines = 0;
    for (auto it = savedLine.globalMatch(QString::fromUtf8(result.err)); it.hasNext(); it.next())
        ++savedLines;
    QCOMPARE(savedLines, options.isEmpty() ? 0 : 5);

    QDir out(m_dir->filePath(QStringLiteral("out")));
    QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 5);
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
        QVERIFY2(contents(out.filePath(it.key() + QStringLiteral(".bin"))) == it.value(),
                 qPrintable(it.key()));
    // Six requests over kept-alive connections: one for one at a time, at most
    // one per slot for four.
    const int connections = m_server.connectionCount() - before;
    if (options.isEmpty())
        QCOMPARE(connections, 1);
    else
        QVERIFY2(connections >= 2 && connections <= 4, qPrintable(QString::number(connections)));
}

void NetopGetTest::collisions_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::addRow("-j 1") << QStringLiteral("1");
    QTest::addRow("-j 4") << QStringLiteral("4");
}

// Three URLs of one name save as NAME, NAME.1, NAME.2 in the order given,
// whatever order they end in, each with its own body.
void NetopGetTest::collisions()
{
    QFETCH(QString, jobs);

    QStringList urls;
    QList<QByteArray> bodies;
    const char *paths[] = {"/one/hello.txt?a", "/two/hello.txt?b", "/three/hello.txt"};
    for (const char *path : paths) {
        TestResponse response;
        response.body = randomBytes(1000 + int(bodies.size()));
        // The first ends last.
        response.delayMs = bodies.isEmpty() ? 300 : 0;
        bodies << response.body;
        const QByteArray route = QByteArray(path).left(QByteArray(path).indexOf('?') < 0
                                                               ? int(std::strlen(path))
                                                               : QByteArray(path).indexOf('?'));
        m_server.route(route, response);
        urls << m_server.urlText(QString()) + QLatin1String(path);
    }
    writeOld(QStringLiteral("hello.txt"));
    const Run result = run(QStringList {QStringLiteral("-q"), QStringLiteral("-j"), jobs} << urls);
    QCOMPARE(result.exitCode, 0);
    const QStringList names {QStringLiteral("hello.txt"), QStringLiteral("hello.txt.1"),
                             QStringLiteral("hello.txt.2")};
    for (int i = 0; i < 3; ++i)
        QVERIFY2(contents(m_dir->filePath(names.at(i))) == bodies.at(i), qPrintable(names.at(i)));
    QCOMPARE(entries(), names);
    QStringList printed =
            QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    printed.sort();
    QCOMPARE(printed,
             (QStringList {QStringLiteral("./hello.txt"), QStringLiteral("./hello.txt.1"),
                           QStringLiteral("./hello.txt.2")}));
    for (int i = 1; i < 3; ++i)
        QVERIFY2(result.err.contains(urls.at(i).toUtf8()
                                     + ": hello.txt is taken by an earlier download of this run; "
                                       "saving as "
                                     + names.at(i).toUtf8() + '\n'),
                 result.err.constData());
    QVERIFY2(result.err.endsWith(NETOPGET_NAME ": 3 of 3 downloads succeeded\n"),
             result.err.constData());
}

void NetopGetTest::directories_data()
{
    QTest::addColumn<QString>("directory"); // for -P
    QTest::addColumn<QString>("umask");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("mode"); // of each directory made

    QTest::addRow("new") << QStringLiteral("new") << QStringLiteral("022") << 0 << 0755;
    QTest::addRow("nested, umask 077")
            << QStringLiteral("a/b/c") << QStringLiteral("077") << 0 << 0700;
    QTest::addRow("existing") << QStringLiteral(".") << QStringLiteral("022") << 0 << 0;
    // chmod stops no root: a regular file on the way does.
    QTest::addRow("through a regular file")
            << QStringLiteral("file/sub") << QStringLiteral("022") << 2 << 0;
}

// -P makes its directory as mkdir -p does, before any request.
void NetopGetTest::directories()
{
    QFETCH(QString, directory);
    QFETCH(QString, umask);
    QFETCH(int, exitCode);
    QFETCH(int, mode);

    writeOld(QStringLiteral("file"));
    const int before = m_server.connectionCount();
    const Run result =
            runProgram(QStringLiteral("sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("umask %1 && exec \"$0\" -q -P \"$1\" \"$2\"").arg(umask),
                        QStringLiteral(NETOPGET_PATH), directory,
                        m_server.urlText(QStringLiteral("/data.bin"))},
                       environment(), QString());
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode != 0) {
        QCOMPARE(result.err,
                 QByteArray(NETOPGET_NAME ": cannot create file/sub: file is not a directory\n"));
        QCOMPARE(m_server.connectionCount(), before);
        QCOMPARE(entries(), QStringList {QStringLiteral("file")});
        return;
    }
    QCOMPARE(result.out,
             QFile::encodeName(QDir(directory).filePath(QStringLiteral("data.bin"))) + '\n');
    QVERIFY(contents(m_dir->filePath(directory + QStringLiteral("/data.bin"))) == m_body);
    for (QString made = directory; mode != 0 && made != QLatin1String(".");
         made = QFileInfo(made).path()) {
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(m_dir->filePath(made)).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), mode);
    }
}

void NetopGetTest::urlForms_data()
{
    QTest::addColumn<QStringList>("arguments"); // @ stands for 127.0.0.1:port
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArrayList>("requested");

    QTest::addRow("no scheme, first and second")
            << QStringList {QStringLiteral("@/forms/a.bin"), QStringLiteral("@/forms/b.bin")}
            << QByteArray("./a.bin\n./b.bin\n") << QByteArrayList {"/forms/a.bin", "/forms/b.bin"};
    // As a browser sends it; saved under the decoded name.
    QTest::addRow("literal blank")
            << QStringList {QStringLiteral("http://@/forms/a b.bin")} << QByteArray("./a b.bin\n")
            << QByteArrayList {"/forms/a%20b.bin"};
    QTest::addRow("URL and an existing DIR")
            << QStringList {QStringLiteral("@/forms/a.bin"), QStringLiteral("out")}
            << QByteArray("out/a.bin\n") << QByteArrayList {"/forms/a.bin"};
    QTest::addRow("URLs and an existing DIR")
            << QStringList {QStringLiteral("@/forms/a.bin"), QStringLiteral("@/forms/b.bin"),
                            QStringLiteral("out")}
            << QByteArray("out/a.bin\nout/b.bin\n")
            << QByteArrayList {"/forms/a.bin", "/forms/b.bin"};
}

// What people type: a URL without a scheme anywhere, a blank, DIR last.
void NetopGetTest::urlForms()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, out);
    QFETCH(QByteArrayList, requested);

    for (const char *path : {"/forms/a.bin", "/forms/b.bin", "/forms/a%20b.bin"}) {
        TestResponse response;
        response.body = path;
        m_server.route(path, response);
    }
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), QString::fromLatin1(hostAndPort()));
    const int before = int(m_server.requestedPaths().size());
    const Run result = run(QStringList {QStringLiteral("-q")} << arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, out);
    QCOMPARE(m_server.requestedPaths().mid(before), requested);
}

void NetopGetTest::proxies_data()
{
    QTest::addColumn<QStringList>("options"); // @ stands for 127.0.0.1:port, ! for a closed port
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE
    QTest::addColumn<QByteArray>("requested"); // the request's target as the server saw it

    const QString far = QStringLiteral("http://far.example/data.bin");
    const QString near = QStringLiteral("http://@/data.bin");
    QTest::addRow("-x") << QStringList {QStringLiteral("-x"), QStringLiteral("@")} << far
                        << QStringList() << QByteArray("http://far.example/data.bin");
    QTest::addRow("-x with a scheme, over http_proxy")
            << QStringList {QStringLiteral("--proxy"), QStringLiteral("http://@")} << far
            << QStringList {QStringLiteral("http_proxy=http://!")}
            << QByteArray("http://far.example/data.bin");
    QTest::addRow("--noproxy") << QStringList {QStringLiteral("-x"), QStringLiteral("!"),
                                               QStringLiteral("--noproxy"),
                                               QStringLiteral("other.example,127.0.0.1")}
                               << near << QStringList() << QByteArray("/data.bin");
    QTest::addRow("--noproxy *, over http_proxy")
            << QStringList {QStringLiteral("--noproxy"), QStringLiteral("*")} << near
            << QStringList {QStringLiteral("http_proxy=http://!")} << QByteArray("/data.bin");
    QTest::addRow("no_proxy with -x")
            << QStringList {QStringLiteral("-x"), QStringLiteral("!")} << near
            << QStringList {QStringLiteral("no_proxy=127.0.0.1")} << QByteArray("/data.bin");
}

// The server answers a proxy's requests too: it routes the whole URL.
void NetopGetTest::proxies()
{
    QFETCH(QStringList, options);
    QFETCH(QString, url);
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, requested);

    TestResponse whole;
    whole.body = m_body;
    m_server.route("http://far.example/data.bin", whole);
    const QString closed = refusedUrl(QString()).mid(int(std::strlen("http://")));
    const auto fill = [&](QString text) {
        return text.replace(QLatin1Char('@'), QString::fromLatin1(hostAndPort()))
                .replace(QLatin1Char('!'), closed);
    };
    QStringList arguments {QStringLiteral("-q")};
    for (const QString &option : qAsConst(options))
        arguments << fill(option);
    QProcessEnvironment env = this->environment();
    for (const QString &variable : qAsConst(environment))
        env.insert(variable.section(QLatin1Char('='), 0, 0),
                   fill(variable.section(QLatin1Char('='), 1)));
    const int before = int(m_server.requestedPaths().size());
    const Run result = run(arguments << fill(url), env);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QVERIFY(contents(m_dir->filePath(QStringLiteral("data.bin"))) == m_body);
    QCOMPARE(m_server.requestedPaths().mid(before), QByteArrayList {requested});
}

void NetopGetTest::earlySignals_data()
{
    QTest::addColumn<QString>("when");
    // From the first instruction: Qt is not up yet, nor are the options read.
    QTest::addRow("at once") << QStringLiteral("handler");
    // While the list is read from stdin, which nothing writes to.
    QTest::addRow("reading the list") << QStringLiteral("stdin");
    // Once the request has gone out.
    QTest::addRow("at the server") << QStringLiteral("server");
}

// SIGINT at any moment ends the tool with 130 and its line, never by the
// signal itself.
void NetopGetTest::earlySignals()
{
    QFETCH(QString, when);

    const QString url = m_server.urlText(QStringLiteral("/silent.bin"));
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    // stdin stays an open pipe that nothing is written to.
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    const int before = int(m_server.requestedPaths().size());
    process.start(
            QStringLiteral(NETOPGET_PATH),
            when == QLatin1String("stdin")
                    ? QStringList {QStringLiteral("-q"), QStringLiteral("-i"), QStringLiteral("-")}
                    : QStringList {QStringLiteral("-q"), url});
    QVERIFY(process.waitForStarted(5000));
    const qint64 pid = process.processId();
    if (when == QLatin1String("handler"))
        QVERIFY(QTest::qWaitFor([&] { return catches(pid, SIGINT); }, 10000));
    else if (when == QLatin1String("stdin"))
        QVERIFY(QTest::qWaitFor([&] { return readsStdin(pid); }, 10000));
    else
        QVERIFY(QTest::qWaitFor([&] { return m_server.requestedPaths().size() > before; }, 10000));
    QCOMPARE(::kill(pid_t(pid), SIGINT), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    QCOMPARE(process.readAllStandardError(),
             QByteArray(NETOPGET_NAME ": interrupted by SIGINT; nothing was saved\n"));
    QCOMPARE(entries(), QStringList());
}

// nohup's SIGHUP stays ignored: the download goes on, and a later SIGINT ends it.
void NetopGetTest::ignoredHangUp()
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    const int before = int(m_server.requestedPaths().size());
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("trap '' HUP && exec \"$0\" -q \"$1\""),
                   QStringLiteral(NETOPGET_PATH), m_server.urlText(QStringLiteral("/silent.bin"))});
    QVERIFY(process.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([&] { return m_server.requestedPaths().size() > before; }, 10000));
    QCOMPARE(::kill(pid_t(process.processId()), SIGHUP), 0);
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(process.exitCode(), 130);
    QCOMPARE(process.readAllStandardError(),
             QByteArray(NETOPGET_NAME ": interrupted by SIGINT; nothing was saved\n"));
}

// Another user polls /proc/PID/cmdline from the tool's first instruction (its
// SIGINT handler, installed just after the blanking) until it waits for its
// list: no password, no header value, ever.
void NetopGetTest::secretsNeverShown()
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH),
                  {QStringLiteral("-qu"), QStringLiteral("alice:s3cretA"), QStringLiteral("-H"),
                   QStringLiteral("Authorization: Bearer t0kenB"),
                   QStringLiteral("--header=X-Key:k3yC"), QStringLiteral("-x"),
                   QStringLiteral("http://p:pr0xyD@127.0.0.1:1"), QStringLiteral("-i"),
                   QStringLiteral("-")});
    QVERIFY(process.waitForStarted(5000));
    const auto stop = qScopeGuard([&] {
        process.kill();
        finished.wait(10000);
    });
    const qint64 pid = process.processId();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QElapsedTimer clock;
    clock.start();
    // One look more once it waits: a quick start may leave no moment before.
    for (bool waiting = false, last = false; !last && clock.elapsed() < 10000;) {
        last = waiting;
        waiting = readsStdin(pid);
        if (!catches(pid, SIGINT))
            continue;
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray shown = cmdline.readAll();
        cmdline.close();
        for (const char *secret : {"s3cretA", "t0kenB", "k3yC", "pr0xyD"})
            QVERIFY2(!shown.contains(secret), shown.constData());
        QVERIFY2(shown.contains("alice:") && shown.contains("Authorization:"), shown.constData());
    }
    QVERIFY(readsStdin(pid));
}

// The user and password of a URL go to its origin alone: not to the next URL
// of the host, nor to it from another server's redirect.
void NetopGetTest::urlCredentials()
{
    TestServer other;
    QVERIFY(other.start());
    other.route("/to-first",
                TestResponse::redirect(302, m_server.urlText(QStringLiteral("/c.bin")).toUtf8()));
    // Qt keeps the credentials that answered a challenge, and sends them
    // ahead of any challenge to every later URL of the host.
    const QByteArray basic = "Basic " + QByteArray("bob:pw").toBase64();
    for (const char *path : {"/a.bin", "/b.bin", "/c.bin"}) {
        TestResponse response;
        response.body = path;
        response.keepAlive = true;
        if (std::strcmp(path, "/a.bin") == 0)
            response.authorization = basic;
        m_server.route(path, response);
    }
    QUrl first = m_server.url(QStringLiteral("/a.bin"));
    first.setUserInfo(QStringLiteral("bob:pw"));
    const int before = int(m_server.requestedPaths().size());
    const Run result = run({QStringLiteral("-q"), first.toString(QUrl::FullyEncoded),
                            m_server.urlText(QStringLiteral("/b.bin")),
                            other.urlText(QStringLiteral("/to-first"))});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(m_server.requestedPaths().mid(before),
             (QByteArrayList {"/a.bin", "/b.bin", "/c.bin"}));
    QCOMPARE(m_server.requestHeaders("Authorization").mid(before),
             (QByteArrayList {basic, "", ""}));
}

void NetopGetTest::severalOnTerminal_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::addRow("eight at once") << false;
    QTest::addRow("Ctrl-C") << true;
}

// On a terminal, several at once share one line, redrawn in place, with no
// line per file; a signal leaves the count as it was, not its downloads as
// finished.
void NetopGetTest::severalOnTerminal()
{
    QFETCH(bool, interrupt);

    QStringList urls;
    qint64 total = 0;
    for (int number = 1; number <= 8; ++number) {
        TestResponse response;
        response.body = randomBytes(64 * 1024 * number);
        response.chunkSize = 16 * 1024;
        // Slow enough to be redrawn several times; never done when interrupted.
        response.intervalMs = interrupt ? 1000 : 30;
        total += response.body.size();
        const QString path = QStringLiteral("/terminal/%1/f%2.bin").arg(interrupt).arg(number);
        m_server.route(path.toUtf8(), response);
        urls << m_server.urlText(path);
    }
    const int before = int(m_server.requestedPaths().size());
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    // script gives the tool a terminal for stdout and stderr alike.
    process.start(QStringLiteral("script"),
                  {QStringLiteral("-qefc"),
                   QStringLiteral("exec '%1' -j 8 -P out %2")
                           .arg(QStringLiteral(NETOPGET_PATH), urls.join(QLatin1Char(' '))),
                   QStringLiteral("/dev/null")});
    QVERIFY(process.waitForStarted(5000));
    if (interrupt) {
        // All eight at once to one server; the first chunk of each takes a second.
        QVERIFY(QTest::qWaitFor([&] { return m_server.requestedPaths().size() == before + 8; },
                                10000));
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process.processId()));
        QVERIFY(children.open(QIODevice::ReadOnly));
        const qint64 tool = children.readAll().trimmed().toLongLong();
        QVERIFY(tool > 0);
        QCOMPARE(::kill(pid_t(tool), SIGINT), 0);
    }
    QVERIFY(finished.wait(30000));
    const QByteArray output = process.readAll();
    QCOMPARE(process.exitCode(), interrupt ? 130 : 0);
    // Redrawn with carriage returns and blanks only, no other escape.
    QVERIFY2(!output.contains('\x1b'), output.constData());
    const QByteArrayList lines = output.split('\n');
    if (!interrupt) {
        // The line's last state, then the count: nothing else on the screen.
        QCOMPARE(lines.size(), 3);
        // The eight turns came together: the line shows them all at once.
        QVERIFY2(lines.at(0).startsWith("\r0 of 8 files, 8 running, 0 bytes at "),
                 lines.at(0).constData());
        QVERIFY2(QRegularExpression(QStringLiteral("\r[1-7] of 8 files, [1-7] running, [0-9.]+ "
                                                   "[KM]iB of [0-9.]+ [KM]iB at [^\r]*, ETA "))
                         .match(QString::fromUtf8(lines.at(0)))
                         .hasMatch(),
                 lines.at(0).constData());
        QVERIFY2(lines.at(0).endsWith("\r8 of 8 files, 0 running, "
                                      + QLocale::c().formattedDataSize(total, 1).toUtf8() + " of "
                                      + QLocale::c().formattedDataSize(total, 1).toUtf8() + " at "
                                      + lines.at(0).mid(lines.at(0).lastIndexOf(" at ") + 4)),
                 lines.at(0).constData());
        QCOMPARE(lines.at(1), QByteArray(NETOPGET_NAME ": 8 of 8 downloads succeeded\r"));
        QCOMPARE(QDir(m_dir->filePath(QStringLiteral("out"))).entryList(QDir::Files).size(), 8);
        return;
    }
    QVERIFY2(!QRegularExpression(QStringLiteral("[1-8] of 8 files"))
                      .match(QString::fromUtf8(output))
                      .hasMatch(),
             output.constData());
    QVERIFY2(output.contains("\n" NETOPGET_NAME ": interrupted by SIGINT; 0 of 8 downloads saved, "
                             "cut short: "),
             output.constData());
}

void NetopGetTest::severalAtOneServer_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("atOnce");

    QTest::addRow("-j 8, all at once") << 8 << 8 << 8;
    // Six on each of the four network threads.
    QTest::addRow("-j 30, the others wait") << 30 << 30 << 24;
}

// -j N to one server runs N at once over HTTP/1.1 as far as the connections
// of its managers go, and says so once when more wait.
void NetopGetTest::severalAtOneServer()
{
    QFETCH(int, jobs);
    QFETCH(int, count);
    QFETCH(int, atOnce);

    QStringList urls;
    QByteArrayList paths;
    for (int number = 0; number < count; ++number) {
        TestResponse response;
        response.body = QByteArray::number(number);
        response.hold = true;
        response.keepAlive = true;
        const QByteArray path =
                "/atonce/" + QByteArray::number(jobs) + '/' + QByteArray::number(number) + ".txt";
        m_server.route(path, response);
        paths << path;
        urls << m_server.urlText(QString::fromLatin1(path));
    }
    const int before = int(m_server.requestedPaths().size());
    const int connections = m_server.connectionCount();
    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH),
                  QStringList {QStringLiteral("-j"), QString::number(jobs)} << urls);
    QVERIFY(process.waitForStarted(5000));
    // Every request held: only as many as may run at once can have come.
    QVERIFY(QTest::qWaitFor([&] { return m_server.requestedPaths().size() == before + atOnce; },
                            10000));
    QByteArray err;
    const QByteArray told = NETOPGET_NAME ": at most 24 downloads run at once to one server; "
                                          "the others to "
            + hostAndPort() + " wait\n";
    if (count > atOnce)
        QVERIFY(waitForError(process, told, err));
    for (const QByteArray &path : qAsConst(paths))
        m_server.release(path);
    QVERIFY(finished.wait(20000));
    err += process.readAllStandardError();
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(int(m_server.requestedPaths().size()), before + count);
    QVERIFY(m_server.connectionCount() - connections <= atOnce);
    QCOMPARE(err.count(told), count > atOnce ? 1 : 0);
    QVERIFY2(err.endsWith(NETOPGET_NAME ": " + QByteArray::number(count) + " of "
                          + QByteArray::number(count) + " downloads succeeded\n"),
             err.constData());
    for (int number = 0; number < count; ++number)
        QCOMPARE(contents(m_dir->filePath(QStringLiteral("%1.txt").arg(number))),
                 QByteArray::number(number));
}

// The downloads of a run share one cookie jar, whichever network thread
// fetches them: the cookie that one sets goes with a later one on another
// connection, while the first's connection is busy.
void NetopGetTest::cookiesAcrossManagers()
{
    TestResponse set;
    set.body = "set";
    set.keepAlive = true;
    set.headers << "Set-Cookie: run=42; Path=/";
    m_server.route("/jar/set", set);
    TestResponse held;
    held.body = "held";
    held.keepAlive = true;
    held.hold = true;
    m_server.route("/jar/held1", held);
    m_server.route("/jar/held2", held);
    TestResponse check;
    check.body = "check";
    check.keepAlive = true;
    m_server.route("/jar/check", check);

    const int before = int(m_server.requestedPaths().size());
    const auto indexOf = [&](const QByteArray &path) {
        return int(m_server.requestedPaths().mid(before).indexOf(path));
    };
    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    QStringList arguments {QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("2")};
    for (const char *path : {"/jar/set", "/jar/held1", "/jar/held2", "/jar/check"})
        arguments << m_server.urlText(QLatin1String(path));
    process.start(QStringLiteral(NETOPGET_PATH), arguments);
    QVERIFY(process.waitForStarted(5000));
    // The set's connection goes on with the second held one.
    QVERIFY(QTest::qWaitFor([&] { return indexOf("/jar/held2") >= 0; }, 10000));
    m_server.release("/jar/held1");
    QVERIFY(QTest::qWaitFor([&] { return indexOf("/jar/check") >= 0; }, 10000));
    m_server.release("/jar/held2");
    QVERIFY(finished.wait(20000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArrayList cookies = m_server.requestHeaders("Cookie").mid(before);
    const QList<int> connections = m_server.requestConnections().mid(before);
    QCOMPARE(cookies.at(indexOf("/jar/set")), QByteArray());
    QCOMPARE(cookies.at(indexOf("/jar/check")), QByteArray("run=42"));
    QVERIFY(connections.at(indexOf("/jar/check")) != connections.at(indexOf("/jar/set")));
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("check"))), QByteArray("check"));
}

// --help, the manual page, the guide and the completion name the same
// options, exit statuses and environment variables.
void NetopGetTest::documentation()
{
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const QString helpText = QString::fromUtf8(help.out);
    const auto read = [](const char *path) {
        QFile file(QString::fromUtf8(path));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // The page writes a hyphen as \-.
    const QString page = read(NETOPGET_MANPAGE).replace(QLatin1String("\\-"), QLatin1String("-"));
    const QString completion = read(NETOPGET_COMPLETION);
    const QString readme = read(NETOPGET_GUIDE);
    QVERIFY(!page.isEmpty() && !completion.isEmpty() && !readme.isEmpty());

    QStringList options;
    const QRegularExpression optionLine(QStringLiteral("^  (-[A-Za-z], )?--([a-z-]+)"),
                                        QRegularExpression::MultilineOption);
    for (auto it = optionLine.globalMatch(helpText); it.hasNext();) {
        const auto match = it.next();
        options << QStringLiteral("--") + match.captured(2);
        if (!match.captured(1).isEmpty())
            options << match.captured(1).left(2);
    }
    QVERIFY(options.size() > 30);
    for (const QString &option : qAsConst(options)) {
        const QRegularExpression word(QRegularExpression::escape(option)
                                      + QStringLiteral("(?![A-Za-z-])"));
        QVERIFY2(page.contains(word), qPrintable(QStringLiteral("page: ") + option));
        QVERIFY2(readme.contains(word), qPrintable(QStringLiteral("docs/netop-get.md: ") + option));
        QVERIFY2(completion.contains(word), qPrintable(QStringLiteral("completion: ") + option));
    }

    const QString statuses = helpText.mid(helpText.indexOf(QLatin1String("Exit status:")));
    const QRegularExpression statusLine(QStringLiteral("^  ([0-9]+)[ ,]"),
                                        QRegularExpression::MultilineOption);
    int statusCount = 0;
    for (auto it = statusLine.globalMatch(statuses); it.hasNext(); ++statusCount) {
        const QString status = it.next().captured(1);
        QVERIFY2(page.contains(QStringLiteral(".B ") + status + QLatin1Char('\n'))
                         || page.contains(QStringLiteral(".BR ") + status + QLatin1Char(' ')),
                 qPrintable(QStringLiteral("page: exit ") + status));
        QVERIFY2(readme.contains(QStringLiteral("\n| ") + status),
                 qPrintable(QStringLiteral("docs/netop-get.md: exit ") + status));
    }
    QVERIFY(statusCount >= 9);

    // The page's examples work as pasted: the checksum one, against this server.
    const QString example = page.mid(page.indexOf(QLatin1String("Download and verify it")));
    QString command = example.mid(example.indexOf(QLatin1String(".nf\n")) + 4);
    command = command.left(command.indexOf(QLatin1String("\n.fi")))
                      .replace(QLatin1String("\\e\n"), QLatin1String(" "));
    QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(words.takeFirst(), QStringLiteral("netop-get"));
    TestResponse test;
    test.body = "test"; // whose SHA-256 the page gives
    m_server.route("/file.tar.gz", test);
    words.replaceInStrings(QStringLiteral("https://example.org"),
                           QStringLiteral("http://") + QString::fromLatin1(hostAndPort()));
    const Run pasted = run(QStringList {QStringLiteral("-q")} << words);
    QVERIFY2(pasted.exitCode == 0, pasted.err.constData());
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("file.tar.gz"))), QByteArray("test"));

    for (const char *variable : {"http_proxy", "https_proxy", "no_proxy", "SSL_CERT_FILE",
                                 "SSL_CERT_DIR", "NETRC", "QT_LOGGING_RULES"}) {
        const QString name = QLatin1String(variable);
        QVERIFY2(helpText.contains(name), variable);
        QVERIFY2(page.contains(name), variable);
        QVERIFY2(readme.contains(name), variable);
    }
}

QTEST_GUILESS_MAIN(NetopGetTest)
#include "tst_netopget.moc"
