// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The basics: a download, its usage, its messages, exit statuses and documentation.

#include "netopgetfixture.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

// Runs the command-line tool as a process of its own against the fixture's local server and checks
// what a caller can see: exit status, stdout, stderr, the files left and the requests that
// arrived. Most tests are pairs, where a _data() function fills a table of arguments and expected
// results and its partner runs one row. The server's counts run on from row to row, so a test that
// counts requests takes the number before the run and compares the difference. Relative paths
// resolve in m_dir, the tool's working directory.
class NetopGetTest : public NetopGetFixture
{
    Q_OBJECT

private Q_SLOTS:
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
    void urls_data();
    void urls();
    void brokenPipe();
    void exitStatuses_data();
    void exitStatuses();
    void requestOptions_data();
    void requestOptions();
    void toStdout_data();
    void toStdout();
    void toStdoutCut();
    void urlForms_data();
    void urlForms();
    void proxies_data();
    void proxies();
    void proxyFailures_data();
    void proxyFailures();
    void documentation();
};

void NetopGetTest::download_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("name"); // empty: a random name is expected
    QTest::addColumn<bool>("progressLines"); // the total is known and the transfer slow

    QTest::addRow("length known") << QStringLiteral("/slow.bin") << QStringList()
                                  << QStringLiteral("slow.bin") << true;
    // Without a length there is no percentage to show, so this row requires no progress lines and
    // only limits how many there may be.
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
    // Only the saved file is checked; whether the data was synced cannot be seen from here.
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
    // The name is read from the directory because a random one cannot be known beforehand. This
    // check also makes the calls of first() below valid.
    QCOMPARE(files.size(), 1);
    if (name.isEmpty())
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{10}$"))
                         .match(files.first())
                         .hasMatch(),
                 qPrintable(files.first()));
    else
        QCOMPARE(files.first(), name);
    const QString saved = m_dir->filePath(files.first());
    // stdout holds the path of the saved file and a newline, nothing else, so a script can use it
    // as it is. The path starts with DIR as it was given.
    QCOMPARE(result.out, QFile::encodeName(saved) + '\n');
    QVERIFY(contents(saved) == m_body);

    // stderr is a pipe here: plain lines only, never a carriage-return redraw,
    // and no log lines by default.
    QVERIFY2(!result.err.contains('\r'), result.err.constData());
    QVERIFY2(!result.err.contains("NetworkDownloads"), result.err.constData());
    const QList<QByteArray> lines = result.err.split('\n');
    QVERIFY(lines.last().isEmpty()); // every line ended
    if (progressLines) {
        // The split leaves an empty element after the last newline, so 3 to 11 elements mean 2 to
        // 10 lines of progress.
        QVERIFY2(lines.size() >= 3 && lines.size() <= 11, result.err.constData());
        // The element before the empty last one is the final line, and it must report the whole
        // size.
        QVERIFY2(lines.at(lines.size() - 2).startsWith("100% of 2.0 MiB, 2.0 MiB at "),
                 result.err.constData());
        // Starts below zero so that a first line of 0% passes. From there each line must show a
        // higher percentage than the one before: a repeated number fails.
        int previous = -1;
        for (const QByteArray &line : lines.mid(0, lines.size() - 1)) {
            const auto match = QRegularExpression(QStringLiteral("^(\\d+)% of 2.0 MiB, "))
                                       .match(QString::fromUtf8(line));
            QVERIFY2(match.hasMatch(), line.constData());
            QVERIFY2(match.captured(1).toInt() > previous, result.err.constData());
            previous = match.captured(1).toInt();
        }
    } else {
        // At most ten lines here too, but none is required: a quick transfer may end before there
        // is anything to report.
        QVERIFY2(lines.size() <= 11, result.err.constData());
    }
}

void NetopGetTest::defaultDirectory()
{
    // With no DIR the file goes to the working directory, and the printed path says so with "./".
    // -q silences stderr but keeps the path on stdout.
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
    // Only the option decides. A rule in the environment that asks for the lines stays without
    // effect, and in the next row -v prints them although the rule forbids them.
    QTest::addRow("user's rules") << QStringList() << QStringLiteral("velmora.info=true") << false;
    QTest::addRow("verbose over the user's rules")
            << QStringList {QStringLiteral("-v")} << QStringLiteral("velmora=false") << true;
}

