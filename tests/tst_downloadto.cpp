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

enum class Kind { Buffer, SaveFile, Pipe };

// Takes writes until its limit, then fails as a full disk would.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(qint64 limit)
        : m_limit(limit)
    { }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        if (m_written + size > m_limit) {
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

LogCapture::Lines line(QtMsgType type, const char *event)
{
    return {{type, QStringLiteral(u"【NetworkDownloads】downloadTo--->") + QLatin1String(event)}};
}

} // namespace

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

private:
    TestServer m_server;
    QTemporaryDir m_dir;
    QByteArray m_body;
};

void DownloadToTest::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    // Less than a pipe holds, so that nothing needs to read while it is written.
    m_body = randomBytes(48 * 1024);
    TestResponse response;
    response.body = m_body;
    response.chunkSize = 8 * 1024;
    response.intervalMs = 20;
    m_server.route("/body", response);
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

    QByteArray buffered("kept:");
    int pipeEnds[2] = {-1, -1};
    std::unique_ptr<QIODevice> device;
    const QString savePath = m_dir.filePath(QStringLiteral("saved"));
    switch (kind) {
    case Kind::Buffer: {
        auto buffer = std::make_unique<QBuffer>(&buffered);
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
        QVERIFY(file->open(pipeEnds[1], QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        device = std::move(file);
        break;
    }
    }

    LogCapture log;
    NetworkDownloads downloads;
    QSignalSpy progress(&downloads, &NetworkDownloads::sigProgress);
    QString error = QStringLiteral("untouched");
    QCOMPARE(downloads.downloadTo(device.get(), m_server.urlText(QStringLiteral("/body")), error),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(error, QStringLiteral("untouched"));
    QVERIFY(device->isOpen());
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), qint64(m_body.size()));
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(m_body.size()));
    QCOMPARE(log.lines(), line(QtInfoMsg, "success!"));

    switch (kind) {
    case Kind::Buffer:
        QCOMPARE(buffered, "kept:" + m_body);
        break;
    case Kind::SaveFile: {
        QVERIFY(!QFile::exists(savePath));
        QVERIFY(static_cast<QSaveFile *>(device.get())->commit());
        QFile saved(savePath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), m_body);
        break;
    }
    case Kind::Pipe: {
        device->close();
        QByteArray read(m_body.size() + 1, '\0');
        qint64 total = 0;
        for (qint64 count;
             (count = ::read(pipeEnds[0], read.data() + total, size_t(read.size() - total))) > 0;)
            total += count;
        ::close(pipeEnds[0]);
        QCOMPARE(read.left(int(total)), m_body);
        break;
    }
    }
}

void DownloadToTest::failingDevice()
{
    FailingDevice device(20000);
    QVERIFY(device.open(QIODevice::WriteOnly));
    const int requestsBefore = int(m_server.requestedPaths().size());

    LogCapture log;
    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadTo(&device, m_server.urlText(QStringLiteral("/body")), error),
             NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    QCOMPARE(error, QStringLiteral("File Write Error! the disk is on fire"));
    QVERIFY(device.isOpen());
    QCOMPARE(log.lines(), line(QtWarningMsg, "File Write Error!"));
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
    if (state == 2)
        QVERIFY(buffer.open(QIODevice::ReadOnly));
    const int requestsBefore = int(m_server.requestedPaths().size());

    LogCapture log;
    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadTo(state == 0 ? nullptr : &buffer,
                                  m_server.urlText(QStringLiteral("/body")), error),
             NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    QCOMPARE(error, QStringLiteral("File Open Error!"));
    QCOMPARE(bytes, QByteArray("old"));
    QCOMPARE(log.lines(), line(QtWarningMsg, "File Open Error!"));
    QTest::qWait(50); // a request, had one been made, would reach the server by now
    QCOMPARE(int(m_server.requestedPaths().size()), requestsBefore);
}

QTEST_GUILESS_MAIN(DownloadToTest)
#include "tst_downloadto.moc"
