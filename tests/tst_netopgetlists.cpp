// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Lists of URLs: input files, several at once, collisions, the first failure.

#include "netopgetfixture.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/stat.h>

// Runs the netopget program as a child process on lists of URLs and checks its exit status, the
// paths on its standard output, its error lines and the files left in the target directory. A
// typical test sets up responses on the fixture's m_server, passes the URLs as arguments or in an
// -i file, runs the program to its end and then compares. Two tests drive a QProcess themselves,
// because they must release held responses while the program is still running. Server counters run
// on across requests, so a test that uses them takes a baseline before the run and compares
// differences.
class NetopGetListsTest : public NetopGetFixture
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order declared here and pairs a slot with its _data()
    // function by name alone, so the two must be renamed together.
    void rateForTheRun();
    void inputFile_data();
    void inputFile();
    void listChecksums();
    void inputFileWithNul();
    void firstFailureStatus_data();
    void firstFailureStatus();
    void several_data();
    void several();
    void collisions_data();
    void collisions();
    void privateUnderUmask();
    void severalAtOneServer_data();
    void severalAtOneServer();
};

void NetopGetListsTest::inputFile_data()
{
    // Both rows feed the same list and expect the same results; only the way it reaches the
    // program differs.
    QTest::addColumn<bool>("fromStdin");
    QTest::addRow("file") << false;
    QTest::addRow("stdin") << true;
}

void NetopGetListsTest::inputFile()
{
    QFETCH(bool, fromStdin);

    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    const QString listPath = listDir.filePath(QStringLiteral("urls.txt"));
    QFile list(listPath);
    QVERIFY(list.open(QIODevice::WriteOnly));
    // The list mixes in what the parser must skip or trim: a # line, an empty line, a line of
    // blanks, and blanks before and after a URL. The last URL has no newline and must still count.
    // Three URLs remain, which is the number the summary line is checked for.
    list.write("# first the data, then a missing file, then the chunked one\n\n"
               + m_server.urlText(QStringLiteral("/data.bin")).toUtf8() + "\n   \n  "
               + m_server.urlText(QStringLiteral("/missing.bin")).toUtf8() + "  \n"
               + m_server.urlText(QStringLiteral("/chunked.bin")).toUtf8());
    list.close();

    const QStringList arguments {QStringLiteral("-i"), fromStdin ? QStringLiteral("-") : listPath,
                                 m_dir->path()};
    // With "-" as the list name the program reads its standard input, so the list's path goes to
    // runProgram() as the input file. For a named list that argument stays an empty string.
    const Run result = withoutProgress(runProgram(QStringLiteral(NETOPGET_PATH), arguments,
                                                  environment(), fromStdin ? listPath : QString()));
    // The status is the 404's, although the download after it succeeds: a failure neither stops
    // the list nor is hidden by a later success.
    QCOMPARE(result.exitCode, 8);
    // Only saved files are printed, in list order, with the directory as it was given on the
    // command line.
    QCOMPARE(result.out,
             QFile::encodeName(m_dir->filePath(QStringLiteral("data.bin"))) + '\n'
                     + QFile::encodeName(m_dir->filePath(QStringLiteral("chunked.bin"))) + '\n');
    // Each error line names its download.
    QVERIFY2(result.err.contains(NETOPGET_NAME ": "
                                 + m_server.url(QStringLiteral("/missing.bin")).toEncoded()
                                 + ": HTTP 404 Not Found\n"),
             result.err.constData());
    QVERIFY2(result.err.endsWith(NETOPGET_NAME ": 3 downloads: 2 saved, 1 failed\n"),
             result.err.constData());
    // The failed download must leave no file behind, not even an empty one.
    QCOMPARE(entries(), (QStringList {QStringLiteral("chunked.bin"), QStringLiteral("data.bin")}));
    QVERIFY(contents(m_dir->filePath(QStringLiteral("chunked.bin"))) == m_body);
}

