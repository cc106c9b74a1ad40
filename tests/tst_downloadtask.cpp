// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// NetworkDownloadTask: the same outcomes as the blocking calls, many tasks in
// one thread, and a task that ends or is deleted at any point of its life.

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QBuffer>
#include <QFile>
#include <QMetaProperty>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <vector>

// QTest::addColumn and QFETCH carry cell values through QVariant, which needs these types known to
// the metatype system.
Q_DECLARE_METATYPE(DownloadOptions)
Q_DECLARE_METATYPE(NetworkDownloads::DOWNLOAD_RESULT)

namespace {

// Picks one of three pairs of calls that are compared with each other: downloadFile() with
// startFile(), downloadInfo() with startText(), downloadTo() with startTo().
enum class Operation { File, Text, Device };

// What sets a row apart from a plain call.
enum class Twist {
    None,
    Cancel, // cancel() once under way
    WriteLimit, // writes past 1 MiB fail, as on a full disk
    MissingDirectory,
    NullDevice,
};

// What one face of the library made of a call.
struct Observed
{
    // The defaults read as a success, so an Observed from a run that stopped early must not be
    // compared. compareFaces() checks for a failed test before it uses one.
    NetworkDownloads::DOWNLOAD_RESULT result = NetworkDownloads::DOWNLOAD_SUCCESS;
    QString text; // the error text, or the text fetched
    LogCapture::Lines log;
    bool fileExists = false;
    QByteArray contents; // of the file or the device
    int httpStatus = 0;
    bool wasCanceled = false;
    DownloadDetails::Error error = DownloadDetails::NoError;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
};

// Where one face's call puts the body.
struct Target
{
    // saveDir and nullDevice are worked out from the twist, and dir has to exist by then: members
    // are initialised in the order they are declared, so dir must stay above saveDir. The
    // "missing" directory is named but not created here.
    explicit Target(Twist twist)
        : saveDir(twist == Twist::MissingDirectory ? dir.filePath(QStringLiteral("missing"))
                                                   : dir.path())
        , nullDevice(twist == Twist::NullDevice)
    {
        buffer.open(QIODevice::WriteOnly);
    }

    // A null pointer stands for the NullDevice twist. Otherwise the caller borrows the buffer,
    // which the constructor has opened for writing and which has to outlive the transfer.
    QIODevice *device() { return nullDevice ? nullptr : &buffer; }

    // Looks for the file name "out", which runBlocking() and runTask() both pass, so the three
    // must change together. A text fetch is checked for a file too: if one face left a file and
    // the other did not, fileExists would differ.
    void observe(Operation operation, Observed &observed) const
    {
        const QString path = saveDir + QStringLiteral("/out");
        observed.fileExists = QFile::exists(path);
        observed.contents = operation == Operation::Device ? buffer.data() : contents(path);
    }

    // Each Target has its own temporary directory, so the file written by the blocking call cannot
    // be mistaken for the task's.
    QTemporaryDir dir;
    QString saveDir;
    bool nullDevice;
    QBuffer buffer;
};

// Cancels once the first body bytes have arrived, since a file or a device is
// to keep some; a text fetch once the server has its request, as it answers
// far more slowly than that whatever the load.
template<typename Face>
void cancelUnderWay(Face *face, void (Face::*progress)(qint64, qint64), Operation operation,
                    TestServer *server)
{
    // The slot has to disconnect itself, but the handle exists only once connect() has returned.
    // The lambda therefore holds a shared pointer whose content is filled in afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    // The queued connection runs cancel() from the event loop of the face's thread, not from
    // inside the server's emission of requested().
    if (operation == Operation::Text) {
        *connection = QObject::connect(
                server, &TestServer::requested, face,
                [face, connection] {
                    QObject::disconnect(*connection);
                    face->cancel();
                },
                Qt::QueuedConnection);
        return;
    }
    *connection = QObject::connect(face, progress, face, [face, connection](qint64 received) {
        // A report of 0 bytes can come first, as startWhileRunning() shows for a task. Canceling
        // on it would leave an empty file or device, and compareFaces() requires some content.
        // Disconnecting first keeps later reports from canceling again.
        if (received > 0) {
            QObject::disconnect(*connection);
            face->cancel();
        }
    });
}

} // namespace

// The macro specialises a template of the global namespace, so it has to stand after the unnamed
// namespace is closed.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Twist)

class DownloadTaskTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameOutcome_data();
    void sameOutcome();
    void sameOutcomeAfterWatchdog_data();
    void sameOutcomeAfterWatchdog();
    void eightInOneThread();
    void cancelOneOfEight();
    void cancelWithinOnePass();
    void deleteRunning_data();
    void deleteRunning();
    void startWhileRunning();
    void whatACallIs();
    void restartFromFinished();
    void wrongThread();

