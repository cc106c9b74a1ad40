// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// downloadTo() streams the body into a device the host opened: never closed,
// deleted or truncated by the call.

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// Picks the device that devices() hands to downloadTo(). Each kind shows in its own way whether
// the call left the device alone: the buffer keeps the bytes it held before, the save file has no
// file under its final name until commit(), and the pipe delivers exactly the body once the test
// closes the write end.
enum class Kind { Buffer, SaveFile, Pipe };

// Takes writes until its limit, then fails as a full disk would.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(qint64 limit)
        : m_limit(limit)
    { }

protected:
    // QIODevice declares readData() pure virtual, so it needs a body even in a device that is
    // opened for writing.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        // The limit is checked before anything is counted, so a write that would cross it is
        // refused whole. With a limit of 20000, two writes of 8192 bytes bring the count to 16384
        // and a third, reaching 24576, fails.
        if (m_written + size > m_limit) {
            // failingDevice() expects this text at the end of the error string, so it has to be
            // set before the -1 is returned.
            setErrorString(QStringLiteral("the disk is on fire"));
            return -1;
        }
        m_written += size;
        return size;
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
};

// Reads what the pipe holds, at most one byte more than expected, and closes it.
QByteArray drain(int fd, int expected)
{
    // The spare byte exposes surplus data: if the pipe holds more than expected, the result is one
    // byte too long and the caller's comparison fails.
    QByteArray read(expected + 1, '\0');
    qint64 total = 0;
    // The loop ends on end of file, on an error, or when the buffer is full and read() is asked
    // for 0 bytes. End of file needs the write end closed first; otherwise read() blocks once the
    // pipe is empty.
    for (qint64 count; (count = ::read(fd, read.data() + total, size_t(read.size() - total))) > 0;)
        total += count;
    ::close(fd);
    return read.left(int(total));
}

// Builds a list with a single entry, so comparing it with the captured lines fails on a missing
// line and on an additional one.
LogCapture::Lines line(QtMsgType type, const char *event)
{
    return {{type, QStringLiteral(u"【NetworkDownloads】downloadTo--->") + QLatin1String(event)}};
}

} // namespace

// addColumn<Kind>() and QFETCH need Kind as a metatype. The macro specializes a Qt template, so it
// stands outside the unnamed namespace and ahead of the first use.
Q_DECLARE_METATYPE(Kind)

class DownloadToTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void devices_data();
    void devices();
    void failingDevice();
    void notWritable_data();
    void notWritable();
    void resume_data();
    void resume();
    void errorPageNotWritten();

private:
    // Shared by the tests of this class, so its list of requests keeps growing. Tests that count
    // requests compare against the size taken before their call.
    TestServer m_server;
    QTemporaryDir m_dir;
    // 49152 random bytes, set once in initTestCase(). The literals 49152 in resume_data() have to
    // follow if this size changes.
    QByteArray m_body;
};

// Runs before the data functions and tests. A failed check here keeps Qt Test from running the
// others, so they can rely on a started server and a filled m_body.
void DownloadToTest::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    // Less than a pipe holds, so that nothing needs to read while it is written.
    m_body = randomBytes(48 * 1024);
    TestResponse response;
    response.body = m_body;
    // 48 KiB in chunks of 8 KiB makes six pieces, so the body does not have to reach the device in
    // a single write.
    response.chunkSize = 8 * 1024;
    response.intervalMs = 20;
    m_server.route("/body", response);
    TestResponse ranged;
    ranged.body = m_body;
    ranged.ranges = true;
    // The quotes belong to the entity tag. The If-Range values in resume_data() carry them too,
    // and "v1" is the one that matches.
    ranged.etag = "\"v1\"";
    m_server.route("/ranged", ranged);
    TestResponse missing;
    missing.status = 404;
    missing.body = "<html>an error page</html>";
    m_server.route("/missing", missing);
}

void DownloadToTest::devices_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addRow("buffer") << Kind::Buffer;
    QTest::addRow("save file") << Kind::SaveFile;
    QTest::addRow("pipe") << Kind::Pipe;
}

