// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// What lands on disk: names, old files, checksums, resuming, the server's time.

#include "netopgetfixture.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Runs the command-line program as a child process against a test server and compares its exit
// code, output, requests and saved files with what is expected. A slot whose name ends in _data
// fills the rows, and Qt Test then runs the slot of the same name without the suffix once for each
// row. The tests count on a directory that is empty at the start of a row: many compare its full
// listing, so a leftover temporary fails them just as wrong content does. The server's counters
// carry on from run to run, so tests note a value before the run and look only at what came after
// it.
class NetopGetFilesTest : public NetopGetFixture
{
    Q_OBJECT

private Q_SLOTS:
    void oldFileSurvives_data();
    void oldFileSurvives();
    void fileSizeLimit();
    void checksum_data();
    void checksum();
    void names_data();
    void names();
    void noClobber_data();
    void noClobber();
    void noClobberRace();
    void twoContinues();
    void plantedPartial_data();
    void plantedPartial();
    void staleTemporaries();
    void resume_data();
    void resume();
    void resumeStartsOver();
    void continueWhole_data();
    void continueWhole();
    void serverTime_data();
    void serverTime();
    void timestamping_data();
    void timestamping();
    void contentDisposition_data();
    void contentDisposition();
    void noClobberAtHead_data();
    void noClobberAtHead();
    void maxFileSize_data();
    void maxFileSize();
    void directories_data();
    void directories();
};

// The rows pair a way to fail with the exit code and a part of the message that belong to it. The
// last row is the counterpart: only a complete body may take the place of the old file.
void NetopGetFilesTest::oldFileSurvives_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");

    QTest::addRow("404") << QStringLiteral("/missing.bin") << 8 << QByteArray("HTTP 404 Not Found");
    // An empty path tells the test to take its URL from refusedUrl() rather than from the test
    // server.
    QTest::addRow("refused") << QString() << 6 << QByteArray("Connection refused");
    // The expected text is empty here, and contains() is true for an empty array, so this row
    // checks the exit code and the old file but no wording.
    QTest::addRow("reset mid-body") << QStringLiteral("/reset.bin") << 3 << QByteArray();
    QTest::addRow("timeout") << QStringLiteral("/silent.bin") << 1
                             << QByteArray("timed out: no data for 1 s (--timeout)");
    QTest::addRow("success replaces it") << QStringLiteral("/data.bin") << 0 << QByteArray();
}

void NetopGetFilesTest::oldFileSurvives()
{
    QFETCH(QString, path);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);

    writeOld(QStringLiteral("f.bin"));
    // The old file is open to its owner alone. A replacement made with the usual default mode
    // would have group or other bits, and the success row would notice them.
    QVERIFY(QFile::setPermissions(m_dir->filePath(QStringLiteral("f.bin")),
                                  QFile::ReadOwner | QFile::WriteOwner));
    const QString url =
            path.isEmpty() ? refusedUrl(QStringLiteral("/f.bin")) : m_server.urlText(path);
    // The one-second timeout is there for the silent row, which would otherwise wait for the
    // program's default. -O gives all the rows the same target, so /missing.bin and /data.bin both
    // aim at the old f.bin.
    const Run result = run({QStringLiteral("--timeout"), QStringLiteral("1"), QStringLiteral("-O"),
                            QStringLiteral("f.bin"), url});
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(error), result.err.constData());
    // The whole listing is compared, after failures too: a partial or temporary file left beside
    // f.bin would show up as a second entry.
    QCOMPARE(entries(), QStringList {QStringLiteral("f.bin")});
    const QString saved = m_dir->filePath(QStringLiteral("f.bin"));
    if (exitCode == 0) {
        QCOMPARE(result.out, QByteArray("./f.bin\n"));
        QVERIFY(contents(saved) == m_body);
        // The replacement keeps the old file's permissions.
        const QFileDevice::Permissions others =
                QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        // Owner bits are masked out first, since only the read and write bits of group and others
        // matter here. What remains must be the empty set.
        QCOMPARE(QFile::permissions(saved) & others, QFileDevice::Permissions());
    } else {
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(contents(saved), oldContent);
    }
}

// Makes a write fail midway by a limit on file size. 64 blocks of 512 bytes are 32768 bytes, so
// the limit is met early in the body. The shell sets the limit and exec passes it on to the
// program, whose own exit code is then the one seen. The words after the script become $0 and $1,
// so the shell never parses the URL as code.
void NetopGetFilesTest::fileSizeLimit()
{
    writeOld(QStringLiteral("data.bin"));
    // 64 blocks of 512 bytes: far less than the body.
    const Run result = runProgram(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("ulimit -f 64 && exec \"$0\" -q \"$1\""),
             QStringLiteral(NETOPGET_PATH), m_server.urlText(QStringLiteral("/data.bin"))},
            environment(), QString());
    // Going past the limit raises SIGXFSZ, which ends a process by default. An exit code of 2 with
    // a message means that the program lived through it and handled the failed write as an error.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains("File Write Error!"), result.err.constData());
    QCOMPARE(entries(), QStringList {QStringLiteral("data.bin")});
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("data.bin"))), oldContent);
}

void NetopGetFilesTest::checksum_data()
{
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<int>("exitCode");

    // Hashes m_body when the rows are built, so the expected digests follow whatever body the
    // server sends in this run.
    const auto digest = [this](QCryptographicHash::Algorithm algorithm) {
        return QString::fromLatin1(QCryptographicHash::hash(m_body, algorithm).toHex());
    };
    QTest::addRow("sha256") << QStringLiteral("sha256=") + digest(QCryptographicHash::Sha256) << 0;
    // Both the algorithm's name and the digits are in upper case: neither may be compared by case.
    QTest::addRow("SHA512, upper-case hex")
            << QStringLiteral("SHA512=") + digest(QCryptographicHash::Sha512).toUpper() << 0;
    QTest::addRow("sha1") << QStringLiteral("sha1=") + digest(QCryptographicHash::Sha1) << 0;
    // Also listed (-datatags) before initTestCase() has made the body.
    const QByteArray other = m_body + 'x';
    // This is a well-formed SHA-256 digest of other data, so the run has to fail at the
    // comparison, after the download, and not while the option is parsed.
    QTest::addRow("mismatch")
            << QStringLiteral("sha256=")
                    + QString::fromLatin1(
                            QCryptographicHash::hash(other, QCryptographicHash::Sha256).toHex())
            << 4;
}