void NetopGetTest::logging()
{
    QFETCH(QStringList, options);
    QFETCH(QString, rules);
    QFETCH(bool, logged);

    QProcessEnvironment env = environment();
    // An empty entry leaves the variable as environment() set it, which is not the same as setting
    // it to an empty value.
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
    // Routes the body while adding its row, so the server's answer and the expected output are the
    // same bytes.
    const auto add = [this](const char *row, const QByteArray &path, const QByteArray &body) {
        TestResponse response;
        response.body = body;
        m_server.route(path, response);
        QTest::newRow(row) << QString::fromLatin1(path) << body;
    };
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows: "\x9fe" would be read as one number.
    add("unicode, no final newline", "/text.txt",
        "Gr\xc3\xbc\xc3\x9f"
        "e, 1 \xe2\x82\xac\nsecond line without a newline");
    // An exact comparison, so a newline that the tool dropped or added would fail this row.
    add("final newline kept", "/version.txt", "1.0.0\n");
    add("empty", "/empty.txt", QByteArray());
    // Written out in slices: surrogate pairs fall on every possible boundary.
    QByteArray emoji("a");
    // 307,200 characters of 4 bytes, and the "a" before them, make 1,228,801 bytes. In UTF-16 the
    // "a" moves each pair to an odd position (1, 3, 5 and so on), so a slice that ends after an
    // even number of units cuts a pair in half.
    for (int i = 0; i < 300 * 1024; ++i)
        emoji += "\xf0\x9f\x98\x80"; // U+1F600, two UTF-16 units
    add("1.2 MiB of surrogate pairs", "/emoji.txt", emoji);
    // The bytes as they came, where a text would stop or replace.
    add("a NUL inside", "/nul.txt", QByteArray("abc\0def", 7));
    add("a NUL first", "/nul-first.txt", QByteArray("\0abc", 4));
    // In UTF-8, E9 opens a sequence of three bytes, which the blank does not continue, and FF and
    // FE do not occur at all. Decoding and encoding again would change these bytes.
    add("not UTF-8", "/latin1.txt", "caf\xe9 \xff\xfe");
}

void NetopGetTest::text()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    // The short and the long spelling must behave alike.
    for (const QString &option : {QStringLiteral("-t"), QStringLiteral("--text")}) {
        const Run result = run({option, m_server.urlText(path)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, body);
        QCOMPARE(result.err, QByteArray());
    }
    // The text goes to stdout only; no file is made on the way.
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void NetopGetTest::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error"); // a part of stderr
    QTest::addColumn<int>("requests"); // connections the server sees

    const QString refused = refusedUrl(QStringLiteral("/data.bin"));
    // The port is needed again below, since the message must name the server that refused.
    const int closedPort = QUrl(refused).port();

    const QString missing = m_server.urlText(QStringLiteral("/missing.bin"));
    const QString data = m_server.urlText(QStringLiteral("/data.bin"));
    // A script tells a status from a failed connection by the exit status.
    // Each message about a single URL names the server it is about.
    const QByteArray notFound = NETOPGET_NAME ": " + hostAndPort() + ": HTTP 404 Not Found\n";
    // One connection: a 404 is final and is not tried again.
    QTest::addRow("404") << QStringList {missing, QStringLiteral(".")} << 8 << notFound << 1;
    QTest::addRow("404, text") << QStringList {QStringLiteral("--text"), missing} << 8 << notFound
                               << 1;
    // The body of an error must not reach stdout either. failures() demands an empty stdout for
    // this row as for the others.
    QTest::addRow("404, stdout") << QStringList {QStringLiteral("-O"), QStringLiteral("-"), missing}
                                 << 8 << notFound << 1;
    // Qt calls these a protocol error: a status all the same.
    for (const int status : {400, 418}) {
        TestResponse refusing;
        refusing.status = status;
        refusing.body = "no";
        const QByteArray path = "/status-" + QByteArray::number(status);
        m_server.route(path, refusing);
        // The expected part ends at the number and is looked up with contains(), so the words
        // after it are left open.
        QTest::addRow("%d", status)
                << QStringList {m_server.urlText(QString::fromLatin1(path))} << 8
                << QByteArray(NETOPGET_NAME ": " + hostAndPort() + ": HTTP "
                              + QByteArray::number(status))
                << 1;
    }
    // The port belongs to no server of this test, so its count stays at zero.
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
    // Exit 2 with no connection: the target is checked before the request is sent. The name "file"
    // is made by failures().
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

    // Made for every row, whether it uses them or not, so that one listing at the end fits all
    // rows.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    writeOld(QStringLiteral("file"));
    const int before = m_server.connectionCount();
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    // A script that takes the path from stdout must get nothing when the download failed.
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains(error), result.err.constData());
    QCOMPARE(m_server.connectionCount() - before, requests);
    // Not even an error page is left under the name of the download.
    QCOMPARE(entries(), (QStringList {QStringLiteral("file"), QStringLiteral("sub")}));
}