void DownloadToTest::devices()
{
    QFETCH(Kind, kind);

    // Declared before the device, because QBuffer keeps a pointer to this array and locals are
    // destroyed in reverse order.
    QByteArray buffered("kept:");
    int pipeEnds[2] = {-1, -1};
    std::unique_ptr<QIODevice> device;
    const QString savePath = m_dir.filePath(QStringLiteral("saved"));
    switch (kind) {
    case Kind::Buffer: {
        auto buffer = std::make_unique<QBuffer>(&buffered);
        // Append puts the body behind "kept:". Without it, writing would start at position 0 and
        // replace those bytes.
        QVERIFY(buffer->open(QIODevice::WriteOnly | QIODevice::Append));
        device = std::move(buffer);
        break;
    }
    case Kind::SaveFile: {
        auto file = std::make_unique<QSaveFile>(savePath);
        QVERIFY(file->open(QIODevice::WriteOnly));
        device = std::move(file);
        break;
    }
    case Kind::Pipe: {
        QCOMPARE(::pipe(pipeEnds), 0);
        auto file = std::make_unique<QFile>();
        // AutoCloseHandle makes closing the QFile close the descriptor as well, which is what lets
        // drain() see the end of the pipe.
        QVERIFY(file->open(pipeEnds[1], QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        device = std::move(file);
        break;
    }
    }

    LogCapture log;
    NetworkDownloads downloads;
    QSignalSpy progress(&downloads, &NetworkDownloads::sigProgress);
    // A marker value, so the check after the call shows that success leaves the caller's string as
    // it was.
    QString error = QStringLiteral("untouched");
    QCOMPARE(downloads.downloadTo(device.get(), m_server.urlText(QStringLiteral("/body")), error),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(device->isOpen());
    QVERIFY(!progress.isEmpty());
    // The last progress signal has to report the full size both as received and as total: 49152 of
    // 49152.
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(m_body.size()));
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(m_body.size()));
    QCOMPARE(log.lines(), line(QtInfoMsg, "success!"));

    switch (kind) {
    case Kind::Buffer:
        QCOMPARE(buffered, "kept:" + m_body);
        break;
    case Kind::SaveFile: {
        // QSaveFile writes to a temporary file until commit(), so a file under the final name here
        // would mean that the call had committed it.
        QVERIFY(!QFile::exists(savePath));
        QVERIFY(static_cast<QSaveFile *>(device.get())->commit());
        QFile saved(savePath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), m_body);
        break;
    }
    case Kind::Pipe: {
        // Has to come before drain(), which would otherwise wait for an end of file while this
        // process still holds the write end.
        device->close();
        QCOMPARE(drain(pipeEnds[0], m_body.size()), m_body);
        break;
    }
    }
}

