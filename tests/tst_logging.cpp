// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Where the library's log lines go in a host that asked for nothing: the
// stand-in keeps them off its stderr until the environment or the host turns
// the category "velmora" on. A host of its own (filemodeshelper) downloads,
// since the suite's own environment turns the lines on.

#include "testserver.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class LoggingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void quietUnlessAsked_data();
    void quietUnlessAsked();

private:
    TestServer m_server;
};

void LoggingTest::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(m_server.start());
    TestResponse ok;
    ok.body = "hello";
    m_server.route("/hello.txt", ok);
}

void LoggingTest::quietUnlessAsked_data()
{
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES; none when empty
    QTest::addColumn<bool>("logged");

    QTest::addRow("nothing asked") << QString() << false;
    QTest::addRow("the category") << QStringLiteral("velmora=true") << true;
    QTest::addRow("its level") << QStringLiteral("velmora.info=true") << true;
    QTest::addRow("another level") << QStringLiteral("velmora.critical=true") << false;
    QTest::addRow("other categories") << QStringLiteral("*.debug=false") << false;
}

void LoggingTest::quietUnlessAsked()
{
    QFETCH(QString, rules);
    QFETCH(bool, logged);

    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QT_LOGGING_CONF"));
    // No qtlogging.ini of the user's.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    if (!rules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    QProcess host;
    host.setProcessEnvironment(environment);
    QSignalSpy finished(&host, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    host.start(QStringLiteral(FILEMODES_HELPER),
               {QStringLiteral("download"), m_server.urlText(QStringLiteral("/hello.txt")),
                dir.path(), QStringLiteral("hello.txt")});
    QVERIFY(finished.wait(30000));
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(host.readAllStandardOutput().contains("result 0"));
    const QByteArray err = host.readAllStandardError();
    if (logged) {
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains("【NetworkDownloads】downloadFile--->success!\n"), err.constData());
    } else {
        QCOMPARE(err, QByteArray());
    }
}

QTEST_GUILESS_MAIN(LoggingTest)
#include "tst_logging.moc"
