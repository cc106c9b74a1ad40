// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Quitting the application ends every event loop of the thread, for good: the
// rest of the process runs without working nested loops, hence one case per
// process.

#include "testserver.h"

#include <networkdownloads.h>

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class AppQuitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void quitIsNotSuccess_data();
    void quitIsNotSuccess();

private:
    TestServer m_server;
    QTemporaryDir m_dir;
};

void AppQuitTest::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    TestResponse slow;
    slow.body = randomBytes(64 * 1024);
    slow.chunkSize = 1024;
    slow.intervalMs = 20;
    m_server.route("/slow", slow);
}

void AppQuitTest::quitIsNotSuccess_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<bool>("quitFirst");
    QTest::addRow("file, quit while running") << true << false;
    QTest::addRow("text, quit while running") << false << false;
    QTest::addRow("file, called after quit") << true << true;
    QTest::addRow("text, called after quit") << false << true;
}

void AppQuitTest::quitIsNotSuccess()
{
    QFETCH(bool, toFile);
    QFETCH(bool, quitFirst);

    // exit() is what quit() does in Qt 5. Qt 6's quit() does nothing outside
    // QCoreApplication::exec(), which a test never enters; its exit() still ends
    // the loops as a host's quit() from within exec() does.
    const auto quit = [] { QCoreApplication::exit(0); };
    // While it runs: once the server has the request, which it answers slowly.
    QMetaObject::Connection onRequest;
    if (quitFirst)
        quit();
    else
        onRequest = connect(&m_server, &TestServer::requested, this, quit, Qt::QueuedConnection);
    const auto done = qScopeGuard([&onRequest] { QObject::disconnect(onRequest); });

    NetworkDownloads downloads;
    const QString url = m_server.urlText(QStringLiteral("/slow"));
    QString text = QStringLiteral("as passed in");
    const auto result = toFile
            ? downloads.downloadFile(QStringLiteral("cut.bin"), url, m_dir.path(), text)
            : downloads.downloadInfo(text, url);
    QCOMPARE(result, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(text, QStringLiteral("Operation canceled"));
}

QTEST_GUILESS_MAIN(AppQuitTest)
#include "tst_appquit.moc"
