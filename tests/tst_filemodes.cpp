// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// How downloadFile() treats a file already at its target: resumed after what it
// holds, or replaced only by a whole new one.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloads.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int resumeAt = 40000;

bool write(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

mode_t modeOf(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

QByteArray rangeReply(const QByteArray &range, const QByteArray &body)
{
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: " + range + "\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

enum class Action { None, Cancel, Destroy };
enum class Before { File0600, File0640, Nothing, Link };

} // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Before)

class FileModesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void resume_data();
    void resume();
    void resumeAfterTimeout();
    void replace_data();
    void replace();
    void temporaryIsPrivate();
    void resumeAndReplace();

private:
    TestServer m_server;
    QScopedPointer<QTemporaryDir> m_dir;
    QByteArray m_full;
};

void FileModesTest::initTestCase()
{
    QVERIFY(m_server.start());
    m_full = randomBytes(100000);
    ::umask(022);
}

void FileModesTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void FileModesTest::resume_data()
{
    QTest::addColumn<QByteArray>("before"); // the file at the target; null for none
    QTest::addColumn<TestResponse>("response");
    QTest::addColumn<QByteArray>("ifRange");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error"); // empty on success
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<qint64>("resumedFrom");
    QTest::addColumn<QByteArray>("range"); // the Range field the server saw

    const QByteArray part = m_full.left(resumeAt);
    const QByteArray asked = "bytes=" + QByteArray::number(resumeAt) + '-';
    const int success = NetworkDownloads::DOWNLOAD_SUCCESS;
    const int networkError = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    TestResponse ranged;
    ranged.body = m_full;
    ranged.ranges = true;
    ranged.etag = "\"v1\"";
    TestResponse whole;
    whole.body = m_full;
    const auto refused = [](const QByteArray &range) {
        return QStringLiteral(
                       "The server did not continue the file at byte %1 (Content-Range: %2).")
                .arg(resumeAt)
                .arg(QString::fromLatin1(range));
    };

    QTest::addRow("206 appended") << part << ranged << QByteArray() << success << QString()
                                  << m_full << qint64(resumeAt) << asked;
    QTest::addRow("no ranges: the 200 rewrites it") << part << whole << QByteArray() << success
                                                    << QString() << m_full << qint64(0) << asked;
    QTest::addRow("416: complete already")
            << m_full << ranged << QByteArray() << success << QString() << m_full
            << qint64(m_full.size()) << QByteArray("bytes=100000-");
    QTest::addRow("If-Range matches") << part << ranged << QByteArray("\"v1\"") << success
                                      << QString() << m_full << qint64(resumeAt) << asked;
    TestResponse changed = ranged;
    changed.etag = "\"v2\"";
    QTest::addRow("If-Range differs: the 200 rewrites it")
            << part << changed << QByteArray("\"v1\"") << success << QString() << m_full
            << qint64(0) << asked;
    QTest::addRow("no file yet") << QByteArray() << ranged << QByteArray() << success << QString()
                                 << m_full << qint64(0) << QByteArray();
    QTest::addRow("an empty file") << QByteArray("") << ranged << QByteArray() << success
                                   << QString() << m_full << qint64(0) << QByteArray();

    // The file keeps exactly its old bytes.
    const QByteArray elsewhere = "bytes 0-99999/100000";
    QTest::addRow("206 that starts elsewhere")
            << part << TestResponse::verbatim(rangeReply(elsewhere, m_full)) << QByteArray()
            << networkError << refused(elsewhere) << part << qint64(0) << asked;
    const QByteArray noTotal = "bytes 40000-99999";
    QTest::addRow("malformed Content-Range")
            << part << TestResponse::verbatim(rangeReply(noTotal, m_full.mid(resumeAt)))
            << QByteArray() << networkError << refused(noTotal) << part << qint64(0) << asked;
    const QByteArray short_ = "bytes 40000-89999/100000";
    QTest::addRow("range that stops before the total")
            << part << TestResponse::verbatim(rangeReply(short_, m_full.mid(resumeAt, 50000)))
            << QByteArray() << networkError << refused(short_) << part << qint64(0) << asked;
    const QByteArray longer = m_full + "tail";
    QTest::addRow("416 for a file of another size")
            << longer << ranged << QByteArray() << networkError
            << QStringLiteral("Error transferring %1 - server replied: Range Not Satisfiable")
                       .arg(m_server.urlText(QStringLiteral("/file")))
            << longer << qint64(0) << QByteArray("bytes=100004-");
    TestResponse missing;
    missing.status = 404;
    missing.body = "no such page";
    QTest::addRow("404 keeps the part")
            << part << missing << QByteArray() << networkError
            << QStringLiteral("Error transferring %1 - server replied: Not Found")
                       .arg(m_server.urlText(QStringLiteral("/file")))
            << part << qint64(0) << asked;
}

void FileModesTest::resume()
{
    QFETCH(QByteArray, before);
    QFETCH(TestResponse, response);
    QFETCH(QByteArray, ifRange);
    QFETCH(int, result);
    QFETCH(QString, error);
    QFETCH(QByteArray, after);
    QFETCH(qint64, resumedFrom);
    QFETCH(QByteArray, range);

    const QString path = m_dir->filePath(QStringLiteral("file"));
    if (!before.isNull())
        QVERIFY(write(path, before, 0644));
    m_server.route("/file", response);
    const int requestsBefore = int(m_server.requestedPaths().size());

    DownloadOptions options;
    options.setResume(true);
    if (!ifRange.isEmpty())
        options.setRawHeader("If-Range", ifRange);
    NetworkDownloads downloads;
    QSignalSpy progress(&downloads, &NetworkDownloads::sigProgress);
    DownloadDetails details;
    QString text;
    QCOMPARE(int(downloads.downloadFile(QStringLiteral("file"),
                                        m_server.urlText(QStringLiteral("/file")), m_dir->path(),
                                        text, options, &details)),
             result);
    if (!error.isEmpty())
        QCOMPARE(text, error);
    QCOMPARE(contents(path), after);
    QCOMPARE(details.resumedFrom(), resumedFrom);
    QCOMPARE(int(m_server.requestedPaths().size()) - requestsBefore, 1);
    QCOMPARE(m_server.requestHeaders("Range").constLast(), range);
    QCOMPARE(m_server.requestHeaders("If-Range").constLast(), ifRange);

    // Progress counts the whole file.
    if (result == NetworkDownloads::DOWNLOAD_SUCCESS && resumedFrom < m_full.size()) {
        QVERIFY(!progress.isEmpty());
        QVERIFY(progress.first().at(0).toLongLong() >= resumedFrom);
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(m_full.size()));
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(m_full.size()));
    }
}