private:
    void addFaceColumns();
    void compareFaces();
    Observed runBlocking(Operation operation, const QString &url, const DownloadOptions &options,
                         Twist twist);
    Observed runTask(Operation operation, const QString &url, const DownloadOptions &options,
                     Twist twist);
    // Eight file downloads whose replies the server holds back, then lets go
    // one at a time in a shuffled order, each once the task before has ended.
    struct Eight
    {
        // The tasks are held by pointer because a QObject can be neither copied nor moved, while
        // the vector may have to relocate its elements as it grows.
        std::vector<std::unique_ptr<NetworkDownloadTask>> tasks;
        // A permutation of 0 to 7, read as "reply 3 first, then 1, and so on to 2". Its length
        // also sets how many tasks startEight() makes, whereas the tests and the wait for requests
        // spell out 8.
        const QList<int> order {3, 1, 6, 7, 4, 0, 5, 2};
        // How many replies have been let go, and so the index into order of the next one.
        int released = 0;
        // Indexed by task number, not by order of release: bodies.at(i) is what task i should
        // write to the file named i.
        QList<QByteArray> bodies;
        // Task numbers in the order their finished() arrived, written by the slots that
        // startEight() connects.
        QList<int> finishedOrder;
    };
    void startEight(Eight &eight, const QTemporaryDir &dir);

    // One server serves all test functions, so its list of requested paths keeps growing. Tests
    // that count requests note the size or count beforehand and look at the difference.
    TestServer m_server;
    QString m_refusedUrl;
    QByteArray m_body;
    // Random bytes, so that a prefix check on a partly written file means something. A repeating
    // text could match even with a block lost or doubled.
    QByteArray m_slowBody;
};

// Qt Test runs this once, before the test and data functions, so the URLs and bodies that the data
// rows use are ready by then. A failed check here keeps the test functions from running.
void DownloadTaskTest::initTestCase()
{
    QVERIFY(m_server.start());
    // Past the file-size limit write() fails instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);

    // 38 bytes repeated 2000 times make 76000 bytes. They are plain ASCII, so converting them with
    // fromUtf8() loses nothing and the fetched text can be compared with the body.
    m_body = QByteArray("A line of text, as a server sends it.\n").repeated(2000);
    TestResponse ok;
    ok.body = m_body;
    m_server.route("/ok", ok);
    TestResponse missing;
    missing.status = 404;
    missing.body = "<html><body>No such file</body></html>";
    m_server.route("/missing", missing);
    // About 1.3 s in all, long after a cancel.
    m_slowBody = randomBytes(256 * 1024);
    TestResponse slow;
    // 256 KiB in chunks of 4 KiB are 64 chunks, and at 20 ms apiece they take 1.28 s. Tests that
    // cancel, delete or restart in the middle rely on this span, so a smaller body or a shorter
    // interval narrows their margin.
    slow.body = m_slowBody;
    slow.chunkSize = 4 * 1024;
    slow.intervalMs = 20;
    m_server.route("/slow", slow);
    TestResponse big;
    // Three times the 1 MiB that the WriteLimit twist allows, so writing fails part of the way
    // through the body.
    big.body = randomBytes(3 * 1024 * 1024);
    m_server.route("/big", big);
    // The headers, then silence.
    TestResponse stall;
    stall.body = randomBytes(64 * 1024);
    stall.stopAfter = 0;
    m_server.route("/stall", stall);
    TestResponse silent;
    silent.answer = false;
    m_server.route("/silent", silent);
    m_refusedUrl = refusedUrl(QStringLiteral("/refused"));
}

// Both data functions use these columns because compareFaces() fetches all six by name. Rows are
// streamed by position, so a new or moved column means changing each row as well.
void DownloadTaskTest::addFaceColumns()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("url");
    QTest::addColumn<DownloadOptions>("options");
    QTest::addColumn<Twist>("twist");
    QTest::addColumn<NetworkDownloads::DOWNLOAD_RESULT>("result");
    QTest::addColumn<QString>("text"); // what the blocking call's text contains
}

