// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// A file-size limit makes writes fail mid-download the way a full disk does,
// without touching any device. It applies to the whole process, hence its own
// executable.

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

class WriteFailureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeFailureIsNotSuccess();
};

void WriteFailureTest::writeFailureIsNotSuccess()
{
    TestServer server;
    QVERIFY(server.start());
    TestResponse response;
    response.body = randomBytes(5 * 1024 * 1024);
    server.route("/big", response);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // Past the limit write() fails with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit previous = limit;
    limit.rlim_cur = 1024 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);

    LogCapture log;
    NetworkDownloads downloads;
    QString error;
    const auto result = downloads.downloadFile(
            QStringLiteral("big.bin"), server.urlText(QStringLiteral("/big")), dir.path(), error);
    setrlimit(RLIMIT_FSIZE, &previous);

    QCOMPARE(result, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    QCOMPARE(error, QStringLiteral("File Write Error! File too large"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("big.bin"))));

    QCOMPARE(log.lines(),
             LogCapture::Lines(
                     {{QtWarningMsg,
                       QStringLiteral(u"【NetworkDownloads】downloadFile--->File Write Error!")}}));
}

QTEST_GUILESS_MAIN(WriteFailureTest)
#include "tst_writefailure.moc"
