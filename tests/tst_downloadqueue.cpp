// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// NetworkDownloadQueue: its limits, one writer per file, the order of turns,
// moving one to the front, canceling the whole queue, several managers, and
// the host's own tasks.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloadqueue.h>
#include <networkdownloadtask.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Records what the queue's tasks ask of it: "+path" when a request is made,
// "-path" when its reply ends, and the most unfinished at once, in all and
// by port.
class RecordingManager : public QNetworkAccessManager
{
public:
    QStringList events;
    int open = 0;
    int mostOpen = 0;
    QHash<int, int> openAt;
    QHash<int, int> mostOpenAt;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        const QString path = request.url().path();
        const int port = request.url().port();
        events << QLatin1Char('+') + path;
        mostOpen = qMax(mostOpen, ++open);
        mostOpenAt[port] = qMax(mostOpenAt.value(port), ++openAt[port]);
        QNetworkReply *const reply = QNetworkAccessManager::createRequest(operation, request, data);
        connect(reply, &QNetworkReply::finished, this, [this, path, port] {
            events << QLatin1Char('-') + path;
            --open;
            --openAt[port];
        });
        return reply;
    }
};

} // namespace

class DownloadQueueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void limits_data();
    void limits();
    void oneWriterPerFile();
    void oneWriterUntilInPlace();
    void orderAndFront();
    void cancelAll();
    void canceledWithItsTurnOnItsWay_data();
    void canceledWithItsTurnOnItsWay();
    void spreadOverManagers();
    void onWorkerThreads();
    void hostTaskHoldsItsTurn();
    void hostTaskWaitsForItsFile();

private:
    // Runs the queue until it says it is done.
    bool runEmpty(NetworkDownloadQueue &queue);

    TestServer m_first;
    TestServer m_second;
    std::unique_ptr<RecordingManager> m_manager;
    DownloadOptions m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void DownloadQueueTest::initTestCase()
{
    QVERIFY(m_first.start());
    QVERIFY(m_second.start());
    TestResponse slow;
    slow.body = QByteArray(3000, 's');
    slow.chunkSize = 1000;
    slow.intervalMs = 100;
    TestResponse quick;
    quick.body = "quick";
    TestResponse stalled;
    stalled.body = QByteArray(3000, 'x');
    stalled.stopAfter = 10;
    for (TestServer *server : {&m_first, &m_second}) {
        for (int i = 0; i < 20; ++i) {
            server->route(QStringLiteral("/slow/%1").arg(i).toUtf8(), slow);
            server->route(QStringLiteral("/quick/%1").arg(i).toUtf8(), quick);
            server->route(QStringLiteral("/stalled/%1").arg(i).toUtf8(), stalled);
        }
    }
}

void DownloadQueueTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_manager = std::make_unique<RecordingManager>();
    m_options = DownloadOptions();
    m_options.setNetworkAccessManager(m_manager.get());
}

bool DownloadQueueTest::runEmpty(NetworkDownloadQueue &queue)
{
    return queue.isIdle() || QSignalSpy(&queue, &NetworkDownloadQueue::finished).wait(20000);
}

void DownloadQueueTest::limits_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("perServer");
    QTest::addColumn<int>("mostAtOnce");
    QTest::addColumn<int>("mostAtOneServer");

    QTest::addRow("3 at once") << 3 << 6 << 3 << 3;
    QTest::addRow("2 per server") << 6 << 2 << 4 << 2;
    // The library's own limit holds beneath the queue's.
    QTest::addRow("10 per server, 6 served") << 20 << 10 << 12 << 6;
}

void DownloadQueueTest::limits()
{
    QFETCH(int, running);
    QFETCH(int, perServer);
    QFETCH(int, mostAtOnce);
    QFETCH(int, mostAtOneServer);

    NetworkDownloadQueue queue;
    queue.setMaximumRunning(running);
    queue.setMaximumPerServer(perServer);
    queue.setOptions(m_options);
    QSignalSpy started(&queue, &NetworkDownloadQueue::taskStarted);
    QSignalSpy ended(&queue, &NetworkDownloadQueue::taskFinished);
    int succeeded = 0;
    connect(&queue, &NetworkDownloadQueue::taskFinished, this, [&](NetworkDownloadTask *task) {
        succeeded += task->result() == NetworkDownloads::DOWNLOAD_SUCCESS;
    });
    for (int i = 0; i < 10; ++i) {
        for (TestServer *server : {&m_first, &m_second}) {
            queue.addFile(QStringLiteral("%1-%2").arg(server->serverPort()).arg(i),
                          server->urlText(QStringLiteral("/slow/%1").arg(i)), m_dir->path());
        }
    }
    QCOMPARE(queue.waitingCount() + queue.runningCount(), 20);
    QVERIFY(runEmpty(queue));
    QCOMPARE(succeeded, 20);
    QCOMPARE(started.size(), 20);
    QCOMPARE(ended.size(), 20);
    QCOMPARE(m_manager->mostOpen, mostAtOnce);
    for (TestServer *server : {&m_first, &m_second})
        QVERIFY(m_manager->mostOpenAt.value(server->serverPort()) <= mostAtOneServer);
}

