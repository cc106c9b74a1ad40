// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Conditional downloads: a 304 to If-None-Match or If-Modified-Since is a
// success that changes nothing; setOnlyIfModified() takes the condition from
// what the target holds; the server's time goes onto the file.

#include "filewriter_p.h"
#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

// Sends conditional requests to a local server through four entry points and compares the result,
// the target's bytes and time, and the headers the server received. The call() helper turns an
// operation and its options into a Called, so the network tests differ mainly in what they set up
// and expect. The server is started once and shared, with its routes and recorded requests, which
// is why header checks read the newest entry. Files live in temporary directories made by each
// test function. The last test leaves the network out and drives FileWriter directly, from open
// through commit to reading back what was stored.
Q_DECLARE_METATYPE(DownloadOptions)

using NetworkOperationInternal::FileWriter;

namespace {

// Selects the branch in call(). File and Task write to "out" in the given directory; Text and
// Device leave that directory alone.
enum Operation { File, Text, Device, Task };

const QByteArray lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
// The same instant as the header text above, 784111777 in seconds since the epoch, so file times
// and If-Modified-Since can be checked against one value.
const QDateTime lastModifiedTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes fails for a
// missing file too.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. The QFile is closed on return, so a setMtime() that follows is not
// overwritten by a late flush.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whole seconds, as HTTP dates have, or -1 when there is nothing to stat.
qint64 mtimeOf(const QString &path)
{
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_mtime) : -1;
}

// Sets the access time along with the modification time, both to the same second.
void setMtime(const QString &path, qint64 seconds)
{
    const struct utimbuf times = {time_t(seconds), time_t(seconds)};
    ::utime(QFile::encodeName(path).constData(), &times);
}

struct Called
{
    // Starts as a failure, so a task that does not finish in time cannot pass for a success.
    NetworkDownloads::DOWNLOAD_RESULT result = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    // The fetched text for Text, the message of a failed call for File and Device; a Task leaves
    // it empty.
    QString text;
    DownloadDetails details;
};

} // namespace

// Has to stand outside the unnamed namespace, since the macro specialises a Qt template at global
// scope. The "operation" column of the test table needs it.
Q_DECLARE_METATYPE(Operation)

class ConditionalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void conditions_data();
    void conditions();
    void onlyIfModified();
    void onlyIfModifiedWithoutValidator();
    void onlyIfModifiedEmpty();
    void refused();
    void storedAt();

private:
    // Only Device uses the buffer, which then must be open for writing; only File and Task use the
    // directory.
    Called call(Operation operation, const QString &path, const DownloadOptions &options,
                const QString &directory, QBuffer *buffer = nullptr);

    // Requests add up over the whole run, so a test that counts them has to take the count before
    // its own calls.
    TestServer m_server;
};

// Qt Test runs it before the other test functions and skips them if it fails.
void ConditionalTest::initTestCase()
{
    QVERIFY(m_server.start());
    TestResponse current;
    current.body = "version one";
    current.etag = "\"v1\"";
    current.lastModified = lastModified;
    // Lets the route answer 304 when the request's condition matches the tag or date above, and
    // 200 with the body otherwise.
    current.conditional = true;
    m_server.route("/current", current);
}

// Each call gets new download objects. Whatever a second call knows about the first must therefore
// have come from the disk.
Called ConditionalTest::call(Operation operation, const QString &path,
                             const DownloadOptions &options, const QString &directory,
                             QBuffer *buffer)
{
    Called called;
    const QString url = m_server.urlText(path);
    NetworkDownloads downloads;
    switch (operation) {
    case File:
        called.result = downloads.downloadFile(QStringLiteral("out"), url, directory, called.text,
                                               options, &called.details);
        break;
    case Text:
        // Set beforehand so that a 304 can be seen to leave the caller's text alone.
        called.text = QStringLiteral("as passed");
        called.result = downloads.downloadInfo(called.text, url, options, &called.details);
        break;
    case Device:
        called.result = downloads.downloadTo(buffer, url, called.text, options, &called.details);
        break;
    case Task: {
        NetworkDownloadTask task;
        // Connected before the start, so that the signal is recorded however soon it comes.
        QSignalSpy finished(&task, &NetworkDownloadTask::finished);
        task.startFile(QStringLiteral("out"), url, directory, options);
        // Runs the event loop for up to ten seconds; on a timeout the result stays the failure
        // that Called starts with.
        if (finished.wait(10000)) {
            called.result = task.result();
            called.details = task.details();
        }
        break;
    }
    }
    return called;
}