void DownloadTaskTest::sameOutcome_data()
{
    addFaceColumns();
    const auto url = [this](const char *path) { return m_server.urlText(QLatin1String(path)); };
    const DownloadOptions none;
    const auto success = NetworkDownloads::DOWNLOAD_SUCCESS;
    const auto networkError = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    const auto fileError = NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR;
    const QString bodyText = QString::fromUtf8(m_body);

    // These five rows apply to a file and to a text alike. The rows after the loop depend on a
    // directory, a file or a device and so have no twin.
    for (const Operation operation : {Operation::File, Operation::Text}) {
        const bool file = operation == Operation::File;
        const char *name = file ? "file" : "text";
        // A fetched text is expected to contain the whole body. A file has no text of its own to
        // expect, so that row rests on the result and on the two faces agreeing.
        QTest::addRow("%s, success", name) << operation << url("/ok") << none << Twist::None
                                           << success << (file ? QString() : bodyText);
        QTest::addRow("%s, 404", name) << operation << url("/missing") << none << Twist::None
                                       << networkError << QStringLiteral("Not Found");
        QTest::addRow("%s, refused", name) << operation << m_refusedUrl << none << Twist::None
                                           << networkError << QStringLiteral("refused");
        QTest::addRow("%s, cancel", name) << operation << url("/slow") << none << Twist::Cancel
                                          << networkError << QStringLiteral("Operation canceled");
        DownloadOptions badHeader;
        // Written out as it stands, this value would end its own line and begin a second header
        // named Injected. The call is expected to fail with a message about the header, although
        // /ok would have answered with success.
        badHeader.setRawHeader("X-Note", "one\r\nInjected: two");
        QTest::addRow("%s, header with a line break", name)
                << operation << url("/ok") << badHeader << Twist::None << networkError
                << QStringLiteral("invalid request header");
    }
    // "File too large" is the system's message for a write past the file-size limit. The process
    // gets to see it only because initTestCase() ignores SIGXFSZ.
    QTest::addRow("file, write failure")
            << Operation::File << url("/big") << none << Twist::WriteLimit << fileError
            << QStringLiteral("File Write Error! File too large");
    QTest::addRow("file, missing directory")
            << Operation::File << url("/ok") << none << Twist::MissingDirectory << fileError
            << QStringLiteral("File Open Error!");
    QTest::addRow("device, success")
            << Operation::Device << url("/ok") << none << Twist::None << success << QString();
    QTest::addRow("device, null device")
            << Operation::Device << url("/ok") << none << Twist::NullDevice << fileError
            << QStringLiteral("File Open Error!");

    // Framing, as a hostile or broken server sends it.
    const QByteArray hundred(100, 'h');
    // Each entry becomes two rows, one for a file and one for a text, with the same result. The
    // replies are spelled out byte for byte so that headers can contradict the body.
    const struct
    {
        const char *name;
        // The header block followed by the body bytes. Chunk sizes are hexadecimal, so the "64" in
        // the chunked entry announces 100 bytes, just the length of hundred, and the chunk of size
        // 0 ends the body whatever Content-Length claims.
        QByteArray raw;
        // Handed to TestResponse::verbatim(). The entries for a body shorter than its length and
        // for no length at all set it to false, as their outcome depends on the connection ending.
        bool stall;
        NetworkDownloads::DOWNLOAD_RESULT result;
        // The error text expected from a failure. Where the call succeeds, a text row expects the
        // body instead.
        const char *text;
    } framing[] = {
            {"two lengths that differ",
             head("200 OK", {"Content-Length: 50", "Content-Length: 100"}) + hundred, true,
             networkError, "The server sent an invalid Content-Length."},
            {"two equal lengths",
             head("200 OK", {"Content-Length: 100", "Content-Length: 100"}) + hundred, false,
             success, ""},
            {"length +12", head("200 OK", {"Content-Length: +12"}) + hundred, true, networkError,
             "The server sent an invalid Content-Length."},
            {"length beside chunked coding",
             head("200 OK", {"Transfer-Encoding: chunked", "Content-Length: 7"}) + "64\r\n"
                     + hundred + "\r\n0\r\n\r\n",
             true, success, ""},
            {"body shorter than its length", head("200 OK", {"Content-Length: 200"}) + hundred,
             false, networkError, "The body ended after 100 of 200 bytes."},
            {"no length, ends with the connection", head("200 OK", {}) + hundred, false, success,
             ""},
            {"102 taken as final",
             head("102 Processing", {}) + head("200 OK", {"Content-Length: 100"}) + hundred, true,
             networkError, "Unexpected HTTP status 102 Processing"},
            {"unasked 206", head("206 Partial Content", {"Content-Length: 100"}) + hundred, false,
             networkError, "Unexpected HTTP status 206 Partial Content"},
    };
    for (const auto &row : framing) {
        // The route is made from the row name with spaces turned into hyphens, so "length +12" is
        // served at /framing/length-+12. Names must therefore differ, or a later route would take
        // the place of an earlier one.
        const QByteArray path = "/framing/" + QByteArray(row.name).replace(' ', '-');
        m_server.route(path, TestResponse::verbatim(row.raw, row.stall));
        const bool succeeds = row.result == success;
        QTest::addRow("file, %s", row.name)
                << Operation::File << url(path.constData()) << none << Twist::None << row.result
                << QString::fromLatin1(row.text);
        QTest::addRow("text, %s", row.name)
                << Operation::Text << url(path.constData()) << none << Twist::None << row.result
                << (succeeds ? QString::fromLatin1(hundred) : QString::fromLatin1(row.text));
    }
}

// The blocking call and the task run the same transfer: what the host sees,
// on disk and in the log cannot differ between them.
void DownloadTaskTest::sameOutcome()
{
    compareFaces();
}

// Both rows run into the time limit of default options: the file's reply stops after its headers,
// the text's request gets no reply. That limit has to stay below the 30 s that runTask() waits for
// finished().
void DownloadTaskTest::sameOutcomeAfterWatchdog_data()
{
    addFaceColumns();
    QTest::addRow("file") << Operation::File << m_server.urlText(QStringLiteral("/stall"))
                          << DownloadOptions() << Twist::None << NetworkDownloads::DOWNLOAD_TIMEOUT
                          << QStringLiteral("Connection time out.");
    // downloadInfo() leaves its text as passed in.
    QTest::addRow("text") << Operation::Text << m_server.urlText(QStringLiteral("/silent"))
                          << DownloadOptions() << Twist::None << NetworkDownloads::DOWNLOAD_TIMEOUT
                          << QString();
}

void DownloadTaskTest::sameOutcomeAfterWatchdog()
{
    compareFaces();
}