// A timeout keeps the part, and the next call goes on from it.
void FileModesTest::resumeAfterTimeout()
{
    TestResponse stalls;
    stalls.body = m_full;
    stalls.stopAfter = 30000;
    m_server.route("/stalls", stalls);
    TestResponse ranged;
    ranged.body = m_full;
    ranged.ranges = true;
    m_server.route("/ranged", ranged);

    DownloadOptions options;
    options.setResume(true);
    options.setInactivityTimeout(1000);
    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("file"),
                                    m_server.urlText(QStringLiteral("/stalls")), m_dir->path(),
                                    error, options),
             NetworkDownloads::DOWNLOAD_TIMEOUT);
    const QString path = m_dir->filePath(QStringLiteral("file"));
    QCOMPARE(contents(path), m_full.left(30000));

    DownloadDetails details;
    QCOMPARE(downloads.downloadFile(QStringLiteral("file"),
                                    m_server.urlText(QStringLiteral("/ranged")), m_dir->path(),
                                    error, options, &details),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(contents(path), m_full);
    QCOMPARE(details.resumedFrom(), qint64(30000));
    QCOMPARE(details.bytesReceived(), qint64(m_full.size() - 30000));
}

void FileModesTest::replace_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("writeLimit"); // a file-size limit in bytes, 0 for none
    QTest::addColumn<int>("result");
    QTest::addColumn<mode_t>("mode"); // of the file at the target afterwards

    const int success = NetworkDownloads::DOWNLOAD_SUCCESS;
    const int networkError = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    QTest::addRow("404") << Before::File0600 << QByteArray("/missing") << Action::None << 0
                         << networkError << mode_t(0600);
    QTest::addRow("refused") << Before::File0600 << QByteArray() << Action::None << 0
                             << networkError << mode_t(0600);
    QTest::addRow("timeout") << Before::File0600 << QByteArray("/stall") << Action::None << 0
                             << int(NetworkDownloads::DOWNLOAD_TIMEOUT) << mode_t(0600);
    QTest::addRow("cancel") << Before::File0600 << QByteArray("/slow") << Action::Cancel << 0
                            << networkError << mode_t(0600);
    QTest::addRow("destroyed") << Before::File0600 << QByteArray("/slow") << Action::Destroy << 0
                               << networkError << mode_t(0600);
    QTest::addRow("write failure")
            << Before::File0600 << QByteArray("/big") << Action::None << 1024 * 1024
            << int(NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR) << mode_t(0600);
    QTest::addRow("success over a 0600 file") << Before::File0600 << QByteArray("/file")
                                              << Action::None << 0 << success << mode_t(0600);
    QTest::addRow("success over a 0640 file") << Before::File0640 << QByteArray("/file")
                                              << Action::None << 0 << success << mode_t(0640);
    QTest::addRow("success, no file before") << Before::Nothing << QByteArray("/file")
                                             << Action::None << 0 << success << mode_t(0644);
    // The link itself is replaced, never written through, and never lends its target's mode.
    QTest::addRow("success over a link")
            << Before::Link << QByteArray("/file") << Action::None << 0 << success << mode_t(0644);
}