void NetopGetFilesTest::checksum()
{
    QFETCH(QString, checksum);
    QFETCH(int, exitCode);

    // The old file shows when the digest is checked: on a mismatch it must still be there, so the
    // check has to come before the new body takes its name.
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
        // Cuts off "sha256=", which is 7 characters long. This is right because the one row that
        // fails uses that algorithm; "sha1=" would need 5.
        const QByteArray expected = checksum.mid(7).toLatin1();
        const QByteArray actual =
                QCryptographicHash::hash(m_body, QCryptographicHash::Sha256).toHex();
        // The message has to give both digests in full, the wanted one first, so that a user can
        // tell a wrong option from a changed file.
        QVERIFY2(result.err.contains("expected " + expected + ", got " + actual),
                 result.err.constData());
    }
}

// The rows show how a URL's last segment becomes a file name: a path that ends in a slash gives
// index.html, harmless escapes are decoded, and characters that could upset a terminal or a
// listing stay percent-encoded. Names that the file system cannot hold are refused.
void NetopGetFilesTest::names_data()
{
    QTest::addColumn<QByteArray>("path"); // as typed, and as the server sees it
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("name"); // saved; empty: nothing is
    QTest::addColumn<QByteArray>("error"); // part of stderr

    // An empty name marks the rows in which the program must refuse; names() branches on it.
    const QString none;
    QTest::addRow("directory") << QByteArray("/pub/") << QStringList() << 0
                               << QStringLiteral("index.html") << QByteArray();
    QTest::addRow("root") << QByteArray("/") << QStringList() << 0 << QStringLiteral("index.html")
                          << QByteArray();
    // %0A stays as three characters. Decoded, it would put a line break into the file name and
    // into the path printed on standard output, which then would no longer be one line for one
    // file.
    QTest::addRow("newline") << QByteArray("/a%0Ab.txt") << QStringList() << 0
                             << QStringLiteral("a%0Ab.txt") << QByteArray();
    // Decoding is decided character by character: %5B becomes a plain bracket, while the escape
    // character %1B and the three bytes of the text-direction override stay encoded within the
    // same name.
    QTest::addRow("escape and bidi override")
            << QByteArray("/a%1B%5B2Kb%E2%80%AEtxt.exe") << QStringList() << 0
            << QStringLiteral("a%1B[2Kb%E2%80%AEtxt.exe") << QByteArray();
    QTest::addRow("UTF-8") << QByteArray("/caf%C3%A9.txt") << QStringList() << 0
                           << QStringLiteral("caf\u00e9.txt") << QByteArray();
    // 300 bytes where the limit is 255, as on most file systems; the test's
    // directories lie in the temporary one.
    const int limit =
            int(::pathconf(QFile::encodeName(QDir::tempPath()).constData(), _PC_NAME_MAX));
    // pathconf() gives -1 on failure or where there is no limit, and the lengths below would make
    // no sense then. With a limit of 255, length is 255 + 45 = 300.
    QVERIFY(limit > 0);
    const int length = limit + 45;
    const QByteArray tooLong = "the name is " + QByteArray::number(length)
            + " bytes long, longer than the " + QByteArray::number(limit);
    // 296 letters and the 4 characters of ".bin" make 300 bytes, so both rows reach the same
    // length and share one message, whether the name comes from the URL or from the option.
    QTest::addRow("too long, from the URL")
            << "/" + QByteArray(length - 4, 'n') + ".bin" << QStringList() << 2 << none << tooLong;
    QTest::addRow("too long, from --output-name")
            << QByteArray("/data.bin")
            << QStringList {QStringLiteral("-O"), QString(length, QLatin1Char('n'))} << 2 << none
            << tooLong;
}

void NetopGetFilesTest::names()
{
    QFETCH(QByteArray, path);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, name);
    QFETCH(QByteArray, error);

    TestResponse response;
    // The body contains the path, so a file saved from another row's reply would not compare
    // equal.
    response.body = "the body of " + path;
    if (path != "/data.bin")
        m_server.route(path, response);
    const int before = m_server.connectionCount();
    // The path is appended to the server's address as plain text, so its percent escapes reach the
    // program just as the row spells them. The directory comes last as the place to save in, which
    // is why the printed path below is the full one and does not begin with "./".
    const Run result =
            run(QStringList(options)
                << QStringLiteral("-q") << m_server.urlText(QString()) + QString::fromLatin1(path)
                << m_dir->path());
    QCOMPARE(result.exitCode, exitCode);
    if (name.isEmpty()) {
        // Refused before the request: the server saw nothing.
        QVERIFY2(result.err.contains(error), result.err.constData());
        QCOMPARE(result.out, QByteArray());
        // No new connection means that the length was checked before the network was touched. The
        // user learns of the bad name without waiting for a body.
        QCOMPARE(m_server.connectionCount(), before);
        QVERIFY(entries().isEmpty());
        return;
    }
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QFile::encodeName(m_dir->filePath(name)) + '\n');
    QCOMPARE(entries(), QStringList {name});
    QCOMPARE(contents(m_dir->filePath(name)), response.body);
}

// An existing target must cost no request at all, so the rows count connections as well as output.
// A skipped download is a success, and its note goes to standard error; standard output names only
// files that were saved.
void NetopGetFilesTest::noClobber_data()
{
    QTest::addColumn<QString>("existing"); // none, file, dangling link
    QTest::addColumn<bool>("fromList"); // data.bin and chunked.bin through -i
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err"); // without -q; with it there is none
    QTest::addColumn<bool>("quiet");

    // The note is joined from literals at compile time, so NETOPGET_NAME has to be a string
    // literal. The text must match to the byte, the line break included.
    const QByteArray note = NETOPGET_NAME ": ./data.bin is already there; not downloaded "
                                          "(--no-clobber)\n";
    QTest::addRow("file there") << QStringLiteral("file") << false << 0 << QByteArray() << note
                                << false;
    QTest::addRow("file there, -q")
            << QStringLiteral("file") << false << 0 << QByteArray() << QByteArray() << true;
    // The link's target does not exist. A test for existence that follows links would find nothing
    // there and let the download go ahead, so the link itself has to count as the existing file.
    QTest::addRow("dangling link there")
            << QStringLiteral("dangling link") << false << 0 << QByteArray() << note << false;
    QTest::addRow("nothing there") << QStringLiteral("none") << false << 1
                                   << QByteArray("./data.bin\n") << QByteArray() << false;
    // Each download in one word of the count: they add up.
    QTest::addRow("one of two there, -i")
            << QStringLiteral("file") << true << 1 << QByteArray("./chunked.bin\n")
            << note + NETOPGET_NAME ": 2 downloads: 1 saved, 1 already there\n"
            << false;
    // With -q the note and the closing count both go, but the saved path still appears on standard
    // output, as scripts may read it.
    QTest::addRow("one of two there, -i, -q")
            << QStringLiteral("file") << true << 1 << QByteArray("./chunked.bin\n") << QByteArray()
            << true;
}

