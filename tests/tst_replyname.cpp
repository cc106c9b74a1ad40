// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The file's name chosen from the reply's head (DownloadOptions::
// setFileNameChooser()): one request, the body under the chosen name, the
// given one left alone, through the blocking call and the task alike.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Downloads from a local test server with a chooser set in the options, then checks which name the
// body ends up under, how often the chooser ran and how many requests went out. The routes and the
// body are set up once and shared by the cases, while each case downloads into its own temporary
// directory. The server's list of requested paths grows over the whole run, so cases compare it
// with a size taken just before the call. The blocking call is driven by data rows, and the task
// cases wait for finished() in the event loop.
class ReplyNameTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void chosen_data();
    void chosen();
    void refusedWithoutReplace();
    void task();
    void refusedByTheChooser();
    void pausedTaskKeepsTheName();

private:
    TestServer m_server;
    // The body served at /named, kept so that a saved file can be compared with it byte for byte.
    QByteArray m_body;
};

// Runs once before the other cases, which count on /named and /missing being there. The route for
// the slow download is added by the case that uses it.
void ReplyNameTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_body = randomBytes(64 * 1024);
    TestResponse named;
    named.body = m_body;
    named.headers << "Content-Disposition: attachment; filename=\"report.pdf\"";
    m_server.route("/named", named);
    // The error reply carries a usable file name as well, so the 404 row shows that the status,
    // not a lack of a name, keeps the chooser from being asked.
    TestResponse missing;
    missing.status = 404;
    missing.body = "<html>gone</html>";
    missing.headers << "Content-Disposition: attachment; filename=\"error.html\"";
    m_server.route("/missing", missing);
}

void ReplyNameTest::chosen_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("chosen"); // what the chooser returns; "@" for the reply's name
    QTest::addColumn<bool>("existing"); // a file of the chosen name is there
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("saved"); // the name the body is under, or none
    QTest::addColumn<bool>("asked"); // whether the chooser was called

    const int ok = NetworkDownloads::DOWNLOAD_SUCCESS;
    const QString report = QStringLiteral("report.pdf");
    const QString given = QStringLiteral("given.bin");
    QTest::addRow("the reply's name") << QStringLiteral("/named") << QStringLiteral("@") << false
                                      << true << ok << report << true;
    // An empty answer from the chooser is no error: the download succeeds under the name given to
    // the call.
    QTest::addRow("empty: the given name")
            << QStringLiteral("/named") << QString() << false << true << ok << given << true;
    // A name that would lead out of the target directory is dropped in favour of the given one,
    // and the download still succeeds. The chooser is asked all the same, so the last column stays
    // true.
    QTest::addRow("a path: the given name") << QStringLiteral("/named") << QStringLiteral("../x")
                                            << false << true << ok << given << true;
    QTest::addRow("dot dot: the given name") << QStringLiteral("/named") << QStringLiteral("..")
                                             << false << true << ok << given << true;
    QTest::addRow("over an existing file") << QStringLiteral("/named") << QStringLiteral("@")
                                           << true << true << ok << report << true;
    // Whatever the name, it replaces only what the options let it.
    QTest::addRow("an existing file kept")
            << QStringLiteral("/named") << QStringLiteral("@") << true << false
            << int(NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR) << QString() << true;
    // An error page names nothing: it goes into no file.
    QTest::addRow("404") << QStringLiteral("/missing") << QStringLiteral("@") << false << true
                         << int(NetworkDownloads::DOWNLOAD_NETWORK_ERROR) << QString() << false;
}