void DownloadToTest::failingDevice()
{
    // Less than the 49152 bytes of the body, so the failure comes in mid-transfer, after the
    // device may have taken some data.
    FailingDevice device(20000);
    QVERIFY(device.open(QIODevice::WriteOnly));
    const int requestsBefore = int(m_server.requestedPaths().size());

    LogCapture log;
    NetworkDownloads downloads;
    QString error;
    // A failed write shares its result code with a failed open. The error string is what tells
    // them apart.
    QCOMPARE(downloads.downloadTo(&device, m_server.urlText(QStringLiteral("/body")), error),
             NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    QCOMPARE(error, QStringLiteral("File Write Error! the disk is on fire"));
    QVERIFY(device.isOpen());
    QCOMPARE(log.lines(), line(QtWarningMsg, "File Write Error!"));
    // Exactly one new request: a device that stops taking data must not lead to a second attempt.
    QCOMPARE(int(m_server.requestedPaths().size()) - requestsBefore, 1);
}

void DownloadToTest::notWritable_data()
{
    QTest::addColumn<int>("state"); // 0: no device, 1: closed, 2: open for reading
    QTest::addRow("no device") << 0;
    QTest::addRow("closed") << 1;
    QTest::addRow("open for reading only") << 2;
}

void DownloadToTest::notWritable()
{
    QFETCH(int, state);
    QByteArray bytes("old");
    QBuffer buffer(&bytes);
    // States 0 and 1 leave the buffer closed. State 2 opens it, but in a mode that cannot be
    // written to.
    if (state == 2)
        QVERIFY(buffer.open(QIODevice::ReadOnly));
    const int requestsBefore = int(m_server.requestedPaths().size());

    LogCapture log;
    // Created before the NetworkDownloads object, so that it is already in place when that object
    // is constructed and used.
    DeferredDeletions deletions;
    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadTo(state == 0 ? nullptr : &buffer,
                                  m_server.urlText(QStringLiteral("/body")), error),
             NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    QCOMPARE(error, QStringLiteral("File Open Error!"));
    QCOMPARE(bytes, QByteArray("old"));
    QCOMPARE(log.lines(), line(QtWarningMsg, "File Open Error!"));
    // A request needs a manager and a reply, which end by deferred deletion:
    // with none made, nothing can reach the server later either.
    QCOMPARE(deletions.flush(), (QMap<QString, int>()));
    QCOMPARE(int(m_server.requestedPaths().size()), requestsBefore);
}

void DownloadToTest::resume_data()
{
    QTest::addColumn<int>("held"); // bytes of the body in the file before the call
    QTest::addColumn<QByteArray>("ifRange");
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<QByteArray>("range"); // what the server is asked for
    QTest::addColumn<qint64>("resumedFrom");

    // The tag matches, so the server sends just the 39152 bytes from offset 10000 on, and the file
    // must end up with 49152.
    QTest::addRow("206 continues") << 10000 << QByteArray("\"v1\"") << false
                                   << QByteArray("bytes=10000-") << qint64(10000);
    // The tag does not match, so the same Range request brings the whole body. The old 10000 bytes
    // must be replaced and the resume offset reported as 0.
    QTest::addRow("200 rewrites") << 10000 << QByteArray("\"v0\"") << false
                                  << QByteArray("bytes=10000-") << qint64(0);
    // The last valid offset is 49151, so a range from 49152 cannot be satisfied. With the file
    // already complete, this has to count as success.
    QTest::addRow("416, complete already") << int(m_body.size()) << QByteArray() << false
                                           << QByteArray("bytes=49152-") << qint64(49152);
    QTest::addRow("empty file asks for all")
            << 0 << QByteArray() << false << QByteArray() << qint64(0);
    QTest::addRow("pipe is not resumed") << 0 << QByteArray() << true << QByteArray() << qint64(0);
}

// A file device is continued where it ends, whatever its position; the host
// opened it, so the library never needs its name.
void DownloadToTest::resume()
{
    QFETCH(int, held);
    QFETCH(QByteArray, ifRange);
    QFETCH(bool, pipe);
    QFETCH(QByteArray, range);
    QFETCH(qint64, resumedFrom);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("partial")));
    int pipeEnds[2] = {-1, -1};
    if (pipe) {
        QCOMPARE(::pipe(pipeEnds), 0);
        QVERIFY(file.open(pipeEnds[1], QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    } else {
        // ReadWrite rather than WriteOnly, because the test reads the result back through the same
        // device at the end.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(m_body.left(held)), qint64(held));
        QVERIFY(file.seek(0)); // the end counts, not the position
    }

    DownloadOptions options;
    options.setResume(true);
    if (!ifRange.isEmpty())
        options.setRawHeader("If-Range", ifRange);
    NetworkDownloads downloads;
    DownloadDetails details;
    QString error;
    QCOMPARE(downloads.downloadTo(&file, m_server.urlText(QStringLiteral("/ranged")), error,
                                  options, &details),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    // The server collects headers across rows, so the last entry is the one for this call.
    QCOMPARE(m_server.requestHeaders("Range").last(), range);
    QCOMPARE(details.resumedFrom(), resumedFrom);
    // A pipe cannot seek, so its content is checked by closing the write end and draining the
    // other.
    if (pipe) {
        file.close();
        QCOMPARE(drain(pipeEnds[0], m_body.size()), m_body);
        return;
    }
    QVERIFY(file.seek(0));
    // Comparing the whole file also catches a full reply appended to the held part, which would
    // give 59152 bytes instead of 49152.
    QCOMPARE(file.readAll(), m_body);
}

// A pipe reader could not tell an error page from the body.
void DownloadToTest::errorPageNotWritten()
{
    QByteArray bytes("kept");
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::WriteOnly | QIODevice::Append));
    NetworkDownloads downloads;
    DownloadDetails details;
    QString error;
    QCOMPARE(downloads.downloadTo(&buffer, m_server.urlText(QStringLiteral("/missing")), error,
                                  DownloadOptions(), &details),
             NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    // The details still carry the status and reason of the reply, although its page must not reach
    // the device.
    QCOMPARE(details.httpStatus(), 404);
    QCOMPARE(details.reasonPhrase(), QStringLiteral("Not Found"));
    QCOMPARE(bytes, QByteArray("kept"));
}

// Runs the tests under a QCoreApplication, which supplies the event loop for networking without
// needing a display.
QTEST_GUILESS_MAIN(DownloadToTest)
#include "tst_downloadto.moc"
