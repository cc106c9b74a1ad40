// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Calls in a row from one slot, as a button's or a timer's handler makes them:
// objects handed to deferred deletion would only go once the slot returns to
// its loop, so every call's manager, thread and connection would pile up.

#include "testserver.h"

#include <networkdownloads.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

constexpr int calls = 2000;

int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

int descriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                       .size());
}

} // namespace

class ManyCallsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void inOneSlot_data();
    void inOneSlot();

private:
    TestServer m_server;
    QTemporaryDir m_dir;
};

void ManyCallsTest::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    TestResponse hello;
    hello.body = "hello";
    m_server.route("/hello", hello);
}

void ManyCallsTest::inOneSlot_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addRow("file") << true;
    QTest::addRow("text") << false;
}

void ManyCallsTest::inOneSlot()
{
    QFETCH(bool, toFile);
    const QString url = m_server.urlText(QStringLiteral("/hello"));
    const int threadsBefore = threadCount();
    const int descriptorsBefore = descriptorCount();
    QVERIFY(threadsBefore > 0);

    int mostThreads = 0;
    int mostDescriptors = 0;
    int failures = 0;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        NetworkDownloads downloads;
        for (int i = 0; i < calls; ++i) {
            QString text;
            const auto result = toFile
                    ? downloads.downloadFile(QString::number(i), url, m_dir.path(), text)
                    : downloads.downloadInfo(text, url);
            if (result != NetworkDownloads::DOWNLOAD_SUCCESS
                || (!toFile && text != QLatin1String("hello")))
                ++failures;
            if (i % 100 == 99) {
                mostThreads = qMax(mostThreads, threadCount());
                mostDescriptors = qMax(mostDescriptors, descriptorCount());
            }
        }
        loop.quit();
    });
    loop.exec();

    QCOMPARE(failures, 0);
    // Qt keeps a few threads of its own once a request has been made.
    QVERIFY2(mostThreads <= threadsBefore + 8,
             qPrintable(
                     QStringLiteral("%1 threads, %2 before").arg(mostThreads).arg(threadsBefore)));
    QVERIFY2(mostDescriptors <= descriptorsBefore + 32,
             qPrintable(QStringLiteral("%1 descriptors, %2 before")
                                .arg(mostDescriptors)
                                .arg(descriptorsBefore)));
    if (toFile) {
        for (int i = 0; i < calls; ++i) {
            QFile file(m_dir.filePath(QString::number(i)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("hello"));
        }
    }
}

QTEST_GUILESS_MAIN(ManyCallsTest)
#include "tst_manycalls.moc"
