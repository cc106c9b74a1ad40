// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "screenshot.h"
#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>
#include <progresswindow.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Drives the example window as a user would. With NETWORKOPERATION_SCREENSHOT_DIR
// set, it also saves pictures of the window there.
class ProgressWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void downloads_data();
    void downloads();
    void failures_data();
    void failures();
    void endedMidDownload_data();
    void endedMidDownload();

private:
    TestServer m_server;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<ProgressWindow> m_window;
    NetworkDownloads *m_downloads = nullptr;
    QLineEdit *m_url = nullptr;
    QLineEdit *m_directory = nullptr;
    QPushButton *m_button = nullptr;
    QPushButton *m_cancel = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
};

void ProgressWindowTest::initTestCase()
{
    QVERIFY(m_server.start());
}

void ProgressWindowTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_window.reset(new ProgressWindow);
    m_downloads = m_window->findChild<NetworkDownloads *>();
    m_url = m_window->findChild<QLineEdit *>(QStringLiteral("url"));
    m_directory = m_window->findChild<QLineEdit *>(QStringLiteral("directory"));
    m_button = m_window->findChild<QPushButton *>(QStringLiteral("download"));
    m_cancel = m_window->findChild<QPushButton *>(QStringLiteral("cancel"));
    m_progress = m_window->findChild<QProgressBar *>(QStringLiteral("progress"));
    m_status = m_window->findChild<QLabel *>(QStringLiteral("status"));
    QVERIFY(m_downloads && m_url && m_directory && m_button && m_cancel && m_progress && m_status);
    QVERIFY(!m_cancel->isEnabled());

    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.data()));
    m_directory->setText(m_dir->path());
}

void ProgressWindowTest::cleanup()
{
    m_window.reset();
}

void ProgressWindowTest::downloads_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QString>("picture");

    const QByteArray body = randomBytes(1024 * 1024);
    QTest::addRow("length known") << body << false << QStringLiteral("known-size");
    QTest::addRow("chunked, no length") << body << true << QStringLiteral("unknown-size");
    // Nothing to report progress for: the busy indicator must still end.
    QTest::addRow("empty") << QByteArray() << false << QStringLiteral("empty");
}

void ProgressWindowTest::downloads()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, chunked);
    QFETCH(QString, picture);

    // Slow enough for a dozen progress reports while the click is still running.
    TestResponse response;
    response.body = body;
    response.chunked = chunked;
    response.chunkSize = 64 * 1024;
    response.intervalMs = 40;
    m_server.route("/files/data.bin", response);
    QTest::keyClicks(m_url, m_server.urlText(QStringLiteral("/files/data.bin")));
    const auto requestsBefore = m_server.requestedPaths().size();

    // The click blocks until the download ends, so what the window shows meanwhile
    // is checked here. The window's own slot was connected first and has already
    // updated the bar for this report.
    int reports = 0;
    int enabledReports = 0;
    int cancelDisabledReports = 0;
    int wrongBarReports = 0;
    int previousValue = 0;
    bool pictureTaken = false;
    connect(m_downloads, &NetworkDownloads::sigProgress, this, [&](qint64 received, qint64 total) {
        ++reports;
        if (m_button->isEnabled())
            ++enabledReports;
        if (!m_cancel->isEnabled())
            ++cancelDisabledReports;
        const bool busy = m_progress->maximum() == 0;
        // A size of 0 gives no fraction to show either.
        if (total > 0 ? busy || m_progress->value() < previousValue : !busy)
            ++wrongBarReports;
        previousValue = m_progress->value();
        // Return in the URL field must not start a second download.
        if (reports == 1)
            QTest::keyClick(m_url, Qt::Key_Return);
        if (!pictureTaken && received >= body.size() / 2) {
            pictureTaken = true;
            saveScreenshot(m_window.data(), picture + QStringLiteral("-mid"));
        }
    });

    QTest::mouseClick(m_button, Qt::LeftButton);

    if (!body.isEmpty())
        QVERIFY2(reports > 1, "progress is reported while the click runs");
    QCOMPARE(enabledReports, 0);
    QCOMPARE(cancelDisabledReports, 0);
    QCOMPARE(wrongBarReports, 0);
    QCOMPARE(m_server.requestedPaths().size(), requestsBefore + 1);

    const QString path = m_dir->filePath(QStringLiteral("data.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == body);
    QVERIFY(m_progress->maximum() > 0);
    QCOMPARE(m_progress->value(), m_progress->maximum());
    QVERIFY2(m_status->text().startsWith(QStringLiteral("Saved ")), qPrintable(m_status->text()));
    QVERIFY2(m_status->text().contains(QDir::toNativeSeparators(path)),
             qPrintable(m_status->text()));
    QVERIFY(m_button->isEnabled());
    QVERIFY(!m_cancel->isEnabled());
    saveScreenshot(m_window.data(), picture + QStringLiteral("-end"));
}

void ProgressWindowTest::failures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expectedText");

    TestResponse missing;
    missing.status = 404;
    missing.body = "<html><body>No such file</body></html>";
    m_server.route("/files/missing.bin", missing);
    QTest::addRow("404") << m_server.urlText(QStringLiteral("/files/missing.bin"))
                         << QStringLiteral("Not Found");

    const QString refused = refusedUrl(QStringLiteral("/files/refused.bin"));
    QTest::addRow("refused") << refused << QStringLiteral("refused");
}

