// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Ending a running operation early: cancel(), and the host destroying the
// object while its call is still on the stack.

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

using Counts = QMap<QString, int>;

enum class Action {
    CancelFromTimer,
    CancelFromProgress,
    CancelTwice,
    CancelWhenIdle,
    DeleteFromSlot,
    DeleteFromProgress,
    DeleteLater,
    DeleteParent,
    CancelThenDelete,
};
Q_DECLARE_METATYPE(Action)

class CancelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void endEarly_data();
    void endEarly();
    void fromAnotherThread_data();
    void fromAnotherThread();

private:
    TestServer m_server;
    QTemporaryDir m_dir;
    QByteArray m_body;
};

void CancelTest::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    // About 1.3 s in all, long after every action below.
    TestResponse slow;
    m_body = randomBytes(256 * 1024);
    slow.body = m_body;
    slow.chunkSize = 4 * 1024;
    slow.intervalMs = 20;
    m_server.route("/slow", slow);
    TestResponse hello;
    hello.body = "hello";
    m_server.route("/hello", hello);
}

void CancelTest::endEarly_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("toFile");

    const struct
    {
        const char *name;
        Action action;
        bool text; // downloadInfo reports no progress to act on
    } actions[] = {
            {"cancel from a timer", Action::CancelFromTimer, true},
            {"cancel from a progress slot", Action::CancelFromProgress, false},
            {"cancel twice", Action::CancelTwice, true},
            {"cancel when idle", Action::CancelWhenIdle, true},
            {"delete from a slot", Action::DeleteFromSlot, true},
            {"delete from a progress slot", Action::DeleteFromProgress, false},
            {"deleteLater from a slot", Action::DeleteLater, true},
            {"owning parent destroyed", Action::DeleteParent, true},
            {"cancel, then delete in the same slot", Action::CancelThenDelete, true},
    };
    for (const auto &row : actions) {
        QTest::addRow("file, %s", row.name) << row.action << true;
        if (row.text)
            QTest::addRow("text, %s", row.name) << row.action << false;
    }
}

