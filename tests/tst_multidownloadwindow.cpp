// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "screenshot.h"
#include "testserver.h"
#include "testsupport.h"

#include <multidownloadwindow.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// Works the widgets of a live MultiDownloadWindow while a local TestServer answers slowly enough
// for transfers to overlap. The routes are set once; init() and cleanup() then give each test a
// new window and an empty directory. download() turns paths into URLs, clicks and returns one
// RowView for each row, which the tests poll through waitForAll() and isRunning(). A row's state
// is read from its status text and cancel button, so the window's wording and object names are
// part of what is tested. The pointers in a RowView belong to the window and are valid only while
// it lives.
struct RowView
{
    QLabel *name = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *status = nullptr;
    QPushButton *cancel = nullptr;
};

// Goes by the start of the status text, so "Queued", "Saved ", "Canceled" and "Failed: " all count
// as not running.
bool isRunning(const RowView &row)
{
    const QString status = row.status->text();
    return status.startsWith(QLatin1String("Connecting"))
            || status.startsWith(QLatin1String("Downloading"));
}

} // namespace

// Drives the example window of several downloads as a user would. With
// NETWORKOPERATION_SCREENSHOT_DIR set, it also saves a picture of the window
// there.
class MultiDownloadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sixAtOnce();
    void closingCancelsAll();

private:
    // Types the URLs, clicks Download and returns the rows it made.
    QList<RowView> download(const QStringList &paths);
    // Waits until every row has ended, and counts the rows running at each
    // pass of the event loop meanwhile.
    bool waitForAll(const QList<RowView> &rows, int *most = nullptr);

    TestServer m_server;
    QByteArray m_body;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<MultiDownloadWindow> m_window;
};

void MultiDownloadTest::initTestCase()
{
    QVERIFY(m_server.start());
    // About 0.6 s each, so that six overlap.
    m_body = randomBytes(256 * 1024);
    TestResponse slow;
    slow.body = m_body;
    // 256 KiB in pieces of 16 KiB makes 16 pieces; at 40 ms apart that is about 640 ms.
    slow.chunkSize = 16 * 1024;
    slow.intervalMs = 40;
    for (const char *name : {"/a.bin", "/b.bin", "/c.bin", "/d.bin"})
        m_server.route(name, slow);
    TestResponse missing;
    missing.status = 404;
    // The page has a body of its own: were it saved, missing.bin would show up in the listing of
    // sixAtOnce().
    missing.body = "<html><body>No such file</body></html>";
    m_server.route("/missing.bin", missing);
}

void MultiDownloadTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_window.reset(new MultiDownloadWindow);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.data()));
    auto *directory = m_window->findChild<QLineEdit *>(QStringLiteral("directory"));
    QVERIFY(directory);
    directory->setText(m_dir->path());
}

void MultiDownloadTest::cleanup()
{
    // The window goes before its directory, which the next init() replaces.
    m_window.reset();
}

QList<RowView> MultiDownloadTest::download(const QStringList &paths)
{
    auto *urls = m_window->findChild<QPlainTextEdit *>(QStringLiteral("urls"));
    auto *button = m_window->findChild<QPushButton *>(QStringLiteral("download"));
    // QVERIFY cannot be used in a function that returns a value. The empty list fails the caller's
    // check of the size instead.
    if (!urls || !button)
        return {};
    QStringList lines;
    for (const QString &path : paths)
        lines << m_server.urlText(path);
    urls->setPlainText(lines.join(QLatin1Char('\n')));
    QTest::mouseClick(button, Qt::LeftButton);

    QList<RowView> rows;
    // Looked up without a wait, so the click's handler must have made the rows by now. The tests
    // take row i for URL i, which needs them in the order they were made.
    const QList<QWidget *> widgets = m_window->findChildren<QWidget *>(QStringLiteral("row"));
    for (QWidget *widget : widgets) {
        RowView row;
        row.name = widget->findChild<QLabel *>(QStringLiteral("name"));
        row.progress = widget->findChild<QProgressBar *>(QStringLiteral("progress"));
        row.status = widget->findChild<QLabel *>(QStringLiteral("status"));
        row.cancel = widget->findChild<QPushButton *>(QStringLiteral("cancel"));
        if (row.name && row.progress && row.status && row.cancel)
            rows << row;
    }
    return rows;
}

// A row has ended once its cancel button is disabled. The peak is sampled, so a short one between
// two passes may be missed, but the count is not overstated. An empty list counts as ended at
// once.
bool MultiDownloadTest::waitForAll(const QList<RowView> &rows, int *most)
{
    int seen = 0;
    const bool ended = QTest::qWaitFor(
            [&] {
                int running = 0;
                for (const RowView &row : rows) {
                    if (isRunning(row))
                        ++running;
                }
                seen = qMax(seen, running);
                return std::all_of(rows.cbegin(), rows.cend(),
                                   [](const RowView &row) { return !row.cancel->isEnabled(); });
            },
            30000);
    if (most)
        *most = seen;
    return ended;
}