void ProgressWindowTest::failures()
{
    QFETCH(QString, url);
    QFETCH(QString, expectedText);

    QTest::keyClicks(m_url, url);
    QTest::mouseClick(m_button, Qt::LeftButton);

    // The window shows the library's own text for the failure.
    QTemporaryDir otherDir;
    QVERIFY(otherDir.isValid());
    NetworkDownloads reference;
    QString error;
    QCOMPARE(reference.downloadFile(reference.getNameByUrl(url), url, otherDir.path(), error),
             NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QVERIFY2(error.contains(expectedText), qPrintable(error));
    QVERIFY2(m_status->text().startsWith(QStringLiteral("Failed: ")), qPrintable(m_status->text()));
    QVERIFY2(m_status->text().contains(error), qPrintable(m_status->text()));

    QVERIFY2(QDir(m_dir->path()).isEmpty(), "no partial file or error page is left");
    QVERIFY(m_progress->maximum() > 0);
    QVERIFY(m_progress->value() < m_progress->maximum());
    QVERIFY(m_button->isEnabled());
    saveScreenshot(m_window.data(),
                   QStringLiteral("error-") + QString::fromLatin1(QTest::currentDataTag()));
}

void ProgressWindowTest::endedMidDownload_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::addRow("cancel button") << false;
    QTest::addRow("window closed") << true;
}

// The user stops a download halfway, with the Cancel button or by closing the
// window: the call ends at once, nothing of the new body is left, an older
// file of that name stays as it was, and a close then completes.
void ProgressWindowTest::endedMidDownload()
{
    QFETCH(bool, closeWindow);

    // About 1.3 s in all, far longer than it takes to act on the first report.
    TestResponse response;
    response.body = randomBytes(1024 * 1024);
    response.chunkSize = 16 * 1024;
    response.intervalMs = 20;
    m_server.route("/files/slow.bin", response);
    QTest::keyClicks(m_url, m_server.urlText(QStringLiteral("/files/slow.bin")));
    QFile old(m_dir->filePath(QStringLiteral("slow.bin")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older download");
    old.close();

    qint64 receivedAtAction = -1;
    bool visibleAfterClose = false;
    connect(m_downloads, &NetworkDownloads::sigProgress, this, [&](qint64 received) {
        if (received == 0 || receivedAtAction >= 0)
            return;
        receivedAtAction = received;
        if (closeWindow) {
            m_window->close();
            // Kept open until the call has returned.
            visibleAfterClose = m_window->isVisible();
        } else {
            QTest::mouseClick(m_cancel, Qt::LeftButton);
        }
    });

    QTest::mouseClick(m_button, Qt::LeftButton);

    QVERIFY(receivedAtAction > 0);
    // Ended by the action, not by the watchdog, which would say it timed out.
    QCOMPARE(m_status->text(), QStringLiteral("Failed: Operation canceled"));
    // Nothing of the new body, and the older file as it was.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("slow.bin")});
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("an older download"));
    QVERIFY(m_button->isEnabled());
    QVERIFY(!m_cancel->isEnabled());
    QVERIFY(m_progress->value() < m_progress->maximum());
    if (closeWindow)
        QVERIFY(visibleAfterClose);
    QCOMPARE(m_window->isVisible(), !closeWindow);
}

QTEST_MAIN(ProgressWindowTest)
#include "tst_progresswindow.moc"