// The later download to a file waits for the earlier one; others pass it.
void DownloadQueueTest::oneWriterPerFile()
{
    TestResponse second;
    second.body = "the second";
    m_first.route("/second", second);

    NetworkDownloadQueue queue;
    queue.setOptions(m_options);
    queue.addFile(QStringLiteral("same"), m_first.urlText(QStringLiteral("/slow/0")),
                  m_dir->path());
    queue.addFile(QStringLiteral("same"), m_first.urlText(QStringLiteral("/second")),
                  m_dir->path() + QStringLiteral("/."));
    queue.addFile(QStringLiteral("other"), m_first.urlText(QStringLiteral("/quick/0")),
                  m_dir->path());
    QVERIFY(runEmpty(queue));
    const QStringList events = m_manager->events;
    QVERIFY2(events.indexOf(QStringLiteral("+/second"))
                     > events.indexOf(QStringLiteral("-/slow/0")),
             qPrintable(events.join(QLatin1Char(' '))));
    QVERIFY2(events.indexOf(QStringLiteral("+/quick/0"))
                     < events.indexOf(QStringLiteral("-/slow/0")),
             qPrintable(events.join(QLatin1Char(' '))));
    QFile file(m_dir->filePath(QStringLiteral("same")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the second"));
}

// The later download to a file waits until the earlier one's file is in
// place, not only until its transfer has ended: else the earlier file could
// be put in place over the later one.
void DownloadQueueTest::oneWriterUntilInPlace()
{
    TestResponse first;
    first.body = "the first";
    m_first.route("/placed/first", first);
    TestResponse second;
    second.body = "the second";
    m_first.route("/placed/second", second);
    const QString target = m_dir->filePath(QStringLiteral("same"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("old"), qint64(3));
    }

    NetworkDownloadQueue queue;
    DownloadOptions options = m_options;
    options.setReplaceOnSuccess(true);
    queue.addFile(QStringLiteral("same"), m_first.urlText(QStringLiteral("/placed/first")),
                  m_dir->path(), options);
    NetworkDownloadTask *const later =
            queue.addFile(QStringLiteral("same"), m_first.urlText(QStringLiteral("/placed/second")),
                          m_dir->path(), options);
    // What the target holds when the later one leaves the line.
    QByteArray atTurn;
    connect(&queue, &NetworkDownloadQueue::countsChanged, this, [&] {
        if (atTurn.isNull() && !queue.waitingTasks().contains(later))
            atTurn = contents(target);
    });
    QVERIFY(runEmpty(queue));
    QCOMPARE(atTurn, QByteArray("the first"));
    QCOMPARE(contents(target), QByteArray("the second"));
}

void DownloadQueueTest::orderAndFront()
{
    NetworkDownloadQueue queue;
    queue.setMaximumRunning(1);
    queue.setOptions(m_options);
    QList<NetworkDownloadTask *> tasks;
    for (int i = 0; i < 5; ++i) {
        tasks << queue.addFile(QString::number(i),
                               m_first.urlText(QStringLiteral("/quick/%1").arg(i)), m_dir->path());
    }
    QCOMPARE(queue.waitingTasks(), tasks.mid(1));
    QVERIFY(queue.moveToFront(tasks.at(3)));
    QCOMPARE(queue.waitingTasks(),
             (QList<NetworkDownloadTask *> {tasks.at(3), tasks.at(1), tasks.at(2), tasks.at(4)}));
    // Not waiting: it holds its turn.
    QVERIFY(!queue.moveToFront(tasks.at(0)));
    QVERIFY(runEmpty(queue));

    QStringList starts;
    for (const QString &event : qAsConst(m_manager->events)) {
        if (event.startsWith(QLatin1Char('+')))
            starts << event.mid(1);
    }
    QCOMPARE(starts,
             (QStringList {QStringLiteral("/quick/0"), QStringLiteral("/quick/3"),
                           QStringLiteral("/quick/1"), QStringLiteral("/quick/2"),
                           QStringLiteral("/quick/4")}));
}

// The waiting ones end without a request or a file, the running ones as any
// canceled task; the queue says once that it is done.
void DownloadQueueTest::cancelAll()
{
    NetworkDownloadQueue queue;
    queue.setMaximumRunning(2);
    queue.setOptions(m_options);
    queue.setAutoDelete(false);
    QList<NetworkDownloadTask *> tasks;
    for (int i = 0; i < 6; ++i) {
        tasks << queue.addFile(QString::number(i),
                               m_first.urlText(QStringLiteral("/stalled/%1").arg(i)),
                               m_dir->path());
    }
    QVERIFY(QTest::qWaitFor([&] { return m_manager->events.size() >= 2; }, 10000));
    QSignalSpy done(&queue, &NetworkDownloadQueue::finished);
    queue.cancelAll();
    QVERIFY(runEmpty(queue));
    QCOMPARE(done.size(), 1);
    QCOMPARE(m_manager->events.size(), 4); // two made, two ended
    for (NetworkDownloadTask *task : qAsConst(tasks)) {
        QVERIFY(!task->isRunning());
        QCOMPARE(task->result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        QCOMPARE(task->details().error(), DownloadDetails::CanceledError);
    }
    for (int i = 2; i < 6; ++i)
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QString::number(i))));
}