void NetopGetFilesTest::noClobber()
{
    QFETCH(QString, existing);
    QFETCH(bool, fromList);
    QFETCH(int, requests);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(bool, quiet);

    const QString target = m_dir->filePath(QStringLiteral("data.bin"));
    if (existing == QLatin1String("file"))
        writeOld(QStringLiteral("data.bin"));
    else if (existing == QLatin1String("dangling link"))
        QCOMPARE(::symlink("nowhere", QFile::encodeName(target).constData()), 0);

    // The list of URLs lies in a directory of its own, so it cannot mix with the files in the
    // download directory.
    QTemporaryDir listDir;
    QVERIFY(listDir.isValid());
    const QString list = listDir.filePath(QStringLiteral("urls.txt"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_server.urlText(QStringLiteral("/data.bin")).toUtf8() + '\n'
               + m_server.urlText(QStringLiteral("/chunked.bin")).toUtf8() + '\n');
    // Closing writes out what QFile has buffered; the child process could otherwise read an empty
    // or cut-off list.
    file.close();

    const int before = m_server.connectionCount();
    QStringList arguments {QStringLiteral("--no-clobber")};
    if (quiet)
        arguments << QStringLiteral("-q");
    if (fromList)
        arguments << QStringLiteral("-i") << list;
    else
        arguments << m_server.urlText(QStringLiteral("/data.bin"));
    // Runs without -q may also report progress, which has no fixed text. It is taken out so that
    // the rest of standard error can be compared exactly.
    const Run result = withoutProgress(run(arguments));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
    // Connections stand for requests here. In the rows with -i, one of two URLs is skipped, so 2
    // downloads must make only 1 connection.
    QCOMPARE(m_server.connectionCount() - before, requests);
    // Each kind of existing target is checked in its own way: a file by its content, a link by
    // still pointing to "nowhere", which symLinkTarget() reports as an absolute path in the link's
    // directory, and no target by the new body.
    if (existing == QLatin1String("file"))
        QCOMPARE(contents(target), oldContent);
    else if (existing == QLatin1String("dangling link"))
        QCOMPARE(QFileInfo(target).symLinkTarget(), m_dir->filePath(QStringLiteral("nowhere")));
    else
        QVERIFY(contents(target) == m_body);
}

// A file that appears while the body arrives is kept as well.
void NetopGetFilesTest::noClobberRace()
{
    REQUIRE_ENGINE(UnnamedFiles);
    QProcess process;
    prepare(process);
    // The spy is connected before the process starts, so an early end cannot slip past it.
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH),
                  {QStringLiteral("--no-clobber"), QStringLiteral("-O"), QStringLiteral("f.bin"),
                   m_server.urlText(QStringLiteral("/stream.bin"))});
    QVERIFY(process.waitForStarted(5000));
    // The file must appear after the program's first look at the name; otherwise the note would be
    // "already there" and not "appeared during the download". An unnamed file held open by the
    // process shows that the download is under way. qWaitFor() keeps the event loop running while
    // it polls.
    QVERIFY(QTest::qWaitFor([&] { return !unnamedFile(process.processId()).isEmpty(); }, 10000));
    writeOld(QStringLiteral("f.bin"));
    // wait() only sees signals that arrive after it is called. Nothing since the poll above has
    // run the event loop, so the end of the process is still to be delivered here.
    QVERIFY(finished.wait(30000));
    // Losing the name to another file is no error under --no-clobber: the exit code is 0, and
    // standard output stays empty since nothing was saved.
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    // withoutProgress() takes a Run, so the output of this hand-started process is put into one.
    Run ended;
    ended.err = process.readAllStandardError();
    QCOMPARE(withoutProgress(ended).err,
             QByteArray(NETOPGET_NAME ": ./f.bin appeared during the download; not replaced "
                                      "(--no-clobber)\n"));
    QCOMPARE(entries(), QStringList {QStringLiteral("f.bin")});
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("f.bin"))), oldContent);
}

// The kind selects how plantedPartial() sets up the file, and the reason is the text that the
// program has to give in brackets for it.
void NetopGetFilesTest::plantedPartial_data()
{
    QTest::addColumn<QString>("kind"); // other user, link, two links
    QTest::addColumn<QByteArray>("reason");

    QTest::addRow("another user's")
            << QStringLiteral("other user") << QByteArray("Belongs to another user");
    QTest::addRow("a symbolic link") << QStringLiteral("link") << QByteArray("Is a symbolic link");
    QTest::addRow("a second link")
            << QStringLiteral("two links") << QByteArray("Has more than one link");
}

