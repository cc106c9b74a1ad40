// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// What the terminal shows: hostile text from servers, progress, stalls.

#include "netopgetfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class NetopGetOutputTest : public NetopGetFixture
{
    Q_OBJECT

private Q_SLOTS:
    void noFullBarOnFailure_data();
    void noFullBarOnFailure();
    void hostileOutput_data();
    void hostileOutput();
    void longReasonPhrase();
    void longLocation();
    void stalled();
    void severalOnTerminal_data();
    void severalOnTerminal();
};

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

void NetopGetOutputTest::noFullBarOnFailure_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("exitCode");
    QTest::addRow("refused") << refusedUrl(QStringLiteral("/f.bin")) << 6;
    QTest::addRow("404") << m_server.urlText(QStringLiteral("/missing.bin")) << 8;
    QTest::addRow("reset") << m_server.urlText(QStringLiteral("/reset.bin")) << 3;
    QTest::addRow("success") << m_server.urlText(QStringLiteral("/data.bin")) << 0;
}

void NetopGetOutputTest::noFullBarOnFailure()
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

void NetopGetOutputTest::hostileOutput_data()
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
                          "of 1 in 1 s)\n" NETOPGET_NAME ": 1 download: 1 saved\n");
}

// What reaches stdout and stderr, byte for byte, when a server sends what a
// terminal would act on.
void NetopGetOutputTest::hostileOutput()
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
    // Not -q: a notice is a line too.
    const Run result = withoutProgress(run(QStringList(options) << url << m_dir->path()));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QByteArray(out).replace("@DIR@", QFile::encodeName(m_dir->path())));
    QCOMPARE(result.err, QByteArray(err).replace("@URL@", base).replace("@HOST@", hostAndPort()));
    QVERIFY(!hasRawControl(result.out + result.err));
}

// A reason phrase of 10 MB gives a line of bounded length.
void NetopGetOutputTest::longReasonPhrase()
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
void NetopGetOutputTest::longLocation()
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

// On a terminal, a pause in the data shows as "stalled", not as an old rate.
void NetopGetOutputTest::stalled()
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

void NetopGetOutputTest::severalOnTerminal_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::addRow("eight at once") << false;
    QTest::addRow("Ctrl-C") << true;
}

// On a terminal, several at once share one line, redrawn in place, with no
// line per file; a signal leaves the count as it was, not its downloads as
// finished.
void NetopGetOutputTest::severalOnTerminal()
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
        QVERIFY2(lines.size() == 3, output.constData());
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
        QCOMPARE(lines.at(1), QByteArray(NETOPGET_NAME ": 8 downloads: 8 saved\r"));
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

QTEST_GUILESS_MAIN(NetopGetOutputTest)
#include "tst_netopgetoutput.moc"
