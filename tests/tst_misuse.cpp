// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Threads: a call from a thread other than the object's fails at once, and an
// object that lives in a worker thread works there.

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

class MisuseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void wrongThread_data();
    void wrongThread();
    void cancelFromAnotherThread();
    void workerOwnsObject_data();
    void workerOwnsObject();

private:
    // Runs work on a new thread while this thread's loop serves the requests.
    static bool runInThread(const std::function<void()> &work);

    TestServer m_server;
    QTemporaryDir m_dir;
    QByteArray m_binary;
    QByteArray m_text;
};

void MisuseTest::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    // Large enough to arrive in many pieces, each of them a queued signal.
    m_binary = randomBytes(300000);
    m_text = QByteArray(300000, 't');
    TestResponse binary;
    binary.body = m_binary;
    binary.chunkSize = 16 * 1024;
    binary.intervalMs = 5;
    m_server.route("/binary", binary);
    TestResponse text = binary;
    text.body = m_text;
    m_server.route("/text", text);
    TestResponse slow;
    slow.body = "slow";
    slow.chunkSize = 1;
    slow.intervalMs = 100;
    m_server.route("/slow", slow);
}

bool MisuseTest::runInThread(const std::function<void()> &work)
{
    const std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    // Not a spy's wait(): a thread that ends before the wait begins would
    // count as never ending.
    return QTest::qWaitFor([&thread] { return thread->isFinished(); }, 20000);
}

void MisuseTest::wrongThread_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addRow("file") << true;
    QTest::addRow("text") << false;
}

void MisuseTest::wrongThread()
{
    QFETCH(bool, toFile);

    NetworkDownloads downloads; // lives in this thread
    const QString path = m_dir.filePath(QStringLiteral("wrong-thread"));
    const QString url = m_server.urlText(QStringLiteral("/binary"));
    const int connectionsBefore = m_server.connectionCount();
    LogCapture log;

    int result = -1;
    QString text;
    qint64 took = -1;
    QVERIFY(runInThread([&] {
        QElapsedTimer clock;
        clock.start();
        result = toFile
                ? downloads.downloadFile(QStringLiteral("wrong-thread"), url, m_dir.path(), text)
                : downloads.downloadInfo(text, url);
        took = clock.elapsed();
    }));

    QCOMPARE(result, int(NetworkDownloads::DOWNLOAD_NETWORK_ERROR));
    QCOMPARE(text,
             QStringLiteral("The download was called from a thread other than the object's."));
    // Nothing waits, but a loaded machine may still stall the process a while.
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QVERIFY(!QFile::exists(path));
    QVERIFY(log.lines().isEmpty());

    // The object is untouched and works on its own thread. Its call is the
    // event to wait on: a request that the refused call had made before it
    // would have reached the server first.
    QCOMPARE(downloads.downloadInfo(text, m_server.urlText(QStringLiteral("/slow"))),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(text, QStringLiteral("slow"));
    QCOMPARE(m_server.connectionCount(), connectionsBefore + 1);
}

// Only the object's thread may cancel: from elsewhere the call does nothing.
void MisuseTest::cancelFromAnotherThread()
{
    NetworkDownloads downloads;
    bool ran = false;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this,
            [&] { ran = runInThread([&downloads] { downloads.cancel(); }); });
    timer.start(150);
    QString text;
    QCOMPARE(downloads.downloadInfo(text, m_server.urlText(QStringLiteral("/slow"))),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(ran);
    QCOMPARE(text, QStringLiteral("slow"));
}

void MisuseTest::workerOwnsObject_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addRow("file") << true;
    QTest::addRow("text") << false;
}

void MisuseTest::workerOwnsObject()
{
    QFETCH(bool, toFile);

    const QString path = m_dir.filePath(QStringLiteral("worker"));
    LogCapture log;
    int result = -1;
    QString text;
    qint64 lastProgress = -1;
    QVERIFY(runInThread([&] {
        NetworkDownloads downloads; // lives in the worker
        QObject::connect(&downloads, &NetworkDownloads::sigProgress,
                         [&lastProgress](qint64 received) { lastProgress = received; });
        result = toFile ? downloads.downloadFile(QStringLiteral("worker"),
                                                 m_server.urlText(QStringLiteral("/binary")),
                                                 m_dir.path(), text)
                        : downloads.downloadInfo(text, m_server.urlText(QStringLiteral("/text")));
    }));

    QCOMPARE(result, int(NetworkDownloads::DOWNLOAD_SUCCESS));
    if (toFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == m_binary);
        QCOMPARE(lastProgress, qint64(m_binary.size()));
    } else {
        QCOMPARE(text, QString::fromLatin1(m_text));
    }
    const QString operation =
            toFile ? QStringLiteral("downloadFile") : QStringLiteral("downloadInfo");
    QCOMPARE(log.lines(),
             LogCapture::Lines({{QtInfoMsg,
                                 QStringLiteral(u"【NetworkDownloads】") + operation
                                         + QStringLiteral("--->success!")}}));
}

QTEST_GUILESS_MAIN(MisuseTest)
#include "tst_misuse.moc"
