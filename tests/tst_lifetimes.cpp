// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Ending a call from anywhere: cancel(), delete, deleteLater(), cancel() then
// delete, and the application's quit, in every phase of the call (waiting for
// its turn, its request out and no head yet, mid-body, its file being put in
// place), from a slot of the call's own signal, of another call's finished(),
// from a timer and from a call queued by another thread; for the blocking
// call, the task and the queue. Whatever ends it: no crash, no use of freed
// memory (the sanitizer build runs this), no request after the end, and the
// target as it was unless the call succeeded. Quitting ends every loop of a
// process for good, so each row that quits runs in a process of its own.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloadqueue.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

enum class Face { Blocking, Task, Queue, Workers };
enum class Action { Cancel, Delete, DeleteLater, CancelThenDelete, Quit };
enum class Phase { Waiting, BeforeHead, MidBody, Committing };
enum class From { OwnSignal, OtherFinished, Timer, OtherThread };

const char *nameOf(Face face)
{
    switch (face) {
    case Face::Blocking:
        return "blocking call";
    case Face::Task:
        return "task";
    case Face::Queue:
        return "queue";
    case Face::Workers:
        return "queue on workers";
    }
    return "";
}

const char *nameOf(Action action)
{
    switch (action) {
    case Action::Cancel:
        return "cancel";
    case Action::Delete:
        return "delete";
    case Action::DeleteLater:
        return "deleteLater";
    case Action::CancelThenDelete:
        return "cancel then delete";
    case Action::Quit:
        return "quit";
    }
    return "";
}

const char *nameOf(Phase phase)
{
    switch (phase) {
    case Phase::Waiting:
        return "waiting for its turn";
    case Phase::BeforeHead:
        return "before the head";
    case Phase::MidBody:
        return "mid-body";
    case Phase::Committing:
        return "during the commit";
    }
    return "";
}

const char *nameOf(From from)
{
    switch (from) {
    case From::OwnSignal:
        return "from its own progress";
    case From::OtherFinished:
        return "from another call's finished()";
    case From::Timer:
        return "from a timer";
    case From::OtherThread:
        return "queued from another thread";
    }
    return "";
}

// Counts, by path, the requests that the calls on it make.
class RecordingManager : public QNetworkAccessManager
{
public:
    QHash<QString, int> requests;
    // Called with each reply, as it is made.
    std::function<void(const QString &path, QNetworkReply *reply)> onReply;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        const QString path = request.url().path();
        ++requests[path];
        QNetworkReply *const reply = QNetworkAccessManager::createRequest(operation, request, data);
        if (onReply)
            onReply(path, reply);
        return reply;
    }
};

} // namespace

Q_DECLARE_METATYPE(Face)
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Phase)
Q_DECLARE_METATYPE(From)

class LifetimesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void blocking_data() { rows(Face::Blocking, false); }
    void blocking() { endAnywhere(); }
    void task_data() { rows(Face::Task, false); }
    void task() { endAnywhere(); }
    void queue_data() { rows(Face::Queue, false); }
    void queue() { endAnywhere(); }
    void workers_data() { rows(Face::Workers, false); }
    void workers() { endAnywhere(); }
    void quitBlocking_data() { rows(Face::Blocking, true); }
    void quitBlocking() { quitAnywhere(); }
    void quitTask_data() { rows(Face::Task, true); }
    void quitTask() { quitAnywhere(); }
    void quitQueue_data() { rows(Face::Queue, true); }
    void quitQueue() { quitAnywhere(); }
    void quitWorkers_data() { rows(Face::Workers, true); }
    void quitWorkers() { quitAnywhere(); }

private:
    void rows(Face face, bool quitting);
    void endAnywhere();
    void quitAnywhere();

    TestServer m_server;
    int m_row = 0;
};

void LifetimesTest::initTestCase()
{
    QVERIFY(m_server.start());
}