// Runs the call twice with the same arguments, first blocking and then as a task. The blocking
// outcome is checked against the row and the task's against the blocking one, so log lines, HTTP
// status and error codes need no columns.
void DownloadTaskTest::compareFaces()
{
    QFETCH(Operation, operation);
    QFETCH(QString, url);
    QFETCH(DownloadOptions, options);
    QFETCH(Twist, twist);
    QFETCH(NetworkDownloads::DOWNLOAD_RESULT, result);
    QFETCH(QString, text);

    const Observed blocking = runBlocking(operation, url, options, twist);
    // A failed check inside a helper returns from that helper alone. Without this test the
    // comparison would go on with a half-filled Observed.
    if (QTest::currentTestFailed())
        return;
    const Observed task = runTask(operation, url, options, twist);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(blocking.result, result);
    // A substring test: the row gives the telling part of the message, and an empty expectation
    // matches any text. The task's text is then held to the full wording of the blocking call.
    QVERIFY2(blocking.text.contains(text), qPrintable(blocking.text));
    QCOMPARE(task.result, blocking.result);
    // The one difference: a task has no text of the caller's to leave alone.
    const bool textTimeout =
            operation == Operation::Text && result == NetworkDownloads::DOWNLOAD_TIMEOUT;
    QCOMPARE(task.text, textTimeout ? QStringLiteral("Connection time out.") : blocking.text);
    // The lines must match word for word, so a task logs under the name of the blocking call.
    // deleteRunning() shows it: a startFile() that succeeds logs "downloadFile--->success!".
    QCOMPARE(task.log, blocking.log);
    QCOMPARE(task.fileExists, blocking.fileExists);
    if (twist == Twist::Cancel && operation != Operation::Text) {
        // Each face was canceled after what had arrived by then.
        for (const Observed *observed : {&blocking, &task}) {
            // Taken together the three checks ask for a true, non-empty prefix of the slow body.
            // With 4 KiB of the 256 KiB the run passes; with nothing, with everything or with a
            // gap it fails. The two faces may have stopped at different lengths, so they are not
            // compared with each other.
            QVERIFY(!observed->contents.isEmpty());
            QVERIFY(observed->contents.size() < m_slowBody.size());
            QVERIFY(m_slowBody.startsWith(observed->contents));
        }
    } else {
        QCOMPARE(task.contents, blocking.contents);
    }
    QCOMPARE(task.httpStatus, blocking.httpStatus);
    QCOMPARE(task.wasCanceled, blocking.wasCanceled);
    QCOMPARE(int(task.error), int(blocking.error));
    QCOMPARE(task.networkError, blocking.networkError);
}

Observed DownloadTaskTest::runBlocking(Operation operation, const QString &url,
                                       const DownloadOptions &options, Twist twist)
{
    Observed observed;
    Target target(twist);

    NetworkDownloads downloads;
    // Connected before the call, since the call does not return until the transfer is over. The
    // cancel has to come from a signal delivered while it blocks.
    if (twist == Twist::Cancel)
        cancelUnderWay(&downloads, &NetworkDownloads::sigProgress, operation, &m_server);
    DownloadDetails details;
    LogCapture log;
    {
        // The limit belongs to this block and is gone at its end, before the results are read. It
        // is created only for WriteLimit; with the other twists the pointer stays null.
        std::unique_ptr<FileSizeLimit> limit;
        if (twist == Twist::WriteLimit)
            limit = std::make_unique<FileSizeLimit>(1024 * 1024);
        switch (operation) {
        case Operation::File:
            observed.result = downloads.downloadFile(QStringLiteral("out"), url, target.saveDir,
                                                     observed.text, options, &details);
            break;
        case Operation::Text:
            // observed.text serves both ways here: it receives the fetched text or the error text.
            // On a timeout it keeps what was passed in, which is an empty string.
            observed.result = downloads.downloadInfo(observed.text, url, options, &details);
            break;
        case Operation::Device:
            observed.result =
                    downloads.downloadTo(target.device(), url, observed.text, options, &details);
            break;
        }
    }
    observed.log = log.lines();
    target.observe(operation, observed);
    observed.httpStatus = details.httpStatus();
    observed.wasCanceled = details.wasCanceled();
    observed.error = details.error();
    observed.networkError = details.networkError();
    return observed;
}

// Gathers the same facts as runBlocking() and also checks rules that only a task has: finished()
// comes once and not from inside the start function, running turns on and off once, and the
// properties agree with each progress report.
Observed DownloadTaskTest::runTask(Operation operation, const QString &url,
                                   const DownloadOptions &options, Twist twist)
{
    Observed observed;
    Target target(twist);

    NetworkDownloadTask task;
    // Both spies are attached before the start, because runningChanged(true) is already out by the
    // time the start function returns.
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QSignalSpy running(&task, &NetworkDownloadTask::runningChanged);
    // What a binding to the properties would see at each report.
    QList<QPair<qint64, qint64>> reports;
    // The slot collects its verdict in a flag. A failed check inside the slot would leave only the
    // slot, and the flag is tested once the task has ended.
    bool propertiesAgree = true;
    connect(&task, &NetworkDownloadTask::progress, this, [&](qint64 received, qint64 total) {
        reports.append({received, total});
        propertiesAgree = propertiesAgree && task.property("bytesReceived").toLongLong() == received
                && task.property("bytesTotal").toLongLong() == total
                && task.property("running").toBool();
    });
    if (twist == Twist::Cancel)
        cancelUnderWay(&task, &NetworkDownloadTask::progress, operation, &m_server);

    LogCapture log;
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (twist == Twist::WriteLimit)
            limit = std::make_unique<FileSizeLimit>(1024 * 1024);
        bool started = false;
        switch (operation) {
        case Operation::File:
            started = task.startFile(QStringLiteral("out"), url, target.saveDir, options);
            break;
        case Operation::Text:
            started = task.startText(url, options);
            break;
        case Operation::Device:
            started = task.startTo(target.device(), url, options);
            break;
        }
        // QVERIFY and QCOMPARE leave with a bare return when they fail, which does not compile in
        // a function that returns an Observed. The lambda gives them a void function to leave, and
        // currentTestFailed() afterwards stops the outer one.
        [&] {
            QVERIFY(started);
            QVERIFY(task.isRunning());
            // Never from inside the start function, not even for a call that
            // fails before any request.
            QCOMPARE(finished.size(), 0);
            QVERIFY(finished.wait(30000));
        }();
        if (QTest::currentTestFailed())
            return observed;
    }
    // Once only.
    QCoreApplication::processEvents();
    [&] {
        QCOMPARE(finished.size(), 1);
        QVERIFY(!task.isRunning());
        QCOMPARE(running.size(), 2);
        QCOMPARE(running.at(0).at(0).toBool(), true);
        QCOMPARE(running.at(1).at(0).toBool(), false);
        QVERIFY(propertiesAgree);
        // Reports may repeat a count but must not go back, so 0, 4096, 4096, 8192 would pass and
        // 8192, 4096 would not.
        for (int i = 1; i < reports.size(); ++i)
            QVERIFY(reports.at(i).first >= reports.at(i - 1).first);
        if (!reports.isEmpty())
            QCOMPARE(task.bytesReceived(), reports.last().first);
        if (task.result() == NetworkDownloads::DOWNLOAD_SUCCESS)
            QCOMPARE(task.bytesReceived(), task.details().bytesReceived());
    }();

    const bool fetchedText =
            operation == Operation::Text && task.result() == NetworkDownloads::DOWNLOAD_SUCCESS;
    observed.result = task.result();
    // Puts the task's two texts into the one field that the blocking call fills: the fetched text
    // after a successful startText(), the error string in all other cases.
    observed.text = fetchedText ? task.text() : task.errorString();
    // qFail() records the failure without returning, so it can be used directly in a function that
    // returns a value. compareFaces() notices it right after the call.
    if (!fetchedText && !task.text().isEmpty())
        QTest::qFail("text() is set by a successful startText() only", __FILE__, __LINE__);
    observed.log = log.lines();
    target.observe(operation, observed);
    observed.httpStatus = task.details().httpStatus();
    observed.wasCanceled = task.details().wasCanceled();
    observed.error = task.details().error();
    observed.networkError = task.details().networkError();
    return observed;
}