// A partial file that is not the user's own is left as it is, said so with
// its name, and the download comes whole, by way of a file of its own.
void NetopGetFilesTest::plantedPartial()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, reason);

    // The partial file of -c has a fixed name, made from a dot, the target's name and
    // ".netop-get.part". Anyone who can write to the directory can therefore put something there
    // first.
    const QString partial = m_dir->filePath(QStringLiteral(".data.bin.netop-get.part"));
    const QByteArray planted = "planted, not a part of data.bin";
    const QString other = m_dir->filePath(QStringLiteral("elsewhere"));
    {
        // For another user's file the content is written at the partial name itself. The two link
        // rows write it to "elsewhere" and then point the partial name at that file. The block
        // closes the file, so its content is on disk before the program runs.
        QFile file(kind == QLatin1String("other user") ? partial : other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(planted);
    }
    // Giving a file to another user takes root's rights on Linux, so this row can pass only when
    // the tests run with them. The links need no such rights.
    if (kind == QLatin1String("other user"))
        QCOMPARE(::chown(QFile::encodeName(partial).constData(), 65534, 65534), 0);
    else if (kind == QLatin1String("link"))
        QCOMPARE(::symlink("elsewhere", QFile::encodeName(partial).constData()), 0);
    else
        QCOMPARE(::link(QFile::encodeName(other).constData(),
                        QFile::encodeName(partial).constData()),
                 0);

    // requestHeaders() has an entry for each request, in the order of requestedPaths(), and an
    // empty one where the field was not sent. The number of requests so far is thus the index of
    // the first entry of this run.
    const int before = int(m_server.requestedPaths().size());
    const Run result = withoutProgress(
            run({QStringLiteral("-c"), m_server.urlText(QStringLiteral("/data.bin"))}));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err,
             NETOPGET_NAME ": ./.data.bin.netop-get.part is not ours (" + reason
                     + "); downloading it whole instead\n");
    QCOMPARE(result.out, QByteArray("./data.bin\n"));
    QVERIFY(contents(m_dir->filePath(QStringLiteral("data.bin"))) == m_body);
    // Asked for whole, and nothing of the planted file touched.
    QCOMPARE(m_server.requestHeaders("Range").mid(before), QByteArrayList {QByteArray()});
    // For both kinds of link this reads the file "elsewhere" through the partial name: appending
    // to the partial file or emptying it would have changed that file, which has nothing to do
    // with the download.
    QCOMPARE(contents(partial), planted);
    QVERIFY(QFileInfo(partial).exists());
}

// What a download killed between the link and the rename of its replacement
// left, the user's and older than the run, goes; a live one's stays.
void NetopGetFilesTest::staleTemporaries()
{
    REQUIRE_ENGINE(OwnerRules);
    // Makes a file whose modification time lies age seconds in the past; a negative age puts it in
    // the future. 3600 gives a file an hour old, -3600 one that is an hour newer than now.
    const auto make = [this](const char *name, qint64 age) {
        QString path = m_dir->filePath(QString::fromLatin1(name));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("whole, from before");
        // The buffered text has to reach the file before its time is set, since a later write
        // would set the time to the present again.
        file.flush();
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-age),
                         QFileDevice::FileModificationTime);
        return path;
    };
    // The one file that meets all the conditions: the temporary's name pattern, the user's own,
    // older than the run and held by nobody. Each of the others misses just one of them, so a
    // dropped condition shows as a missing file in the listing.
    make(".netop-get-0123456789.part", 3600);
    make(".netop-get-abcdefabcd.part", -3600); // newer than the run: not its to judge
    make(".data.bin.netop-get.part", 3600); // a partial file of -c
    make(".other-0123456789.part", 3600); // another program's
    const QString held = make(".netop-get-9999999999.part", 3600);
    const QString foreign = make(".netop-get-8888888888.part", 3600);
    QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    // A running download holds its temporary so.
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDWR);
    QVERIFY(fd >= 0);
    // The descriptor has to stay open over both runs below, as a live download would keep it. The
    // guard also closes it when a failed check leaves the function early.
    const auto closeHeld = qScopeGuard([fd] { ::close(fd); });
    QVERIFY(holdAsAWriter(fd));

    const Run result = withoutProgress(run({m_server.urlText(QStringLiteral("/data.bin"))}));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err,
             QByteArray(NETOPGET_NAME ": removed what an interrupted download left: "
                                      "./.netop-get-0123456789.part\n"));
    // entries() includes hidden files and sorts by name, so the expected list has to be in that
    // order: the names with a leading dot come first.
    QCOMPARE(entries(),
             (QStringList {QStringLiteral(".data.bin.netop-get.part"),
                           QStringLiteral(".netop-get-8888888888.part"),
                           QStringLiteral(".netop-get-9999999999.part"),
                           QStringLiteral(".netop-get-abcdefabcd.part"),
                           QStringLiteral(".other-0123456789.part"), QStringLiteral("data.bin")}));
    // Once: the next run finds nothing to say.
    const Run again = withoutProgress(run({m_server.urlText(QStringLiteral("/data.bin"))}));
    QCOMPARE(again.err, QByteArray());
}

