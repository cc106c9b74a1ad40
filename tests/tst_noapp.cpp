// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Calls made before any QCoreApplication exists, hence an executable that
// creates none until its last check.

#include "testsupport.h"

#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
QMutex messageMutex;
QStringList messages;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&messageMutex);
    messages << message;
}
} // namespace

class NoAppTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void withoutApplication_data();
    void withoutApplication();
    void taskWithoutApplication();
    void nothingScheduled();

private:
    QTemporaryDir m_dir;
    // Started without an application, it can report only once a loop runs.
    NetworkDownloadTask m_task;
};

void NoAppTest::initTestCase()
{
    QVERIFY(!QCoreApplication::instance());
    QVERIFY(m_dir.isValid());
}

void NoAppTest::withoutApplication_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addRow("file") << true;
    QTest::addRow("text") << false;
}

// Fails at once with a reason: no file, no request, no line, and none of the
// warnings Qt prints about loops and timers without an application.
void NoAppTest::withoutApplication()
{
    QFETCH(bool, toFile);

    NetworkDownloads downloads;
    // Nothing listens here; without the check the call would hang before it
    // ever tried.
    const QString url = QStringLiteral("http://127.0.0.1:9/file");
    QString text;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    QElapsedTimer clock;
    clock.start();
    const auto result = toFile
            ? downloads.downloadFile(QStringLiteral("file"), url, m_dir.path(), text)
            : downloads.downloadInfo(text, url);
    const qint64 took = clock.elapsed();
    qInstallMessageHandler(previous);

    QCOMPARE(result, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(text, QStringLiteral("No QCoreApplication exists, so no download can run."));
    // Nothing waits, but a loaded machine may still stall the process a while.
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QCOMPARE(messages, QStringList());
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("file"))));
    downloads.cancel(); // nothing runs: does nothing
}

// Accepted, as any start is, but nothing is opened, asked or printed, and the
// task does not run.
void NoAppTest::taskWithoutApplication()
{
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    const bool started = m_task.startFile(QStringLiteral("task"),
                                          QStringLiteral("http://127.0.0.1:9/file"), m_dir.path());
    qInstallMessageHandler(previous);

    QVERIFY(started);
    QVERIFY(!m_task.isRunning());
    QCOMPARE(messages, QStringList());
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("task"))));
}

// The calls above created no object that an application's loop would now
// delete, and the task's refusal arrives with the first loop.
void NoAppTest::nothingScheduled()
{
    int argc = 1;
    char name[] = "tst_noapp";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    DeferredDeletions deletions;
    QCOMPARE(deletions.flush(), (QMap<QString, int>()));

    QSignalSpy finished(&m_task, &NetworkDownloadTask::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(m_task.result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(m_task.errorString(),
             QStringLiteral("No QCoreApplication exists, so no download can run."));
}

// What QTEST_APPLESS_MAIN expands to, written out: under Qt 6 the macro passes
// no argument to a variadic one, which -Wpedantic rejects.
int main(int argc, char *argv[])
{
    NoAppTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_noapp.moc"