// Sets up eight held replies, starts a task for each, waits until the server has all the requests
// and lets the first reply go. From then on each finished() releases the next, so the chain runs
// by itself once the caller spins the event loop.
void DownloadTaskTest::startEight(Eight &eight, const QTemporaryDir &dir)
{
    const auto path = [](int i) { return "/eight/" + QByteArray::number(i); };
    // Copied into the finished() slots, which run after startEight() has returned, so path is
    // captured by value. eight is held by reference and must live in the caller for as long as the
    // tasks run.
    const auto releaseNext = [this, &eight, path] {
        if (eight.released < eight.order.size())
            m_server.release(path(eight.order.at(eight.released++)));
    };
    for (int i = 0; i < eight.order.size(); ++i) {
        TestResponse response;
        // Each body has its own random bytes, so data that ended up in another task's file would
        // be noticed.
        response.body = randomBytes(16 * 1024);
        response.hold = true;
        eight.bodies << response.body;
        m_server.route(path(i), response);
    }
    // Two tests use the same /eight/ paths, so only requests from here on may be counted.
    // Otherwise the second test would find its eight at once and release a reply too early.
    const auto before = m_server.requestedPaths().size();
    for (int i = 0; i < eight.order.size(); ++i) {
        auto task = std::make_unique<NetworkDownloadTask>();
        connect(task.get(), &NetworkDownloadTask::finished, this, [&eight, i, releaseNext] {
            // The number is recorded before the next reply is released, so finishedOrder cannot
            // lag behind the chain.
            eight.finishedOrder << i;
            releaseNext();
        });
        QVERIFY(task->startFile(QString::number(i), m_server.urlText(QString::fromLatin1(path(i))),
                                dir.path()));
        eight.tasks.push_back(std::move(task));
    }
    // Once all eight wait, so that the others could get in each one's way.
    const auto waiting = [this, before] {
        const QByteArrayList paths = m_server.requestedPaths().mid(before);
        return std::count_if(paths.cbegin(), paths.cend(),
                             [](const QByteArray &path) { return path.startsWith("/eight/"); });
    };
    // The macro runs the event loop between tries, which lets tasks and server get on. By default
    // QNetworkAccessManager sends at most six HTTP/1.1 requests at a time to one host, so with one
    // manager for all eight tasks this count would stop at six while the replies are held.
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), 8, 10000);
    // No event loop runs between this and the return, so a caller can still connect to the tasks
    // before the first of them ends. cancelOneOfEight() depends on that.
    releaseNext();
}

// Each task ends when its own reply does, whatever the others do.
void DownloadTaskTest::eightInOneThread()
{
    QTemporaryDir dir;
    LogCapture log;
    // Declared after the directory and the log capture, so the tasks are destroyed before either
    // of them.
    Eight eight;
    startEight(eight, dir);
    QTRY_COMPARE_WITH_TIMEOUT(eight.finishedOrder.size(), 8, 30000);

    // Each reply was let go only after the one before had ended its task.
    QCOMPARE(eight.finishedOrder, eight.order);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(eight.tasks[size_t(i)]->result(), NetworkDownloads::DOWNLOAD_SUCCESS);
        QVERIFY(contents(dir.filePath(QString::number(i))) == eight.bodies.at(i));
    }
    // One line per download, with no extra lines from tasks running side by side.
    QCOMPARE(log.lines().size(), 8);
}