// Two runs with -c on one target: the second fails at once and changes nothing.
void NetopGetFilesTest::twoContinues()
{
    // The server sends a quarter of the body, 524288 of 2097152 bytes, and closeAtStop is left
    // unset, so the connection stays open. The first run therefore neither ends nor fails while
    // the second is tried.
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
    // Waits for the partial file to reach exactly the quarter. From then on the first run has
    // nothing more to write, so the size and content compared further down cannot change by
    // themselves.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(partial).size() == bodySize / 4; }, 10000));
    const int before = m_server.connectionCount();

    const Run second = run({QStringLiteral("-q"), QStringLiteral("-c"), url});
    QCOMPARE(second.exitCode, 2);
    QCOMPARE(second.err,
             QByteArray(NETOPGET_NAME ": cannot save ./stalls.bin: Another download "
                                      "is writing this file\n"));
    // The second run made no connection: it has to find the partial file in use before it asks the
    // server for anything.
    QCOMPARE(m_server.connectionCount(), before);
    QVERIFY(contents(partial) == m_body.left(bodySize / 4));

    // An interrupt from the user also keeps the part. The exit code is the shell's convention for
    // it, 128 plus 2 for SIGINT, and the file must still hold the same quarter, neither cut nor
    // removed.
    QCOMPARE(::kill(pid_t(first.processId()), SIGINT), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(first.exitCode(), 130);
    QVERIFY(contents(partial) == m_body.left(bodySize / 4));
}

// The first run always meets "v1". The rows differ in whether the server still has that version
// when the second run asks for the rest.
void NetopGetFilesTest::resume_data()
{
    QTest::addColumn<QByteArray>("etagLater"); // the version the server has for the second run
    QTest::addRow("same version") << QByteArray("\"v1\"");
    QTest::addRow("validator changed") << QByteArray("\"v2\"");
}

// -c keeps what arrived, and the next run asks for the rest of the same
// version; a changed version is fetched whole.
void NetopGetFilesTest::resume()
{
    QFETCH(QByteArray, etagLater);

    // A third of 2097152 bytes, rounded down, is 699050. The same number has to come back in the
    // error message, in the size of the partial file and in the Range field.
    const int cut = bodySize / 3;
    TestResponse first;
    first.body = m_body;
    first.ranges = true;
    first.etag = "\"v1\"";
    first.stopAfter = cut;
    // Here the server closes the connection at the cut, so the program sees a body that ended
    // early. A connection kept open would only run into a timeout.
    first.closeAtStop = true;
    // The second reply is the first one without the cut; -1 lets the whole body through.
    TestResponse later = first;
    later.stopAfter = -1;
    later.closeAtStop = false;
    later.etag = etagLater;
    if (etagLater != first.etag) // the new version differs from its first byte on
        later.body = randomBytes(bodySize);
    // Each row has a path of its own, made from its tag, for example /resume-same-version. Spaces
    // are replaced because the tag becomes part of a URL and of a file name.
    const QByteArray path = "/resume-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
    // The first request gets the broken reply and the next one the complete reply. This relies on
    // each run making a single request, so a retry within the first run would use up the second
    // reply.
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
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    // The stored value has no terminating zero. The array is filled with zeros, so the 4 bytes of
    // "v1" with its quotes are followed by one and can be read as a C string.
    char validator[16] = {};
    QCOMPARE(::getxattr(QFile::encodeName(m_dir->filePath(partial)).constData(),
                        "user.netop-get.validator", validator, sizeof validator),
             ssize_t(4));
    QCOMPARE(QByteArray(validator), QByteArray("\"v1\""));
#endif

    // The digest is that of the complete later body. When the download resumes, the part kept from
    // the first run must be hashed too, or the checksum would fail although the file is right.
    const QByteArray digest = QCryptographicHash::hash(later.body, QCryptographicHash::Sha256);
    const Run resumed =
            run({QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("--checksum"),
                 QStringLiteral("sha256=") + QString::fromLatin1(digest.toHex()), url});
    QCOMPARE(resumed.exitCode, 0);
    QCOMPARE(resumed.out, "./" + name.toUtf8() + '\n');
    // With the cut at 699050 the field reads "bytes=699050-": offsets start at 0, so this is the
    // first byte not yet on disk.
    QCOMPARE(m_server.requestHeaders("Range").last(), "bytes=" + QByteArray::number(cut) + '-');
    // If-Range carries the tag of the kept part in both rows, since the program cannot know of the
    // new version yet. By HTTP's rules the server sends the rest if the tag still matches and the
    // whole body if not.
    QCOMPARE(m_server.requestHeaders("If-Range").last(), QByteArray("\"v1\""));
    QCOMPARE(entries(), QStringList {name});
    // In the changed row the new body is random throughout, so an old third joined to a new rest
    // would be found here.
    QVERIFY(contents(m_dir->filePath(name)) == later.body);
}

// A kept part longer than the resource is now is dropped, not kept for ever.
void NetopGetFilesTest::resumeStartsOver()
{
    TestResponse ranged;
    ranged.body = m_body;
    ranged.ranges = true;
    m_server.route("/shrunk.bin", ranged);
    QFile partial(m_dir->filePath(QStringLiteral(".shrunk.bin.netop-get.part")));
    QVERIFY(partial.open(QIODevice::WriteOnly));
    // The part is 10 bytes longer than the body and made of filler, so its first missing byte,
    // 2097162, lies beyond the end of the resource. Any filler that survived would spoil the
    // comparison at the end.
    partial.write(QByteArray(bodySize + 10, 'x'));
    partial.close();
    const Run result = run({QStringLiteral("-q"), QStringLiteral("-c"),
                            m_server.urlText(QStringLiteral("/shrunk.bin"))});
    QCOMPARE(result.exitCode, 0);
    // The last two requests tell the story: one asks for what follows the kept part, and the next
    // has no Range at all. The second has to happen within the same run, without the user's help.
    QCOMPARE(m_server.requestHeaders("Range").mid(m_server.requestHeaders("Range").size() - 2),
             (QByteArrayList {"bytes=" + QByteArray::number(bodySize + 10) + '-', QByteArray()}));
    QCOMPARE(entries(), QStringList {QStringLiteral("shrunk.bin")});
    QVERIFY(contents(m_dir->filePath(QStringLiteral("shrunk.bin"))) == m_body);
}

void NetopGetFilesTest::continueWhole_data()
{
    QTest::addColumn<int>("have"); // bytes of the body already in the file
    QTest::addColumn<bool>("part"); // a partial file beside it
    QTest::addColumn<QByteArrayList>("ranges"); // of the requests, in order

    // The range starts at 2097152, which is the length of the body, so there is nothing left to
    // send. The numbers in these rows are written out and have to change together with bodySize.
    QTest::addRow("whole") << bodySize << false << QByteArrayList {"bytes=2097152-"};
    // Half the body is there under the final name. One request asks from 1048576 on, and a second
    // without a Range then fetches the whole; the short file is not simply extended.
    QTest::addRow("shorter: fetched whole")
            << bodySize / 2 << false << QByteArrayList {"bytes=1048576-", ""};
    // With a partial file beside it the complete file does not count: the single request continues
    // from the part's 1000 bytes.
    QTest::addRow("a part beside it goes on") << bodySize << true << QByteArrayList {"bytes=1000-"};
}

// -c on a file that is all the server has fetches nothing, as wget's "already
// fully retrieved"; on any other, what -c always did.
void NetopGetFilesTest::continueWhole()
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
    // The partial file is closed at the end of this block, which puts its bytes on disk before the
    // run.
    if (part) {
        QFile partial(m_dir->filePath(QStringLiteral(".whole.bin.netop-get.part")));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write(m_body.left(1000));
    }
    const int before = int(m_server.requestedPaths().size());
    const Run result = withoutProgress(
            run({QStringLiteral("-c"), m_server.urlText(QStringLiteral("/whole.bin"))}));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(m_server.requestHeaders("Range").mid(before), ranges);
    QVERIFY(contents(file.fileName()) == m_body);
    QCOMPARE(entries(), QStringList {QStringLiteral("whole.bin")});
    // Selects the row in which nothing was fetched. The shorter file makes two requests and the
    // row with a part makes one but saves a file, so neither may print this note.
    if (ranges.size() == 1 && !part) {
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(result.err,
                 QByteArray(NETOPGET_NAME ": ./whole.bin is already complete; nothing "
                                          "fetched (--continue)\n"));
    }
}