// A line of -i may end with its URL's checksum, which is verified as --checksum is.
void NetopGetListsTest::listChecksums()
{
    const QByteArray right = QCryptographicHash::hash(m_body, QCryptographicHash::Sha256).toHex();
    // The digest of the body plus one byte is well formed but cannot match what the server sends,
    // so the mismatch shows up only after the download and not while the list is parsed.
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
    // The three lines cover a space and a tab as separator, the algorithm name in either case,
    // upper-case hex digits, and a URL without a checksum. The mismatch message is expected with
    // lower-case digits although the list has them in upper case.
    list.write(m_server.urlText(QStringLiteral("/sums/a.bin")).toUtf8() + " sha256=" + right + "\n"
               + b.toUtf8() + "\tSHA256=" + wrong.toUpper() + "\n"
               + m_server.urlText(QStringLiteral("/data.bin")).toUtf8() + "\n");
    list.close();
    // An older b.bin is in place so that the test can tell a rejected download from one that
    // replaced the file: its old content must survive the mismatch.
    writeOld(QStringLiteral("b.bin"));

    const Run result = run({QStringLiteral("-q"), QStringLiteral("-i"), list.fileName()});
    // Status 4 comes from the mismatch on the second line. The third is still fetched, so both
    // good paths are printed even with -q.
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
    // An unchanged connection count shows that the list was refused before the server was
    // contacted at all.
    QCOMPARE(m_server.connectionCount(), before);
}

// A NUL marks a file that is no list: none of it is fetched.
void NetopGetListsTest::inputFileWithNul()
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

void NetopGetListsTest::firstFailureStatus_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("refusedFirst"); // in the list, else the 404 comes first
    QTest::addColumn<int>("exitCode");

    // Without options the downloads run one at a time: data.bin is saved, the refused connection
    // gives 6, then the 404 would give 8. The first failure in the list is the refusal, so 6 is
    // expected.
    QTest::addRow("-j 1") << QStringList() << true << 6;
    // The refusal comes at once, the 404 only after it: the order of the list wins.
    QTest::addRow("-j 4, the later one fails first")
            << QStringList {QStringLiteral("-j"), QStringLiteral("4")} << false << 8;
}

// Two failures of different kinds in a list: the exit status is that of the
// first in the order given, whatever the order they happened in.
void NetopGetListsTest::firstFailureStatus()
{
    QFETCH(QStringList, options);
    QFETCH(bool, refusedFirst);
    QFETCH(int, exitCode);

    TestResponse missing;
    missing.status = 404;
    missing.body = "gone";
    // When the 404 stands first in the list its answer is held back, so that it is certain to
    // happen after the refusal. Otherwise the two could end in either order and the row would
    // prove nothing.
    missing.hold = !refusedFirst;
    m_server.route("/list/missing.bin", missing);
    const QString missingUrl = m_server.urlText(QStringLiteral("/list/missing.bin"));
    const QString refused = refusedUrl(QStringLiteral("/list/refused.bin"));
    const QStringList urls = QStringList {m_server.urlText(QStringLiteral("/data.bin"))}
            << (refusedFirst ? QStringList {refused, missingUrl}
                             : QStringList {missingUrl, refused});

    QProcess process;
    prepare(process);
    // The spy must exist before start(), or a quick end of the process could go unrecorded.
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH),
                  QStringList(options) << QStringLiteral("-q") << urls);
    QVERIFY(process.waitForStarted(5000));
    QByteArray err;
    // The 404 is released only once the refusal has been reported, which fixes the order of the
    // two failures. What waitForError() reads from the process is gathered in err, so the rest is
    // appended to it later and not assigned.
    if (missing.hold) {
        QVERIFY(waitForError(process, refused.toUtf8() + ": ", err));
        m_server.release("/list/missing.bin");
    }
    // QSignalSpy::wait() counts only a signal that arrives during the call. Code that runs the
    // event loop between the release and this line could take the signal first and make the wait
    // time out.
    QVERIFY(finished.wait(20000));
    err += process.readAllStandardError();
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(err.contains(missingUrl.toUtf8() + ": HTTP 404 Not Found\n"), err.constData());
    QVERIFY2(err.contains(refused.toUtf8() + ": "), err.constData());
    // -q: the two errors, and nothing else.
    QVERIFY2(err.count('\n') == 2, err.constData());
    QCOMPARE(process.readAllStandardOutput(), QByteArray("./data.bin\n"));
    QCOMPARE(entries(), QStringList {QStringLiteral("data.bin")});
}