void DownloadQueueTest::canceledWithItsTurnOnItsWay_data()
{
    QTest::addColumn<bool>("fromQueue");
    QTest::addRow("from the first task's finished()") << false;
    QTest::addRow("from the queue's taskFinished()") << true;
}

// The first task's end gives the second its turn, which arrives from the loop;
// a cancel before it does ends the second where it is: its target is neither
// opened nor truncated, and no request goes out.
void DownloadQueueTest::canceledWithItsTurnOnItsWay()
{
    QFETCH(bool, fromQueue);

    const QString target = m_dir->filePath(QStringLiteral("second"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("old"), qint64(3));
    }
    NetworkDownloadQueue queue;
    queue.setMaximumRunning(1);
    queue.setOptions(m_options);
    queue.setAutoDelete(false);
    NetworkDownloadTask *const first = queue.addFile(
            QStringLiteral("first"), m_first.urlText(QStringLiteral("/quick/0")), m_dir->path());
    NetworkDownloadTask *const second = queue.addFile(
            QStringLiteral("second"), m_first.urlText(QStringLiteral("/quick/1")), m_dir->path());
    if (fromQueue) {
        connect(&queue, &NetworkDownloadQueue::taskFinished, this,
                [first, second](NetworkDownloadTask *task) {
                    if (task == first)
                        second->cancel();
                });
    } else {
        connect(first, &NetworkDownloadTask::finished, second, &NetworkDownloadTask::cancel);
    }
    QVERIFY(runEmpty(queue));
    QVERIFY(first->succeeded());
    QCOMPARE(second->result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(second->details().error(), DownloadDetails::CanceledError);
    QCOMPARE(contents(target), QByteArray("old"));
    QCOMPARE(m_manager->events,
             (QStringList {QStringLiteral("+/quick/0"), QStringLiteral("-/quick/0")}));
}

// Eight at once to one server over four managers: two on each, where one
// manager's pool would have served six; each takes the one with the fewest.
void DownloadQueueTest::spreadOverManagers()
{
    std::vector<std::unique_ptr<RecordingManager>> managers;
    QList<QNetworkAccessManager *> list;
    for (int i = 0; i < 4; ++i) {
        managers.push_back(std::make_unique<RecordingManager>());
        list << managers.back().get();
    }
    NetworkDownloadQueue queue;
    queue.setMaximumRunning(8);
    queue.setMaximumPerServer(24);
    queue.setNetworkAccessManagers(list);
    QCOMPARE(queue.networkAccessManagers(), list);
    for (int i = 0; i < 12; ++i) {
        queue.addFile(QString::number(i), m_first.urlText(QStringLiteral("/slow/%1").arg(i)),
                      m_dir->path());
    }
    QVERIFY(runEmpty(queue));
    int requests = 0;
    for (const auto &manager : managers) {
        QCOMPARE(manager->mostOpen, 2);
        requests += int(manager->events.size()) / 2;
    }
    QCOMPARE(requests, 12);
    // The queue's own manager was never made, nor the options' used.
    QVERIFY(m_manager->events.isEmpty());
}

// The calls run in the workers' threads, spread over them, and every task's
// signals come in the queue's thread; a host's task runs there too.
void DownloadQueueTest::onWorkerThreads()
{
    QMutex mutex;
    QSet<QThread *> setUpIn;
    QSet<QThread *> repliesIn;
    NetworkDownloadQueue queue;
    queue.setMaximumRunning(6);
    QVERIFY(queue.setWorkerThreads(3, [&](QNetworkAccessManager *manager) {
        const QMutexLocker lock(&mutex);
        setUpIn.insert(QThread::currentThread());
        connect(manager, &QNetworkAccessManager::finished, manager, [&] {
            const QMutexLocker lock(&mutex);
            repliesIn.insert(QThread::currentThread());
        });
    }));
    QCOMPARE(queue.workerThreads(), 3);
    int elsewhere = 0;
    const auto watch = [&](NetworkDownloadTask *task) {
        connect(task, &NetworkDownloadTask::progress, this,
                [&] { elsewhere += QThread::currentThread() != thread(); });
        connect(task, &NetworkDownloadTask::finished, this,
                [&] { elsewhere += QThread::currentThread() != thread(); });
    };
    QList<NetworkDownloadTask *> tasks;
    for (int i = 0; i < 12; ++i) {
        tasks << queue.addFile(QString::number(i),
                               m_first.urlText(QStringLiteral("/slow/%1").arg(i)), m_dir->path());
        watch(tasks.last());
    }
    NetworkDownloadTask own;
    watch(&own);
    QVERIFY(queue.addTask(&own, m_first.urlText(QStringLiteral("/quick/0"))));
    QSignalSpy ownFinished(&own, &NetworkDownloadTask::finished);
    QVERIFY(own.startFile(QStringLiteral("own"), m_first.urlText(QStringLiteral("/quick/0")),
                          m_dir->path()));
    // Busy: the workers are the queue's only while it is idle.
    QVERIFY(!queue.setWorkerThreads(1));
    int succeeded = 0;
    connect(&queue, &NetworkDownloadQueue::taskFinished, this,
            [&](NetworkDownloadTask *task) { succeeded += task->succeeded(); });
    QVERIFY(ownFinished.wait(10000));
    QVERIFY(own.succeeded());
    QVERIFY(queue.removeTask(&own));
    QVERIFY(runEmpty(queue));
    QCOMPARE(succeeded, 13);
    QCOMPARE(elsewhere, 0);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(contents(m_dir->filePath(QString::number(i))), QByteArray(3000, 's'));
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("own"))), QByteArray("quick"));
    const QMutexLocker lock(&mutex);
    QCOMPARE(setUpIn.size(), 3);
    QVERIFY(!setUpIn.contains(thread()));
    QVERIFY(!repliesIn.contains(thread()));
    QVERIFY2(repliesIn.size() > 1, "the calls went to one worker only");
    QVERIFY(repliesIn.size() <= 3);
}