void NetopGetFilesTest::serverTime_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<bool>("serverTime");

    const QByteArray date = "Wed, 01 Jan 2020 00:00:00 GMT";
    QTest::addRow("Last-Modified") << QStringList() << date << true;
    QTest::addRow("--no-use-server-timestamps")
            << QStringList {QStringLiteral("--no-use-server-timestamps")} << date << false;
    QTest::addRow("none sent") << QStringList() << QByteArray() << false;
    // A date that cannot be read is treated like none: the download succeeds and the file keeps
    // the time at which it was written.
    QTest::addRow("not a date") << QStringList() << QByteArray("yesterday") << false;
}

// The saved file has the server's time, as wget and wget2 keep it.
void NetopGetFilesTest::serverTime()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, lastModified);
    QFETCH(bool, serverTime);

    TestResponse response;
    response.body = "dated";
    if (!lastModified.isEmpty())
        response.headers << "Last-Modified: " + lastModified;
    m_server.route("/dated.txt", response);
    // Taken before the run, as the lower bound for a file that does not get the server's time.
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    const Run result = run(QStringList {QStringLiteral("-q")}
                           << options << m_server.urlText(QStringLiteral("/dated.txt")));
    QCOMPARE(result.exitCode, 0);
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(m_dir->filePath(QStringLiteral("dated.txt"))).constData(),
                    &info),
             0);
    // 1577836800 is midnight UTC on 1 January 2020, the date that the server sent. Otherwise the
    // time must be that of the run, with a second to spare because the clock behind file times can
    // lag slightly behind the one read above.
    if (serverTime)
        QCOMPARE(qint64(info.st_mtime), qint64(1577836800));
    else
        QVERIFY(qint64(info.st_mtime) >= start - 1);
}

void NetopGetFilesTest::timestamping_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<bool>("changed"); // the server has another version by the second run
    // The field is looked up in both requests: the first must lack it, and the second must carry
    // exactly the value below.
    QTest::addColumn<QByteArray>("field"); // the condition that the second request carries
    QTest::addColumn<QByteArray>("value");

    const QByteArray date = "Wed, 01 Jan 2020 00:00:00 GMT";
    QTest::addRow("same ETag: 304") << QByteArray("\"v1\"") << date << false
                                    << QByteArray("If-None-Match") << QByteArray("\"v1\"");
    // The second request still sends "v1", since that is the tag stored with the file. The
    // server's "v2" does not match it, so the body is sent.
    QTest::addRow("new ETag: fetched") << QByteArray("\"v1\"") << date << true
                                       << QByteArray("If-None-Match") << QByteArray("\"v1\"");
    QTest::addRow("Last-Modified only: 304")
            << QByteArray() << date << false << QByteArray("If-Modified-Since") << date;
    // A weak tag does not promise identical bytes, so it must not be sent as the condition. The
    // row expects the date, just as when there is no tag at all.
    QTest::addRow("weak ETag: the date instead")
            << QByteArray("W/\"v1\"") << date << false << QByteArray("If-Modified-Since") << date;
}

// -N asks with what the first download stored; a 304 leaves the file alone.
void NetopGetFilesTest::timestamping()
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
    // Lets the server answer 304 when a request's condition holds. Without it the unchanged rows
    // would get the body again.
    response.conditional = true;
    m_server.route("/dated.bin", response);
    const QString url = m_server.urlText(QStringLiteral("/dated.bin"));
    const QString path = m_dir->filePath(QStringLiteral("dated.bin"));
    const int before = int(m_server.requestedPaths().size());
    const Run first = run({QStringLiteral("-q"), QStringLiteral("-N"), url});
    QCOMPARE(first.exitCode, 0);
    // The single empty entry means that the first request went out without a condition: there is
    // no file yet to compare with.
    QCOMPARE(m_server.requestHeaders(field).mid(before), QByteArrayList {QByteArray()});
    QCOMPARE(contents(path), QByteArray("first"));
    // Kept so that the end of the test can tell a file left alone from one rewritten with the same
    // content.
    const qint64 firstTime = QFileInfo(path).lastModified().toSecsSinceEpoch();

    // Body, tag and date change together, as they would for a new version, so a stale value of any
    // one of them can be noticed afterwards.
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
        // 1577923200 is one day, 86400 seconds, after the first date. The replaced file has to
        // take the time of the new reply and not keep the old one.
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), qint64(1577923200));
    } else {
        QCOMPARE(second.out, QByteArray());
        // Said as the request asked: by the tag, or by the date.
        QCOMPARE(second.err,
                 field == "If-None-Match"
                         ? QByteArray(NETOPGET_NAME ": ./dated.bin is the server's version (the "
                                                    "same ETag); not downloaded (--timestamping)\n")
                         : QByteArray(NETOPGET_NAME ": ./dated.bin is not older than the "
                                                    "server's; not downloaded (--timestamping)\n"));
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), firstTime);
    }
    QCOMPARE(entries(), QStringList {QStringLiteral("dated.bin")});
}