// Each row breaks one rule of the command line. All must end alike: exit 64, a short usage, no
// file and no connection, although most URLs here would work.
void NetopGetTest::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QString url = m_server.urlText(QStringLiteral("/data.bin"));
    const QString dot = QStringLiteral(".");
    QTest::addRow("no arguments") << QStringList();
    QTest::addRow("unknown option") << QStringList {QStringLiteral("--bogus"), url};
    // The option comes last, so there is no argument left to be its value.
    QTest::addRow("missing option value") << QStringList {url, QStringLiteral("-O")};
    // Both name the same directory, but giving it twice is refused even when the two agree.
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
    // The value holds a control character, which may not go into a request's header.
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
    // The URL itself is fine: the user name lacks a password, and the tool has no terminal to ask
    // on.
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
    // A list that cannot be read counts as bad usage, 64, unlike a missing target directory, which
    // is a file error, 2.
    QTest::addRow("missing input file")
            << QStringList {QStringLiteral("-i"), QStringLiteral("no-such-list")};
    QTest::addRow("checksum without =")
            << QStringList {QStringLiteral("--checksum"), QStringLiteral("sha256"), url};
    QTest::addRow("checksum, unknown algorithm")
            << QStringList {QStringLiteral("--checksum"), QStringLiteral("crc32=cbf43926"), url};
    // A SHA-1 digest has 40 hex digits; this one has 6.
    QTest::addRow("checksum, wrong length")
            << QStringList {QStringLiteral("--checksum"), QStringLiteral("sha1=abcdef"), url};
    // 32 characters are the right length for MD5, so only the letter "g" is wrong.
    QTest::addRow("checksum, not hex")
            << QStringList {QStringLiteral("--checksum"),
                            QStringLiteral("md5=") + QString(32, QLatin1Char('g')), url};
    // The digest is well-formed, 32 hex digits, so the combination with -i is all that can be
    // refused. The row after this one does the same with -t.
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
    // Bad usage is found before anything is sent, even if only a later argument is wrong.
    QCOMPARE(m_server.connectionCount(), before);
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void NetopGetTest::helpAndVersion()
{
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const char *usage = "Usage: " NETOPGET_NAME " [options] URL [DIR]\n";
    // Only parts of the help are looked up, so its wording can change around them. documentation()
    // compares the full list of options.
    for (const char *part :
         {usage, "Exit status:", "  2   file error", "  4   checksum mismatch", "  64  bad usage",
          "--output-name", "--random-name", "--text", "--quiet", "--verbose", "--input-file",
          "--retry", "--checksum", "--ca-certificate", "--no-clobber"})
        QVERIFY2(help.out.contains(part), part);
    // Listed by --help, so it must work too.
    const Run helpAll = run({QStringLiteral("--help-all")});
    QCOMPARE(helpAll.exitCode, 0);
    // The two outputs must be equal byte for byte, not merely similar.
    QCOMPARE(helpAll.out, help.out);

    const Run version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray(NETOPGET_NAME " " NETWORKOPERATION_VERSION "\n"));
}