// A task of the host's holds one turn from the moment it gets it until it is
// removed, through its starts and the pauses between them, on the manager it
// got; one started before its turn waits for it; one destroyed gives its turn
// back.
void DownloadQueueTest::hostTaskHoldsItsTurn()
{
    RecordingManager other;
    NetworkDownloadQueue queue;
    queue.setMaximumRunning(2);
    queue.setNetworkAccessManagers({m_manager.get(), &other});
    QList<NetworkDownloadTask *> started;
    connect(&queue, &NetworkDownloadQueue::taskStarted, this,
            [&](NetworkDownloadTask *task) { started << task; });
    NetworkDownloadTask first;
    NetworkDownloadTask second;
    const auto run = [&](NetworkDownloadTask &task, const QString &path) {
        QSignalSpy finished(&task, &NetworkDownloadTask::finished);
        return task.startFile(path.mid(1).replace(QLatin1Char('/'), QLatin1Char('-')),
                              m_first.urlText(path), m_dir->path())
                && finished.wait(10000) && task.succeeded();
    };

    QVERIFY(queue.addTask(&first, m_first.urlText(QStringLiteral("/quick/0"))));
    QVERIFY(!queue.addTask(&first, m_first.urlText(QStringLiteral("/quick/0"))));
    NetworkDownloadTask *const theirs = queue.addFile(
            QStringLiteral("theirs"), m_first.urlText(QStringLiteral("/slow/9")), m_dir->path());
    QVERIFY(queue.addTask(&second, m_first.urlText(QStringLiteral("/quick/3"))));
    QVERIFY(!queue.addTask(theirs, m_first.urlText(QStringLiteral("/quick/3"))));
    // Started before its turn: it waits, holding nothing.
    QSignalSpy secondFinished(&second, &NetworkDownloadTask::finished);
    QVERIFY(second.startFile(QStringLiteral("3"), m_first.urlText(QStringLiteral("/quick/3")),
                             m_dir->path()));
    QCOMPARE(queue.waitingTasks(), QList<NetworkDownloadTask *> {&second});
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 2; }, 5000));
    QCOMPARE(started, (QList<NetworkDownloadTask *> {&first, theirs}));

    QVERIFY(run(first, QStringLiteral("/quick/0")));
    // Its call is over, its turn is not: the second still waits.
    QTest::qWait(0);
    QCOMPARE(queue.waitingTasks(), QList<NetworkDownloadTask *> {&second});
    QVERIFY(secondFinished.wait(10000));
    QVERIFY(second.succeeded());
    QVERIFY(queue.removeTask(&second));
    QVERIFY(!queue.removeTask(&second));
    // The other manager is free now; the first keeps its own.
    QVERIFY(run(first, QStringLiteral("/quick/1")));
    QCOMPARE(m_manager->events,
             (QStringList {QStringLiteral("+/quick/0"), QStringLiteral("-/quick/0"),
                           QStringLiteral("+/quick/1"), QStringLiteral("-/quick/1")}));
    QCOMPARE(other.events,
             (QStringList {QStringLiteral("+/slow/9"), QStringLiteral("-/slow/9"),
                           QStringLiteral("+/quick/3"), QStringLiteral("-/quick/3")}));

    QSignalSpy done(&queue, &NetworkDownloadQueue::finished);
    NetworkDownloadTask fourth;
    {
        NetworkDownloadTask third;
        QVERIFY(queue.addTask(&third, m_first.urlText(QStringLiteral("/quick/4"))));
        QVERIFY(queue.addTask(&fourth, m_first.urlText(QStringLiteral("/quick/4"))));
        QCOMPARE(queue.waitingTasks(), QList<NetworkDownloadTask *> {&fourth});
    }
    QCOMPARE(queue.waitingCount(), 0);
    QCOMPARE(queue.runningCount(), 2);
    QVERIFY(queue.removeTask(&first));
    QVERIFY(queue.removeTask(&fourth));
    QVERIFY(queue.isIdle());
    QCOMPARE(done.size(), 1);
}