// Each row gives the header values for two URLs that end in one.cgi and two.cgi; an empty value
// means that no such header is sent. The lists in "saved" have to be in the order of a directory
// sorted by name, not in the order of the downloads.
void NetopGetFilesTest::contentDisposition_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArrayList>("fields"); // of the two URLs' replies
    QTest::addColumn<QStringList>("existing"); // files there before, which hold oldContent
    QTest::addColumn<QStringList>("saved"); // what the directory holds afterwards
    QTest::addColumn<QStringList>("kept"); // of the existing files, those left alone

    const QStringList on {QStringLiteral("--content-disposition")};
    const auto names = [](std::initializer_list<const char *> list) {
        QStringList result;
        for (const char *name : list)
            result << QString::fromUtf8(name);
        return result;
    };
    // Without the option the header has no effect: a server may not choose the name unless the
    // user allowed it.
    QTest::addRow("off by default")
            << QStringList() << QByteArrayList {"attachment; filename=report.pdf", ""}
            << QStringList() << names({"one.cgi", "two.cgi"}) << QStringList();
    // The extended form filename*= is percent-decoded, so b%20c.txt is saved with a space. It is
    // listed first here only because of the sorting.
    QTest::addRow("the server's names")
            << on
            << QByteArrayList {"attachment; filename=report.pdf",
                               "inline; filename*=UTF-8''b%20c.txt"}
            << QStringList() << names({"b c.txt", "report.pdf"}) << QStringList();
    // Everything up to the last slash is dropped, from relative and absolute paths alike, so both
    // replies come down to x.sh. The second finds that name taken by the first and gets ".1".
    QTest::addRow("no directory part, one name taken")
            << on
            << QByteArrayList {"attachment; filename=\"../../x.sh\"",
                               "attachment; filename=\"/etc/x.sh\""}
            << QStringList() << names({"x.sh", "x.sh.1"}) << QStringList();
    // ".." names a directory and leaves nothing to save under, so the name falls back to the one
    // from the URL.
    QTest::addRow("none usable: the URL's")
            << on << QByteArrayList {"attachment; filename=\"..\"", ""} << QStringList()
            << names({"one.cgi", "two.cgi"}) << QStringList();
    // Run in a home directory, this replaced ~/.bashrc.
    QTest::addRow(".bashrc") << on << QByteArrayList {"attachment; filename=\".bashrc\"", ""}
                             << names({".bashrc"}) << names({".bashrc", "_bashrc", "two.cgi"})
                             << names({".bashrc"});
    // Both names fit the patterns of the program's own temporary and partial files, which it may
    // remove or continue later. Replacing the leading dot with an underscore takes them out of
    // both patterns.
    QTest::addRow("the tool's own files")
            << on
            << QByteArrayList {"attachment; filename=\".netop-get-1234567890.part\"",
                               "attachment; filename=\".x.netop-get.part\""}
            << QStringList() << names({"_netop-get-1234567890.part", "_x.netop-get.part"})
            << QStringList();
    // Windows reserves these names for devices, in either case and with an extension as well, so
    // lpt1.txt needs the underscore just as CON does.
    QTest::addRow("device names") << on
                                  << QByteArrayList {"attachment; filename=CON",
                                                     "attachment; filename=lpt1.txt"}
                                  << QStringList() << names({"_CON", "_lpt1.txt"}) << QStringList();
    // A name from the header that holds a text-direction override or an escape character is not
    // used in an encoded form, as one from a URL would be; the URL's own name is taken instead.
    QTest::addRow("needs escaping: the URL's")
            << on
            << QByteArrayList {"attachment; filename*=UTF-8''evil%E2%80%AEtxt.exe",
                               "attachment; filename=\"a\x1b[2Jb\""}
            << QStringList() << names({"one.cgi", "two.cgi"}) << QStringList();
    // With the option on, an existing file is not replaced by default, unlike in a plain download;
    // the new one gets a number. The row below shows the same for a name that comes from the URL.
    QTest::addRow("an existing file kept")
            << on << QByteArrayList {"attachment; filename=report.pdf", ""} << names({"report.pdf"})
            << names({"report.pdf", "report.pdf.1", "two.cgi"}) << names({"report.pdf"});
    QTest::addRow("nor one of the URL's name")
            << on << QByteArrayList {"", ""} << names({"one.cgi"})
            << names({"one.cgi", "one.cgi.1", "two.cgi"}) << names({"one.cgi"});
    // An explicit --clobber brings replacement back: the same file is listed, but it no longer
    // counts as kept.
    QTest::addRow("--clobber") << QStringList {on.first(), QStringLiteral("--clobber")}
                               << QByteArrayList {"attachment; filename=report.pdf", ""}
                               << names({"report.pdf"}) << names({"report.pdf", "two.cgi"})
                               << QStringList();
    // Here the download is dropped, so there is neither a new content nor a report.pdf.1, and the
    // second URL is still fetched.
    QTest::addRow("--no-clobber") << QStringList {on.first(), QStringLiteral("--no-clobber")}
                                  << QByteArrayList {"attachment; filename=report.pdf", ""}
                                  << names({"report.pdf"}) << names({"report.pdf", "two.cgi"})
                                  << names({"report.pdf"});
}

// The server's name, checked, from the one request that fetches the body.
void NetopGetFilesTest::contentDisposition()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArrayList, fields);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, saved);
    QFETCH(QStringList, kept);

    QStringList urls;
    QByteArrayList paths;
    // A path of each row's own: a late request of the row before takes none of it.
    static int rows = 0;
    const QByteArray row = QByteArray::number(++rows);
    for (int i = 0; i < 2; ++i) {
        TestResponse response;
        // The bodies are "0" and "1", so a new file can be told from one that holds oldContent.
        response.body = QByteArray::number(i);
        if (!fields.at(i).isEmpty())
            response.headers << "Content-Disposition: " + fields.at(i);
        const QByteArray path = "/cd/" + row + (i == 0 ? "/one.cgi" : "/two.cgi");
        m_server.route(path, response);
        paths << path;
        urls << m_server.urlText(QString::fromLatin1(path));
    }
    // The directory is made before the run because the files that a row expects to find have to be
    // put into it first.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    for (const QString &name : qAsConst(existing))
        writeOld(QStringLiteral("out/") + name);
    const int before = int(m_server.requestedPaths().size());
    const Run result =
            run(QStringList {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("out")}
                << options << urls);
    QCOMPARE(result.exitCode, 0);
    // Exactly two requests, in the order of the URLs. A separate request just to learn the name
    // would make the list longer.
    QCOMPARE(m_server.requestedPaths().mid(before), paths);
    QDir out(m_dir->filePath(QStringLiteral("out")));
    // Hidden files have to be asked for, or .bashrc would be missing from the listing.
    QCOMPARE(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             saved);
    // The two sides must agree for each file: one in "kept" still holds the old content, and one
    // not in it does not. This finds a replaced file as well as one that should have been
    // replaced.
    for (const QString &name : qAsConst(saved))
        QCOMPARE(contents(out.filePath(name)) == oldContent, kept.contains(name));
    QCOMPARE(entries(), QStringList {QStringLiteral("out")});
}

// The same reply is tried with and without -j, so that stopping at the head is checked for both
// ways of running downloads.
void NetopGetFilesTest::noClobberAtHead_data()
{
    QTest::addColumn<QStringList>("options");

    QTest::addRow("one at a time") << QStringList();
    QTest::addRow("on worker threads") << QStringList {QStringLiteral("-j"), QStringLiteral("2")};
}