void NetopGetTest::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");

    const QString hostAndPort = QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
    QTest::addRow("no scheme") << hostAndPort + QStringLiteral("/data.bin") << 0 << QByteArray();
    // By the syntax of URLs, "localhost:" followed by a port reads as a scheme named localhost.
    // The tool must take it for a host and a port. The row above cannot be misread this way, since
    // a scheme does not start with a digit.
    QTest::addRow("no scheme, localhost")
            << QStringLiteral("localhost:%1/data.bin").arg(m_server.serverPort()) << 0
            << QByteArray();
    QTest::addRow("upper-case scheme")
            << QStringLiteral("HTTP://") + hostAndPort + QStringLiteral("/data.bin") << 0
            << QByteArray();
    // Qt's network classes can open file: and data: URLs themselves, so the refusal has to come
    // from the tool.
    QTest::addRow("file") << QStringLiteral("file:///etc/hostname") << 64
                          << QByteArray("unsupported scheme 'file'");
    QTest::addRow("data") << QStringLiteral("data:text/plain,hi") << 64
                          << QByteArray("unsupported scheme 'data'");
    QTest::addRow("ftp") << QStringLiteral("ftp://") + hostAndPort + QStringLiteral("/data.bin")
                         << 64 << QByteArray("unsupported scheme 'ftp'");
    // Three slashes leave the host empty: the URL can be parsed but names no server.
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
    // For the rows that succeed the expected part is empty, and an empty string is contained in
    // anything: this line checks only the refused ones.
    QVERIFY2(result.err.contains(error), result.err.constData());
    if (exitCode == 0) {
        QCOMPARE(result.out, QByteArray("./data.bin\n"));
        QVERIFY(contents(m_dir->filePath(QStringLiteral("data.bin"))) == m_body);
    } else {
        // A refused URL must not lead to a connection, not even one that fails later.
        QCOMPARE(m_server.connectionCount(), before);
        QVERIFY(entries().isEmpty());
    }
}

void NetopGetTest::brokenPipe()
{
    // With bash -c, the arguments after the script become $0 and $1: here the tool and the URL.
    // PIPESTATUS, which is bash's own, gives the status of the tool; the status of the pipeline
    // would be that of head.
    const Run result = runProgram(
            QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral("\"$0\" --text \"$1\" | head -c 10; echo \" ${PIPESTATUS[0]}\""),
             QStringLiteral(NETOPGET_PATH), m_server.urlText(QStringLiteral("/big.txt"))},
            environment(), QString());
    QCOMPARE(result.exitCode, 0);
    // 141 is 128 + 13, the status a shell reports for a process ended by SIGPIPE. The blank from
    // echo parts it from the ten letters of the body.
    QCOMPARE(result.out, QByteArray("aaaaaaaaaa 141\n"));
    // A reader that has seen enough is no error, so the tool says nothing about it.
    QCOMPARE(result.err, QByteArray());
}

void NetopGetTest::exitStatuses_data()
{
    QTest::addColumn<QString>("url"); // @ stands for 127.0.0.1:port
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");

    // The domain .invalid is reserved and resolves nowhere, so this row does not depend on the
    // network it runs in.
    QTest::addRow("host not found")
            << QStringLiteral("http://no-such-host.invalid/f.bin") << QStringList() << 5;
    QTest::addRow("refused") << refusedUrl(QStringLiteral("/f.bin")) << QStringList() << 6;
    // 7, a TLS failure: the "untrusted" row of trust.
    QTest::addRow("HTTP status") << QStringLiteral("http://@/missing.bin") << QStringList() << 8;
    // The body has 2 MiB, far more than the 1 KiB allowed.
    QTest::addRow("size limit") << QStringLiteral("http://@/data.bin")
                                << QStringList {QStringLiteral("--max-filesize"),
                                                QStringLiteral("1K")}
                                << 9;
    QTest::addRow("body cut short") << QStringLiteral("http://@/reset.bin") << QStringList() << 3;
    // The limit of half a second keeps the row short.
    QTest::addRow("timeout") << QStringLiteral("http://@/silent.bin")
                             << QStringList {QStringLiteral("--timeout"), QStringLiteral("0.5")}
                             << 1;
    QTest::addRow("file system") << QStringLiteral("http://@/data.bin")
                                 << QStringList {QStringLiteral("./missing")} << 2;
    // The download itself succeeds here; the status must come from comparing the digest
    // afterwards.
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
    // The options follow the URL here, while other tests put them first: both orders must work.
    const Run result = run(QStringList {QStringLiteral("-q"), url} << options, env);
    QCOMPARE(result.exitCode, exitCode);
    // One line, or the usage's three.
    QCOMPARE(result.err.count('\n'), exitCode == 64 ? 3 : 1);
}