// The host's task learns its file only when it starts: a start whose file a
// running download writes waits for that one, its turn held.
void DownloadQueueTest::hostTaskWaitsForItsFile()
{
    TestResponse second;
    second.body = "the second";
    m_first.route("/second", second);
    NetworkDownloadQueue queue;
    queue.setOptions(m_options);
    queue.addFile(QStringLiteral("same"), m_first.urlText(QStringLiteral("/slow/0")),
                  m_dir->path());
    NetworkDownloadTask task;
    QVERIFY(queue.addTask(&task, m_first.urlText(QStringLiteral("/second"))));
    QVERIFY(QSignalSpy(&queue, &NetworkDownloadQueue::taskStarted).wait(5000));
    QVERIFY(task.startFile(QStringLiteral("same"), m_first.urlText(QStringLiteral("/second")),
                           m_dir->path(), m_options));
    QVERIFY(QSignalSpy(&task, &NetworkDownloadTask::finished).wait(10000));
    QVERIFY(task.succeeded());
    const QStringList events = m_manager->events;
    QVERIFY2(events.indexOf(QStringLiteral("+/second"))
                     > events.indexOf(QStringLiteral("-/slow/0")),
             qPrintable(events.join(QLatin1Char(' '))));
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("same"))), QByteArray("the second"));
}

QTEST_GUILESS_MAIN(DownloadQueueTest)

#include "tst_downloadqueue.moc"