// The reply names a file that is there: --no-clobber stops at the head, with
// no wait for a body that would be thrown away (this one never comes whole).
void NetopGetFilesTest::noClobberAtHead()
{
    QFETCH(QStringList, options);

    static int rows = 0;
    const QByteArray path = "/cd-head/" + QByteArray::number(++rows) + "/one.cgi";
    TestResponse response;
    response.body = m_body;
    // One byte of the body comes and then nothing, with the connection left open. A run that
    // waited for the rest would end at the 20-second timeout with an error instead of the exit
    // code 0 expected below.
    response.stopAfter = 1;
    response.headers << "Content-Disposition: attachment; filename=report.pdf";
    m_server.route(path, response);
    writeOld(QStringLiteral("report.pdf"));
    const Run result = withoutProgress(run(
            QStringList {QStringLiteral("--content-disposition"), QStringLiteral("--no-clobber"),
                         QStringLiteral("--timeout"), QStringLiteral("20")}
            << options << m_server.urlText(QString::fromLatin1(path))));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err,
             QByteArray(NETOPGET_NAME
                        ": ./report.pdf is already there; not downloaded (--no-clobber)\n"));
    QCOMPARE(entries(), QStringList {QStringLiteral("report.pdf")});
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("report.pdf"))), oldContent);
}

void NetopGetFilesTest::maxFileSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("exitCode");

    // 1M is 1048576 bytes, and the body has 2097152, so the announced length alone is enough to
    // refuse it.
    QTest::addRow("Content-Length too large")
            << QStringLiteral("/data.bin") << QStringLiteral("1M") << 9;
    // 2047k is 2096128 bytes. A chunked body does not announce its length, so the limit can only
    // be noticed by counting what arrives.
    QTest::addRow("chunked body grows too large")
            << QStringLiteral("/chunked.bin") << QStringLiteral("2047k") << 9;
    // 2m is 2097152 bytes, the body's exact length: the limit itself is still allowed. The suffix
    // also works in lower case.
    QTest::addRow("exactly the size") << QStringLiteral("/data.bin") << QStringLiteral("2m") << 0;
}

// A body over the limit fails, is never retried and leaves nothing.
void NetopGetFilesTest::maxFileSize()
{
    QFETCH(QString, path);
    QFETCH(QString, size);
    QFETCH(int, exitCode);

    const int before = m_server.connectionCount();
    const Run result = run({QStringLiteral("-q"), QStringLiteral("--retry"), QStringLiteral("2"),
                            QStringLiteral("--max-filesize"), size, m_server.urlText(path)});
    QCOMPARE(result.exitCode, exitCode);
    // Two retries are allowed, yet only one connection is made: another attempt would meet the
    // same size.
    QCOMPARE(m_server.connectionCount() - before, 1);
    if (exitCode == 0) {
        QVERIFY(contents(m_dir->filePath(path.mid(1))) == m_body);
        return;
    }
    // Only the two failing rows get here, with 1M and 2047k. The comparison is case-sensitive, but
    // the row with 2m has already returned.
    const qint64 limit = size.endsWith(QLatin1Char('M')) ? 1024 * 1024 : 2047 * 1024;
    QCOMPARE(result.err,
             NETOPGET_NAME ": " + hostAndPort() + ": The body is larger than the maximum size of "
                     + QByteArray::number(limit) + " bytes.\n");
    // An empty listing shows that the bytes received before the limit was noticed are not kept as
    // a partial file either.
    QCOMPARE(entries(), QStringList());
}

void NetopGetFilesTest::directories_data()
{
    QTest::addColumn<QString>("directory"); // for -P
    QTest::addColumn<QString>("umask");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("mode"); // of each directory made

    // A new directory starts from mode 0777 and loses the bits of the umask: 022 leaves 0755, and
    // 077 in the next row leaves 0700.
    QTest::addRow("new") << QStringLiteral("new") << QStringLiteral("022") << 0 << 0755;
    QTest::addRow("nested, umask 077")
            << QStringLiteral("a/b/c") << QStringLiteral("077") << 0 << 0700;
    // A mode of 0 means that no directory is made, so the check of the modes is skipped.
    QTest::addRow("existing") << QStringLiteral(".") << QStringLiteral("022") << 0 << 0;
    // chmod stops no root: a regular file on the way does.
    QTest::addRow("through a regular file")
            << QStringLiteral("file/sub") << QStringLiteral("022") << 2 << 0;
}

// -P makes its directory as mkdir -p does, before any request.
void NetopGetFilesTest::directories()
{
    QFETCH(QString, directory);
    QFETCH(QString, umask);
    QFETCH(int, exitCode);
    QFETCH(int, mode);

    // Written in each row, though only the last needs it: there "file" stands where a directory
    // would have to be.
    writeOld(QStringLiteral("file"));
    const int before = m_server.connectionCount();
    // The umask is set in a shell and inherited through exec, so the test process keeps its own.
    // Directory and URL are passed as arguments and not put into the script's text.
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
        // The directory is made before the server is asked, so this failure costs no connection.
        QCOMPARE(m_server.connectionCount(), before);
        QCOMPARE(entries(), QStringList {QStringLiteral("file")});
        return;
    }
    QCOMPARE(result.out,
             QFile::encodeName(QDir(directory).filePath(QStringLiteral("data.bin"))) + '\n');
    QVERIFY(contents(m_dir->filePath(directory + QStringLiteral("/data.bin"))) == m_body);
    // Walks from the innermost directory up: a/b/c, a/b, a, and then ".", which is what path()
    // gives for a name without a slash and which ends the loop. The parents made on the way must
    // have the same mode as the last one.
    for (QString made = directory; mode != 0 && made != QLatin1String(".");
         made = QFileInfo(made).path()) {
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(m_dir->filePath(made)).constData(), &info), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so an unexpected one
        // of those fails the comparison as well.
        QCOMPARE(int(info.st_mode & 07777), mode);
    }
}

// Creates a QCoreApplication and no window system connection, so the tests run without a display;
// the event loop is still needed for the signals of QProcess. The include that follows brings in
// the moc output, as the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(NetopGetFilesTest)
#include "tst_netopgetfiles.moc"
