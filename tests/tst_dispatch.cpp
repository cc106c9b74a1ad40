// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Calls that share the host's manager: at most six requests to a server at
// once, the rest waiting in the library with nothing opened and no watchdog
// running, started in the order they came.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Counts what the library asks of it: the requests in the order they came,
// and the most that were unfinished at once.
class CountingManager : public QNetworkAccessManager
{
public:
    // One entry per request, so both the order and the number of requests can be read from it.
    QStringList paths;
    // Goes up in createRequest() and down when the reply says finished(), so it counts replies
    // under way, not tasks.
    int open = 0;
    int mostOpen = 0;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        paths << request.url().path();
        // Raised before the comparison so that the new request counts itself: with six unfinished,
        // a seventh would record 7.
        mostOpen = qMax(mostOpen, ++open);
        QNetworkReply *const reply = QNetworkAccessManager::createRequest(operation, request, data);
        connect(reply, &QNetworkReply::finished, this, [this] { --open; });
        return reply;
    }
};

// The paths that the process holds open descriptors for.
QStringList openFiles()
{
    QStringList files;
    // Linux shows each descriptor of the process here as a link to what it has open.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
        files << QFileInfo(fds.filePath(fd)).symLinkTarget();
    return files;
}

} // namespace

class DispatchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void watchdogCountsFromRequest_data();
    void watchdogCountsFromRequest();
    void waitingHoldsNothing_data();
    void waitingHoldsNothing();
    void startsInOrder();

private:
    // Starts a download of a server path into the test's directory; m_tasks owns the task, and the
    // pointer returned is valid until it is removed there.
    NetworkDownloadTask *addTask(const QString &name, const QString &path);

    TestServer m_server;
    // Declared before m_tasks, so it is destroyed after the tasks that use it.
    CountingManager m_manager;
    DownloadOptions m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    // In the order of their start, which startsInOrder() and the "delete a task" row rely on.
    std::vector<std::unique_ptr<NetworkDownloadTask>> m_tasks;
};

// Runs before every data row as well as every test, so each starts with no tasks, an empty
// directory and default options.
void DispatchTest::init()
{
    // The old tasks go first, while the directory they write to and the manager they use are still
    // as they knew them.
    m_tasks.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The server stays up from test to test, so its list of requested paths is not new for each
    // row, unlike the manager's.
    if (!m_server.isListening())
        QVERIFY(m_server.start());
    // The running count is left alone: it falls with each reply's finished(), and zeroing it under
    // an unfinished reply would later take it below zero.
    m_manager.paths.clear();
    m_manager.mostOpen = 0;
    m_options = DownloadOptions();
    m_options.setNetworkAccessManager(&m_manager);
}

NetworkDownloadTask *DispatchTest::addTask(const QString &name, const QString &path)
{
    // The vector holds pointers, so growing it does not move the tasks or invalidate pointers
    // handed out earlier.
    m_tasks.push_back(std::make_unique<NetworkDownloadTask>());
    NetworkDownloadTask *const task = m_tasks.back().get();
    task->startFile(name, m_server.urlText(path), m_dir->path(), m_options);
    return task;
}

void DispatchTest::watchdogCountsFromRequest_data()
{
    QTest::addColumn<bool>("blockingLast");
    QTest::addRow("seven tasks") << false;
    QTest::addRow("six tasks and a blocking call") << true;
}