void NetopGetTest::requestOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("value"); // what the server saw

    // The whole string is encoded, user name, colon and password. In "alice:s3cr:t" the password
    // is "s3cr:t", so a second colon must survive.
    const auto basic = [](const QByteArray &credentials) {
        return "Basic " + credentials.toBase64();
    };
    QTest::addRow("-H") << QStringList {QStringLiteral("-H"), QStringLiteral("X-Api-Key: k1")}
                        << QByteArray("X-Api-Key") << QByteArray("k1");
    // The second header is the one looked up, so it must not be lost to the first. The blanks
    // around its value are removed and the one inside stays.
    QTest::addRow("--header, twice")
            << QStringList {QStringLiteral("--header"), QStringLiteral("X-A: 1"),
                            QStringLiteral("--header"), QStringLiteral("X-B:  two words ")}
            << QByteArray("X-B") << QByteArray("two words");
    // Every peer names itself.
    QTest::addRow("own user agent") << QStringList() << QByteArray("User-Agent")
                                    << QByteArray(NETOPGET_NAME "/" NETWORKOPERATION_VERSION);
    QTest::addRow("-A") << QStringList {QStringLiteral("-A"), QStringLiteral("netop-test/1.0")}
                        << QByteArray("User-Agent") << QByteArray("netop-test/1.0");
    // The user's field replaces the tool's own instead of being sent beside it.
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
    // The most explicit wins: a header given in full goes before -u, and by the row above -u goes
    // before the netrc file.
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
    // Closed before the run, so that the text has left the buffer when the tool reads the file.
    netrc.close();
    QProcessEnvironment env = environment();
    // Points the tool at this file, so the outcome does not depend on one in the user's home
    // directory.
    env.insert(QStringLiteral("NETRC"), netrc.fileName());
    const Run result = run(QStringList(options) << QStringLiteral("-q")
                                                << m_server.urlText(QStringLiteral("/data.bin")),
                           env);
    QCOMPARE(result.exitCode, 0);
    // The server remembers the headers of earlier rows too; the last one belongs to this run.
    QCOMPARE(m_server.requestHeaders(field).last(), value);
    // Neither password of the table may turn up in a message.
    QVERIFY(!result.err.contains("s3cr") && !result.err.contains("hunter2"));
}

void NetopGetTest::toStdout_data()
{
    QTest::addColumn<QString>("pipeline"); // $0 is the tool, $1 the URL
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("errStart"); // a part of stderr

    // sha256sum prints the digest, two blanks and "-" for stdin. An equal digest shows that the
    // body passed unchanged, and the 0 after it is the tool's own status. echo has to follow at
    // once, since the next command replaces PIPESTATUS.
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
    // An empty expectation has to be tested on its own: contains() with an empty string is true
    // for any output.
    QVERIFY2(errStart.isEmpty() ? result.err.isEmpty() : result.err.contains(errStart),
             result.err.constData());
    // The body goes straight to stdout, with no file left in the working directory.
    QVERIFY(entries().isEmpty());
}

// Bytes that went to stdout cannot be taken back: a body cut short after some
// went out is not retried, since the retry would send them again. Qt itself
// sometimes sends the request once more after the cut, passing nothing of the
// answer on: the server's count of requests tells nothing here.
void NetopGetTest::toStdoutCut()
{
    // Two retries are allowed, so it is the tool's decision, not a missing option, that ends the
    // run after the cut.
    const Run result = run({QStringLiteral("-q"), QStringLiteral("--retry"), QStringLiteral("2"),
                            QStringLiteral("-O"), QStringLiteral("-"),
                            m_server.urlText(QStringLiteral("/reset.bin"))});
    QCOMPARE(result.exitCode, 3);
    // A quarter of the body, 2,097,152 / 4 = 524,288 bytes, and those once only: a retry would
    // have put its own bytes behind them.
    QVERIFY(result.out == m_body.left(bodySize / 4));
    // The message gives both reasons, the cut and why nothing was retried. 524,288 bytes are the
    // 512.0 KiB in it.
    QCOMPARE(result.err,
             NETOPGET_NAME ": " + hostAndPort()
                     + ": The body ended after 524288 of 2097152 bytes. (not retried: 512.0 KiB "
                       "already went to stdout)\n");
    QVERIFY(entries().isEmpty());
}