void NetopGetListsTest::several_data()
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
void NetopGetListsTest::several()
{
    QFETCH(QStringList, options);
    QFETCH(bool, fromFile);
    QFETCH(QStringList, saved);

    const QStringList names {QStringLiteral("late"),  QStringLiteral("gone"),
                             QStringLiteral("early"), QStringLiteral("middle"),
                             QStringLiteral("next1"), QStringLiteral("next2")};
    // With four slots late, gone, early and middle start together. The 404 comes at once and lets
    // next1 in, whose end lets next2 in, done after about 150 ms; early follows at 400, middle at
    // 1000 and late at 1500. Names not listed here get 0 from value(). Changing a delay can change
    // the order several_data() expects.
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
            // Only names that are to be saved get an entry in bodies, so the loop over it at the
            // end checks exactly the five files. Their size of 256 KiB is the "256.0 KiB" the
            // output checks look for.
            response.body = bodies[name] = randomBytes(256 * 1024);
        }
        const QString path = QStringLiteral("/several/%1.bin").arg(name);
        m_server.route(path.toUtf8(), response);
        urls << m_server.urlText(path);
    }
    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    QStringList arguments = options;
    // With -i the target directory is the one positional argument left; with URLs on the command
    // line it has to be given by -P.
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
    QVERIFY2(result.err.endsWith(NETOPGET_NAME ": 6 downloads: 5 saved, 1 failed\n"),
             result.err.constData());
    QVERIFY2(!result.err.contains('\r'), result.err.constData());
    // In a pipe: with -j, one line for each file saved; without, each
    // download's own lines.
    const QRegularExpression savedLine(QStringLiteral("^[1-6] of 6 files: out/[a-z0-9]+\\.bin, "
                                                      "256\\.0 KiB at "),
                                       QRegularExpression::MultilineOption);
    // A "100%" line at the very start of the output has no newline before it, so startsWith() adds
    // that one as 0 or 1. The 404 gets no such line, which leaves five.
    QCOMPARE(int(result.err.count("\n100% of 256.0 KiB") + result.err.startsWith("100%")),
             options.isEmpty() ? 5 : 0);
    int savedLines = 0;
    for (auto it = savedLine.globalMatch(QString::fromUtf8(result.err)); it.hasNext(); it.next())
        ++savedLines;
    QCOMPARE(savedLines, options.isEmpty() ? 0 : 5);

    QDir out(m_dir->filePath(QStringLiteral("out")));
    // Hidden entries are counted too, so a leftover partial file would raise the number above 5.
    QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 5);
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
        QVERIFY2(contents(out.filePath(it.key() + QStringLiteral(".bin"))) == it.value(),
                 qPrintable(it.key()));
    // Six requests over kept-alive connections: one for one at a time, at most
    // one per slot for four.
    const int connections = m_server.connectionCount() - before;
    // With four slots the number depends on timing, hence a range. It is at least 2, because late
    // keeps its connection busy for 1.5 s while the others need another.
    if (options.isEmpty())
        QCOMPARE(connections, 1);
    else
        QVERIFY2(connections >= 2 && connections <= 4, qPrintable(QString::number(connections)));
}

void NetopGetListsTest::collisions_data()
{
    QTest::addColumn<QString>("jobs");
    QTest::addRow("-j 1") << QStringLiteral("1");
    QTest::addRow("-j 4") << QStringLiteral("4");
}