void DownloadTaskTest::cancelOneOfEight()
{
    QTemporaryDir dir;
    LogCapture log;
    Eight eight;
    startEight(eight, dir);
    // The last reply to come is canceled when the first has come.
    const auto first = size_t(eight.order.first());
    const auto last = size_t(eight.order.last());
    // Slots run in the order they were connected, so when task 3 ends, startEight()'s slot first
    // releases reply 1 and then this one cancels task 2. Task 2's end releases one more reply, so
    // two are under way from here on and the later order is not fixed. The last finished() finds
    // nothing left to release.
    connect(eight.tasks[first].get(), &NetworkDownloadTask::finished, eight.tasks[last].get(),
            &NetworkDownloadTask::cancel);
    QTRY_COMPARE_WITH_TIMEOUT(eight.finishedOrder.size(), 8, 30000);

    // Its end came at once, before the next reply, let go at the same time.
    QCOMPARE(eight.finishedOrder.mid(0, 2), QList<int>({int(first), int(last)}));
    NetworkDownloadTask &canceled = *eight.tasks[last];
    QCOMPARE(canceled.result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(canceled.errorString(), QStringLiteral("Operation canceled"));
    QVERIFY(canceled.details().wasCanceled());
    // The canceled task's reply was still held back, so no byte of a body can have reached its
    // file.
    QCOMPARE(contents(dir.filePath(QString::number(last))), QByteArray());
    for (size_t i = 0; i < eight.tasks.size(); ++i) {
        if (i == last)
            continue;
        QCOMPARE(eight.tasks[i]->result(), NetworkDownloads::DOWNLOAD_SUCCESS);
        QVERIFY(contents(dir.filePath(QString::number(i))) == eight.bodies.at(int(i)));
    }
    const LogCapture::Lines lines = log.lines();
    QCOMPARE(lines.size(), 8);
    // Seven downloads succeed and one is canceled, so one line may report a network error. The
    // cancel is logged as such, like its result.
    QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                           [](const LogCapture::Line &line) {
                               return line.text.endsWith(QLatin1String("network error!"));
                           }),
             1);
}

void DownloadTaskTest::cancelWithinOnePass()
{
    QTemporaryDir dir;
    NetworkDownloadTask task;
    QSignalSpy progress(&task, &NetworkDownloadTask::progress);
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    LogCapture log;
    QVERIFY(task.startFile(QStringLiteral("out"), m_server.urlText(QStringLiteral("/slow")),
                           dir.path()));
    // Waits for the first body bytes so that cancel() meets a transfer under way. From here to
    // processEvents() no event loop runs, and the checks in between see the state that cancel()
    // itself left.
    QTRY_VERIFY_WITH_TIMEOUT(task.bytesReceived() > 0, 10000);

    task.cancel();
    task.cancel(); // a second time does nothing
    QVERIFY(task.isRunning());
    QCOMPARE(finished.size(), 0);
    // Data may still be waiting in the socket. Comparing this number after the next pass shows
    // that a canceled task reports no further progress.
    const auto reports = progress.size();
    // The end was posted by cancel(): the next pass of the loop delivers it.
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(progress.size(), reports);
    QVERIFY(!task.isRunning());
    QCOMPARE(task.errorString(), QStringLiteral("Operation canceled"));
    task.cancel(); // nor when idle
    // A finished() would be posted: every posted event delivered, none came.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.size(), 1);
}

// Where the delete comes from. FromProgress and FromFinished destroy the task while its own signal
// is still being emitted, so the task must not touch its members once that emission returns.
enum class Deletion { FromTimer, FromProgress, LaterFromProgress, FromFinished };
Q_DECLARE_METATYPE(Deletion)

void DownloadTaskTest::deleteRunning_data()
{
    QTest::addColumn<Deletion>("deletion");
    QTest::addRow("delete from a timer") << Deletion::FromTimer;
    QTest::addRow("delete from its own progress slot") << Deletion::FromProgress;
    QTest::addRow("deleteLater from its own progress slot") << Deletion::LaterFromProgress;
    QTest::addRow("delete from its own finished slot") << Deletion::FromFinished;
}