void NetopGetTest::urlForms_data()
{
    QTest::addColumn<QStringList>("arguments"); // @ stands for 127.0.0.1:port
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArrayList>("requested");

    // The second argument has no scheme and stands where DIR may stand. It must be fetched as a
    // URL and not taken for a directory.
    QTest::addRow("no scheme, first and second")
            << QStringList {QStringLiteral("@/forms/a.bin"), QStringLiteral("@/forms/b.bin")}
            << QByteArray("./a.bin\n./b.bin\n") << QByteArrayList {"/forms/a.bin", "/forms/b.bin"};
    // As a browser sends it; saved under the decoded name.
    QTest::addRow("literal blank")
            << QStringList {QStringLiteral("http://@/forms/a b.bin")} << QByteArray("./a b.bin\n")
            << QByteArrayList {"/forms/a%20b.bin"};
    // The same place with the name of an existing directory: now it is DIR, and only one request
    // is made.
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

    // The routes use the escaped form, since that is how the path arrives in the request.
    for (const char *path : {"/forms/a.bin", "/forms/b.bin", "/forms/a%20b.bin"}) {
        TestResponse response;
        response.body = path;
        m_server.route(path, response);
    }
    // Has to exist before the run, since the rows with "out" are about an existing directory.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), QString::fromLatin1(hostAndPort()));
    const int before = int(m_server.requestedPaths().size());
    const Run result = run(QStringList {QStringLiteral("-q")} << arguments);
    QCOMPARE(result.exitCode, 0);
    // The paths are printed in the order of the URLs on the command line.
    QCOMPARE(result.out, out);
    // The list is compared in order and in full, so a request too many or out of turn fails.
    QCOMPARE(m_server.requestedPaths().mid(before), requested);
}

void NetopGetTest::proxies_data()
{
    QTest::addColumn<QStringList>("options"); // @ stands for 127.0.0.1:port, ! for a closed port
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE
    QTest::addColumn<QByteArray>("requested"); // the request's target as the server saw it

    // The target tells which way a request went: a proxy is sent the whole URL, the server itself
    // only "/data.bin". The far host need not exist, since only the proxy would look it up.
    const QString far = QStringLiteral("http://far.example/data.bin");
    const QString near = QStringLiteral("http://@/data.bin");
    QTest::addRow("-x") << QStringList {QStringLiteral("-x"), QStringLiteral("@")} << far
                        << QStringList() << QByteArray("http://far.example/data.bin");
    // The variable points to a closed port, so the run can only succeed if the option wins over
    // it.
    QTest::addRow("-x with a scheme, over http_proxy")
            << QStringList {QStringLiteral("--proxy"), QStringLiteral("http://@")} << far
            << QStringList {QStringLiteral("http_proxy=http://!")}
            << QByteArray("http://far.example/data.bin");
    // The proxy is a closed port, so success means that it was passed by. The matching host is the
    // second in the list, which shows that the list is split at the comma.
    QTest::addRow("--noproxy") << QStringList {QStringLiteral("-x"), QStringLiteral("!"),
                                               QStringLiteral("--noproxy"),
                                               QStringLiteral("other.example,127.0.0.1")}
                               << near << QStringList() << QByteArray("/data.bin");
    QTest::addRow("--noproxy *, over http_proxy")
            << QStringList {QStringLiteral("--noproxy"), QStringLiteral("*")} << near
            << QStringList {QStringLiteral("http_proxy=http://!")} << QByteArray("/data.bin");
    // The variable limits a proxy given by option as well, not only one from the environment.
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
    // A request sent to a proxy names the whole URL, so the route has to be stored under it.
    m_server.route("http://far.example/data.bin", whole);
    const QString closed = refusedUrl(QString()).mid(int(std::strlen("http://")));
    // Takes its text by value, so the replacing works on a copy and the entries of the table stay
    // as they are.
    const auto fill = [&](QString text) {
        return text.replace(QLatin1Char('@'), QString::fromLatin1(hostAndPort()))
                .replace(QLatin1Char('!'), closed);
    };
    QStringList arguments {QStringLiteral("-q")};
    for (const QString &option : qAsConst(options))
        arguments << fill(option);
    // The QFETCH above declares a local variable named environment, which hides the fixture's
    // method: hence this->.
    QProcessEnvironment env = this->environment();
    // NAME=VALUE is cut at the first "=". The second section() runs to the end of the string, so a
    // value may hold more of them.
    for (const QString &variable : qAsConst(environment))
        env.insert(variable.section(QLatin1Char('='), 0, 0),
                   fill(variable.section(QLatin1Char('='), 1)));
    const int before = int(m_server.requestedPaths().size());
    const Run result = run(arguments << fill(url), env);
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QVERIFY(contents(m_dir->filePath(QStringLiteral("data.bin"))) == m_body);
    QCOMPARE(m_server.requestedPaths().mid(before), QByteArrayList {requested});
}

