// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Makes plain downloadFile() calls, with no options set, against local test servers and compares
// the result code, the error text, the bytes on disk, the progress reports and the log lines with
// what a case expects. One plain HTTP server, m_server, is started before the first test and keeps
// its routes from test to test, while init() gives every data row an empty directory of its own. A
// _data function runs before init() does for its rows, so its rows may use the server's address
// but must name files relative to the directory.
class FileDownloadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void bytes_data();
    void bytes();
    void https();
    void saveDirWithTrailingSlash();
    void existingFileTruncated();
    void httpErrorKeepsFile_data();
    void httpErrorKeepsFile();
    void cutShortKeepsFile();
    void fileOpenFailure_data();
    void fileOpenFailure();

private:
    QString fetch(const QString &path, const QString &fileName, int expectedResult);

    TestServer m_server;
    // Kept apart from m_dir, which init() replaces before every test and whose contents some tests
    // compare.
    QTemporaryDir m_tlsDir;
    // Replacing the pointer destroys the previous QTemporaryDir, which removes that directory and
    // whatever a test left in it.
    QScopedPointer<QTemporaryDir> m_dir;
};

void FileDownloadTest::initTestCase()
{
    // The port is known only once the server listens, and httpErrorKeepsFile_data() puts it into
    // its expected texts.
    QVERIFY(m_server.start());
    QUrl withPassword = m_server.url(QStringLiteral("/missing"));
    // The %20 is an encoded space within the password. toEncoded() below keeps it encoded, so the
    // Location field holds a valid URL with the password still in it.
    withPassword.setUserInfo(QStringLiteral("bob:s3cret%20pw"));
    m_server.route("/to-password", TestResponse::redirect(302, withPassword.toEncoded()));
}

void FileDownloadTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Downloads path into fileName in the test's directory, checks the result, and
// returns the error text.
QString FileDownloadTest::fetch(const QString &path, const QString &fileName, int expectedResult)
{
    NetworkDownloads downloads;
    QString error;
    const int result =
            downloads.downloadFile(fileName, m_server.urlText(path), m_dir->path(), error);
    // Logs the real result and text here, because the caller's comparison would show nothing but
    // the marker returned below. QCOMPARE cannot do this job: on failure it returns without a
    // value, and this method has to return a string.
    if (result != expectedResult)
        qWarning() << "result" << result << error;
    // The marker differs from every text the callers expect, the empty one of a success included,
    // so a wrong result code fails their comparison too.
    return result == expectedResult ? error : QStringLiteral("<unexpected result>");
}

void FileDownloadTest::bytes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("pieceSize"); // what the server writes at once, with pauses; 0: all

    // Leaves bytes() before its progress checks, as no report is required for a body without
    // bytes.
    QTest::addRow("empty") << QByteArray() << false << 0;
    QTest::addRow("1 byte") << QByteArray("x") << false << 0;
    QTest::addRow("64 KiB") << randomBytes(64 * 1024) << false << 0;
    QTest::addRow("5 MiB") << randomBytes(5 * 1024 * 1024) << false << 0;
    // Pieces far smaller than what QFile buffers.
    QTest::addRow("in 1000-byte pieces") << randomBytes(20 * 1000) << false << 1000;
    // 307207 bytes make four full 64 KiB pieces and a last one of 45063, and no Content-Length
    // announces their sum.
    QTest::addRow("chunked, no length") << randomBytes(300 * 1024 + 7) << true << 64 * 1024;
}

void FileDownloadTest::bytes()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, chunked);
    QFETCH(int, pieceSize);

    TestResponse response;
    response.body = body;
    response.chunked = chunked;
    // Pauses between the pieces, so that progress is reported more than once.
    response.chunkSize = pieceSize;
    response.intervalMs = pieceSize > 0 ? 50 : 0;
    m_server.route("/file", response);

    // Starts before the call, as the comparison below wants the complete list of lines: a stray
    // warning fails the test as well.
    LogCapture log;
    NetworkDownloads downloads;
    QSignalSpy progress(&downloads, &NetworkDownloads::sigProgress);
    // Each piece is on disk, not in a buffer, by the time it is reported.
    const QString path = m_dir->filePath(QStringLiteral("out.bin"));
    // The largest number of reported bytes that were not yet in the file. If 2000 were reported
    // while the file held 1000, it would become 1000; a file that is level or ahead leaves it at
    // 0. The QFileInfo is made anew for each report, since one kept between reports would return a
    // cached size.
    qint64 behind = 0;
    connect(&downloads, &NetworkDownloads::sigProgress, this,
            [&](qint64 received) { behind = qMax(behind, received - QFileInfo(path).size()); });
    // A successful call must not write to the caller's error text, not even to clear it, and an
    // empty start value would hide that.
    QString error = QStringLiteral("untouched");
    QCOMPARE(downloads.downloadFile(QStringLiteral("out.bin"),
                                    m_server.urlText(QStringLiteral("/file")), m_dir->path(),
                                    error),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(contents(path), body);
    QCOMPARE(behind, qint64(0));

    QCOMPARE(
            log.lines(),
            LogCapture::Lines({{QtInfoMsg,
                                QStringLiteral(u"【NetworkDownloads】downloadFile--->success!")}}));

    // With an empty body the list of reports may be empty, and last() needs at least one element.
    if (body.isEmpty())
        return;
    QVERIFY(!progress.isEmpty());
    qint64 previous = 0;
    for (const QList<QVariant> &report : qAsConst(progress)) {
        const qint64 received = report.at(0).toLongLong();
        QVERIFY2(received >= previous, "progress never goes back");
        previous = received;
    }
    const QList<QVariant> last = progress.last();
    QCOMPARE(last.at(0).toLongLong(), qint64(body.size()));
    // Only the paced rows promise several reports; an unpaced body may arrive in a single read.
    if (pieceSize > 0)
        QVERIFY(progress.size() > 1);
    if (chunked) {
        // Without a Content-Length the total is unknown at the start and reported as -1.
        QCOMPARE(progress.first().at(1).toLongLong(), qint64(-1));
    } else {
        QCOMPARE(last.at(1).toLongLong(), qint64(body.size()));
    }
}

