// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>

#include <QFile>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using Counts = QMap<QString, int>;

// Runs NetworkDownloads against a local server and checks the object around the transfers: its
// meta-object, its size and member pointers, what outlives a call, and how a call made during
// another one ends. The download calls block while an event loop runs inside them, so the tests
// look into a running call with a single-shot timer that is started just before it. initTestCase
// registers the paths that the later tests ask for, and the server and the directory are shared by
// the whole run. Tests that count connections therefore compare with a count taken beforehand.
class ObjectTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void metaObject();
    void layout_data();
    void layout();
    void freshObjectSchedulesNothing();
    void operationReleasesEverything_data();
    void operationReleasesEverything();
    void twoOperationsBeforeAnyDeletion();
    void secondCallWhileRunning_data();
    void secondCallWhileRunning();

private:
    TestServer m_server;
    QTemporaryDir m_dir;
};

void ObjectTest::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    TestResponse hello;
    hello.body = "hello";
    m_server.route("/hello", hello);
    TestResponse slow; // long enough for a second call to come in while it runs
    // Four bytes sent one at a time, 100 ms apart, keep the reply open for at least 300 ms. The
    // 404 path has the same pace, so a failing call can be looked into as well.
    slow.body = QByteArray(4, 's');
    slow.chunkSize = 1;
    slow.intervalMs = 100;
    m_server.route("/slow", slow);
    slow.status = 404;
    m_server.route("/slow404", slow);
}

void ObjectTest::metaObject()
{
    const QMetaObject &meta = NetworkDownloads::staticMetaObject;
    QCOMPARE(meta.className(), "NetworkDownloads");
    QCOMPARE(meta.superClass(), &QObject::staticMetaObject);
    // The count includes what QObject declares, so the offset is subtracted to leave the class's
    // own three methods.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 3);
    QCOMPARE(meta.propertyCount() - meta.propertyOffset(), 0);
    QCOMPARE(meta.enumeratorCount() - meta.enumeratorOffset(), 0);
    QCOMPARE(meta.classInfoCount() - meta.classInfoOffset(), 0);
    QCOMPARE(meta.constructorCount(), 0);

    // The order of the rows matters: moc lists signals before slots, and each group in the order
    // of declaration. Row i is compared with the method at methodOffset() + i.
    const struct
    {
        QMetaMethod::MethodType type;
        QMetaMethod::Access access;
        const char *signature;
    } expected[] = {
            {QMetaMethod::Signal, QMetaMethod::Public, "sigProgress(qlonglong,qlonglong)"},
            {QMetaMethod::Slot, QMetaMethod::Private, "slotHttpReadyRead()"},
            {QMetaMethod::Slot, QMetaMethod::Private, "slotDownloadProgress(qlonglong,qlonglong)"},
    };
    for (int i = 0; i < 3; ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(method.methodSignature(), QByteArray(expected[i].signature));
        QCOMPARE(method.methodType(), expected[i].type);
        QCOMPARE(method.access(), expected[i].access);
    }
    // The first own method is the signal. Parameter names are not part of a signature, so the loop
    // above would not notice a renamed one.
    const QMetaMethod progress = meta.method(meta.methodOffset());
    QCOMPARE(progress.parameterNames(),
             QList<QByteArray>(
                     {QByteArrayLiteral("bytesReceived"), QByteArrayLiteral("bytesTotal")}));
}

void ObjectTest::layout_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addRow("file") << true;
    QTest::addRow("text") << false;
}

// Hosts compiled against the header rely on the object's size and on where
// each member lies: QObject, then the manager, the reply, the timer and the
// file, set while a call runs and null otherwise.
void ObjectTest::layout()
{
    QFETCH(bool, toFile);
    // Four pointers and nothing else: with 8-byte pointers the object is 32 bytes larger than a
    // QObject. One more data member would break this.
    QCOMPARE(sizeof(NetworkDownloads), sizeof(QObject) + 4 * sizeof(void *));

    NetworkDownloads downloads;
    const QStringList idle = {QString(), QString(), QString(), QString()};
    // Reads the members anew each time it is called, so one lambda serves before, during and after
    // the download. A null member shows as an empty name.
    const auto kinds = [&downloads] {
        QStringList names;
        for (const QPointer<QObject> &object : memberObjects(&downloads))
            names << kindOf(object);
        return names;
    };
    QCOMPARE(kinds(), idle);
    QStringList running;
    // Queued before the blocking call, the timer fires once that call's event loop turns.
    // Capturing locals by reference works because this function is still on the stack then.
    QTimer::singleShot(0, &downloads, [&] { running = kinds(); });
    QString text;
    const QString url = m_server.urlText(QStringLiteral("/slow"));
    // The text is the last argument of downloadFile but the first of downloadInfo.
    QCOMPARE(toFile ? downloads.downloadFile(QStringLiteral("layout"), url, m_dir.path(), text)
                    : downloads.downloadInfo(text, url),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(running,
             QStringList({QStringLiteral("manager"), QStringLiteral("reply"),
                          QStringLiteral("timer"), toFile ? QStringLiteral("file") : QString()}));
    QCOMPARE(kinds(), idle);
}

void ObjectTest::freshObjectSchedulesNothing()
{
    // Created before the object, so that a deletion scheduled by the constructor would be seen as
    // well as one by the destructor.
    DeferredDeletions deletions;
    delete new NetworkDownloads;
    QCOMPARE(deletions.flush(), Counts());
}

void ObjectTest::operationReleasesEverything_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QString>("path");

    QTest::addRow("text, success") << false << QStringLiteral("/slow");
    QTest::addRow("text, 404") << false << QStringLiteral("/slow404");
    QTest::addRow("file, success") << true << QStringLiteral("/slow");
    QTest::addRow("file, 404") << true << QStringLiteral("/slow404");
}

