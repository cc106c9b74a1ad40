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

using Counts = QMap<QString, int>;

class ObjectTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void metaObject();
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
    slow.body = QByteArray(4, 's');
    slow.chunkSize = 1;
    slow.intervalMs = 100;
    m_server.route("/slow", slow);
}

void ObjectTest::metaObject()
{
    const QMetaObject &meta = NetworkDownloads::staticMetaObject;
    QCOMPARE(meta.className(), "NetworkDownloads");
    QCOMPARE(meta.superClass(), &QObject::staticMetaObject);
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 3);
    QCOMPARE(meta.propertyCount() - meta.propertyOffset(), 0);
    QCOMPARE(meta.enumeratorCount() - meta.enumeratorOffset(), 0);
    QCOMPARE(meta.classInfoCount() - meta.classInfoOffset(), 0);
    QCOMPARE(meta.constructorCount(), 0);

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
    const QMetaMethod progress = meta.method(meta.methodOffset());
    QCOMPARE(progress.parameterNames(),
             QList<QByteArray>(
                     {QByteArrayLiteral("bytesReceived"), QByteArrayLiteral("bytesTotal")}));
}

void ObjectTest::freshObjectSchedulesNothing()
{
    DeferredDeletions deletions;
    delete new NetworkDownloads;
    QCOMPARE(deletions.flush(), Counts());
}

void ObjectTest::operationReleasesEverything_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Counts>("released");

    const Counts network = {{QStringLiteral("manager"), 1},
                            {QStringLiteral("reply"), 1},
                            {QStringLiteral("timer"), 1}};
    Counts withFile = network;
    withFile.insert(QStringLiteral("file"), 1);

    QTest::addRow("text, success") << false << QStringLiteral("/hello") << network;
    QTest::addRow("text, 404") << false << QStringLiteral("/missing") << network;
    QTest::addRow("file, success") << true << QStringLiteral("/hello") << withFile;
    QTest::addRow("file, 404") << true << QStringLiteral("/missing") << withFile;
}

// Every object of an operation is handed to deferred deletion exactly once, and
// nothing is left for the destructor to release.
void ObjectTest::operationReleasesEverything()
{
    QFETCH(bool, toFile);
    QFETCH(QString, path);
    QFETCH(Counts, released);

    DeferredDeletions deletions;
    auto *downloads = new NetworkDownloads;
    QString text;
    if (toFile)
        downloads->downloadFile(QStringLiteral("out"), m_server.urlText(path), m_dir.path(), text);
    else
        downloads->downloadInfo(text, m_server.urlText(path));
    QCOMPARE(deletions.flush(), released);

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
    QTimer::singleShot(150, &downloads, [&] {
        LogCapture log;
        innerResult = innerToFile
                ? downloads.downloadFile(QStringLiteral("inner"), url, m_dir.path(), innerText)
                : downloads.downloadInfo(innerText, url);
        QVERIFY(log.lines().isEmpty());
    });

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