// Three URLs of one name save as NAME, NAME.1, NAME.2 in the order given,
// whatever order they end in, each with its own body.
void NetopGetListsTest::collisions()
{
    QFETCH(QString, jobs);

    QStringList urls;
    QList<QByteArray> bodies;
    const char *paths[] = {"/one/hello.txt?a", "/two/hello.txt?b", "/three/hello.txt"};
    for (const char *path : paths) {
        TestResponse response;
        // Sizes of 1000, 1001 and 1002 bytes make the bodies differ in length as well, so a file
        // saved under the wrong name cannot pass.
        response.body = randomBytes(1000 + int(bodies.size()));
        // The first ends last.
        response.delayMs = bodies.isEmpty() ? 300 : 0;
        bodies << response.body;
        // Routes are registered without the query: "/one/hello.txt?a" is cut at index 14 to
        // "/one/hello.txt", while the third path has no '?' and keeps its full length.
        const QByteArray route = QByteArray(path).left(QByteArray(path).indexOf('?') < 0
                                                               ? int(std::strlen(path))
                                                               : QByteArray(path).indexOf('?'));
        m_server.route(route, response);
        urls << m_server.urlText(QString()) + QLatin1String(path);
    }
    // A file from before the run does not count as taken: the first download replaces it, and
    // numbering starts only with the second.
    writeOld(QStringLiteral("hello.txt"));
    const Run result = withoutProgress(run(QStringList {QStringLiteral("-j"), jobs} << urls));
    QCOMPARE(result.exitCode, 0);
    const QStringList names {QStringLiteral("hello.txt"), QStringLiteral("hello.txt.1"),
                             QStringLiteral("hello.txt.2")};
    for (int i = 0; i < 3; ++i)
        QVERIFY2(contents(m_dir->filePath(names.at(i))) == bodies.at(i), qPrintable(names.at(i)));
    QCOMPARE(entries(), names);
    QStringList printed =
            QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Paths are printed as downloads end, which differs between the rows, so they are sorted
    // before the comparison.
    printed.sort();
    QCOMPARE(printed,
             (QStringList {QStringLiteral("./hello.txt"), QStringLiteral("./hello.txt.1"),
                           QStringLiteral("./hello.txt.2")}));
    // The loop starts at 1 because the first URL keeps its plain name and needs no notice.
    for (int i = 1; i < 3; ++i)
        QVERIFY2(result.err.contains(urls.at(i).toUtf8()
                                     + ": hello.txt is taken by an earlier download of this run; "
                                       "saving as "
                                     + names.at(i).toUtf8() + '\n'),
                 result.err.constData());
    QVERIFY2(result.err.endsWith(NETOPGET_NAME ": 3 downloads: 3 saved\n"), result.err.constData());
}