// Runs one row through the blocking call, then checks the result, the chooser's calls and finally
// the whole content of the directory, so that a stray file fails the row as much as a missing one.
void ReplyNameTest::chosen()
{
    QFETCH(QString, path);
    QFETCH(QString, chosen);
    QFETCH(bool, existing);
    QFETCH(bool, overwrite);
    QFETCH(int, result);
    QFETCH(QString, saved);
    QFETCH(bool, asked);

    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("report.pdf"));
    if (existing) {
        // The old file is written in a scope of its own, so it is flushed and closed before the
        // download may replace it.
        QFile old(report);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    DownloadOptions options;
    // A chooser is accepted only together with this option; without it the call would end before
    // any request, as refusedWithoutReplace() checks.
    options.setReplaceOnSuccess(true);
    options.setOverwriteExisting(overwrite);
    int calls = 0;
    QByteArray disposition;
    int status = 0;
    // The lambda writes to locals by reference, which works because downloadFile() blocks and they
    // outlive the call. It records what it could read of the reply, so the checks can tell that
    // status and headers had arrived by then.
    options.setFileNameChooser([&](const DownloadDetails &reply) {
        ++calls;
        disposition = reply.rawHeader("Content-Disposition");
        status = reply.httpStatus();
        return chosen == QLatin1String("@") ? QStringLiteral("report.pdf") : chosen;
    });
    const auto requests = m_server.requestedPaths().size();
    NetworkDownloads downloads;
    DownloadDetails details;
    QString error;
    QCOMPARE(int(downloads.downloadFile(QStringLiteral("given.bin"), m_server.urlText(path),
                                        dir.path(), error, options, &details)),
             result);
    // One request, and the head was in when the chooser asked.
    QCOMPARE(m_server.requestedPaths().size(), requests + 1);
    QCOMPARE(calls, asked ? 1 : 0);
    // In the 404 row the chooser never ran, so status and disposition still hold their initial
    // values and there is nothing to compare.
    if (asked) {
        QCOMPARE(status, 200);
        QCOMPARE(disposition, QByteArray("attachment; filename=\"report.pdf\""));
    }
    // Holds the names that may be in the directory at the end. A plain success gives one name, the
    // 404 row gives none, and the kept file is added below.
    QStringList expected;
    if (!saved.isEmpty()) {
        QCOMPARE(contents(dir.filePath(saved)), m_body);
        expected << saved;
    }
    // Reached only when an existing file had to stay: with overwriting allowed, report.pdf is
    // already in the list as the saved name. The old content must be untouched and the details
    // must name the reason, since the result code alone says just that the file could not be
    // opened.
    if (existing && !expected.contains(QStringLiteral("report.pdf"))) {
        QCOMPARE(contents(report), QByteArray("old"));
        QCOMPARE(details.error(), DownloadDetails::FileExistsError);
        expected << QStringLiteral("report.pdf");
    }
    // Nothing else: no temporary file, no file of the given name.
    QCOMPARE(withoutEngineFiles(
                     QDir(dir.path())
                             .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                        QDir::Name)),
             expected);
}

// A file written in place has its name already: the options are refused
// before any request.
void ReplyNameTest::refusedWithoutReplace()
{
    QTemporaryDir dir;
    DownloadOptions options;
    options.setFileNameChooser([](const DownloadDetails &) { return QStringLiteral("x"); });
    // Taken before both calls, and compared after each of them, so neither may have sent anything.
    const auto requests = m_server.requestedPaths().size();
    NetworkDownloads downloads;
    DownloadDetails details;
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("given.bin"),
                                    m_server.urlText(QStringLiteral("/named")), dir.path(), error,
                                    options, &details),
             NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    // The result code is the one for a file that cannot be opened; the details tell that the
    // options were at fault.
    QCOMPARE(details.error(), DownloadDetails::MisuseError);
    QCOMPARE(m_server.requestedPaths().size(), requests);
    // Replacing is on from here, which removes the first ground for refusal, so the second call
    // can fail only for combining a chooser with the only-if-modified option.
    options.setReplaceOnSuccess(true);
    options.setOnlyIfModified(true);
    QCOMPARE(downloads.downloadFile(QStringLiteral("given.bin"),
                                    m_server.urlText(QStringLiteral("/named")), dir.path(), error,
                                    options, &details),
             NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    QCOMPARE(m_server.requestedPaths().size(), requests);
    QVERIFY(QDir(dir.path()).isEmpty());
}

// The task tells the final path, and says so before finished().
void ReplyNameTest::task()
{
    QTemporaryDir dir;
    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    options.setFileNameChooser(
            [](const DownloadDetails &) { return QStringLiteral("report.pdf"); });
    NetworkDownloadTask task;
    // Created before startFile(), so it also records the change to the given path. Two signals are
    // expected in all: given.bin at the start, then report.pdf once the chooser has answered.
    QSignalSpy pathChanged(&task, &NetworkDownloadTask::filePathChanged);
    bool changedBeforeFinished = false;
    // The count is taken inside the finished() signal itself. Checked after the wait, a path
    // change sent too late would look the same as one sent in time.
    connect(&task, &NetworkDownloadTask::finished, this,
            [&] { changedBeforeFinished = pathChanged.size() == 2; });
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QVERIFY(task.startFile(QStringLiteral("given.bin"), m_server.urlText(QStringLiteral("/named")),
                           dir.path(), options));
    // The head cannot have been handled yet, as the event loop has not run since the start, so the
    // path is still the given one.
    QCOMPARE(task.filePath(), dir.path() + QStringLiteral("/given.bin"));
    QVERIFY(finished.wait(20000));
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(task.filePath(), dir.path() + QStringLiteral("/report.pdf"));
    QVERIFY(changedBeforeFinished);
    QCOMPARE(pathChanged.at(1).at(0).toString(), dir.path() + QStringLiteral("/report.pdf"));
    QCOMPARE(contents(dir.filePath(QStringLiteral("report.pdf"))), m_body);
}