void LifetimesTest::rows(Face face, bool quitting)
{
    QTest::addColumn<Face>("face");
    QTest::addColumn<Action>("action");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<From>("from");
    const Action actions[] = {Action::Cancel, Action::Delete, Action::DeleteLater,
                              Action::CancelThenDelete};
    const Phase phases[] = {Phase::Waiting, Phase::BeforeHead, Phase::MidBody, Phase::Committing};
    const From froms[] = {From::OwnSignal, From::OtherFinished, From::Timer, From::OtherThread};
    const auto add = [&](Action action) {
        for (const Phase phase : phases) {
            // No event runs while a blocking call, or a worker, puts a file in place.
            if ((face == Face::Blocking || face == Face::Workers) && phase == Phase::Committing)
                continue;
            for (const From from : froms) {
                // Only the body comes with progress.
                if (from == From::OwnSignal && phase != Phase::MidBody)
                    continue;
                QTest::addRow("%s, %s, %s, %s", nameOf(face), nameOf(action), nameOf(phase),
                              nameOf(from))
                        << face << action << phase << from;
            }
        }
    };
    if (quitting) {
        add(Action::Quit);
    } else {
        for (const Action action : actions)
            add(action);
    }
}

// In a process of its own for each row: the parent runs the child and reads
// its verdict.
void LifetimesTest::quitAnywhere()
{
    if (qEnvironmentVariableIsSet("NETWORKOPERATION_LIFETIMES_CHILD"))
        return endAnywhere();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NETWORKOPERATION_LIFETIMES_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(':')
                 + QString::fromLatin1(QTest::currentDataTag())});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
}