void NetopGetTest::proxyFailures_data()
{
    QTest::addColumn<QStringList>("options"); // ! stands for 127.0.0.1 and a closed port
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE
    QTest::addColumn<QByteArray>("error"); // the line after the tool's name

    const QString http = QStringLiteral("http://far.example/data.bin");
    const QString https = QStringLiteral("https://far.example/data.bin");
    // The message names the port even where the URL leaves it out: 80 for http, 443 for https. The
    // "!" is filled in by proxyFailures().
    const QByteArray refused = "far.example:80: proxy !: Connection refused\n";
    QTest::addRow("http") << QStringList {QStringLiteral("-x"), QStringLiteral("!")} << http
                          << QStringList() << refused;
    // Qt's words here are its own: the tunnel's request.
    QTest::addRow("https, through a tunnel")
            << QStringList {QStringLiteral("-x"), QStringLiteral("!")} << https << QStringList()
            << QByteArray("far.example:443: proxy !: Proxy connection refused\n");
    QTest::addRow("socks5") << QStringList {QStringLiteral("-x"), QStringLiteral("socks5://!")}
                            << http << QStringList()
                            << QByteArray("far.example:80: proxy !: Connection to proxy "
                                          "refused\n");
    QTest::addRow("http_proxy") << QStringList() << http
                                << QStringList {QStringLiteral("http_proxy=http://!")} << refused;
    // A proxy that is not found ends in 6 like one that refuses. Exit 5 is for the host of the URL
    // itself.
    QTest::addRow("a name that does not resolve")
            << QStringList {QStringLiteral("-x"), QStringLiteral("no-such-proxy.invalid:3128")}
            << http << QStringList()
            << QByteArray("far.example:80: proxy no-such-proxy.invalid:3128: Host not found\n");
}

// Every failure to reach a proxy is exit 6, and says which proxy.
void NetopGetTest::proxyFailures()
{
    QFETCH(QStringList, options);
    QFETCH(QString, url);
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, error);

    const QString closed = refusedUrl(QString()).mid(int(std::strlen("http://")));
    const auto fill = [&closed](QString text) { return text.replace(QLatin1Char('!'), closed); };
    QProcessEnvironment env = this->environment();
    // One try of one second, so that the row whose proxy does not resolve cannot wait long for an
    // answer.
    env.insert(QStringLiteral("RES_OPTIONS"), QStringLiteral("attempts:1 timeout:1"));
    for (const QString &variable : qAsConst(environment))
        env.insert(variable.section(QLatin1Char('='), 0, 0),
                   fill(variable.section(QLatin1Char('='), 1)));
    QStringList arguments {QStringLiteral("-q")};
    for (const QString &option : qAsConst(options))
        arguments << fill(option);
    const Run result = run(arguments << url, env);
    QCOMPARE(result.exitCode, 6);
    // Compared as a whole, so the line about the proxy must be the only output on stderr.
    QCOMPARE(result.err, NETOPGET_NAME ": " + fill(QString::fromLatin1(error)).toLatin1());
    QVERIFY(entries().isEmpty());
}