// Every object of a call is gone by the time the call returns, so that calls
// in a row never pile up; nothing is left to deferred deletion or to the
// destructor.
void ObjectTest::operationReleasesEverything()
{
    QFETCH(bool, toFile);
    QFETCH(QString, path);

    DeferredDeletions deletions;
    // On the heap, so that the destructor runs at a chosen point, between the two looks at
    // deferred deletions.
    auto *downloads = new NetworkDownloads;
    // A QPointer becomes null when its object is destroyed, so pointers taken during the call can
    // show afterwards that the objects are gone.
    QList<QPointer<QObject>> objects;
    int running = 0;
    QTimer::singleShot(0, downloads, [&] {
        objects = memberObjects(downloads);
        running = int(std::count_if(objects.cbegin(), objects.cend(),
                                    [](const QPointer<QObject> &object) { return object; }));
    });
    QString text;
    if (toFile)
        downloads->downloadFile(QStringLiteral("out"), m_server.urlText(path), m_dir.path(), text);
    else
        downloads->downloadInfo(text, m_server.urlText(path));
    // Manager, reply and timer make three, and the file is the fourth. A timer that had not fired
    // during the call would leave 0 here.
    QCOMPARE(running, toFile ? 4 : 3);
    // With no deletion pending, the null pointers checked next must come from objects deleted
    // directly within the call.
    QCOMPARE(deletions.flush(), Counts());
    QCOMPARE(objects, QList<QPointer<QObject>>({nullptr, nullptr, nullptr, nullptr}));

    delete downloads;
    QCOMPARE(deletions.flush(), Counts());
}

void ObjectTest::twoOperationsBeforeAnyDeletion()
{
    NetworkDownloads downloads;
    QString first;
    QString second;
    QCOMPARE(downloads.downloadInfo(first, m_server.urlText(QStringLiteral("/hello"))),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(downloads.downloadFile(QStringLiteral("second"),
                                    m_server.urlText(QStringLiteral("/hello")), m_dir.path(),
                                    second),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    // The string already passed to the file download is used again, so the body has to replace its
    // content and not be appended to it.
    QCOMPARE(downloads.downloadInfo(second, m_server.urlText(QStringLiteral("/slow"))),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(first, QStringLiteral("hello"));
    QCOMPARE(second, QStringLiteral("ssss"));
}

void ObjectTest::secondCallWhileRunning_data()
{
    QTest::addColumn<bool>("outerToFile");
    QTest::addColumn<bool>("innerToFile");
    QTest::addRow("text during text") << false << false;
    QTest::addRow("file during text") << false << true;
    QTest::addRow("text during file") << true << false;
    QTest::addRow("file during file") << true << true;
}

// A host slot that the nested loop dispatches calls the object again: the inner
// call is refused and the outer one completes untouched.
void ObjectTest::secondCallWhileRunning()
{
    QFETCH(bool, outerToFile);
    QFETCH(bool, innerToFile);

    NetworkDownloads downloads;
    const QString url = m_server.urlText(QStringLiteral("/slow"));
    const int connectionsBefore = m_server.connectionCount();

    int innerResult = -1;
    QString innerText;
    // While the outer call runs: once the server has its request.
    auto onRequest = std::make_shared<QMetaObject::Connection>();
    *onRequest = connect(
            &m_server, &TestServer::requested, &downloads,
            [&, onRequest] {
                QObject::disconnect(*onRequest);
                LogCapture log;
                innerResult = innerToFile ? downloads.downloadFile(QStringLiteral("inner"), url,
                                                                   m_dir.path(), innerText)
                                          : downloads.downloadInfo(innerText, url);
                QVERIFY(log.lines().isEmpty());
            },
            Qt::QueuedConnection);

    QString outerText;
    const int outerResult = outerToFile
            ? downloads.downloadFile(QStringLiteral("outer"), url, m_dir.path(), outerText)
            : downloads.downloadInfo(outerText, url);

    QCOMPARE(innerResult, int(NetworkDownloads::DOWNLOAD_NETWORK_ERROR));
    QCOMPARE(innerText, QStringLiteral("Another download is already running."));
    QCOMPARE(outerResult, int(NetworkDownloads::DOWNLOAD_SUCCESS));
    QCOMPARE(m_server.connectionCount() - connectionsBefore, 1);
    if (outerToFile) {
        QFile outer(m_dir.filePath(QStringLiteral("outer")));
        QVERIFY(outer.open(QIODevice::ReadOnly));
        QCOMPARE(outer.readAll(), QByteArray("ssss"));
    } else {
        QCOMPARE(outerText, QStringLiteral("ssss"));
    }
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("inner"))));
}

QTEST_GUILESS_MAIN(ObjectTest)
#include "tst_object.moc"