void CancelTest::endEarly()
{
    QFETCH(Action, action);
    QFETCH(bool, toFile);

    const bool idle = action == Action::CancelWhenIdle;
    const bool destroys = action == Action::DeleteFromSlot || action == Action::DeleteFromProgress
            || action == Action::DeleteLater || action == Action::DeleteParent
            || action == Action::CancelThenDelete;
    const bool onProgress =
            action == Action::CancelFromProgress || action == Action::DeleteFromProgress;
    const QString fileName =
            QStringLiteral("out-%1").arg(QString::fromLatin1(QTest::currentDataTag()));
    const QString path = m_dir.filePath(fileName);

    DeferredDeletions deletions;
    auto *parent = new QObject;
    auto *downloads = new NetworkDownloads;
    if (action == Action::DeleteParent)
        downloads->setParent(parent);
    const QPointer<NetworkDownloads> alive(downloads);

    QElapsedTimer sinceAction;
    QList<QPointer<QObject>> objects;
    int running = 0;
    const auto act = [&] {
        sinceAction.start();
        objects = memberObjects(downloads);
        running = int(std::count_if(objects.cbegin(), objects.cend(),
                                    [](const QPointer<QObject> &object) { return object; }));
        switch (action) {
        case Action::CancelFromTimer:
        case Action::CancelFromProgress:
        case Action::CancelWhenIdle:
            downloads->cancel();
            break;
        case Action::CancelTwice:
            downloads->cancel();
            downloads->cancel();
            break;
        case Action::DeleteFromSlot:
        case Action::DeleteFromProgress:
            delete downloads;
            break;
        case Action::DeleteLater:
            downloads->deleteLater();
            break;
        case Action::DeleteParent:
            delete parent;
            parent = nullptr;
            break;
        case Action::CancelThenDelete:
            downloads->cancel();
            delete downloads;
            break;
        }
    };
    // Goes with this function's locals, should the call return before it fires.
    QTimer actionTimer;
    actionTimer.setSingleShot(true);
    if (idle) {
        act();
    } else if (onProgress) {
        connect(downloads, &NetworkDownloads::sigProgress, this, [&](qint64 received) {
            if (received > 0 && !sinceAction.isValid())
                act();
        });
    } else {
        connect(&actionTimer, &QTimer::timeout, this, act);
        // A file is to keep what arrived, so its timer waits for the first
        // bytes; a text fetch runs far longer than 200 ms whatever the load.
        if (toFile) {
            connect(downloads, &NetworkDownloads::sigProgress, this, [&](qint64 received) {
                if (received > 0 && !actionTimer.isActive() && !sinceAction.isValid())
                    actionTimer.start(0);
            });
        } else {
            actionTimer.start(200);
        }
    }

    LogCapture log;
    const QString url = m_server.urlText(idle ? QStringLiteral("/hello") : QStringLiteral("/slow"));
    QString text = QStringLiteral("as passed in");
    // The caller's, so that it outlives an object destroyed during the call.
    DownloadDetails details;
    const auto result = toFile ? downloads->downloadFile(fileName, url, m_dir.path(), text,
                                                         DownloadOptions(), &details)
                               : downloads->downloadInfo(text, url, DownloadOptions(), &details);
    const qint64 afterAction = sinceAction.elapsed();
    // Whoever ended the call, its objects are gone when it returns.
    QCOMPARE(running, idle ? 0 : toFile ? 4 : 3);
    QCOMPARE(objects, QList<QPointer<QObject>>({nullptr, nullptr, nullptr, nullptr}));

    if (idle) {
        QCOMPARE(result, NetworkDownloads::DOWNLOAD_SUCCESS);
        QCOMPARE(text, toFile ? QStringLiteral("as passed in") : QStringLiteral("hello"));
    } else {
        QCOMPARE(result, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        QCOMPARE(text, QStringLiteral("Operation canceled"));
        // Ended by the action, not by the 10 s watchdog: the bound leaves room for
        // a loaded machine, where even a 10 s wait has been seen to take 18 s.
        QVERIFY2(afterAction < 5000, qPrintable(QString::number(afterAction)));
    }
    QCOMPARE(alive.isNull(), destroys);
    QCOMPARE(details.wasCanceled(), !idle);
    QCOMPARE(details.error(), idle ? DownloadDetails::NoError : DownloadDetails::CanceledError);

    // A call canceled before its object went ends as a cancel does.
    LogCapture::Lines expectedLines;
    if (toFile && (!destroys || action == Action::CancelThenDelete)) {
        expectedLines << LogCapture::Line {
                QtInfoMsg,
                idle ? QStringLiteral(u"【NetworkDownloads】downloadFile--->success!")
                     : QStringLiteral(u"【NetworkDownloads】downloadFile--->network error!")};
    } else if (idle) {
        expectedLines << LogCapture::Line {
                QtInfoMsg, QStringLiteral(u"【NetworkDownloads】downloadInfo--->success!")};
    }
    QCOMPARE(log.lines(), expectedLines);

    // A cancel keeps what had arrived, as every network error does.
    if (toFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray kept = file.readAll();
        if (idle) {
            QCOMPARE(kept, QByteArray("hello"));
        } else {
            QVERIFY(!kept.isEmpty());
            QVERIFY(kept.size() < m_body.size());
            QVERIFY(kept == m_body.left(kept.size()));
        }
    }

    // The object stays usable after a cancel.
    if (!destroys) {
        QString next;
        QCOMPARE(downloads->downloadInfo(next, m_server.urlText(QStringLiteral("/hello"))),
                 NetworkDownloads::DOWNLOAD_SUCCESS);
        QCOMPARE(next, QStringLiteral("hello"));
    }

    delete parent;
    delete alive.data();
    // Nothing was left to deferred deletion or to the destructor.
    QCOMPARE(deletions.flush(), Counts());
}

void CancelTest::fromAnotherThread_data()
{
    QTest::addColumn<bool>("cancels");
    QTest::addColumn<bool>("deletes");
    QTest::addRow("cancel") << true << false;
    QTest::addRow("delete") << false << true;
    QTest::addRow("cancel, then delete") << true << true;
}

// The object lives in a thread of its own, whose blocking call the test's
// thread ends with calls queued to it, as a host's window thread would.
void CancelTest::fromAnotherThread()
{
    QFETCH(bool, cancels);
    QFETCH(bool, deletes);

    std::atomic<QObject *> context {nullptr};
    std::atomic<NetworkDownloads *> object {nullptr};
    std::atomic<bool> progressed {false};
    NetworkDownloads::DOWNLOAD_RESULT result = NetworkDownloads::DOWNLOAD_SUCCESS;
    QString text;
    const QString url = m_server.urlText(QStringLiteral("/slow"));
    const QString name =
            QStringLiteral("thread-%1").arg(QString::fromLatin1(QTest::currentDataTag()));
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QObject here;
        const QPointer<NetworkDownloads> downloads(new NetworkDownloads);
        connect(downloads, &NetworkDownloads::sigProgress, &here, [&](qint64 received) {
            if (received > 0)
                progressed = true;
        });
        object = downloads.data();
        context = &here;
        result = downloads->downloadFile(name, url, m_dir.path(), text);
        delete downloads.data();
    }));
    worker->start();
    QVERIFY(QTest::qWaitFor([&] { return progressed.load(); }, 10000));
    NetworkDownloads *const downloads = object;
    // The worker's loop is held until both calls are queued, so that it takes
    // them in one pass, as it would when they come in one slot of the host's.
    QSemaphore queued;
    QMetaObject::invokeMethod(
            context, [&queued] { queued.acquire(); }, Qt::QueuedConnection);
    if (cancels)
        QMetaObject::invokeMethod(
                context, [downloads] { downloads->cancel(); }, Qt::QueuedConnection);
    if (deletes)
        QMetaObject::invokeMethod(
                context, [downloads] { delete downloads; }, Qt::QueuedConnection);
    queued.release();
    QVERIFY(QTest::qWaitFor([&] { return worker->isFinished(); }, 10000));
    QCOMPARE(result, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(text, QStringLiteral("Operation canceled"));
    const QByteArray kept = contents(m_dir.filePath(name));
    QVERIFY(!kept.isEmpty());
    QVERIFY(kept == m_body.left(kept.size()));
}

QTEST_GUILESS_MAIN(CancelTest)
#include "tst_cancel.moc"
