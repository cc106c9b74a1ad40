// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Signals and kills: what an interrupted or killed run leaves and says.

#include "netopgetfixture.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

class NetopGetSignalsTest : public NetopGetFixture
{
    Q_OBJECT

private Q_SLOTS:
    void signals_data();
    void signals();
    void killedLeavesNothing();
    void killedMidList_data();
    void killedMidList();
    void interruptedList_data();
    void interruptedList();
    void earlySignals_data();
    void earlySignals();
    void ignoredHangUp();
};

void NetopGetSignalsTest::signals_data()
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

void NetopGetSignalsTest::signals()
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

// Where the file has no name while it fills, nothing is left after SIGKILL.
void NetopGetSignalsTest::killedLeavesNothing()
{
    REQUIRE_ENGINE(UnnamedFiles);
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

void NetopGetSignalsTest::killedMidList_data()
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
void NetopGetSignalsTest::killedMidList()
{
    REQUIRE_ENGINE(UnnamedFiles);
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
    const QRegularExpression hidden(QStringLiteral("^\\.netop-get-[0-9a-f]{10}\\.part$"));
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

void NetopGetSignalsTest::interruptedList_data()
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
void NetopGetSignalsTest::interruptedList()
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

void NetopGetSignalsTest::earlySignals_data()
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
void NetopGetSignalsTest::earlySignals()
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
void NetopGetSignalsTest::ignoredHangUp()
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

QTEST_GUILESS_MAIN(NetopGetSignalsTest)
#include "tst_netopgetsignals.moc"