// Deleted at any point of its life, a task goes quietly and takes nothing of
// the others with it.
void DownloadTaskTest::deleteRunning()
{
    QFETCH(Deletion, deletion);

    QTemporaryDir dir;
    LogCapture log;
    auto *victim = new NetworkDownloadTask;
    // A QPointer turns null when its object is destroyed, so it proves at the end that the
    // deletion took place and did not merely get scheduled.
    const QPointer<NetworkDownloadTask> alive(victim);
    int finishedSignals = 0;
    bool afterDeletion = false;
    // Connected ahead of the slot that deletes the victim. Slots run in order of connection, so
    // the signal is counted before the delete cuts off the rest.
    connect(victim, &NetworkDownloadTask::finished, this, [&] { ++finishedSignals; });
    // The FromFinished victim fetches the quick route so that it ends, and is deleted, while the
    // bystander is still receiving its slow body. The other cases need a transfer long enough to
    // be interrupted.
    const QString url = m_server.urlText(
            deletion == Deletion::FromFinished ? QStringLiteral("/ok") : QStringLiteral("/slow"));
    const auto slowBefore = m_server.requestedPaths().count("/slow");
    bool scheduled = false;
    switch (deletion) {
    case Deletion::FromTimer:
        // A timer's, once both requests are at the server: the victim runs.
        connect(&m_server, &TestServer::requested, victim, [&] {
            // Both victim and bystander ask for /slow, so two new requests mean that both are
            // running. The flag keeps further requests from scheduling a second delete.
            if (scheduled || m_server.requestedPaths().count("/slow") - slowBefore < 2)
                return;
            scheduled = true;
            // A timer of 0 ms runs from the event loop, outside the server's signal. With the
            // victim as its context, the timer is dropped should the victim be gone first.
            QTimer::singleShot(0, victim, [&] {
                afterDeletion = true;
                delete victim;
            });
        });
        break;
    case Deletion::FromProgress:
    case Deletion::LaterFromProgress:
        connect(victim, &NetworkDownloadTask::progress, victim, [&](qint64 received) {
            // The report of 0 bytes is sent from inside the start function, and deleting there
            // would destroy the task during its own startFile(). The flag matters for
            // deleteLater(): more reports can come before the deletion is carried out.
            if (received == 0 || afterDeletion)
                return;
            afterDeletion = true;
            if (deletion == Deletion::FromProgress)
                delete victim;
            else
                victim->deleteLater();
        });
        break;
    case Deletion::FromFinished:
        connect(victim, &NetworkDownloadTask::finished, victim, [&] {
            afterDeletion = true;
            delete victim;
        });
        break;
    }

    // Runs in the same thread over the same span of time. That it ends well, with its whole body,
    // shows that the victim took nothing shared with it.
    NetworkDownloadTask bystander;
    QSignalSpy bystanderFinished(&bystander, &NetworkDownloadTask::finished);
    QVERIFY(victim->startFile(QStringLiteral("victim"), url, dir.path()));
    QVERIFY(bystander.startFile(QStringLiteral("bystander"),
                                m_server.urlText(QStringLiteral("/slow")), dir.path()));
    QVERIFY(bystanderFinished.wait(20000));

    QVERIFY(alive.isNull());
    QCOMPARE(bystander.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(contents(dir.filePath(QStringLiteral("bystander"))) == m_slowBody);
    const LogCapture::Line success {
            QtInfoMsg, QStringLiteral(u"【NetworkDownloads】downloadFile--->success!")};
    const QByteArray kept = contents(dir.filePath(QStringLiteral("victim")));
    if (deletion == Deletion::FromFinished) {
        QCOMPARE(finishedSignals, 1);
        QVERIFY(kept == m_body);
        QCOMPARE(log.lines(), LogCapture::Lines({success, success}));
    } else {
        QCOMPARE(finishedSignals, 0);
        // What had arrived stays, and the deletion is not logged.
        QVERIFY(m_slowBody.startsWith(kept));
        // kept may be empty: the timer can delete the victim before any of its body has arrived,
        // and an empty array counts as a prefix. What it must not be is the complete body.
        QVERIFY(kept.size() < m_slowBody.size());
        QCOMPARE(log.lines(), LogCapture::Lines({success}));
    }
}

// What a task tells of its call without a map of the host's: before any
// call, while one runs and after it, for each kind of call.
void DownloadTaskTest::whatACallIs()
{
    QTemporaryDir dir;
    NetworkDownloadTask task;
    // Nothing fetched yet: a failure in result() and error() alike.
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(task.error(), DownloadDetails::OtherNetworkError);
    // The task class offers the error names under its own scope. They are compared here on either
    // side of the operator, so both orders have to compile and agree.
    QVERIFY(task.error() == NetworkDownloadTask::OtherNetworkError);
    QVERIFY(NetworkDownloadTask::NoError != task.error());
    QVERIFY(!task.succeeded());
    QCOMPARE(task.errorString(), QString());
    QCOMPARE(task.url(), QString());
    QCOMPARE(task.filePath(), QString());
    QCOMPARE(task.property("error").toInt(), int(NetworkDownloadTask::OtherNetworkError));

    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QSignalSpy pathChanged(&task, &NetworkDownloadTask::filePathChanged);
    const QString url = m_server.urlText(QStringLiteral("/ok"));
    QVERIFY(task.startFile(QStringLiteral("a.bin"), url, dir.path()));
    const QString path = dir.path() + QStringLiteral("/a.bin");
    QCOMPARE(task.url(), url);
    QCOMPARE(task.filePath(), path);
    QCOMPARE(task.property("url").toString(), url);
    QCOMPARE(task.property("filePath").toString(), path);
    // The path is known and announced during startFile(), before the event loop has run, so a host
    // can show it at once.
    QCOMPARE(pathChanged.size(), 1);
    QCOMPARE(pathChanged.at(0).at(0).toString(), path);
    QVERIFY(finished.wait(20000));
    QVERIFY(task.error() == NetworkDownloadTask::NoError);
    QCOMPARE(task.filePath(), path);

    // A text has no file; the URL is the new call's from its start on.
    const QString missing = m_server.urlText(QStringLiteral("/missing"));
    QVERIFY(task.startText(missing));
    QCOMPARE(task.url(), missing);
    QCOMPARE(task.filePath(), QString());
    // From a path to an empty one is a change and is announced. The startTo() further down goes
    // from empty to empty, and the count stays at 2.
    QCOMPARE(pathChanged.size(), 2);
    QVERIFY(finished.wait(20000));
    QVERIFY(task.error() == NetworkDownloadTask::HttpStatusError);
    QVERIFY(NetworkDownloadTask::HttpStatusError == task.error());
    QVERIFY(task.error() != NetworkDownloadTask::CanceledError);
    QCOMPARE(task.url(), missing);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(task.startTo(&buffer, url));
    QCOMPARE(pathChanged.size(), 2);
    QVERIFY(finished.wait(20000));
    QCOMPARE(task.url(), url);
    QCOMPARE(task.filePath(), QString());
}

// A start on a running task must return false and leave no trace: no file, no request, no second
// finished(), and no change to the running transfer's counters. The second half shows what a
// permitted restart resets and what it keeps.
void DownloadTaskTest::startWhileRunning()
{
    QTemporaryDir dir;
    LogCapture log;
    NetworkDownloadTask task;
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QSignalSpy progress(&task, &NetworkDownloadTask::progress);
    const auto requests = m_server.requestedPaths().size();

    QVERIFY(task.startFile(QStringLiteral("first"), m_server.urlText(QStringLiteral("/slow")),
                           dir.path()));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const QString other = m_server.urlText(QStringLiteral("/ok"));
    QVERIFY(!task.startFile(QStringLiteral("second"), other, dir.path()));
    QVERIFY(!task.startText(other));
    QVERIFY(!task.startTo(&buffer, other));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(contents(dir.filePath(QStringLiteral("first"))) == m_slowBody);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("second"))));
    QCOMPARE(buffer.size(), 0);
    // The three refused starts all named /ok. Had one of them reached the network, its path would
    // be listed here.
    QCOMPARE(m_server.requestedPaths().mid(requests), QByteArrayList({"/slow"}));
    QCOMPARE(task.bytesReceived(), qint64(m_slowBody.size()));

    // Again, on the same task: the counters start over, and the last
    // outcome stays until the next one replaces it.
    progress.clear();
    QVERIFY(task.startText(m_server.urlText(QStringLiteral("/missing"))));
    QCOMPARE(progress.size(), 1);
    // The start function itself sends this report: 0 bytes received and -1 for a total not yet
    // known. It is there before any event loop has run.
    QCOMPARE(progress.at(0), QVariantList({qint64(0), qint64(-1)}));
    QCOMPARE(task.bytesReceived(), qint64(0));
    QCOMPARE(task.bytesTotal(), qint64(-1));
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(finished.wait(20000));
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QVERIFY2(task.errorString().contains(QLatin1String("Not Found")),
             qPrintable(task.errorString()));
    QCOMPARE(task.details().httpStatus(), 404);
}