void FileModesTest::replace()
{
    QFETCH(Before, before);
    QFETCH(QByteArray, path);
    QFETCH(Action, action);
    QFETCH(int, writeLimit);
    QFETCH(int, result);
    QFETCH(mode_t, mode);

    TestResponse file;
    file.body = m_full;
    m_server.route("/file", file);
    TestResponse stall;
    stall.body = m_full;
    stall.stopAfter = 1000;
    m_server.route("/stall", stall);
    TestResponse slow = file;
    slow.chunkSize = 4096;
    slow.intervalMs = 50;
    m_server.route("/slow", slow);
    TestResponse big;
    big.body = randomBytes(5 * 1024 * 1024);
    m_server.route("/big", big);

    const QString target = m_dir->filePath(QStringLiteral("target"));
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
    const QByteArray old = "the old file, byte for byte";
    switch (before) {
    case Before::File0600:
        QVERIFY(write(target, old, 0600));
        break;
    case Before::File0640:
        QVERIFY(write(target, old, 0640));
        break;
    case Before::Nothing:
        break;
    case Before::Link:
        QVERIFY(write(elsewhere, old, 0600));
        QVERIFY(QFile::link(elsewhere, target));
        break;
    }

    // A port that was open a moment ago and is closed now refuses the connection.
    const QString url = path.isEmpty() ? refusedUrl(QStringLiteral("/x"))
                                       : m_server.urlText(QString::fromLatin1(path));

    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    options.setInactivityTimeout(1000);
    auto *downloads = new NetworkDownloads;
    QTimer actionTimer;
    actionTimer.setSingleShot(true);
    connect(&actionTimer, &QTimer::timeout, this, [&] {
        if (action == Action::Cancel)
            downloads->cancel();
        else
            delete std::exchange(downloads, nullptr);
    });
    if (action != Action::None)
        actionTimer.start(200);

    rlimit previous {};
    if (writeLimit > 0) {
        // Past the limit write() fails with EFBIG instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit limit = previous;
        limit.rlim_cur = rlim_t(writeLimit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    QString error;
    const int got =
            downloads->downloadFile(QStringLiteral("target"), url, m_dir->path(), error, options);
    if (writeLimit > 0)
        setrlimit(RLIMIT_FSIZE, &previous);
    delete downloads;

    QCOMPARE(got, result);
    if (writeLimit > 0)
        QCOMPARE(error, QStringLiteral("File Write Error! File too large"));
    const bool replaced = result == NetworkDownloads::DOWNLOAD_SUCCESS;
    if (replaced) {
        QCOMPARE(contents(target), m_full);
        QVERIFY(S_ISREG(modeOf(target)));
    } else if (before == Before::Nothing) {
        QVERIFY(!QFile::exists(target));
    } else {
        QCOMPARE(contents(target), old);
    }
    QCOMPARE(modeOf(target) & 0777, mode);
    if (before == Before::Link) {
        QCOMPARE(contents(elsewhere), old);
        QCOMPARE(modeOf(elsewhere) & 0777, mode_t(0600));
    }
    // Nothing else is left in the directory.
    QStringList expected = {QStringLiteral("target")};
    if (before == Before::Link)
        expected.prepend(QStringLiteral("elsewhere"));
    if (before == Before::Nothing && !replaced)
        expected.clear();
    QCOMPARE(QDir(m_dir->path())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                | QDir::System),
             expected);
}

// Nobody but the owner reads the new bytes before they are complete, however
// the old file is shared. Where the system can, the file has no name at all
// until then; either way the process holds it open.
void FileModesTest::temporaryIsPrivate()
{
    TestResponse slow;
    slow.body = m_full;
    slow.chunkSize = 4096;
    slow.intervalMs = 20;
    m_server.route("/slow", slow);
    const QString target = m_dir->filePath(QStringLiteral("target"));
    QVERIFY(write(target, "old", 0644));

    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    NetworkDownloads downloads;
    QList<mode_t> modes; // of the files in the directory that the process holds open
    connect(&downloads, &NetworkDownloads::sigProgress, this, [&](qint64 received) {
        if (received == 0 || !modes.isEmpty())
            return;
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        for (const QString &fd :
             descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char buffer[4096];
            const ssize_t size = ::readlink(QFile::encodeName(descriptors.filePath(fd)).constData(),
                                            buffer, sizeof buffer);
            const QString link = QFile::decodeName(QByteArray(buffer, size > 0 ? int(size) : 0));
            if (link.startsWith(m_dir->path() + QLatin1Char('/'))
                && !link.endsWith(QLatin1String("/target"))) {
                struct stat status = {};
                if (::stat(QFile::encodeName(descriptors.filePath(fd)).constData(), &status) == 0)
                    modes << status.st_mode;
            }
        }
        QCOMPARE(contents(target), QByteArray("old"));
    });
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"),
                                    m_server.urlText(QStringLiteral("/slow")), m_dir->path(), error,
                                    options),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(modes.size(), 1);
    QCOMPARE(modes.constFirst() & 0777, mode_t(0600));
    QCOMPARE(contents(target), m_full);
    QCOMPARE(modeOf(target) & 0777, mode_t(0644));
}

void FileModesTest::resumeAndReplace()
{
    const QString target = m_dir->filePath(QStringLiteral("target"));
    QVERIFY(write(target, "old", 0644));
    const int requestsBefore = int(m_server.requestedPaths().size());

    DownloadOptions options;
    options.setResume(true);
    options.setReplaceOnSuccess(true);
    LogCapture log;
    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"),
                                    m_server.urlText(QStringLiteral("/file")), m_dir->path(), error,
                                    options),
             NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    QCOMPARE(error, QStringLiteral("Resuming and replacing on success do not go together."));
    QCOMPARE(contents(target), QByteArray("old"));
    QCOMPARE(log.lines(),
             LogCapture::Lines(
                     {{QtWarningMsg,
                       QStringLiteral(u"【NetworkDownloads】downloadFile--->File Open Error!")}}));
    QTest::qWait(50); // a request, had one been made, would reach the server by now
    QCOMPARE(int(m_server.requestedPaths().size()), requestsBefore);
}

QTEST_GUILESS_MAIN(FileModesTest)
#include "tst_filemodes.moc"
