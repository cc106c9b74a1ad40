// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// An error page is never the start of a file: in every mode but the plain
// download, the body of a failed status is dropped, whatever was there
// before, and the next call asks for the whole resource.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class Mode {
    Resume, // in place
    ResumeReplace, // a partial file beside the target
    Replace,
    Conditional,
    Device,
    Plain, // the one mode that keeps the page
};

enum class Before { Nothing, Empty, Old };

const QString target = QStringLiteral("target");
const QString partName = QStringLiteral(".target.networkoperation.part");

DownloadOptions optionsFor(Mode mode)
{
    DownloadOptions options;
    options.setResume(mode == Mode::Resume || mode == Mode::ResumeReplace);
    options.setReplaceOnSuccess(mode == Mode::ResumeReplace || mode == Mode::Replace);
    options.setOnlyIfModified(mode == Mode::Conditional);
    return options;
}

// Every file of the directory that holds a byte, and its bytes, less an
// engine's own (a lock, a validator): an empty file that a resume in place
// opened, or an empty partial file that goes, holds nothing to continue from.
QMap<QString, QByteArray> snapshot(const QString &directory)
{
    QMap<QString, QByteArray> files;
    const QDir dir(directory);
    for (const QString &name : withoutEngineFiles(
                 dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))) {
        const QByteArray bytes = contents(dir.filePath(name));
        if (!bytes.isEmpty())
            files.insert(name, bytes);
    }
    return files;
}

} // namespace

Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(Before)

class ErrorPagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dropped_data();
    void dropped();
    void taskTwice();

private:
    int call(Mode mode, const QString &path, const QString &directory, QBuffer *buffer,
             DownloadDetails *details);

    TestServer m_server;
    QByteArray m_full;
};

void ErrorPagesTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_full = randomBytes(100 * 1000);
}

int ErrorPagesTest::call(Mode mode, const QString &path, const QString &directory, QBuffer *buffer,
                         DownloadDetails *details)
{
    NetworkDownloads downloads;
    QString text;
    const QString url = m_server.urlText(path);
    if (mode == Mode::Device)
        return downloads.downloadTo(buffer, url, text, optionsFor(mode), details);
    return downloads.downloadFile(target, url, directory, text, optionsFor(mode), details);
}

void ErrorPagesTest::dropped_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<Before>("before");
    QTest::addColumn<int>("status");

    const struct
    {
        const char *name;
        Mode mode;
        Before before;
    } modes[] = {
            {"resume, nothing there", Mode::Resume, Before::Nothing},
            {"resume, an empty file", Mode::Resume, Before::Empty},
            {"resume beside, nothing there", Mode::ResumeReplace, Before::Nothing},
            {"resume beside, an empty partial file", Mode::ResumeReplace, Before::Empty},
            {"resume beside, an old target", Mode::ResumeReplace, Before::Old},
            {"replace on success", Mode::Replace, Before::Old},
            {"only if modified", Mode::Conditional, Before::Old},
            {"device", Mode::Device, Before::Empty},
            {"plain: the page stays", Mode::Plain, Before::Old},
    };
    for (const auto &row : modes) {
        for (const int status : {404, 408, 429, 503})
            QTest::addRow("%s, %d", row.name, status) << row.mode << row.before << status;
    }
}

void ErrorPagesTest::dropped()
{
    QFETCH(Mode, mode);
    QFETCH(Before, before);
    QFETCH(int, status);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (before != Before::Nothing && mode != Mode::Device) {
        QFile file(dir.filePath(before == Before::Empty && mode == Mode::ResumeReplace ? partName
                                                                                       : target));
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (before == Before::Old)
            QCOMPARE(file.write("old"), qint64(3));
    }
    TestResponse page;
    page.status = status;
    page.body = "the error page of the server";
    TestResponse whole;
    whole.body = m_full;
    whole.ranges = true;
    whole.etag = "\"v1\"";
    // A path of its own: a late request of the row before cannot take its replies.
    static int rows = 0;
    const QByteArray path = "/file-" + QByteArray::number(++rows);
    m_server.routeSequence(path, {page, whole});
    const QMap<QString, QByteArray> was = snapshot(dir.path());

    QByteArray bytes;
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    DownloadDetails details;
    QCOMPARE(call(mode, QString::fromLatin1(path), dir.path(), &buffer, &details),
             int(NetworkDownloads::DOWNLOAD_NETWORK_ERROR));
    QCOMPARE(details.httpStatus(), status);
    QCOMPARE(int(details.error()), int(DownloadDetails::HttpStatusError));
    if (mode == Mode::Plain) {
        // What the reply delivered, as a plain download has always kept it.
        QCOMPARE(contents(dir.filePath(target)), page.body);
        return;
    }
    QCOMPARE(snapshot(dir.path()), was);
    QCOMPARE(bytes, QByteArray());
    QCOMPARE(details.partialFilePath(), QString());

    // The next call starts from nothing, so the page cannot be continued.
    QCOMPARE(call(mode, QString::fromLatin1(path), dir.path(), &buffer, &details),
             int(NetworkDownloads::DOWNLOAD_SUCCESS));
    QCOMPARE(m_server.requestHeaders("Range").constLast(), QByteArray());
    QCOMPARE(details.resumedFrom(), qint64(0));
    QVERIFY(mode == Mode::Device ? bytes == m_full : contents(dir.filePath(target)) == m_full);
}

// A resuming task started again on its partial file, as a retry does.
void ErrorPagesTest::taskTwice()
{
    TestResponse busy;
    busy.status = 503;
    busy.body = "come back later";
    TestResponse whole;
    whole.body = m_full;
    whole.ranges = true;
    m_server.routeSequence("/task", {busy, whole});

    QTemporaryDir dir;
    NetworkDownloadTask task;
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    const QString url = m_server.urlText(QStringLiteral("/task"));
    const DownloadOptions options = optionsFor(Mode::ResumeReplace);
    QVERIFY(task.startFile(target, url, dir.path(), options));
    QVERIFY(finished.wait(10000));
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QVERIFY(task.startFile(target, url, dir.path(), options));
    QVERIFY(finished.wait(10000));
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(task.details().resumedFrom(), qint64(0));
    QVERIFY(contents(dir.filePath(target)) == m_full);
}

QTEST_GUILESS_MAIN(ErrorPagesTest)
#include "tst_errorpages.moc"