void FileDownloadTest::https()
{
    const TestCertificate tls = TestCertificate::generate(m_tlsDir);
    // A server of its own, because m_server answers in plain HTTP.
    TestServer server;
    QVERIFY(server.startTls(tls));
    TestResponse response;
    response.body = randomBytes(1024 * 1024);
    server.route("/file", response);
    const QString path = m_dir->filePath(QStringLiteral("secure"));

    NetworkDownloads downloads;
    QString error;
    {
        // The trust ends with this block, so the second call meets the same server and certificate
        // without it.
        TrustCertificate trust(tls.certificate);
        QCOMPARE(downloads.downloadFile(QStringLiteral("secure"),
                                        server.urlText(QStringLiteral("/file")), m_dir->path(),
                                        error),
                 NetworkDownloads::DOWNLOAD_SUCCESS);
        QCOMPARE(contents(path), response.body);
    }

    // Untrusted: the handshake fails before any byte of the body is written,
    // and the text says why under Qt 5 too.
    QCOMPARE(downloads.downloadFile(QStringLiteral("secure"),
                                    server.urlText(QStringLiteral("/file")), m_dir->path(), error),
             NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(error,
             QStringLiteral("SSL handshake failed: The certificate is self-signed, and untrusted"));
    // The megabyte of the first call is gone: a plain call gives up the old contents even when it
    // then fails.
    QCOMPARE(contents(path), QByteArray());
}

// The directory and the name are joined whether or not the directory already ends in a slash.
void FileDownloadTest::saveDirWithTrailingSlash()
{
    TestResponse response;
    response.body = "slash";
    m_server.route("/slash", response);

    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("s.txt"),
                                    m_server.urlText(QStringLiteral("/slash")),
                                    m_dir->path() + QLatin1Char('/'), error),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("s.txt"))), QByteArray("slash"));
}

void FileDownloadTest::existingFileTruncated()
{
    const QString path = m_dir->filePath(QStringLiteral("old.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Far longer than the new body, so that a file merely overwritten from its start would show as
    // "new" followed by 9997 old bytes.
    old.write(QByteArray(10000, 'o'));
    old.close();

    TestResponse response;
    response.body = "new";
    m_server.route("/new", response);
    QCOMPARE(fetch(QStringLiteral("/new"), QStringLiteral("old.txt"),
                   NetworkDownloads::DOWNLOAD_SUCCESS),
             QString());
    QCOMPARE(contents(path), QByteArray("new"));
}

void FileDownloadTest::httpErrorKeepsFile_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("errorContains");

    QTest::addRow("404") << m_server.urlText(QStringLiteral("/missing"))
                         << QStringLiteral("Not Found");
    // Qt's text quotes the URL; the user name may stay, the password not.
    QUrl withPassword = m_server.url(QStringLiteral("/missing"));
    // The same password as in the redirect of initTestCase(), but another user name, so the
    // expected texts tell which URL was quoted.
    withPassword.setUserInfo(QStringLiteral("alice:s3cret%20pw"));
    QTest::addRow("404, password in the url")
            << withPassword.toString(QUrl::FullyEncoded)
            << QStringLiteral("http://alice@127.0.0.1:%1/missing").arg(m_server.serverPort());
    // Here the password comes from the server's Location field, not from the caller, and has to be
    // removed from the text all the same.
    QTest::addRow("redirected to a 404, password in the target")
            << m_server.urlText(QStringLiteral("/to-password"))
            << QStringLiteral("http://bob@127.0.0.1:%1/missing").arg(m_server.serverPort());
}

void FileDownloadTest::httpErrorKeepsFile()
{
    QFETCH(QString, url);
    QFETCH(QString, errorContains);

    LogCapture log;
    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("err.html"), url, m_dir->path(), error),
             NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QVERIFY2(error.contains(QLatin1String("Not Found")), qPrintable(error));
    QVERIFY2(error.contains(errorContains), qPrintable(error));
    // Searches for the part before the space, which reads the same in the encoded and the decoded
    // password.
    QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("err.html"))), QByteArray("no such page"));

    // The log line names neither the URL nor the error text, so the exact comparison also keeps
    // the password out of the log.
    QCOMPARE(log.lines(),
             LogCapture::Lines(
                     {{QtInfoMsg,
                       QStringLiteral(u"【NetworkDownloads】downloadFile--->network error!")}}));
}