// Four operations times four option sets give 16 rows, half of them expecting a 304.
void ConditionalTest::conditions_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<DownloadOptions>("options");
    QTest::addColumn<bool>("notModified");

    DownloadOptions same;
    // The matching tag comes second, so the whole list has to count, not just its first entry.
    same.setIfNoneMatch("\"v0\", \"v1\"");
    DownloadOptions other;
    other.setIfNoneMatch("\"v0\"");
    DownloadOptions since;
    // 10:49:37 at two hours east of UTC is the same instant as 08:49:37 GMT, so the answer is
    // still a 304.
    since.setIfModifiedSince(lastModifiedTime.toOffsetFromUtc(7200)); // any zone
    DownloadOptions before;
    // One second earlier, 08:49:36, makes the resource newer than the condition and brings the
    // full body.
    before.setIfModifiedSince(lastModifiedTime.addSecs(-1));
    for (const Operation operation : {File, Text, Device, Task}) {
        const char *name = operation == File ? "file"
                : operation == Text          ? "text"
                : operation == Device        ? "device"
                                             : "task";
        QTest::addRow("%s, If-None-Match names it", name) << operation << same << true;
        QTest::addRow("%s, If-None-Match names another", name) << operation << other << false;
        QTest::addRow("%s, not modified since", name) << operation << since << true;
        QTest::addRow("%s, modified since", name) << operation << before << false;
    }
}