void NetopGetListsTest::severalAtOneServer_data()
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
void NetopGetListsTest::severalAtOneServer()
{
    QFETCH(int, jobs);
    QFETCH(int, count);
    QFETCH(int, atOnce);

    QStringList urls;
    QByteArrayList paths;
    for (int number = 0; number < count; ++number) {
        TestResponse response;
        response.body = QByteArray::number(number);
        // A held response keeps its download running, so no slot frees up and the number of
        // requests that have arrived is the number running at once.
        response.hold = true;
        response.keepAlive = true;
        // The job count is part of the path, as in "/atonce/8/0.txt", so the two rows do not share
        // routes.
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
    // The notice must come while all responses are still held, so it is awaited before the
    // release. In the first row 8 of 8 run and nothing waits, so there is none to wait for.
    if (count > atOnce)
        QVERIFY(waitForError(process, told, err));
    // This covers the paths of the waiting downloads too, in the second row the 6 beyond 24, which
    // must then finish without a release of their own.
    for (const QByteArray &path : qAsConst(paths))
        m_server.release(path);
    QVERIFY(finished.wait(20000));
    err += process.readAllStandardError();
    QCOMPARE(process.exitCode(), 0);
    // The total shows that each URL was requested once, with no repeats; the next check shows that
    // the waiting ones opened no connections beyond the limit.
    QCOMPARE(int(m_server.requestedPaths().size()), before + count);
    QVERIFY(m_server.connectionCount() - connections <= atOnce);
    QCOMPARE(err.count(told), count > atOnce ? 1 : 0);
    QVERIFY2(err.endsWith(NETOPGET_NAME ": " + QByteArray::number(count)
                          + " downloads: " + QByteArray::number(count) + " saved\n"),
             err.constData());
    for (int number = 0; number < count; ++number)
        QCOMPARE(contents(m_dir->filePath(QStringLiteral("%1.txt").arg(number))),
                 QByteArray::number(number));
}

// Under umask 077 every file is the user's alone, however many are put in
// place at once: nothing sets the umask, not even for an instant, to read it
// (a pool thread that did made another's file 0644).
void NetopGetListsTest::privateUnderUmask()
{
    constexpr int count = 1000;
    TestResponse small;
    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    QFile list(listDir.filePath(QStringLiteral("urls.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("/private/%1.bin").arg(i);
        small.body = QByteArray::number(i);
        m_server.route(path.toUtf8(), small);
        list.write(m_server.urlText(path).toUtf8() + '\n');
    }
    list.close();

    // Three runs: a thread that set the umask to read it left a window of two
    // system calls, which one run of a thousand files missed now and then.
    for (int round = 0; round < 3; ++round) {
        // A new directory for each round makes the program create all the files anew, so their
        // modes come from this round. It is made before the umask changes.
        QTemporaryDir into;
        QVERIFY(into.isValid());
        // A child process inherits the umask, so setting it here in the test applies it to the
        // program. It is put back right after the run, before a check can leave the function; the
        // guard covers leaving the scope earlier and otherwise sets the same value again.
        const mode_t previous = ::umask(077);
        const auto restore = qScopeGuard([previous] { ::umask(previous); });
        const Run result = run({QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("8"),
                                QStringLiteral("-i"), list.fileName(), into.path()});
        ::umask(previous);
        QCOMPARE(result.exitCode, 0);
        const QStringList saved = QDir(into.path()).entryList(QDir::Files | QDir::Hidden);
        // The number is checked first, or missing files would let the permission loop pass with
        // nothing to look at.
        QCOMPARE(saved.size(), count);
        QStringList open;
        // Offending names are collected and not failed one by one, so the message lists all of
        // them. A 0644 file is caught by its group and other read bits.
        for (const QString &name : saved) {
            if ((QFileInfo(into.filePath(name)).permissions()
                 & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                    | QFileDevice::WriteOther))
                != 0)
                open << name;
        }
        QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char(' '))));
    }
}

// --limit-rate-total holds for the run: four at once share it. 1 MiB at
// 512 KiB/s take no less than half of the 2 s it allows, where each alone
// would be done in a fraction of that.
void NetopGetListsTest::rateForTheRun()
{
    QStringList urls;
    for (int number = 0; number < 4; ++number) {
        TestResponse response;
        response.body = randomBytes(256 * 1024);
        const QString path = QStringLiteral("/rate/%1.bin").arg(number);
        m_server.route(path.toUtf8(), response);
        urls << m_server.urlText(path);
    }
    QElapsedTimer clock;
    clock.start();
    const Run result =
            run(QStringList {QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("4"),
                             QStringLiteral("--limit-rate-total"), QStringLiteral("512K")}
                << urls);
    const qint64 elapsedMs = clock.elapsed();
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(entries().size(), 4);
    // The bound tells a shared limit from one for each download: 256 KiB at 512 KiB/s take 0.5 s,
    // so four separate limits would end well before 1000 ms, while 1 MiB in total takes about 2 s.
    // Only a lower bound is checked, so a slow machine cannot fail it.
    QVERIFY2(elapsedMs >= 1000,
             qPrintable(QStringLiteral("%1 ms, the rate allows 2000").arg(elapsedMs)));
}

// The guiless main creates a QCoreApplication, which gives the tests an event loop without needing
// a display. The moc file has to be included after it because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(NetopGetListsTest)
#include "tst_netopgetlists.moc"