// --help, the manual page, the guide and the completion name the same
// options, exit statuses and environment variables.
void NetopGetTest::documentation()
{
    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const QString helpText = QString::fromUtf8(help.out);
    // A file that cannot be opened gives an empty string, which the check below turns into a
    // failure.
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
    // In "  -q, --quiet" the first group is "-q, " and the second "quiet". The first may be
    // missing, for an option with a long name only. The multiline option lets ^ match at the start
    // of each line.
    const QRegularExpression optionLine(QStringLiteral("^  (-[A-Za-z], )?--([a-z-]+)"),
                                        QRegularExpression::MultilineOption);
    for (auto it = optionLine.globalMatch(helpText); it.hasNext();) {
        const auto match = it.next();
        options << QStringLiteral("--") + match.captured(2);
        // The group still holds the comma and the blank; its first two characters are the option.
        if (!match.captured(1).isEmpty())
            options << match.captured(1).left(2);
    }
    // Guards the loop below: if the layout of the help changed and the pattern found nothing,
    // every check in it would pass unseen.
    QVERIFY(options.size() > 30);
    for (const QString &option : qAsConst(options)) {
        // The name must end where the option ends. Without this, "--help" would be found inside
        // "--help-all".
        const QRegularExpression word(QRegularExpression::escape(option)
                                      + QStringLiteral("(?![A-Za-z-])"));
        QVERIFY2(page.contains(word), qPrintable(QStringLiteral("page: ") + option));
        QVERIFY2(readme.contains(word), qPrintable(QStringLiteral("docs/netop-get.md: ") + option));
        QVERIFY2(completion.contains(word), qPrintable(QStringLiteral("completion: ") + option));
    }

    // Cut off first, so that an indented number further up in the help is not taken for a status.
    const QString statuses = helpText.mid(helpText.indexOf(QLatin1String("Exit status:")));
    const QRegularExpression statusLine(QStringLiteral("^  ([0-9]+)[ ,]"),
                                        QRegularExpression::MultilineOption);
    int statusCount = 0;
    for (auto it = statusLine.globalMatch(statuses); it.hasNext(); ++statusCount) {
        const QString status = it.next().captured(1);
        // The page writes a status either alone on its line, after .B, or with more text behind
        // it, after .BR.
        QVERIFY2(page.contains(QStringLiteral(".B ") + status + QLatin1Char('\n'))
                         || page.contains(QStringLiteral(".BR ") + status + QLatin1Char(' ')),
                 qPrintable(QStringLiteral("page: exit ") + status));
        // In the guide a status opens a row of a table, so it is looked for right after a line's
        // first bar.
        QVERIFY2(readme.contains(QStringLiteral("\n| ") + status),
                 qPrintable(QStringLiteral("docs/netop-get.md: exit ") + status));
    }
    // As with the options, a pattern that no longer matches must fail here and not pass for lack
    // of lines.
    QVERIFY(statusCount >= 9);

    // The page's examples work as pasted: the checksum one, against this server.
    const QString example = page.mid(page.indexOf(QLatin1String("Download and verify it")));
    // The command stands between .nf and .fi; the 4 skips ".nf" and its newline.
    QString command = example.mid(example.indexOf(QLatin1String(".nf\n")) + 4);
    // The page writes a backslash as \e. At the end of a line it is the shell's continuation, so
    // it becomes a blank and joins the lines.
    command = command.left(command.indexOf(QLatin1String("\n.fi")))
                      .replace(QLatin1String("\\e\n"), QLatin1String(" "));
    // Leaving out empty parts drops the indentation of the continued lines.
    QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Taken out of the list, since run() starts the tool by itself and wants the arguments only.
    QCOMPARE(words.takeFirst(), QStringLiteral("netop-get"));
    TestResponse test;
    test.body = "test"; // whose SHA-256 the page gives
    m_server.route("/file.tar.gz", test);
    // Changes only the words with the page's host in them; the checksum stays exactly as printed.
    words.replaceInStrings(QStringLiteral("https://example.org"),
                           QStringLiteral("http://") + QString::fromLatin1(hostAndPort()));
    const Run pasted = run(QStringList {QStringLiteral("-q")} << words);
    // A wrong digest on the page would end in 4, so exit 0 shows that it is right for the body
    // "test".
    QVERIFY2(pasted.exitCode == 0, pasted.err.constData());
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("file.tar.gz"))), QByteArray("test"));

    // The completion is left out here: it is checked for options only, not for variables.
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