// A 304 leaves everything as it was and logs a success; any other answer is
// a plain download.
void ConditionalTest::conditions()
{
    QFETCH(Operation, operation);
    QFETCH(DownloadOptions, options);
    QFETCH(bool, notModified);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out"));
    QVERIFY(writeFile(target, "what the host has"));
    // A time in 2001, different from both the present and the server's 1994 date, so a rewritten
    // or restamped target would show.
    setMtime(target, 1000000000);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    LogCapture log;

    const Called called = call(operation, QStringLiteral("/current"), options, dir.path(), &buffer);
    QCOMPARE(called.result, NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(called.details.notModified(), notModified);
    QCOMPARE(called.details.error(), DownloadDetails::NoError);
    QCOMPARE(called.details.httpStatus(), notModified ? 304 : 200);
    const bool file = operation == File || operation == Task;
    // The log is compared for the three blocking calls only, with exactly one line expected, for
    // example "downloadTo--->success!" after the prefix, for a 304 and a 200 alike.
    if (operation != Task) {
        const char *name = file     ? "downloadFile"
                : operation == Text ? "downloadInfo"
                                    : "downloadTo";
        QCOMPARE(log.lines(),
                 LogCapture::Lines({{QtInfoMsg,
                                     QStringLiteral(u"【NetworkDownloads】") + QLatin1String(name)
                                             + QStringLiteral("--->success!")}}));
    }
    // For File and Task both bytes and time must survive.
    if (notModified) {
        QCOMPARE(contentsOf(target), QByteArray("what the host has"));
        QCOMPARE(mtimeOf(target), qint64(1000000000));
        if (operation == Text)
            QCOMPARE(called.text, QStringLiteral("as passed"));
        if (operation == Device)
            QCOMPARE(bytes, QByteArray());
    } else if (file) {
        QCOMPARE(contentsOf(target), QByteArray("version one"));
    } else if (operation == Text) {
        QCOMPARE(called.text, QStringLiteral("version one"));
    } else {
        QCOMPARE(bytes, QByteArray("version one"));
    }
    // Nothing but the target in the directory: no temporary file stays.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("out")}));
}

// The first call downloads and stores the ETag; the next asks with it and is
// told nothing changed; once the resource changes, it is fetched again.
void ConditionalTest::onlyIfModified()
{
    TestResponse changing;
    changing.body = "first";
    changing.etag = "\"a\"";
    changing.lastModified = lastModified;
    changing.conditional = true;
    m_server.route("/changing", changing);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out"));
    DownloadOptions options;
    options.setOnlyIfModified(true);
    // Makes the server's Last-Modified the file's own time, which the mtime checks below rely on.
    options.setPreserveModificationTime(true);
    QVERIFY(options.onlyIfModified() && options.preserveModificationTime());

    Called called = call(File, QStringLiteral("/changing"), options, dir.path());
    QCOMPARE(called.result, NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(!called.details.notModified());
    // An empty entry stands for a request without the header: there was no file yet to ask about.
    QCOMPARE(m_server.requestHeaders("If-None-Match").constLast(), QByteArray());
    QCOMPARE(contentsOf(target), QByteArray("first"));
    QCOMPARE(mtimeOf(target), lastModifiedTime.toSecsSinceEpoch());

    // A task this time, asking with the tag that downloadFile() stored: the validator belongs to
    // the file, not to the object that fetched it.
    called = call(Task, QStringLiteral("/changing"), options, dir.path());
    QCOMPARE(called.result, NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(called.details.notModified());
    QCOMPARE(m_server.requestHeaders("If-None-Match").constLast(), QByteArray("\"a\""));
    QCOMPARE(contentsOf(target), QByteArray("first"));

    changing.body = "second";
    changing.etag = "\"b\"";
    changing.lastModified = "Mon, 07 Nov 1994 08:49:37 GMT";
    // Routing the same path again replaces its answer, and tag, date and body change together.
    m_server.route("/changing", changing);
    called = call(File, QStringLiteral("/changing"), options, dir.path());
    QVERIFY(!called.details.notModified());
    QCOMPARE(contentsOf(target), QByteArray("second"));
    QCOMPARE(mtimeOf(target), lastModifiedTime.addDays(1).toSecsSinceEpoch());
    // Shows that the second download replaced the stored tag: the request now names "b".
    called = call(File, QStringLiteral("/changing"), options, dir.path());
    QVERIFY(called.details.notModified());
    QCOMPARE(m_server.requestHeaders("If-None-Match").constLast(), QByteArray("\"b\""));

    // The host's own condition wins.
    DownloadOptions own = options;
    // The stored tag "b" would bring a 304; the outdated "a" brings a 200, which tells the two
    // apart.
    own.setIfNoneMatch("\"a\"");
    called = call(File, QStringLiteral("/changing"), own, dir.path());
    QVERIFY(!called.details.notModified());
    QCOMPARE(m_server.requestHeaders("If-None-Match").constLast(), QByteArray("\"a\""));
}

// The validator comes with the head, not with the first body byte: an empty
// resource has one too.
void ConditionalTest::onlyIfModifiedEmpty()
{
    TestResponse empty;
    empty.etag = "\"e\"";
    empty.conditional = true;
    m_server.route("/empty", empty);
    QTemporaryDir dir;
    DownloadOptions options;
    options.setOnlyIfModified(true);

    Called called = call(File, QStringLiteral("/empty"), options, dir.path());
    QCOMPARE(called.result, NetworkDownloads::DOWNLOAD_SUCCESS);
    // A success with no bytes still has to create the file, or the next call would have nothing to
    // ask about.
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
    called = call(File, QStringLiteral("/empty"), options, dir.path());
    QCOMPARE(m_server.requestHeaders("If-None-Match").constLast(), QByteArray("\"e\""));
    QVERIFY(called.details.notModified());
}

// Without an ETag, the stored Last-Modified or the file's own time is asked
// with; without a file, nothing.
void ConditionalTest::onlyIfModifiedWithoutValidator()
{
    TestResponse dated;
    dated.body = "dated";
    dated.lastModified = lastModified;
    dated.conditional = true;
    m_server.route("/dated", dated);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out"));
    DownloadOptions options;
    options.setOnlyIfModified(true);

    QCOMPARE(call(File, QStringLiteral("/dated"), options, dir.path()).result,
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(m_server.requestHeaders("If-Modified-Since").constLast(), QByteArray());
    // Stored with the file, whatever its time says.
    setMtime(target, 1500000000);
    // The file's time now says 2017, so the 1994 date in the request can only be the stored one.
    QVERIFY(call(File, QStringLiteral("/dated"), options, dir.path()).details.notModified());
    QCOMPARE(m_server.requestHeaders("If-Modified-Since").constLast(), lastModified);

    // A file that some other program wrote: its own time.
    QVERIFY(QFile::remove(target));
    QVERIFY(writeFile(target, "someone's"));
    // With no validator stored for it, the file is asked about by its own time, set here to equal
    // the resource's date so that the server answers 304.
    setMtime(target, lastModifiedTime.toSecsSinceEpoch());
    QVERIFY(call(File, QStringLiteral("/dated"), options, dir.path()).details.notModified());
    QCOMPARE(m_server.requestHeaders("If-Modified-Since").constLast(), lastModified);
    QCOMPARE(contentsOf(target), QByteArray("someone's"));
}

void ConditionalTest::refused()
{
    QTemporaryDir dir;
    // Taken before the calls because earlier tests share the server; the equal count further down
    // proves that neither misuse sent a request.
    const auto requests = m_server.requestedPaths().size();
    DownloadOptions unquoted;
    // An entity tag needs its double quotes, so the bare v1 is turned down as an invalid header.
    unquoted.setIfNoneMatch("v1");
    Called called = call(File, QStringLiteral("/current"), unquoted, dir.path());
    QCOMPARE(called.result, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(called.text, QStringLiteral("invalid request header"));
    QCOMPARE(called.details.error(), DownloadDetails::MisuseError);
    DownloadOptions resuming;
    resuming.setOnlyIfModified(true);
    // Resuming and asking only for changes exclude each other; the call fails with the file-open
    // result, and the details name the misuse.
    resuming.setResume(true);
    called = call(File, QStringLiteral("/current"), resuming, dir.path());
    QCOMPARE(called.result, NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    QCOMPARE(called.details.error(), DownloadDetails::MisuseError);
    QCOMPARE(m_server.requestedPaths().size(), requests);
    // A 304 nobody asked for stays what it was.
    m_server.route("/unasked", TestResponse::verbatim(head("304 Not Modified", {})));
    // With no condition in the options, a 304 is an HTTP status error instead of a success.
    called = call(File, QStringLiteral("/unasked"), DownloadOptions(), dir.path());
    QCOMPARE(called.result, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(called.details.error(), DownloadDetails::HttpStatusError);
}

// What a file holds for a conditional request, stored in an attribute or,
// where there are none, beside it under the file's inode.
void ConditionalTest::storedAt()
{
    for (const bool attributes : {true, false}) {
        FileWriter::allowExtendedAttributes(attributes);
        // The switch is static and would outlast the test, so it is turned back on after each
        // pass, also when a QVERIFY returns early.
        const auto restore = qScopeGuard([] { FileWriter::allowExtendedAttributes(true); });
        QTemporaryDir dir;
        FileWriter::Settings settings;
        settings.path = dir.filePath(QStringLiteral("target"));
        settings.mode = FileWriter::Mode::Replace;
        settings.tag = QStringLiteral("networkoperation");
        settings.keepsValidator = true;
        {
            // The inner scope destroys the writer before the stored data is read back.
            FileWriter writer(settings);
            QVERIFY(writer.open());
            // Given before the first byte is written, and put in place with the file by the commit
            // steps that follow, in this order.
            QVERIFY(writer.setValidator("\"v1\""));
            QVERIFY(writer.write("bytes", 5));
            QVERIFY(writer.prepareCommit());
            writer.commit().run();
            QVERIFY(writer.takeCommitResult());
            writer.close(FileWriter::End::Kept);
        }
        FileWriter::Stored stored = FileWriter::storedAt(settings.path, settings.tag);
        QVERIFY(stored.exists);
        QCOMPARE(stored.validator, QByteArray("\"v1\""));
        // The modification time is that of the file itself.
        QCOMPARE(stored.modified.toSecsSinceEpoch(), mtimeOf(settings.path));
        // Under another tag, nothing.
        QCOMPARE(FileWriter::storedAt(settings.path, QStringLiteral("other")).validator,
                 QByteArray());
        // Another file under the name is not the one the validator was for.
        const bool identifies = engineLacks(EngineGuarantee::FileIdentity).isEmpty();
        const QString other = dir.filePath(QStringLiteral("other"));
        QVERIFY(writeFile(other, "other"));
        // Plain rename() replaces an existing target, which QFile::rename() refuses to do. The
        // name then leads to a different inode.
        QVERIFY(::rename(QFile::encodeName(other).constData(),
                         QFile::encodeName(settings.path).constData())
                == 0);
        // Checked only where the test engine can tell one file from another.
        if (identifies)
            QCOMPARE(FileWriter::storedAt(settings.path, settings.tag).validator, QByteArray());
        // A link is not followed, nor is a directory a file.
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(settings.path, link));
        // The link's target exists, so a lookup that followed it would report a file.
        QVERIFY(!FileWriter::storedAt(link, settings.tag).exists);
        QVERIFY(!FileWriter::storedAt(dir.path(), settings.tag).exists);
        QVERIFY(!FileWriter::storedAt(dir.filePath(QStringLiteral("missing")), settings.tag)
                         .exists);
    }
}

// A QCoreApplication without a GUI is enough; the waits and the server need its event loop.
QTEST_GUILESS_MAIN(ConditionalTest)
#include "tst_conditional.moc"