void LifetimesTest::endAnywhere()
{
    QFETCH(Face, face);
    QFETCH(Action, action);
    QFETCH(Phase, phase);
    QFETCH(From, from);

    const bool isQueue = face == Face::Queue || face == Face::Workers;
    const QByteArray prefix = "/row" + QByteArray::number(++m_row);
    const QByteArray callPath = prefix + "/call";
    const QByteArray otherPath = prefix + "/other";
    const QByteArray probePath = prefix + "/probe";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("old"), qint64(3));
    }

    TestResponse quick;
    quick.body = "new";
    TestResponse held;
    held.hold = true;
    // Long after any action, and steady: the blocking call's progress is Qt's,
    // which stays silent for bytes that arrive once and then stall.
    TestResponse trickle;
    trickle.body = QByteArray(256 * 1024, 'b');
    trickle.chunkSize = 1024;
    trickle.intervalMs = 20;
    switch (phase) {
    case Phase::Waiting:
    case Phase::Committing:
        m_server.route(callPath, quick);
        break;
    case Phase::BeforeHead:
        m_server.route(callPath, held);
        break;
    case Phase::MidBody:
        m_server.route(callPath, trickle);
        break;
    }
    m_server.route(otherPath, quick);
    m_server.route(probePath, quick);

    RecordingManager manager;
    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    // Nothing ends by itself while the row waits for its events.
    options.setInactivityTimeout(0);
    DownloadOptions shared = options;
    shared.setNetworkAccessManager(&manager);
    // Holders end without a commit: their finished() follows their end at once.
    DownloadOptions holding;
    holding.setInactivityTimeout(0);
    holding.setNetworkAccessManager(&manager);

    // What ends the call.
    QObject context;
    QPointer<NetworkDownloads> downloads;
    QPointer<NetworkDownloadTask> task;
    QPointer<NetworkDownloadQueue> queue;
    int requestsAtAction = -1;
    bool quit = false;
    // The workers' managers are their own: what the server saw, which has
    // every request of these rows by the time of the action.
    const auto requestsMade = [&] {
        return face == Face::Workers ? int(m_server.requestedPaths().count(callPath))
                                     : manager.requests.value(QString::fromLatin1(callPath));
    };
    const auto act = [&] {
        if (requestsAtAction >= 0)
            return;
        requestsAtAction = requestsMade();
        switch (action) {
        case Action::Cancel:
        case Action::CancelThenDelete:
            if (downloads)
                downloads->cancel();
            else if (isQueue && queue)
                queue->cancelAll();
            else if (task)
                task->cancel();
            if (action == Action::Cancel)
                break;
            Q_FALLTHROUGH();
        case Action::Delete:
            delete downloads.data();
            delete (isQueue ? static_cast<QObject *>(queue.data()) : task.data());
            break;
        case Action::DeleteLater:
            if (downloads)
                downloads->deleteLater();
            else if (isQueue && queue)
                queue->deleteLater();
            else if (task)
                task->deleteLater();
            break;
        case Action::Quit:
            // exit() is what quit() does in Qt 5; Qt 6's quit() does nothing
            // outside exec(), which a test never enters.
            QCoreApplication::exit(0);
            quit = true;
            break;
        }
    };

    // Another call: the holders of the turns the call waits for, or one of its own.
    std::vector<std::unique_ptr<NetworkDownloadTask>> holders;
    std::unique_ptr<NetworkDownloadTask> other;
    QByteArrayList heldPaths;
    const auto arm = [&] {
        switch (from) {
        case From::OwnSignal:
            act();
            break;
        case From::Timer:
            QTimer::singleShot(0, &context, act);
            break;
        case From::OtherThread:
            std::thread([&context, &act] {
                QMetaObject::invokeMethod(&context, act, Qt::QueuedConnection);
            }).join();
            break;
        case From::OtherFinished:
            if (phase == Phase::Waiting) {
                // The first holder's end gives the call its turn, which is on its
                // way when the action comes.
                m_server.release(heldPaths.first());
            } else {
                other = std::make_unique<NetworkDownloadTask>();
                connect(other.get(), &NetworkDownloadTask::finished, &context, act);
                other->startText(m_server.urlText(QString::fromLatin1(otherPath)));
            }
            break;
        }
    };

    // The turns the call waits for: the queue's one, or six on the host's
    // manager and a seventh in line before the call, who gets the turn of the
    // first to end.
    if (phase == Phase::Waiting) {
        const int count = isQueue ? 1 : 7;
        for (int i = 0; i < count; ++i) {
            heldPaths << prefix + "/hold/" + QByteArray::number(i);
            m_server.route(heldPaths.last(), held);
        }
    }
    if (isQueue) {
        queue = new NetworkDownloadQueue;
        if (face == Face::Workers)
            queue->setWorkerThreads(2);
        else
            queue->setNetworkAccessManagers({&manager});
        if (phase == Phase::Waiting) {
            queue->setMaximumRunning(1);
            DownloadOptions queued;
            queued.setInactivityTimeout(0);
            NetworkDownloadTask *const holder = queue->addFile(
                    QStringLiteral("holder"),
                    m_server.urlText(QString::fromLatin1(heldPaths.first())), dir.path(), queued);
            if (from == From::OtherFinished)
                connect(holder, &NetworkDownloadTask::finished, &context, act);
        }
    } else if (phase == Phase::Waiting) {
        for (const QByteArray &path : qAsConst(heldPaths)) {
            holders.push_back(std::make_unique<NetworkDownloadTask>());
            holders.back()->startFile(QString::fromLatin1(path.mid(path.lastIndexOf('/') + 1)),
                                      m_server.urlText(QString::fromLatin1(path)), dir.path(),
                                      holding);
        }
        if (from == From::OtherFinished)
            connect(holders.front().get(), &NetworkDownloadTask::finished, &context, act);
    }
    if (phase == Phase::Waiting) {
        // The seventh waits too.
        const int count = isQueue ? 1 : 6;
        QVERIFY(QTest::qWaitFor(
                [&] {
                    int seen = 0;
                    for (const QByteArray &path : qAsConst(heldPaths))
                        seen += m_server.requestedPaths().count(path);
                    return seen == count;
                },
                10000));
    }

    // The phase is reached on an event, and the action armed there.
    if (phase == Phase::BeforeHead) {
        connect(&m_server, &TestServer::requested, &context, [&](const QByteArray &path) {
            if (path == callPath)
                arm();
        });
    } else if (phase == Phase::Committing) {
        // Its end leaves the finish that sends the file to the commit thread for
        // the loop: armed after that, and before the commit's way back.
        manager.onReply = [&](const QString &path, QNetworkReply *reply) {
            if (path != QString::fromLatin1(callPath))
                return;
            connect(reply, &QNetworkReply::finished, &context, [&] {
                QMetaObject::invokeMethod(
                        &context,
                        [&] { QMetaObject::invokeMethod(&context, arm, Qt::QueuedConnection); },
                        Qt::QueuedConnection);
            });
        };
    }
    const auto onProgress = [&](qint64 received) {
        if (phase == Phase::MidBody && received > 0 && requestsAtAction < 0)
            arm();
    };

    const QString url = m_server.urlText(QString::fromLatin1(callPath));
    NetworkDownloads::DOWNLOAD_RESULT blockingResult = NetworkDownloads::DOWNLOAD_SUCCESS;
    QString blockingText;
    DownloadDetails blockingDetails;
    bool taskFinished = false;
    NetworkDownloads::DOWNLOAD_RESULT taskResult = NetworkDownloads::DOWNLOAD_SUCCESS;
    switch (face) {
    case Face::Blocking:
        downloads = new NetworkDownloads;
        connect(downloads, &NetworkDownloads::sigProgress, &context, onProgress);
        // The call waits as soon as it starts: the action comes from its loop.
        if (phase == Phase::Waiting)
            arm();
        blockingResult = downloads->downloadFile(QStringLiteral("target"), url, dir.path(),
                                                 blockingText, shared, &blockingDetails);
        break;
    case Face::Task:
    case Face::Queue:
    case Face::Workers:
        if (face == Face::Task) {
            task = new NetworkDownloadTask;
            task->startFile(QStringLiteral("target"), url, dir.path(), shared);
        } else {
            task = queue->addFile(QStringLiteral("target"), url, dir.path(), options);
        }
        connect(task, &NetworkDownloadTask::progress, &context, onProgress);
        connect(task, &NetworkDownloadTask::finished, &context, [&] {
            taskFinished = true;
            taskResult = task->result();
        });
        if (phase == Phase::Waiting)
            arm();
        break;
    }

    // The end, whatever came.
    if (face != Face::Blocking) {
        QVERIFY(QTest::qWaitFor([&] { return requestsAtAction >= 0; }, 10000));
        // The host destroys what it has once its loop has returned.
        if (quit) {
            delete (isQueue ? static_cast<QObject *>(queue.data()) : task.data());
        }
        QVERIFY(QTest::qWaitFor([&] { return !task || taskFinished; }, 10000));
    }
    QVERIFY2(requestsAtAction >= 0, "the action never came");

    // The others end, and another request after them makes the loop turn
    // often enough for whatever the call might still do.
    for (const QByteArray &path : qAsConst(heldPaths))
        m_server.release(path);
    m_server.release(callPath);
    QVERIFY(QTest::qWaitFor(
            [&] {
                return (!other || !other->isRunning())
                        && std::none_of(holders.cbegin(), holders.cend(),
                                        [](const auto &holder) { return holder->isRunning(); });
            },
            10000));
    NetworkDownloadTask probe;
    probe.startText(m_server.urlText(QString::fromLatin1(probePath)));
    QVERIFY(QTest::qWaitFor([&] { return !probe.isRunning(); }, 10000));
    QCOMPARE(probe.text(), QStringLiteral("new"));

    // No request after the end, none at all from a call that waited.
    const int requests = requestsMade();
    QCOMPARE(requests, requestsAtAction);
    if (phase == Phase::Waiting)
        QCOMPARE(requests, 0);
    QCOMPARE(int(m_server.requestedPaths().count(callPath)), requests);

    // The target as it was, unless the call succeeded: only a transfer that had
    // ended well, in its commit, may still put its file in place.
    const bool succeeded = phase == Phase::Committing;
    QCOMPARE(contents(target), succeeded ? QByteArray("new") : QByteArray("old"));
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral("target"));
    for (const QByteArray &path : qAsConst(heldPaths))
        left.removeAll(QString::fromLatin1(path.mid(path.lastIndexOf('/') + 1)));
    left.removeAll(QStringLiteral("holder"));
    QCOMPARE(left, QStringList());

    // What the call says of its end, where it still can.
    if (face == Face::Blocking) {
        QCOMPARE(blockingResult, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        QCOMPARE(blockingText, QStringLiteral("Operation canceled"));
        QCOMPARE(blockingDetails.wasCanceled(), action != Action::Quit);
        QCOMPARE(downloads.isNull(), action != Action::Cancel && action != Action::Quit);
    } else if (taskFinished) {
        QCOMPARE(taskResult,
                 succeeded ? NetworkDownloads::DOWNLOAD_SUCCESS
                           : NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    }
    delete downloads.data();
    delete task.data();
    delete queue.data();
}

QTEST_GUILESS_MAIN(LifetimesTest)

#include "tst_lifetimes.moc"