void FileDownloadTest::cutShortKeepsFile()
{
    TestResponse response;
    response.body = randomBytes(100000);
    // Announces 100000 bytes, sends 30000 and closes. What arrived stays in the file, and the text
    // gives both numbers.
    response.stopAfter = 30000;
    response.closeAtStop = true;
    m_server.route("/cut", response);

    // Qt itself only says "Connection closed".
    QCOMPARE(fetch(QStringLiteral("/cut"), QStringLiteral("cut.bin"),
                   NetworkDownloads::DOWNLOAD_NETWORK_ERROR),
             QStringLiteral("The body ended after 30000 of 100000 bytes."));
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("cut.bin"))), response.body.left(30000));
}

void FileDownloadTest::fileOpenFailure_data()
{
    QTest::addColumn<QString>("subdir");
    QTest::addColumn<QString>("fileName");
    // The first column is appended to the test's directory by fileOpenFailure(), so this names a
    // place inside it, not one at the root.
    QTest::addRow("missing directory") << QStringLiteral("/no/such/dir") << QStringLiteral("f");
    QTest::addRow("through a regular file") << QStringLiteral("/plain") << QStringLiteral("f");
    // Nothing but a regular file is opened: a FIFO would block the call for
    // good, a device would be written to.
    QTest::addRow("names a directory") << QString() << QStringLiteral("adir");
    QTest::addRow("names a FIFO") << QString() << QStringLiteral("fifo");
    QTest::addRow("names a socket") << QString() << QStringLiteral("socket");
    QTest::addRow("names a link to a device") << QString() << QStringLiteral("null");
    // The system would cut the name short at the NUL and write another file.
    const NetworkDownloads downloads;
    // The explicit length matters: without it fromUtf8() would stop at the NUL and the row would
    // test the plain name "a".
    QTest::addRow("NUL in the name") << QString() << QString::fromUtf8("a\0b", 3);
    QTest::addRow("NUL in the directory") << QString::fromUtf8("/b\0c", 4) << QStringLiteral("d");
    QTest::addRow("NUL from getNameByUrl of a%%00b")
            << QString() << downloads.getNameByUrl(QStringLiteral("http://127.0.0.1/a%00b"));
}

void FileDownloadTest::fileOpenFailure()
{
    QFETCH(QString, subdir);
    QFETCH(QString, fileName);

    // Each row gets the whole set of obstacles, so that the listing before and after the call
    // covers them all.
    QFile plain(m_dir->filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("adir")));
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("fifo"))).constData(), 0600),
             0);
    // Has to outlive the call, since a QLocalServer removes its socket file when it closes.
    QLocalServer socket;
    QVERIFY(socket.listen(m_dir->filePath(QStringLiteral("socket"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), m_dir->filePath(QStringLiteral("null"))));
    // QDir::System is needed to list the FIFO, the socket and the link to the device.
    const QStringList entries = QDir(m_dir->path())
                                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                   | QDir::Hidden | QDir::System);
    QCOMPARE(entries.size(), 5);

    TestResponse response;
    response.body = "never sent";
    m_server.route("/never", response);
    // The count runs on from earlier tests, so only its change says something about this call.
    const int connectionsBefore = m_server.connectionCount();

    LogCapture log;
    DeferredDeletions deletions;
    NetworkDownloads downloads;
    QSignalSpy progress(&downloads, &NetworkDownloads::sigProgress);
    QString error;
    QCOMPARE(downloads.downloadFile(fileName, m_server.urlText(QStringLiteral("/never")),
                                    m_dir->path() + subdir, error),
             NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    QCOMPARE(error, QStringLiteral("File Open Error!"));
    // No entry was added either, such as a file "a" from the name with a NUL in it.
    QCOMPARE(QDir(m_dir->path())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                | QDir::System),
             entries);
    QVERIFY(progress.isEmpty());
    // A request needs a manager and a reply, which end by deferred deletion:
    // with none made, nothing can reach the server later either.
    QCOMPARE(deletions.flush(), (QMap<QString, int>()));
    QCOMPARE(m_server.connectionCount(), connectionsBefore);

    QCOMPARE(log.lines(),
             LogCapture::Lines(
                     {{QtWarningMsg,
                       QStringLiteral(u"【NetworkDownloads】downloadFile--->File Open Error!")}}));
}

QTEST_GUILESS_MAIN(FileDownloadTest)
#include "tst_filedownload.moc"