// Six URLs, one of them twice and one missing: four run at once, the others
// wait; the one canceled leaves nothing, the others their files.
void MultiDownloadTest::sixAtOnce()
{
    const QList<RowView> rows = download({QStringLiteral("/a.bin"), QStringLiteral("/b.bin"),
                                          QStringLiteral("/c.bin"), QStringLiteral("/missing.bin"),
                                          QStringLiteral("/d.bin"), QStringLiteral("/a.bin")});
    QCOMPARE(rows.size(), 6);
    // Checked right after the click, before the event loop runs again: the first rows must already
    // read as running.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(isRunning(rows.at(i)), i < MultiDownloadWindow::maxRunning);
    QCOMPARE(rows.at(4).status->text(), QStringLiteral("Queued"));
    // The second a.bin needs a name of its own, or two downloads would write one file.
    QCOMPARE(rows.at(5).name->text(), QStringLiteral("a (2).bin"));

    // b is canceled once some of it has arrived.
    const RowView b = rows.at(1);
    QTimer poll;
    // Fires inside the event loop that waitForAll() spins, so the click lands while other rows
    // still run. Stopping the timer keeps it to one click.
    connect(&poll, &QTimer::timeout, this, [&] {
        if (b.status->text().startsWith(QLatin1String("Downloading")) && b.progress->value() > 0) {
            QTest::mouseClick(b.cancel, Qt::LeftButton);
            poll.stop();
            saveScreenshot(m_window.data(), QStringLiteral("multi-download"));
        }
    });
    poll.start(5);
    int most = 0;
    QVERIFY(waitForAll(rows, &most));
    // Reaching the limit shows that downloads overlap; not passing it shows that the rest waited.
    QCOMPARE(most, MultiDownloadWindow::maxRunning);

    const QStringList expected = {QStringLiteral("Saved "), QStringLiteral("Canceled"),
                                  QStringLiteral("Saved "), QStringLiteral("Failed: "),
                                  QStringLiteral("Saved "), QStringLiteral("Saved ")};
    for (int i = 0; i < 6; ++i) {
        const QString status = rows.at(i).status->text();
        QVERIFY2(status.startsWith(expected.at(i)), qPrintable(status));
        // The bar is full for a saved row and for no other, so the canceled and the failed one
        // must stop short.
        QCOMPARE(rows.at(i).progress->value() == rows.at(i).progress->maximum(),
                 expected.at(i) == QLatin1String("Saved "));
    }
    QVERIFY2(rows.at(3).status->text().contains(QLatin1String("Not Found")),
             qPrintable(rows.at(3).status->text()));
    QDir dir(m_dir->path());
    // Neither b.bin nor missing.bin is left. In plain name order the blank of "a (2).bin" sorts
    // before the dot of "a.bin".
    QCOMPARE(dir.entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("a (2).bin"), QStringLiteral("a.bin"),
                          QStringLiteral("c.bin"), QStringLiteral("d.bin")}));
    for (const QString &name : dir.entryList(QDir::Files))
        QVERIFY2(contents(dir.filePath(name)) == m_body, qPrintable(name));
}

// Closing the window cancels every download, queued or running, removes what
// they left, and then closes.
void MultiDownloadTest::closingCancelsAll()
{
    // The server's list runs on from the test before, so only the difference counts.
    const auto requests = m_server.requestedPaths().size();
    const QList<RowView> rows = download({QStringLiteral("/a.bin"), QStringLiteral("/b.bin"),
                                          QStringLiteral("/c.bin"), QStringLiteral("/d.bin"),
                                          QStringLiteral("/a.bin"), QStringLiteral("/b.bin")});
    QCOMPARE(rows.size(), 6);
    QTRY_VERIFY_WITH_TIMEOUT(rows.at(0).progress->value() > 0, 10000);
    // All four running downloads must have asked before the window closes, or the final count
    // could not tell them from the queued ones.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestedPaths().size() - requests, 4, 10000);

    m_window->close();
    QVERIFY(waitForAll(rows));
    QTRY_VERIFY(!m_window->isVisible());
    // The rows are read after the close, which needs a window that hides and does not delete
    // itself.
    for (const RowView &row : rows)
        QCOMPARE(row.status->text(), QStringLiteral("Canceled"));
    QVERIFY2(QDir(m_dir->path()).isEmpty(), "nothing half-written is left");
    // The queued ones never asked.
    QCOMPARE(m_server.requestedPaths().size() - requests, 4);
}

QTEST_MAIN(MultiDownloadTest)
#include "tst_multidownloadwindow.moc"