// Each reply takes 3 s but is never 2 s silent; both timeouts would have run
// out for the seventh had they started before its request.
void DispatchTest::watchdogCountsFromRequest()
{
    QFETCH(bool, blockingLast);

    TestResponse slow;
    slow.body = QByteArray(4 * 1000, 's');
    slow.chunkSize = 1000;
    slow.intervalMs = 1000;
    m_server.route("/slow", slow);
    // The seventh waits about 3 s for a turn, longer than these 2 s, and ends about 6 s after its
    // call, past the 4.5 s below. It can succeed only if both clocks start with its request.
    m_options.setInactivityTimeout(2000);
    m_options.setTransferTimeout(4500);

    QList<NetworkDownloadTask *> tasks;
    for (int i = 0; i < 6; ++i)
        tasks << addTask(QStringLiteral("slow%1").arg(i), QStringLiteral("/slow"));
    // The blocking call goes through the same manager, so it has to queue behind the six tasks
    // just as a seventh task would.
    if (blockingLast) {
        NetworkDownloads downloads;
        QString error;
        QCOMPARE(downloads.downloadFile(QStringLiteral("last"),
                                        m_server.urlText(QStringLiteral("/slow")), m_dir->path(),
                                        error, m_options),
                 NetworkDownloads::DOWNLOAD_SUCCESS);
    } else {
        tasks << addTask(QStringLiteral("last"), QStringLiteral("/slow"));
    }
    for (NetworkDownloadTask *task : qAsConst(tasks)) {
        // A task may have ended while another was waited for; its signal would not come again, and
        // the wait would run into its timeout.
        if (task->isRunning())
            QVERIFY(QSignalSpy(task, &NetworkDownloadTask::finished).wait(20000));
        QCOMPARE(task->result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    }
    QCOMPARE(m_manager.paths.size(), 7);
    // Exactly six: the limit was reached and never passed.
    QCOMPARE(m_manager.mostOpen, 6);
    QCOMPARE(QFileInfo(m_dir->filePath(QStringLiteral("last"))).size(), qint64(slow.body.size()));
}

void DispatchTest::waitingHoldsNothing_data()
{
    QTest::addColumn<QString>("action"); // cancel, delete, cancel blocking, delete blocking
    QTest::addRow("cancel a task") << QStringLiteral("cancel");
    QTest::addRow("delete a task") << QStringLiteral("delete");
    QTest::addRow("cancel a blocking call") << QStringLiteral("cancel blocking");
}

// While six replies stall, the seventh call has no file, no descriptor and
// no request; ended while it waits, it leaves nothing behind, and the next
// one in line takes its place.
void DispatchTest::waitingHoldsNothing()
{
    QFETCH(QString, action);

    TestResponse stalled;
    stalled.body = QByteArray(10000, 'x');
    // The reply stops after 100 of 10000 bytes, so it does not end by itself and keeps its turn.
    stalled.stopAfter = 100;
    m_server.route("/stalled", stalled);
    TestResponse quick;
    quick.body = "quick";
    m_server.route("/quick", quick);

    // Counts from before this row, since the server has also seen the requests of earlier ones.
    const int quickBefore = int(m_server.requestedPaths().count("/quick"));
    const int before = int(m_server.requestedPaths().size());
    QList<NetworkDownloadTask *> running;
    for (int i = 0; i < 6; ++i)
        running << addTask(QStringLiteral("stalled%1").arg(i), QStringLiteral("/stalled"));
    const QString waitingPath = m_dir->filePath(QStringLiteral("waiting"));
    // Only when the server has seen all six is it certain that every turn is taken and the next
    // call must wait.
    QVERIFY(QTest::qWaitFor([&] { return m_server.requestedPaths().size() >= before + 6; }, 10000));

    if (action.endsWith(QLatin1String("blocking"))) {
        NetworkDownloads downloads;
        // Looked at once the call waits, from the loop it waits in.
        bool checked = false;
        // Queued before the call but run only by the event loop, which turns again inside
        // downloadFile(); so it looks while the call waits, then cancels it from within.
        QTimer::singleShot(0, this, [&] {
            checked = !QFileInfo::exists(waitingPath) && !openFiles().contains(waitingPath);
            downloads.cancel();
        });
        QString error;
        DownloadDetails details;
        QCOMPARE(downloads.downloadFile(QStringLiteral("waiting"),
                                        m_server.urlText(QStringLiteral("/quick")), m_dir->path(),
                                        error, m_options, &details),
                 NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        // Fails also if the timer never ran, not only if a file or descriptor was found.
        QVERIFY(checked);
        QCOMPARE(error, QStringLiteral("Operation canceled"));
        QVERIFY(details.wasCanceled());
        QCOMPARE(details.error(), DownloadDetails::CanceledError);
        QCOMPARE(details.networkError(), QNetworkReply::OperationCanceledError);
    } else {
        NetworkDownloadTask *const waiting =
                addTask(QStringLiteral("waiting"), QStringLiteral("/quick"));
        // A waiting task already counts as running, though it has made no request.
        QVERIFY(waiting->isRunning());
        QVERIFY(!QFileInfo::exists(waitingPath));
        QVERIFY(!openFiles().contains(waitingPath));
        if (action == QLatin1String("cancel")) {
            QSignalSpy finished(waiting, &NetworkDownloadTask::finished);
            waiting->cancel();
            // wait() takes only signals that come after it is called, so the end must arrive from
            // the event loop and not from inside cancel().
            QVERIFY(finished.wait(5000));
            QCOMPARE(waiting->result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
            QCOMPARE(waiting->errorString(), QStringLiteral("Operation canceled"));
            QVERIFY(waiting->details().wasCanceled());
            QCOMPARE(waiting->details().error(), DownloadDetails::CanceledError);
        } else {
            // The waiting task was added last, so this destroys it; its pointer must not be used
            // from here on.
            m_tasks.pop_back();
        }
    }
    QVERIFY(!QFileInfo::exists(waitingPath));

    // The next in line gets the turn that the first stalled call gives back.
    NetworkDownloadTask *const next = addTask(QStringLiteral("next"), QStringLiteral("/quick"));
    // Frees one of the six turns; the other five replies still stall, so next can start only by
    // this one.
    running.first()->cancel();
    QVERIFY(QSignalSpy(next, &NetworkDownloadTask::finished).wait(10000));
    QCOMPARE(next->result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    // The ended call asked for the same path, so a count of 1 shows that the only request was the
    // one made by next.
    QCOMPARE(m_manager.paths.count(QStringLiteral("/quick")), 1);
    QCOMPARE(m_server.requestedPaths().count("/quick"), quickBefore + 1);
    for (NetworkDownloadTask *task : qAsConst(running))
        task->cancel();
}

void DispatchTest::startsInOrder()
{
    TestResponse quick;
    quick.body = "quick";
    for (int i = 0; i < 20; ++i)
        m_server.route(QStringLiteral("/order/%1").arg(i).toUtf8(), quick);
    QStringList added;
    for (int i = 0; i < 20; ++i) {
        // Each download has its own path, which makes the order of starts readable from the
        // manager's list.
        added << QStringLiteral("/order/%1").arg(i);
        addTask(QString::number(i), added.last());
    }
    for (const auto &task : m_tasks) {
        if (task->isRunning())
            QVERIFY(QSignalSpy(task.get(), &NetworkDownloadTask::finished).wait(10000));
        QCOMPARE(task->result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    }
    // Equal lists mean 20 requests, none repeated or missing, in the order the tasks were added.
    QCOMPARE(m_manager.paths, added);
    // Only an upper bound, as quick replies may end before six are open together.
    QVERIFY(m_manager.mostOpen <= 6);
}

QTEST_GUILESS_MAIN(DispatchTest)

#include "tst_dispatch.moc"