// Starts the next call from inside finished(). This works only if the task already counts as idle
// when it emits the signal, since a running task refuses to start.
void DownloadTaskTest::restartFromFinished()
{
    LogCapture log;
    NetworkDownloadTask task;
    QStringList texts;
    connect(&task, &NetworkDownloadTask::finished, this, [&] {
        texts << task.text();
        // The call made below plus one restart from each of the first two ends gives three in all.
        // On the third end texts holds three entries and the chain stops.
        if (texts.size() < 3)
            QVERIFY(task.startText(m_server.urlText(QStringLiteral("/ok"))));
    });
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QVERIFY(task.startText(m_server.urlText(QStringLiteral("/ok"))));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 20000);
    // A fourth would need a start, which posts its turn: none is left.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.size(), 3);
    QVERIFY(!task.isRunning());
    const QString body = QString::fromUtf8(m_body);
    QCOMPARE(texts, QStringList({body, body, body}));
    QVERIFY(!task.isRunning());
}

// The thread rules of the blocking calls, reported through finished() from the
// task's own thread.
void DownloadTaskTest::wrongThread()
{
    QTemporaryDir dir;
    LogCapture log;
    NetworkDownloadTask task;
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QSignalSpy running(&task, &NetworkDownloadTask::runningChanged);
    const auto requests = m_server.requestedPaths().size();
    bool started = false;
    QThread *finishedIn = nullptr;
    connect(&task, &NetworkDownloadTask::finished, this,
            [&] { finishedIn = QThread::currentThread(); });

    // The lambda uses this function's locals by reference. That holds because the function waits
    // for the thread before it reads started or goes out of scope.
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        started = task.startFile(QStringLiteral("out"), m_server.urlText(QStringLiteral("/ok")),
                                 dir.path());
    }));
    thread->start();
    // It needs nothing of this thread's loop; a spy's wait() would miss an end
    // that came before it.
    QVERIFY(thread->wait(10000));
    // The start is accepted even from the wrong thread. The refusal comes later as a result
    // through finished(), as with other calls that fail before a request.
    QVERIFY(started);
    // Perhaps delivered already, by the loop that waited for the thread.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finishedIn, QThread::currentThread());
    // The misused call never counts as running, unlike the failing calls in runTask(), which turn
    // running on and off again. It also makes no file, no request and no log line.
    QCOMPARE(running.size(), 0);
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(task.errorString(),
             QStringLiteral("The download was called from a thread other than the object's."));
    QCOMPARE(task.details().error(), DownloadDetails::MisuseError);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out"))));
    QCOMPARE(m_server.requestedPaths().size(), requests);
    QVERIFY(log.lines().isEmpty());

    // A cancel() from another thread does nothing to the running transfer.
    QVERIFY(task.startText(m_server.urlText(QStringLiteral("/slow"))));
    // /slow takes about 1.3 s, so this cancel() comes while the transfer is running. Had it any
    // effect, the result below would be a network error.
    const std::unique_ptr<QThread> canceler(QThread::create([&] { task.cancel(); }));
    canceler->start();
    QVERIFY(canceler->wait(10000));
    QVERIFY(finished.wait(20000));
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// the class because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(DownloadTaskTest)
#include "tst_downloadtask.moc"