// The chooser may refuse the reply: the call ends as canceled, nothing saved.
void ReplyNameTest::refusedByTheChooser()
{
    QTemporaryDir dir;
    NetworkDownloadTask task;
    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    // The chooser cancels from within its own call and still returns a valid name. The cancel has
    // to win over that name, or report.pdf would be saved.
    options.setFileNameChooser([&task](const DownloadDetails &) {
        task.cancel();
        return QStringLiteral("report.pdf");
    });
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    const auto requests = m_server.requestedPaths().size();
    QVERIFY(task.startFile(QStringLiteral("given.bin"), m_server.urlText(QStringLiteral("/named")),
                           dir.path(), options));
    QVERIFY(finished.wait(20000));
    // Canceling in the middle of the reply's handling must not lead to a second finished().
    QCOMPARE(finished.size(), 1);
    QCOMPARE(task.error(), DownloadDetails::CanceledError);
    // The request did go out: the chooser can refuse only a reply whose head is in.
    QCOMPARE(m_server.requestedPaths().size(), requests + 1);
    QVERIFY(QDir(dir.path()).isEmpty());

    // The blocking call alike.
    NetworkDownloads downloads;
    // This replaces the task's chooser in the same options. It returns an empty name, which
    // without the cancel would mean saving as given.bin.
    options.setFileNameChooser([&downloads](const DownloadDetails &) {
        downloads.cancel();
        return QString();
    });
    QString error;
    DownloadDetails details;
    // The blocking call reports a cancel as a network error, so wasCanceled() is what tells the
    // two apart.
    QCOMPARE(downloads.downloadFile(QStringLiteral("given.bin"),
                                    m_server.urlText(QStringLiteral("/named")), dir.path(), error,
                                    options, &details),
             NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QVERIFY(details.wasCanceled());
    QVERIFY(QDir(dir.path()).isEmpty());
}

// A call paused after its name was chosen goes on under that name, its
// partial file under the given one.
void ReplyNameTest::pausedTaskKeepsTheName()
{
    // The body goes out as 32 chunks of 16 KiB, 10 ms apart, which takes about 0.3 s and leaves
    // time to pause in the middle. Ranges and a strong tag let the rest be asked for after the
    // pause.
    TestResponse slow;
    slow.body = randomBytes(512 * 1024);
    slow.ranges = true;
    slow.etag = "\"p1\"";
    slow.chunkSize = 16 * 1024;
    slow.intervalMs = 10;
    slow.headers << "Content-Disposition: attachment; filename=\"report.pdf\"";
    m_server.route("/slow-named", slow);
    QTemporaryDir dir;
    DownloadOptions options;
    options.setResume(true);
    options.setReplaceOnSuccess(true);
    // Let go at the pause: the call goes on with a new request and writer.
    options.setPauseHold(0);
    // The request after the pause brings a head with a file name too, so a count of one shows that
    // the chooser is not asked again.
    int calls = 0;
    options.setFileNameChooser([&calls](const DownloadDetails &) {
        ++calls;
        return QStringLiteral("report.pdf");
    });
    NetworkDownloadTask task;
    QSignalSpy progress(&task, &NetworkDownloadTask::progress);
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QVERIFY(task.startFile(QStringLiteral("given.bin"),
                           m_server.urlText(QStringLiteral("/slow-named")), dir.path(), options));
    // Body bytes come after the head, so the name has been chosen by the time the task is paused.
    QVERIFY(QTest::qWaitFor([&] { return task.bytesReceived() > 0; }, 20000));
    QVERIFY(task.pause());
    // The part is the given name's.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral(".given.bin.networkoperation.part"))));
    QVERIFY(task.resume());
    QVERIFY(finished.wait(20000));
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(calls, 1);
    // The last request asked for a range, so the download went on from the partial file and did
    // not start over.
    QCOMPARE(m_server.requestHeaders("Range").last().left(6), QByteArray("bytes="));
    QCOMPARE(contents(dir.filePath(QStringLiteral("report.pdf"))), slow.body);
    // The partial file must be gone as well: the listing includes hidden entries, and its name
    // begins with a dot.
    QCOMPARE(withoutEngineFiles(
                     QDir(dir.path())
                             .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
             QStringList {QStringLiteral("report.pdf")});
}

// Runs the cases under a QCoreApplication, which gives the sockets and waits an event loop without
// needing a display.
QTEST_GUILESS_MAIN(ReplyNameTest)
#include "tst_replyname.moc"
