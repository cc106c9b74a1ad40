// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// How downloadFile() treats a file already at its target: resumed after what it
// holds (with the validator of it), replaced only by a whole new one, both at
// once through a partial file, verified, or kept; who owns a replacement; and
// what a second writer, a kill or a crash during the commit leave behind.

#include "filewriter_p.h"
#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using NetworkOperationInternal::FileWriter;

namespace {

// Of the 100000 bytes of m_full this leaves 60000 to fetch. Several rows of resume_data() write
// out ranges and lengths that follow from it, such as "bytes 40000-99999/100000", and have to
// change with it.
constexpr int resumeAt = 40000;
// The name of the partial file for a target called "target"; a test that downloads to another name
// cannot use it.
const QString partName = QStringLiteral(".target.networkoperation.part");
// Put at the target before a call that must leave it alone, or beside it to show that nothing was
// written through a link.
const QByteArray oldBytes = "the old file, byte for byte";
// A check that a row does not make.
constexpr int unchecked = -1;

// Creates or truncates the file, then sets its mode. False if opening, writing or chmod() fails.
bool write(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // chmod() sets exactly the given bits, whereas a mode given at creation would first pass
    // through the umask.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The type and permission bits of what has this name, so callers mask with 0777 to compare
// permissions. lstat() describes a link itself, not its target. The result is 0 when nothing is
// there, which no existing entry gives, as its type bits are set.
mode_t modeOf(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

#ifndef NETWORKOPERATION_LINUX_EXTRAS
// Where an engine without extended attributes keeps the validator: beside
// the file, after what names the file (its inode; nothing in the portable
// engine).
// A partial file's is named after its target.
QString validatorFile(const QString &path)
{
    // For ".target.networkoperation.part" the 29 characters lose the leading dot and the 22 of the
    // suffix, which leaves "target" and so ".target.networkoperation.validator". The target itself
    // leads to the same name, and the identity at the start of the line tells whose validator it
    // is.
    const QFileInfo info(path);
    QString name = info.fileName();
    const QString part = QStringLiteral(".networkoperation.part");
    if (name.startsWith(QLatin1Char('.')) && name.endsWith(part))
        name = name.mid(1, name.size() - 1 - part.size());
    return info.path() + QStringLiteral("/.") + name
            + QStringLiteral(".networkoperation.validator");
}

QByteArray identity(const QString &path)
{
#ifdef NETWORKOPERATION_FILE_ENGINE_PORTABLE
    Q_UNUSED(path)
    return "0";
#else
    // Zeroed first, so that a failed stat() gives the identity "0" and not whatever was on the
    // stack.
    struct stat status = {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return QByteArray::number(quint64(status.st_ino));
#endif
}
#endif

#ifdef NETWORKOPERATION_LINUX_EXTRAS
// Linux lets an ordinary process set attributes of a regular file in the "user." namespace.
const char validatorAttribute[] = "user.networkoperation.validator";
#endif

// The validator kept for this file, or a null array when there is none or it belongs to another
// file. It reads the storage directly, so that a test does not depend on the code under test to
// report it.
QByteArray storedValidator(const QString &path)
{
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    // A longer value makes getxattr() fail with ERANGE and then reads as no validator; those in
    // these tests are far shorter.
    char value[256];
    const ssize_t length = ::getxattr(QFile::encodeName(path).constData(), validatorAttribute,
                                      value, sizeof value);
    return length >= 0 ? QByteArray(value, int(length)) : QByteArray();
#else
    const QByteArray line = contents(validatorFile(path));
    const QByteArray prefix = identity(path) + ' ';
    return line.startsWith(prefix) && line.endsWith('\n') ? line.mid(prefix.size()).chopped(1)
                                                          : QByteArray();
#endif
}

// Leaves a validator as an earlier download would have. The file has to exist already, since the
// attribute is attached to it, or its inode goes into the line.
bool storeValidator(const QString &path, const QByteArray &value)
{
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    return ::setxattr(QFile::encodeName(path).constData(), validatorAttribute, value.constData(),
                      size_t(value.size()), 0)
            == 0;
#else
    QFile file(validatorFile(path));
    const QByteArray line = identity(path) + ' ' + value + '\n';
    return file.open(QIODevice::WriteOnly) && file.write(line) == line.size();
#endif
}

// What the directory holds, hidden and special files included, less the engine's own files. Sorted
// by name, so that a test can compare it with a literal list.
QStringList entries(const QString &directory)
{
    return withoutEngineFiles(QDir(directory).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name));
}

// A 206 with the given Content-Range taken as it is, right or wrong. The Content-Length is that of
// the body, so the two can contradict each other, and the client can see it before it reads the
// body.
QByteArray rangeReply(const QByteArray &range, const QByteArray &body)
{
    return head("206 Partial Content",
                {"Content-Range: " + range, "Content-Length: " + QByteArray::number(body.size()),
                 "Connection: close"})
            + body;
}

QByteArray chunkedRangeReply(const QByteArray &range, const QByteArray &body)
{
    return head("206 Partial Content",
                {"Content-Range: " + range, "Transfer-Encoding: chunked", "Connection: close"})
            + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// What replace() does to the running download at the first bytes that arrive.
enum class Action { None, Cancel, Destroy };
// What replace() finds at the target: a file with that mode, nothing, or a symbolic link to a 0600
// file beside it.
enum class Before { File0600, File0640, Nothing, Link };
// Resume appends to the target itself, ResumeReplace to a partial file beside it, Replace writes a
// new file that takes the target's place, and Truncate rewrites the target from its start.
enum class Mode { Resume, ResumeReplace, Replace, Truncate };

// Truncate sets neither option, and so gives the plain download.
DownloadOptions optionsFor(Mode mode)
{
    DownloadOptions options;
    options.setResume(mode == Mode::Resume || mode == Mode::ResumeReplace);
    options.setReplaceOnSuccess(mode == Mode::Replace || mode == Mode::ResumeReplace);
    return options;
}

// Waits, without blocking the test server, for a child's line that starts so.
bool waitForLine(QProcess &process, const QByteArray &start, QByteArray *line = nullptr)
{
    bool found = false;
    // Either way the lines read so far are looked at below.
    [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] {
                // Reading stops at the match, so later lines stay in the process for the next
                // call. Lines before the match are consumed and lost, which means a test has to
                // wait for a child's lines in the order it prints them.
                while (!found && process.canReadLine()) {
                    const QByteArray next = process.readLine().trimmed();
                    found = next.startsWith(start);
                    if (found && line)
                        *line = next;
                }
                // Also ends when the child does, so that a helper that fails to start or exits
                // early does not cost the full 20 seconds.
                return found || process.state() == QProcess::NotRunning;
            },
            20000);
    // The child's last lines may become readable along with its end, after the loop above last
    // looked.
    while (!found && process.canReadLine()) {
        const QByteArray next = process.readLine().trimmed();
        found = next.startsWith(start);
        if (found && line)
            *line = next;
    }
    return found;
}

} // namespace

// Columns of test data travel in a QVariant, which needs these types declared. The macro has to
// stand at global scope, outside the namespace that holds the enums.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(Mode)

class FileModesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void resume_data();
    void resume();
    void resumeAfterTimeout();
    void validatorKept_data();
    void validatorKept();
    void validatorWithoutAttributes();
    void refusedTargets_data();
    void refusedTargets();
    void replace_data();
    void replace();
    void temporaryIsPrivate();
    void ownership_data();
    void ownership();
    void resumeAndReplace_data();
    void resumeAndReplace();
    void partialWithoutName_data();
    void partialWithoutName();
    void twoWriters_data();
    void twoWriters();
    void killedDuringCommit_data();
    void killedDuringCommit();
    void privateUnderUmask();
    void checksum_data();
    void checksum();
    void keepExisting_data();
    void keepExisting();

private:
    // Counts from the start of the server, over all tests, so a test takes the value before its
    // call and compares the difference.
    int requests() const { return int(m_server.requestedPaths().size()); }
    // The path of a name in the directory of the current test row. replace() has a local variable
    // of the same name and therefore calls it through this.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    TestServer m_server;
    QScopedPointer<QTemporaryDir> m_dir;
    QByteArray m_full;
    QByteArray m_changed; // another version of the resource, as long
};

// Fixes the umask at 022 as well, which the rows that expect 0644 for a new file rely on. The
// helper processes inherit it.
void FileModesTest::initTestCase()
{
    // QSignalSpy records the arguments of QProcess::finished, and for that it has to know this
    // enum as a metatype.
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(m_server.start());
    m_full = randomBytes(100000);
    // As long as m_full, so that a resume which mixes both versions gives a file of the right
    // size, and only its bytes show the mistake.
    m_changed = randomBytes(100001).left(100000);
    ::umask(022);
}

void FileModesTest::init()
{
    // Destroys the previous row's directory, with any partial file or validator in it, so that no
    // row can resume what another one left.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void FileModesTest::resume_data()
{
    QTest::addColumn<QByteArray>("before"); // the file at the target; null for none
    QTest::addColumn<QByteArray>("stored"); // the validator stored with it; null for none
    QTest::addColumn<TestResponse>("response");
    QTest::addColumn<QByteArray>("ifRange"); // set by the host
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error"); // empty on success
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<qint64>("resumedFrom");
    QTest::addColumn<QByteArray>("range"); // the Range field the server saw
    QTest::addColumn<QByteArray>("sentIfRange"); // the If-Range field the server saw
    QTest::addColumn<int>("kind"); // of DownloadDetails::error(), or unchecked

    const QByteArray part = m_full.left(resumeAt);
    // A null array, which resume() takes as no file or no validator. QByteArray("") is empty but
    // not null, and creates an empty file. In the columns for the request fields both mean that
    // the field was not sent.
    const QByteArray none;
    const QByteArray asked = "bytes=" + QByteArray::number(resumeAt) + '-';
    const int success = NetworkDownloads::DOWNLOAD_SUCCESS;
    const int networkError = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    const int badReply = DownloadDetails::BadReplyError;
    // Honours Range and If-Range as version "v1". The rows derive their other replies from it.
    TestResponse ranged;
    ranged.body = m_full;
    ranged.ranges = true;
    ranged.etag = "\"v1\"";
    // Knows no ranges: whatever the request asks for, the reply is a 200 with the whole body.
    TestResponse whole;
    whole.body = m_full;
    TestResponse changed = ranged;
    changed.body = m_changed;
    changed.etag = "\"v2\"";
    // The text for a 206 that is refused by its Content-Range alone. A row whose Content-Length
    // disagrees as well spells out its longer text.
    const auto refused = [](const QByteArray &range) {
        return QStringLiteral(
                       "The server did not continue the file at byte %1 (Content-Range: %2).")
                .arg(resumeAt)
                .arg(QString::fromLatin1(range));
    };

    QTest::addRow("206 appended") << part << none << ranged << none << success << QString()
                                  << m_full << qint64(resumeAt) << asked << none << unchecked;
    QTest::addRow("no ranges: the 200 rewrites it")
            << part << none << whole << none << success << QString() << m_full << qint64(0) << asked
            << none << unchecked;
    // The file already holds 100000 bytes, so the request asks from byte 100000 and gets a 416.
    // The total in that reply equals the size of the file, which makes it a success with nothing
    // transferred.
    QTest::addRow("416: complete already")
            << m_full << none << ranged << none << success << QString() << m_full
            << qint64(m_full.size()) << QByteArray("bytes=100000-") << none << unchecked;
    QTest::addRow("If-Range matches")
            << part << none << ranged << QByteArray("\"v1\"") << success << QString() << m_full
            << qint64(resumeAt) << asked << QByteArray("\"v1\"") << unchecked;
    // The same bytes under another tag: the file looks alike whether it was continued or
    // rewritten, and only resumedFrom, 0 here, tells the two apart.
    TestResponse changedWhole = ranged;
    changedWhole.etag = "\"v2\"";
    QTest::addRow("If-Range differs: the 200 rewrites it")
            << part << none << changedWhole << QByteArray("\"v1\"") << success << QString()
            << m_full << qint64(0) << asked << QByteArray("\"v1\"") << unchecked;
    // With nothing to continue there is no Range field at all, rather than one from byte 0. The
    // empty file of the next row is treated alike.
    QTest::addRow("no file yet") << QByteArray() << none << ranged << none << success << QString()
                                 << m_full << qint64(0) << QByteArray() << none << unchecked;
    QTest::addRow("an empty file")
            << QByteArray("") << none << ranged << none << success << QString() << m_full
            << qint64(0) << QByteArray() << none << unchecked;

    // The validator kept with the part goes with the request by itself.
    QTest::addRow("stored validator, same version")
            << part << QByteArray("\"v1\"") << ranged << none << success << QString() << m_full
            << qint64(resumeAt) << asked << QByteArray("\"v1\"") << unchecked;
    // The splice of old and new bytes that a resume without it made.
    QTest::addRow("stored validator, changed file: a whole new one")
            << part << QByteArray("\"v1\"") << changed << none << success << QString() << m_changed
            << qint64(0) << asked << QByteArray("\"v1\"") << unchecked;
    QTest::addRow("stored date, changed file: a whole new one")
            << part << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << changed << none << success
            << QString() << m_changed << qint64(0) << asked
            << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << unchecked;
    // The stored "v0" would not match and would bring the whole file. That the download goes on
    // from 40000 shows that the "v1" set by the caller was sent in its place.
    QTest::addRow("the host's If-Range wins")
            << part << QByteArray("\"v0\"") << ranged << QByteArray("\"v1\"") << success
            << QString() << m_full << qint64(resumeAt) << asked << QByteArray("\"v1\"")
            << unchecked;
    // Never sent: a weak tag names no bytes, a NUL would make no request.
    QTest::addRow("stored weak tag")
            << part << QByteArray("W/\"v1\"") << ranged << none << success << QString() << m_full
            << qint64(resumeAt) << asked << none << unchecked;
    // The length of 5 is given because the literal would otherwise end at the NUL; the value is a
    // quote, a, NUL, b and a quote.
    QTest::addRow("stored tag with a NUL")
            << part << QByteArray("\"a\0b\"", 5) << ranged << none << success << QString() << m_full
            << qint64(resumeAt) << asked << none << unchecked;

    // The file keeps exactly its old bytes.
    const QByteArray elsewhere = "bytes 0-99999/100000";
    // Appended, byte 0 of the resource would land at byte 40000 of the file.
    QTest::addRow("206 that starts elsewhere")
            << part << none << TestResponse::verbatim(rangeReply(elsewhere, m_full)) << none
            << networkError << refused(elsewhere) << part << qint64(0) << asked << none << badReply;
    // The body is the right one, but without "/100000" the range does not say whether it reaches
    // the end of the resource.
    const QByteArray noTotal = "bytes 40000-99999";
    QTest::addRow("malformed Content-Range")
            << part << none << TestResponse::verbatim(rangeReply(noTotal, m_full.mid(resumeAt)))
            << none << networkError << refused(noTotal) << part << qint64(0) << asked << none
            << badReply;
    // Bytes 40000 to 89999 are 50000 bytes, all of them delivered, yet the file would end 10000
    // bytes too early.
    const QByteArray short_ = "bytes 40000-89999/100000";
    QTest::addRow("range that stops before the total")
            << part << none
            << TestResponse::verbatim(rangeReply(short_, m_full.mid(resumeAt, 50000))) << none
            << networkError << refused(short_) << part << qint64(0) << asked << none << badReply;
    const QByteArray rest = "bytes 40000-99999/100000";
    // The range promises 60000 bytes and the length 30000. Both are in the header, so the reply is
    // refused before a byte is taken, and resumedFrom stays 0.
    QTest::addRow("206 short by its length")
            << part << none << TestResponse::verbatim(rangeReply(rest, m_full.mid(resumeAt, 30000)))
            << none << networkError
            << QStringLiteral("The server did not continue the file at byte 40000 "
                              "(Content-Range: bytes 40000-99999/100000, Content-Length: 30000).")
            << part << qint64(0) << asked << none << badReply;
    // No length contradicts the range here, so the reply is accepted and resumedFrom is 40000. The
    // shortage shows only at the last chunk, and the file must still end up with just its old
    // 40000 bytes.
    QTest::addRow("206 short by its chunked end")
            << part << none
            << TestResponse::verbatim(chunkedRangeReply(rest, m_full.mid(resumeAt, 20000))) << none
            << networkError << QStringLiteral("The body ended after 20000 of 60000 bytes.") << part
            << qint64(resumeAt) << asked << none << badReply;
    // The opposite case: 60004 bytes arrive for a range of 60000, and again nothing of them may
    // stay in the file.
    QTest::addRow("206 longer at its chunked end")
            << part << none
            << TestResponse::verbatim(chunkedRangeReply(rest, m_full.mid(resumeAt) + "tail"))
            << none << networkError
            << QStringLiteral("The body is longer than the 60000 bytes of its range.") << part
            << qint64(resumeAt) << asked << none << badReply;
    // The total is the largest value of a qint64, and the range ends one byte below it. From 40000
    // on that makes 9223372036854735807 bytes, which the arithmetic on ranges has to handle
    // without overflow.
    const QByteArray beyond = "bytes 40000-9223372036854775806/9223372036854775807";
    QTest::addRow("206 beyond its total")
            << part << none << TestResponse::verbatim(rangeReply(beyond, m_full.mid(resumeAt)))
            << none << networkError
            << QStringLiteral("The server did not continue the file at byte 40000 (Content-Range: "
                              "bytes 40000-9223372036854775806/9223372036854775807, "
                              "Content-Length: 60000).")
            << part << qint64(0) << asked << none << badReply;
    QTest::addRow("206 beyond its total, chunked")
            << part << none
            << TestResponse::verbatim(chunkedRangeReply(beyond, m_full.mid(resumeAt))) << none
            << networkError
            << QStringLiteral("The body ended after 60000 of 9223372036854735807 bytes.") << part
            << qint64(resumeAt) << asked << none << badReply;
    const QString unsatisfiable =
            QStringLiteral("Error transferring %1 - server replied: Range Not Satisfiable")
                    .arg(m_server.urlText(QStringLiteral("/file")));
    // Four bytes more than the resource has. The 416 names a total of 100000, the file has 100004,
    // so it is not a complete copy, and it is left as it is.
    const QByteArray longer = m_full + "tail";
    QTest::addRow("416 for a file of another size")
            << longer << none << ranged << none << networkError << unsatisfiable << longer
            << qint64(0) << QByteArray("bytes=100004-") << none << unchecked;
    // Not the file's size: whatever it is, the file is not complete.
    QTest::addRow("416 with a larger total")
            << part << none
            << TestResponse::verbatim(head(
                       "416 Range Not Satisfiable",
                       {"Content-Range: bytes */100000", "Content-Length: 0", "Connection: close"}))
            << none << networkError << unsatisfiable << part << qint64(0) << asked << none
            << unchecked;
    // The page must not be appended to the part, nor replace it: after the call the file holds the
    // same 40000 bytes.
    TestResponse missing;
    missing.status = 404;
    missing.body = "no such page";
    QTest::addRow("404 keeps the part")
            << part << none << missing << none << networkError
            << QStringLiteral("Error transferring %1 - server replied: Not Found")
                       .arg(m_server.urlText(QStringLiteral("/file")))
            << part << qint64(0) << asked << none << unchecked;
}

void FileModesTest::resume()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, stored);
    QFETCH(TestResponse, response);
    QFETCH(QByteArray, ifRange);
    QFETCH(int, result);
    QFETCH(QString, error);
    QFETCH(QByteArray, after);
    QFETCH(qint64, resumedFrom);
    QFETCH(QByteArray, range);
    QFETCH(QByteArray, sentIfRange);
    QFETCH(int, kind);

    const QString target = path(QStringLiteral("file"));
    // Tested for null, not for empty, because a row with an empty file needs that file created.
    if (!before.isNull())
        QVERIFY(write(target, before, 0644));
    // After the file is written, since the validator is attached to that file or names its inode.
    if (!stored.isNull())
        QVERIFY(storeValidator(target, stored));
    m_server.route("/file", response);
    const int requestsBefore = requests();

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
    // The rows that succeed have no expected text, so whatever the call left in it goes unchecked.
    if (!error.isEmpty())
        QCOMPARE(text, error);
    QVERIFY(contents(target) == after);
    QCOMPARE(details.resumedFrom(), resumedFrom);
    if (kind != unchecked)
        QCOMPARE(int(details.error()), kind);
    // One request in every row: a 200 in place of the 206 is used as it is, and a refused range is
    // not followed by a second attempt.
    QCOMPARE(requests() - requestsBefore, 1);
    QCOMPARE(m_server.requestHeaders("Range").constLast(), range);
    QCOMPARE(m_server.requestHeaders("If-Range").constLast(), sentIfRange);

    // Progress counts the whole file.
    if (result == NetworkDownloads::DOWNLOAD_SUCCESS && resumedFrom < m_full.size()) {
        // The row that was complete already is left out by the condition above, since no byte
        // arrives there. For one resumed at 40000 the first report must be 40000 or more, and the
        // last one is 100000 of 100000.
        QVERIFY(!progress.isEmpty());
        QVERIFY(progress.first().at(0).toLongLong() >= resumedFrom);
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(m_full.size()));
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(m_full.size()));
    }
}

// A timeout keeps the part and the validator of it, and the next call goes
// on from them.
void FileModesTest::resumeAfterTimeout()
{
    TestResponse stalls;
    stalls.body = m_full;
    stalls.etag = "\"v1\"";
    // Sends 30000 bytes and then nothing, with the connection left open, so that it is the
    // inactivity timeout that ends the call.
    stalls.stopAfter = 30000;
    TestResponse ranged;
    ranged.body = m_full;
    ranged.ranges = true;
    ranged.etag = "\"v1\"";
    // The first request gets the reply that stalls, the second the one that honours ranges.
    m_server.routeSequence("/stalls", {stalls, ranged});

    DownloadOptions options;
    options.setResume(true);
    options.setInactivityTimeout(1000);
    NetworkDownloads downloads;
    QString error;
    const QString url = m_server.urlText(QStringLiteral("/stalls"));
    QCOMPARE(downloads.downloadFile(QStringLiteral("file"), url, m_dir->path(), error, options),
             NetworkDownloads::DOWNLOAD_TIMEOUT);
    const QString target = path(QStringLiteral("file"));
    QVERIFY(contents(target) == m_full.left(30000));
    QCOMPARE(storedValidator(target), QByteArray("\"v1\""));

    DownloadDetails details;
    QCOMPARE(downloads.downloadFile(QStringLiteral("file"), url, m_dir->path(), error, options,
                                    &details),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(contents(target) == m_full);
    QCOMPARE(details.resumedFrom(), qint64(30000));
    // Counts the body of this call alone, 70000 bytes, unlike the progress reports, which include
    // what the file already held.
    QCOMPARE(details.bytesReceived(), qint64(m_full.size() - 30000));
    QCOMPARE(m_server.requestHeaders("If-Range").constLast(), QByteArray("\"v1\""));
}

void FileModesTest::validatorKept_data()
{
    QTest::addColumn<QByteArrayList>("fields"); // of the reply that is cut short
    QTest::addColumn<QByteArray>("validator"); // stored, and sent by the next call

    const QByteArray date = "Sun, 06 Nov 1994 08:49:37 GMT";
    // A strong tag is preferred to the date when a reply has both.
    QTest::addRow("strong ETag") << QByteArrayList {"ETag: \"v1\"", "Last-Modified: " + date}
                                 << QByteArray("\"v1\"");
    QTest::addRow("weak ETag: Last-Modified")
            << QByteArrayList {"ETag: W/\"v1\"", "Last-Modified: " + date} << date;
    QTest::addRow("Last-Modified only") << QByteArrayList {"Last-Modified: " + date} << date;
    // Nothing is stored, and the next call sends Range without If-Range. It still continues at
    // 30000.
    QTest::addRow("weak ETag only") << QByteArrayList {"ETag: W/\"v1\""} << QByteArray();
    // An entity tag needs its quotes, so this value is ignored and not sent back.
    QTest::addRow("unquoted ETag") << QByteArrayList {"ETag: v1"} << QByteArray();
    QTest::addRow("neither") << QByteArrayList() << QByteArray();
}

// Which validator a reply leaves with the partial file, and so sends the next time.
void FileModesTest::validatorKept()
{
    QFETCH(QByteArrayList, fields);
    QFETCH(QByteArray, validator);

    TestResponse cut;
    cut.body = m_full;
    cut.headers = fields;
    cut.stopAfter = 30000;
    cut.closeAtStop = true;
    // Copies the reply with its fields, then undoes the cut, so that both replies carry the same
    // validators and the If-Range of the second call matches.
    TestResponse ranged = cut;
    ranged.stopAfter = -1;
    ranged.closeAtStop = false;
    ranged.ranges = true;
    m_server.routeSequence("/kept", {cut, ranged});

    // In this mode the validator belongs to the partial file, and the checks can look at it apart
    // from the finished target.
    const DownloadOptions options = optionsFor(Mode::ResumeReplace);
    NetworkDownloads downloads;
    QString error;
    const QString url = m_server.urlText(QStringLiteral("/kept"));
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"), url, m_dir->path(), error, options),
             NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(storedValidator(path(partName)), validator);
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"), url, m_dir->path(), error, options),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(m_server.requestHeaders("Range").constLast(), QByteArray("bytes=30000-"));
    QCOMPARE(m_server.requestHeaders("If-Range").constLast(), validator);
    QVERIFY(contents(path(QStringLiteral("target"))) == m_full);
    // The finished file is no longer a part to continue, so the validator does not stay with it.
    QCOMPARE(storedValidator(path(QStringLiteral("target"))), QByteArray());
}

// On a file system without extended attributes the validator goes beside
// the file, names its inode, and goes with it.
void FileModesTest::validatorWithoutAttributes()
{
    // The test compares the stored line with an inode number, which takes an engine that writes
    // one.
    REQUIRE_ENGINE(FileIdentity);
    // The switch is static and so holds for every writer in the process. The guard turns it back
    // on even when a failed check leaves the function early.
    FileWriter::allowExtendedAttributes(false);
    const auto restore = qScopeGuard([] { FileWriter::allowExtendedAttributes(true); });
    FileWriter::Settings settings;
    settings.path = path(QStringLiteral("target"));
    settings.mode = FileWriter::Mode::ResumeReplace;
    // The tag becomes part of the hidden names: this one gives partName and the validator's name
    // below.
    settings.tag = QStringLiteral("networkoperation");
    const QString beside = path(QStringLiteral(".target.networkoperation.validator"));
    {
        // Each of the three blocks acts as one download. This one leaves five bytes and a
        // validator behind, and closing with Kept preserves the part for the next writer.
        FileWriter writer(settings);
        QVERIFY(writer.open());
        QVERIFY(writer.setValidator("\"v1\""));
        QVERIFY(writer.write("first", 5));
        writer.close(FileWriter::End::Kept);
    }
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    QCOMPARE(storedValidator(path(partName)), QByteArray());
#endif
    struct stat part = {};
    QCOMPARE(::stat(QFile::encodeName(path(partName)).constData(), &part), 0);
    QCOMPARE(contents(beside), QByteArray::number(quint64(part.st_ino)) + " \"v1\"\n");
    QCOMPARE(modeOf(beside) & 0777, mode_t(0600));
    {
        FileWriter writer(settings);
        QVERIFY(writer.open());
        // The writer takes up both the five bytes and the validator that the first block left.
        QCOMPARE(writer.resumeFrom(), qint64(5));
        QCOMPARE(writer.validator(), QByteArray("\"v1\""));
        writer.close(FileWriter::End::Kept);
    }
    // Another file's: never taken for this one's.
    QVERIFY(write(beside, "1 \"v1\"\n", 0600));
    {
        FileWriter writer(settings);
        QVERIFY(writer.open());
        // The line names inode 1, not that of the part, so it is ignored. The five bytes are still
        // continued, as the last check of the test shows.
        QCOMPARE(writer.validator(), QByteArray());
        QVERIFY(writer.setValidator("\"v2\""));
        QVERIFY(writer.write("second", 6));
        // A commit has three steps, in this order: the writer prepares it, the object from
        // commit() does the work when run, and the writer then takes over the result. close()
        // comes after that.
        QVERIFY(writer.prepareCommit());
        QVERIFY(writer.commit().run());
        QVERIFY(writer.takeCommitResult());
        writer.close(FileWriter::End::Kept);
    }
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("target")});
    // "first" came from the first block and "second" from the last, so the commit put the
    // continued part in place, not just the new bytes.
    QCOMPARE(contents(path(QStringLiteral("target"))), QByteArray("firstsecond"));
}

void FileModesTest::refusedTargets_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("setup"); // what is at the name the call writes
    QTest::addColumn<QString>("reason"); // DownloadDetails::fileErrorString()

    const QString link = QStringLiteral("Is a symbolic link");
    const QString links = QStringLiteral("Has more than one link");
    const QString other = QStringLiteral("Belongs to another user");
    const QString special = QStringLiteral("Not a regular file");
    // Both modes write to a file that exists already, the target or the partial file beside it.
    // The setup goes to whichever of the two the mode writes.
    for (const Mode mode : {Mode::Resume, Mode::ResumeReplace}) {
        const char *name = mode == Mode::Resume ? "resume" : "resume and replace";
        // Written through, each would change a file that is not the download's.
        QTest::addRow("%s, symbolic link", name) << mode << QStringLiteral("symlink") << link;
        QTest::addRow("%s, second link", name) << mode << QStringLiteral("hardlink") << links;
        // Only root can give a file to another user, so without root there is no such row.
        if (::geteuid() == 0)
            QTest::addRow("%s, another user's file", name)
                    << mode << QStringLiteral("other") << other;
        QTest::addRow("%s, FIFO", name) << mode << QStringLiteral("fifo") << special;
    }
    // Nothing but a regular file is replaced either.
    for (const Mode mode : {Mode::Replace, Mode::ResumeReplace, Mode::Truncate}) {
        const char *name = mode == Mode::Replace ? "replace"
                : mode == Mode::Truncate         ? "in place"
                                                 : "resume and replace";
        // A setup that starts with "target" goes to the target itself even for ResumeReplace,
        // which would write to its partial file and meet the target only at the end.
        QTest::addRow("%s, FIFO at the target", name)
                << mode << QStringLiteral("target fifo") << special;
        QTest::addRow("%s, socket at the target", name)
                << mode << QStringLiteral("target socket") << special;
        QTest::addRow("%s, directory at the target", name)
                << mode << QStringLiteral("target directory") << QStringLiteral("Is a directory");
    }
    QTest::addRow("missing directory") << Mode::Replace << QStringLiteral("no directory")
                                       << QStringLiteral("No such file or directory");
}

// Refused before anything is opened for writing: no request is made, and
// every file stays as it was.
void FileModesTest::refusedTargets()
{
    QFETCH(Mode, mode);
    QFETCH(QString, setup);
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    if (row.contains(QLatin1String("FIFO")) || row.contains(QLatin1String("another user"))
        || row.contains(QLatin1String("second link")))
        REQUIRE_ENGINE(OwnerRules);
    QFETCH(QString, reason);

    QString directory = m_dir->path();
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    // The name the setup occupies. For ResumeReplace "fifo" becomes the partial file and "target
    // fifo" the target; in the other modes both are the target.
    const QString written =
            path(mode == Mode::ResumeReplace && !setup.startsWith(QLatin1String("target"))
                         ? partName
                         : QStringLiteral("target"));
    const QByteArray name = QFile::encodeName(written);
    QVERIFY(write(elsewhere, oldBytes, 0644));
    if (setup == QLatin1String("symlink")) {
        // A relative link, resolved from the directory it is in, so it points to the file
        // "elsewhere" created above.
        QCOMPARE(::symlink("elsewhere", name.constData()), 0);
    } else if (setup == QLatin1String("hardlink")) {
        QCOMPARE(::link(QFile::encodeName(elsewhere).constData(), name.constData()), 0);
    } else if (setup == QLatin1String("other")) {
        // Mode 0666 lets anyone write to the file, so it is the owner that makes the call refuse
        // it and not a lack of permission. The chown() to user 65534 comes second, as the last
        // step of the setup.
        QVERIFY(write(written, oldBytes, 0666));
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    } else if (setup.endsWith(QLatin1String("fifo"))) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (setup.endsWith(QLatin1String("socket"))) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // A socket address holds only a short path. The comparison is strict so that a zero from
        // the initialisation remains after the copied name and ends it.
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::copy(name.cbegin(), name.cend(), address.sun_path);
        // bind() creates the entry in the file system, and it stays there after the descriptor is
        // closed.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    } else if (setup.endsWith(QLatin1String("directory"))) {
        // This setup ends in "directory" too and has to be told apart here. Nothing is created for
        // it: the call is pointed at a directory that does not exist.
        if (setup == QLatin1String("no directory"))
            directory = path(QStringLiteral("no/such"));
        else
            QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("target")));
    }
    const QStringList before = entries(m_dir->path());
    // Type and permissions together, or 0 when nothing is there, so the comparison after the call
    // notices a FIFO that became a regular file as well as a changed mode.
    const mode_t typeBefore = modeOf(written);
    const int requestsBefore = requests();

    NetworkDownloads downloads;
    DownloadDetails details;
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"),
                                    m_server.urlText(QStringLiteral("/never")), directory, error,
                                    optionsFor(mode), &details),
             NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
    // The error text stays general; the cause is in fileErrorString() of the details, which the
    // row's reason is compared with.
    QCOMPARE(error, QStringLiteral("File Open Error!"));
    QCOMPARE(details.error(), DownloadDetails::FileOpenError);
    QCOMPARE(details.fileErrorString(), reason);
    QCOMPARE(requests(), requestsBefore);
    QCOMPARE(entries(m_dir->path()), before);
    QCOMPARE(modeOf(written), typeBefore);
    // Through a link or a second name, a write would have shown up in this file.
    QCOMPARE(contents(elsewhere), oldBytes);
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
    // An empty path stands for no server at all: replace() then uses a URL whose connection is
    // refused.
    QTest::addRow("refused") << Before::File0600 << QByteArray() << Action::None << 0
                             << networkError << mode_t(0600);
    QTest::addRow("timeout") << Before::File0600 << QByteArray("/stall") << Action::None << 0
                             << int(NetworkDownloads::DOWNLOAD_TIMEOUT) << mode_t(0600);
    QTest::addRow("cancel") << Before::File0600 << QByteArray("/slow") << Action::Cancel << 0
                            << networkError << mode_t(0600);
    QTest::addRow("destroyed") << Before::File0600 << QByteArray("/slow") << Action::Destroy << 0
                               << networkError << mode_t(0600);
    // The body of 5 MiB runs into the limit of 1 MiB, so the write fails part of the way through
    // the transfer. The result code is the one for a failed opening.
    QTest::addRow("write failure")
            << Before::File0600 << QByteArray("/big") << Action::None << 1024 * 1024
            << int(NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR) << mode_t(0600);
    QTest::addRow("success over a 0600 file") << Before::File0600 << QByteArray("/file")
                                              << Action::None << 0 << success << mode_t(0600);
    QTest::addRow("success over a 0640 file") << Before::File0640 << QByteArray("/file")
                                              << Action::None << 0 << success << mode_t(0640);
    // Without an old file to take the mode from, 0666 less the umask of 022 gives 0644.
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

    // Every row sets all the routes and then uses at most one of them, the one its path names.
    TestResponse file;
    file.body = m_full;
    m_server.route("/file", file);
    TestResponse stall;
    stall.body = m_full;
    stall.stopAfter = 1000;
    m_server.route("/stall", stall);
    // 100000 bytes in pieces of 4096 make 25 pieces, 50 ms apart. That leaves about a second after
    // the first bytes in which to cancel or destroy.
    TestResponse slow = file;
    slow.chunkSize = 4096;
    slow.intervalMs = 50;
    m_server.route("/slow", slow);
    TestResponse big;
    big.body = randomBytes(5 * 1024 * 1024);
    m_server.route("/big", big);

    const QString target = this->path(QStringLiteral("target"));
    const QString elsewhere = this->path(QStringLiteral("elsewhere"));
    switch (before) {
    case Before::File0600:
        QVERIFY(write(target, oldBytes, 0600));
        break;
    case Before::File0640:
        QVERIFY(write(target, oldBytes, 0640));
        break;
    case Before::Nothing:
        break;
    case Before::Link:
        // The file behind the link is 0600, so a mode taken from it by mistake would differ from
        // the 0644 that the row expects.
        QVERIFY(write(elsewhere, oldBytes, 0600));
        QVERIFY(QFile::link(elsewhere, target));
        break;
    }

    // A port that was open a moment ago and is closed now refuses the connection.
    const QString url = path.isEmpty() ? refusedUrl(QStringLiteral("/x"))
                                       : m_server.urlText(QString::fromLatin1(path));

    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    options.setInactivityTimeout(1000);
    // On the heap, because in the "destroyed" row the progress handler deletes the object while
    // its own downloadFile() is still running. That call has to return normally, with a network
    // error.
    auto *downloads = new NetworkDownloads;
    // On the first bytes: the transfer is under way, and much is still to come.
    connect(downloads, &NetworkDownloads::sigProgress, this, [&](qint64 received) {
        // Null once the handler has deleted the object.
        if (received == 0 || action == Action::None || !downloads)
            return;
        if (action == Action::Cancel)
            downloads->cancel();
        else
            delete std::exchange(downloads, nullptr);
    });

    rlimit previous {};
    if (writeLimit > 0) {
        // Past the limit write() fails with EFBIG instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Lowers the soft limit and keeps the hard one, so that the process may raise it again
        // afterwards.
        rlimit limit = previous;
        limit.rlim_cur = rlim_t(writeLimit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    QString error;
    const int got =
            downloads->downloadFile(QStringLiteral("target"), url, m_dir->path(), error, options);
    // Restored before the first check, because a failed QCOMPARE returns at once and would leave
    // the limit on the whole process.
    if (writeLimit > 0)
        setrlimit(RLIMIT_FSIZE, &previous);
    // Does nothing in the "destroyed" row: std::exchange() left a null pointer in this variable.
    delete downloads;

    QCOMPARE(got, result);
    if (writeLimit > 0)
        QCOMPARE(error, QStringLiteral("File Write Error! File too large"));
    const bool replaced = result == NetworkDownloads::DOWNLOAD_SUCCESS;
    if (replaced) {
        QVERIFY(contents(target) == m_full);
        // After the link row this must be a file of its own, not the link with its target
        // rewritten.
        QVERIFY(S_ISREG(modeOf(target)));
    } else if (before == Before::Nothing) {
        QVERIFY(!QFile::exists(target));
    } else {
        QCOMPARE(contents(target), oldBytes);
    }
    QCOMPARE(modeOf(target) & 0777, mode);
    if (before == Before::Link) {
        QCOMPARE(contents(elsewhere), oldBytes);
        // The file behind the link keeps its mode as well as its bytes.
        QCOMPARE(modeOf(elsewhere) & 0777, mode_t(0600));
    }
    // Nothing else is left in the directory.
    QStringList expected = {QStringLiteral("target")};
    // In front, because entries() sorts by name.
    if (before == Before::Link)
        expected.prepend(QStringLiteral("elsewhere"));
    if (before == Before::Nothing && !replaced)
        expected.clear();
    QCOMPARE(entries(m_dir->path()), expected);
}

// Nobody but the owner reads the new bytes before they are complete, however
// the old file is shared. Where the system can, the file has no name at all
// until then; either way the process holds it open.
void FileModesTest::temporaryIsPrivate()
{
    REQUIRE_ENGINE(UnnamedFiles);
    TestResponse slow;
    slow.body = m_full;
    slow.chunkSize = 4096;
    slow.intervalMs = 20;
    m_server.route("/slow", slow);
    const QString target = path(QStringLiteral("target"));
    // 0644, readable by others, so that the 0600 seen during the download cannot have been copied
    // from it.
    QVERIFY(write(target, "old", 0644));

    DownloadOptions options;
    options.setReplaceOnSuccess(true);
    NetworkDownloads downloads;
    QList<mode_t> modes; // of the files in the directory that the process holds open
    QStringList links;
    connect(&downloads, &NetworkDownloads::sigProgress, this, [&](qint64 received) {
        // Looks once, at the first report with bytes; later reports find the list filled and
        // return.
        if (received == 0 || !modes.isEmpty())
            return;
        // On Linux this directory has a link for each open descriptor of the process, which finds
        // the file even when no directory lists it.
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        for (const QString &fd :
             descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char buffer[4096];
            // readlink() does not terminate the string, so its return value gives the length, and
            // a failure is turned into an empty name.
            const ssize_t size = ::readlink(QFile::encodeName(descriptors.filePath(fd)).constData(),
                                            buffer, sizeof buffer);
            const QString link = QFile::decodeName(QByteArray(buffer, size > 0 ? int(size) : 0));
            if (link.startsWith(m_dir->path() + QLatin1Char('/')) && link != target) {
                struct stat status = {};
                // Asked through the descriptor's link, stat() describes the open file itself,
                // whether or not it has a name. Open directories are passed over.
                if (::stat(QFile::encodeName(descriptors.filePath(fd)).constData(), &status) == 0
                    && S_ISREG(status.st_mode)) {
                    modes << status.st_mode;
                    links << link;
                }
            }
        }
        // While the body arrives, the target still has its old bytes.
        QCOMPARE(contents(target), QByteArray("old"));
    });
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"),
                                    m_server.urlText(QStringLiteral("/slow")), m_dir->path(), error,
                                    options),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(modes.size(), 1);
    QCOMPARE(modes.constFirst() & 0777, mode_t(0600));
    // Linux appends this to the link of an open file that has no name, so the suffix shows that
    // the new file was never listed in the directory under the name given here.
    QVERIFY2(links.constFirst().endsWith(QLatin1String(" (deleted)")),
             qPrintable(links.join(QLatin1Char(' '))));
    QVERIFY(contents(target) == m_full);
    // Only when it is put in place does the file get the mode of the one it replaces.
    QCOMPARE(modeOf(target) & 0777, mode_t(0644));
}

void FileModesTest::ownership_data()
{
    // The rows give the directory's mode and owner, the old file's mode and owner and the umask,
    // then the mode and owner the new file must have. An owner stands for the group as well.
    QTest::addColumn<int>("directoryMode");
    QTest::addColumn<int>("directoryOwner");
    QTest::addColumn<int>("oldMode"); // 0: no old file
    QTest::addColumn<int>("oldOwner");
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner");

    // Giving files to another user takes root: here and in CI the tests are.
    if (::geteuid() != 0)
        return;
    const int nobody = 65534;
    QTest::addRow("the caller's file") << 0755 << 0 << 0640 << 0 << 022 << 0640 << 0;
    // A mode taken from the old file is not cut by the umask, or 0644 would become 0600 here.
    QTest::addRow("the caller's file, umask 077") << 0755 << 0 << 0644 << 0 << 077 << 0644 << 0;
    // The set-user-ID and set-group-ID bits of the old file are not passed on to bytes that came
    // from the network.
    QTest::addRow("set-id bits") << 0755 << 0 << 06755 << 0 << 022 << 0755 << 0;
    QTest::addRow("no old file, umask 022") << 0755 << 0 << 0 << 0 << 022 << 0644 << 0;
    QTest::addRow("no old file, umask 077") << 0755 << 0 << 0 << 0 << 077 << 0600 << 0;
    // What someone planted there lends the new file neither its mode nor its owner.
    QTest::addRow("another user's in a sticky shared directory")
            << 01777 << 0 << 0666 << nobody << 022 << 0644 << 0;
    QTest::addRow("another user's in a sticky shared directory, umask 077")
            << 01777 << 0 << 0666 << nobody << 077 << 0600 << 0;
    // Being out of other users' reach makes no difference: the old owner, 65534, is neither the
    // caller nor the owner of the directory, so the new file is treated as if none had been there.
    QTest::addRow("another user's in a root-only directory")
            << 0700 << 0 << 0640 << nobody << 022 << 0644 << 0;
    // A user's file in the user's own directory stays the user's.
    QTest::addRow("the directory owner's")
            << 0755 << nobody << 0640 << nobody << 022 << 0640 << nobody;
}

void FileModesTest::ownership()
{
    REQUIRE_ENGINE(OwnerRules);
    if (QByteArray(QTest::currentDataTag()).contains("umask"))
        REQUIRE_ENGINE(LiveUmask);
    QFETCH(int, directoryMode);
    QFETCH(int, directoryOwner);
    QFETCH(int, oldMode);
    QFETCH(int, oldOwner);
    QFETCH(int, umask);
    QFETCH(int, mode);
    QFETCH(int, owner);

    TestResponse file;
    file.body = m_full;
    m_server.route("/file", file);
    // A directory inside the test's own, so that its mode and owner can be changed without
    // affecting the outer one.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("d")));
    const QString directory = path(QStringLiteral("d"));
    const QByteArray encoded = QFile::encodeName(directory);
    QCOMPARE(::chmod(encoded.constData(), mode_t(directoryMode)), 0);
    QCOMPARE(::chown(encoded.constData(), uid_t(directoryOwner), gid_t(directoryOwner)), 0);
    const QString target = directory + QStringLiteral("/target");
    if (oldMode) {
        QVERIFY(write(target, oldBytes, 0600));
        QCOMPARE(::chown(QFile::encodeName(target).constData(), uid_t(oldOwner), gid_t(oldOwner)),
                 0);
        // The mode is set last, because chown() may clear the set-ID bits that one of the rows
        // needs.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(oldMode)), 0);
    }

    // The umask belongs to the whole process, so the guard puts it back even after a failed check.
    const mode_t previousUmask = ::umask(mode_t(umask));
    const auto restore = qScopeGuard([previousUmask] { ::umask(previousUmask); });
    NetworkDownloads downloads;
    QString error;
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"),
                                    m_server.urlText(QStringLiteral("/file")), directory, error,
                                    optionsFor(Mode::Replace)),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    struct stat info = {};
    QCOMPARE(::lstat(QFile::encodeName(target).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    // 07777 takes in the set-ID and sticky bits, which a mask of 0777 would hide.
    QCOMPARE(int(info.st_mode & 07777), mode);
    QCOMPARE(int(info.st_uid), owner);
    QCOMPARE(int(info.st_gid), owner);
    QVERIFY(contents(target) == m_full);
}

void FileModesTest::resumeAndReplace_data()
{
    QTest::addColumn<QString>("end"); // how the first call ends

    QTest::addRow("cut by the server") << QStringLiteral("cut");
    QTest::addRow("timeout") << QStringLiteral("timeout");
    QTest::addRow("cancel") << QStringLiteral("cancel");
    QTest::addRow("destruction") << QStringLiteral("destroy");
    QTest::addRow("SIGKILL of the process") << QStringLiteral("kill");
}

// The body goes into the partial file, which survives whatever ends the call
// and the process, with the validator of what it holds; the target is
// replaced only once the next call has made it whole.
void FileModesTest::resumeAndReplace()
{
    QFETCH(QString, end);

    const QString target = path(QStringLiteral("target"));
    QVERIFY(write(target, oldBytes, 0644));
    TestResponse first;
    first.body = m_full;
    first.etag = "\"v1\"";
    first.chunkSize = 4096;
    first.intervalMs = 20;
    // These three stop after 30000 bytes. For "cancel" and "destroy" the server keeps sending, and
    // the progress handler ends the download.
    if (end == QLatin1String("cut") || end == QLatin1String("timeout")
        || end == QLatin1String("kill")) {
        first.stopAfter = 30000;
        // Only "cut" closes the connection. In the other two it hangs until the timeout or the
        // kill.
        first.closeAtStop = end == QLatin1String("cut");
    }
    TestResponse rest;
    rest.body = m_full;
    rest.etag = "\"v1\"";
    rest.ranges = true;
    // The first call gets the reply that ends early, the second the one that can continue it.
    m_server.routeSequence("/both", {first, rest});
    const QString url = m_server.urlText(QStringLiteral("/both"));

    DownloadOptions options = optionsFor(Mode::ResumeReplace);
    options.setInactivityTimeout(1000);
    DownloadDetails details;
    QString error;
    if (end == QLatin1String("kill")) {
        // A process of its own makes the same download, because SIGKILL leaves no chance to clean
        // up: what is found afterwards was on disk already.
        QProcess child;
        child.start(QStringLiteral(FILEMODES_HELPER),
                    {QStringLiteral("download"), url, m_dir->path(), QStringLiteral("target"),
                     QStringLiteral("resume"), QStringLiteral("replace")});
        // Waits for a report of progress, so that the kill hits a transfer under way.
        QVERIFY(waitForLine(child, "progress"));
        // Set up before the kill, so that the signal cannot be missed.
        QSignalSpy finished(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        child.kill();
        QVERIFY(finished.wait(10000));
    } else {
        auto *downloads = new NetworkDownloads;
        connect(downloads, &NetworkDownloads::sigProgress, this, [&](qint64 received) {
            if (received == 0 || !downloads)
                return;
            if (end == QLatin1String("cancel"))
                downloads->cancel();
            else if (end == QLatin1String("destroy"))
                delete std::exchange(downloads, nullptr);
        });
        downloads->downloadFile(QStringLiteral("target"), url, m_dir->path(), error, options,
                                &details);
        delete downloads;
        // The details name the partial file even when the object was destroyed during the call.
        // The killed child has no details to look at.
        QCOMPARE(details.partialFilePath(), path(partName));
    }
    const QByteArray part = contents(path(partName));
    // How much arrived depends on the timing, so only the bounds are checked, and then that these
    // bytes are the beginning of the body.
    QVERIFY(part.size() > 0 && part.size() < m_full.size());
    QVERIFY(part == m_full.left(part.size()));
    QCOMPARE(storedValidator(path(partName)), QByteArray("\"v1\""));
    // The part is private although the target is 0644; it gets the target's mode only when it is
    // put in place.
    QCOMPARE(modeOf(path(partName)) & 0777, mode_t(0600));
    QCOMPARE(contents(target), oldBytes);
    QCOMPARE(entries(m_dir->path()), (QStringList {partName, QStringLiteral("target")}));

    // A new object, which can know of the part and its validator only from the disk.
    NetworkDownloads downloads;
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"), url, m_dir->path(), error, options,
                                    &details),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(details.resumedFrom(), qint64(part.size()));
    // Empty after a success, since the partial file has become the target.
    QCOMPARE(details.partialFilePath(), QString());
    QCOMPARE(m_server.requestHeaders("Range").constLast(),
             "bytes=" + QByteArray::number(part.size()) + '-');
    QCOMPARE(m_server.requestHeaders("If-Range").constLast(), QByteArray("\"v1\""));
    QVERIFY(contents(target) == m_full);
    QCOMPARE(modeOf(target) & 0777, mode_t(0644));
    QCOMPARE(storedValidator(target), QByteArray());
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("target")});
}

void FileModesTest::partialWithoutName_data()
{
    QTest::addColumn<bool>("stall");
    QTest::addRow("connection closed") << false;
    QTest::addRow("timeout") << true;
}

// Without a name the partial file lives in the task that keeps it, for its
// next call, after a cut or a timeout, and nothing of it is ever seen in the
// directory.
void FileModesTest::partialWithoutName()
{
    // Needs a file without any name, which not every engine can make.
    REQUIRE_ENGINE(UnnamedFiles);
    QFETCH(bool, stall);

    TestResponse cut;
    cut.body = m_full;
    cut.etag = "\"v1\"";
    cut.stopAfter = 30000;
    cut.closeAtStop = !stall;
    // The same body and tag, without the cut and with ranges.
    TestResponse rest = cut;
    rest.stopAfter = -1;
    rest.closeAtStop = false;
    rest.ranges = true;
    // A path of each row's own: a late request of the row before, on a busy
    // machine, must not take the first reply of this row's sequence.
    const QByteArray route = "/unnamed/" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
    // The sequence serves the two calls of the task, then the blocking calls, both of which are
    // expected to end early again.
    m_server.routeSequence(route, {cut, rest, cut});
    const QString url = m_server.urlText(QString::fromLatin1(route));
    const QString target = path(QStringLiteral("target"));
    QVERIFY(write(target, oldBytes, 0644));

    DownloadOptions options = optionsFor(Mode::ResumeReplace);
    options.setPartialFilePersistent(false);
    if (stall)
        options.setInactivityTimeout(300);
    // One task for both calls, since the unnamed part exists only as long as the task holds it.
    NetworkDownloadTask task;
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QVERIFY(task.startFile(QStringLiteral("target"), url, m_dir->path(), options));
    QVERIFY(finished.wait(10000));
    QCOMPARE(task.result(),
             stall ? NetworkDownloads::DOWNLOAD_TIMEOUT : NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    // There is no path to report for a file without a name.
    QCOMPARE(task.details().partialFilePath(), QString());
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("target")});
    QCOMPARE(contents(target), oldBytes);

    QVERIFY(task.startFile(QStringLiteral("target"), url, m_dir->path(), options));
    QVERIFY(finished.wait(10000));
    QCOMPARE(task.result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    // Taken up at 30000 although the directory showed no partial file: the task itself supplied
    // the part and its validator.
    QCOMPARE(m_server.requestHeaders("Range").constLast(), QByteArray("bytes=30000-"));
    QCOMPARE(m_server.requestHeaders("If-Range").constLast(), QByteArray("\"v1\""));
    QVERIFY(contents(target) == m_full);
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("target")});

    // The blocking calls keep nothing between calls: each starts afresh.
    NetworkDownloads downloads;
    // This object is used twice as well, but unlike the task it does not hold on to the part.
    QString error;
    const int failed =
            stall ? NetworkDownloads::DOWNLOAD_TIMEOUT : NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"), url, m_dir->path(), error, options),
             failed);
    QCOMPARE(downloads.downloadFile(QStringLiteral("target"), url, m_dir->path(), error, options),
             failed);
    // The second blocking call asks for the whole resource, although the first one had received
    // 30000 bytes.
    QCOMPARE(m_server.requestHeaders("Range").constLast(), QByteArray());
    // Still the result of the task's second call, because neither failed call may touch the
    // target.
    QVERIFY(contents(target) == m_full);
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("target")});
}

void FileModesTest::twoWriters_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("otherProcess");

    QTest::addRow("resume, this process") << Mode::Resume << false;
    QTest::addRow("resume and replace, this process") << Mode::ResumeReplace << false;
    QTest::addRow("resume and replace, another process") << Mode::ResumeReplace << true;
}

// While one call writes the file, a second fails at once and changes nothing.
void FileModesTest::twoWriters()
{
    QFETCH(Mode, mode);
    QFETCH(bool, otherProcess);

    TestResponse stalls;
    stalls.body = m_full;
    stalls.etag = "\"v1\"";
    stalls.stopAfter = 30000;
    m_server.route("/stalls", stalls);
    const QString url = m_server.urlText(QStringLiteral("/stalls"));
    // The file that the first call holds: the target itself when resuming in place, otherwise the
    // partial file.
    const QString written = path(mode == Mode::Resume ? QStringLiteral("target") : partName);

    // A task, because it runs in this thread's event loop and leaves the test free to start the
    // second writer meanwhile.
    NetworkDownloadTask first;
    QSignalSpy finished(&first, &NetworkDownloadTask::finished);
    QVERIFY(first.startFile(QStringLiteral("target"), url, m_dir->path(), optionsFor(mode)));
    QVERIFY(QTest::qWaitFor([&] { return first.bytesReceived() > 0; }, 10000));
    // Waits until all that the server sends is on disk. Otherwise the first writer could add to
    // the file after the comparison copy was taken, and the second would be blamed for it.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(written).size() == 30000; }, 10000));
    const QByteArray before = contents(written);
    const QStringList entriesBefore = entries(m_dir->path());
    const int requestsBefore = requests();

    if (otherProcess) {
        QProcess child;
        child.start(QStringLiteral(FILEMODES_HELPER),
                    {QStringLiteral("download"), url, m_dir->path(), QStringLiteral("target"),
                     QStringLiteral("resume"), QStringLiteral("replace")});
        QByteArray result;
        QByteArray error;
        // The helper prints the result before the error, and waitForLine() drops the lines it
        // passes, so the order of these two calls matters.
        QVERIFY(waitForLine(child, "result", &result));
        QVERIFY(waitForLine(child, "error", &error));
        QCOMPARE(result,
                 "result " + QByteArray::number(NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR));
        QCOMPARE(error, QByteArray("error File Open Error! Another download is writing this file"));
        QSignalSpy ended(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        // If the child has ended already, its signal has been sent and waiting for it would time
        // out.
        QVERIFY(child.state() == QProcess::NotRunning || ended.wait(10000));
    } else {
        NetworkDownloads second;
        DownloadDetails details;
        QString error;
        QCOMPARE(second.downloadFile(QStringLiteral("target"), url, m_dir->path(), error,
                                     optionsFor(mode), &details),
                 NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR);
        QCOMPARE(error, QStringLiteral("File Open Error! Another download is writing this file"));
        // A code of its own, so that a caller can tell a busy file from one that cannot be opened.
        QCOMPARE(details.error(), DownloadDetails::FileBusyError);
    }
    QCOMPARE(requests(), requestsBefore);
    QVERIFY(contents(written) == before);
    QCOMPARE(entries(m_dir->path()), entriesBefore);
    // Ends the stalled transfer, and the wait lets the task finish before it is destroyed.
    first.cancel();
    QVERIFY(finished.wait(10000));
}

void FileModesTest::killedDuringCommit_data()
{
    QTest::addColumn<bool>("named"); // as on a file system without unnamed files

    QTest::addRow("unnamed") << false;
    QTest::addRow("named") << true;
}

// Once synced and before it has its name, the file is unnamed or private:
// a kill leaves no readable file, and the target untouched.
void FileModesTest::killedDuringCommit()
{
    QFETCH(bool, named);
    if (!named)
        REQUIRE_ENGINE(UnnamedFiles);
    // QSaveFile's temporary file has the mode of the file it becomes.
    REQUIRE_ENGINE(OwnerRules);

    QVERIFY(write(path(QStringLiteral("target")), oldBytes, 0644));
    QStringList arguments {QStringLiteral("commit"), m_dir->path(), QStringLiteral("target")};
    // Makes the helper use a temporary file with a name even where an unnamed one is possible, so
    // that both ways are tested on one system.
    if (named)
        arguments << QStringLiteral("named");
    QProcess child;
    child.start(QStringLiteral(FILEMODES_HELPER), arguments);
    // The helper stops after this line and goes on only when it reads "go", so the kill falls
    // between the sync and the placing of the file.
    QVERIFY(waitForLine(child, "synced"));

    // What the child holds open in the directory, as /proc shows it.
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(child.processId()));
    QStringList held;
    for (const QString &fd :
         descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat info = {};
        const QByteArray link = QFile::encodeName(descriptors.filePath(fd));
        // Passes over pipes, sockets and descriptors that were closed in the meantime.
        if (::stat(link.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        char buffer[4096];
        const ssize_t size = ::readlink(link.constData(), buffer, sizeof buffer);
        const QString target = QFile::decodeName(QByteArray(buffer, size > 0 ? int(size) : 0));
        // Leaves out regular files elsewhere, such as any the child has open outside the test's
        // directory.
        if (!target.startsWith(m_dir->path() + QLatin1Char('/')))
            continue;
        held << target;
        QCOMPARE(int(info.st_mode & 0777), 0600);
    }
    QCOMPARE(held.size(), 1);
    // The unnamed file has the suffix Linux gives to one without a name; the named file must not
    // have it.
    QCOMPARE(held.constFirst().endsWith(QLatin1String(" (deleted)")), !named);

    QSignalSpy finished(&child, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    child.kill();
    QVERIFY(finished.wait(10000));
    QCOMPARE(contents(path(QStringLiteral("target"))), oldBytes);
    for (const QString &entry : entries(m_dir->path())) {
        if (entry != QLatin1String("target"))
            QCOMPARE(modeOf(path(entry)) & 0777, mode_t(0600));
    }
    // The named temporary file stays beside the target after the kill. The unnamed one disappears
    // with the last descriptor, and the target is alone.
    QCOMPARE(entries(m_dir->path()).size(), named ? 2 : 1);

    // Let through, it puts the file in place.
    QProcess through;
    // This run never gets the "named" argument, and it writes to a name that does not exist yet.
    through.start(QStringLiteral(FILEMODES_HELPER),
                  {QStringLiteral("commit"), m_dir->path(), QStringLiteral("again")});
    QVERIFY(waitForLine(through, "synced"));
    through.write("go\n");
    QVERIFY(waitForLine(through, "placed"));
    QSignalSpy throughFinished(&through, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    QVERIFY(through.state() == QProcess::NotRunning || throughFinished.wait(10000));
    QCOMPARE(contents(path(QStringLiteral("again"))), QByteArray("the new body"));
    // No old file lends a mode here, so 0644 follows from the umask of 022 that the child
    // inherited.
    QCOMPARE(modeOf(path(QStringLiteral("again"))) & 0777, mode_t(0644));
}

void FileModesTest::checksum_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QByteArray>("part"); // kept from before, with validator "v1"; null for none
    QTest::addColumn<QByteArray>("digest");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("target"); // afterwards; null: none
    QTest::addColumn<bool>("partKept");

    const QByteArray right = QCryptographicHash::hash(m_full, QCryptographicHash::Sha256);
    // A proper SHA-256 digest, but of other bytes of the same length, so the download is refused
    // for its contents and not for the form of the digest.
    const QByteArray wrong = QCryptographicHash::hash(m_changed, QCryptographicHash::Sha256);
    const int success = NetworkDownloads::DOWNLOAD_SUCCESS;
    const int networkError = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    const QByteArray none;
    const QByteArray part = m_full.left(resumeAt);
    QTest::addRow("replace, matching")
            << Mode::Replace << none << right.toHex() << success << m_full << false;
    // The 32 raw bytes are accepted as well as their 64 hex digits, in either case.
    QTest::addRow("replace, raw digest")
            << Mode::Replace << none << right << success << m_full << false;
    QTest::addRow("replace, upper-case hex")
            << Mode::Replace << none << right.toHex().toUpper() << success << m_full << false;
    QTest::addRow("replace, mismatch: the old file stays")
            << Mode::Replace << none << wrong.toHex() << networkError << oldBytes << false;
    // An in-place download has overwritten the old file by the time the digest is known, so the
    // file with the wrong bytes is removed.
    QTest::addRow("in place, mismatch: the file goes")
            << Mode::Truncate << none << wrong.toHex() << networkError << none << false;
    // If the part were kept, the next call would continue the same wrong bytes and fail again.
    QTest::addRow("resume and replace, mismatch: the part is dropped")
            << Mode::ResumeReplace << part << wrong.toHex() << networkError << oldBytes << false;
    // The bytes kept from before are part of what is verified.
    QTest::addRow("resume and replace, continued part, matching")
            << Mode::ResumeReplace << part << right.toHex() << success << m_full << false;
    QTest::addRow("resume in place, continued part, matching")
            << Mode::Resume << part << right.toHex() << success << m_full << false;
    QTest::addRow("resume in place, mismatch: the file goes")
            << Mode::Resume << part << wrong.toHex() << networkError << none << false;
    // 20 bytes cannot be a SHA-256 digest, which has 32. The mistake is reported before any
    // request is made, and the old file is not touched.
    QTest::addRow("a digest of another length")
            << Mode::Replace << none << right.left(20)
            << int(NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR) << oldBytes << false;
}

void FileModesTest::checksum()
{
    QFETCH(Mode, mode);
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, digest);
    QFETCH(int, result);
    QFETCH(QByteArray, target);
    QFETCH(bool, partKept);

    TestResponse ranged;
    ranged.body = m_full;
    ranged.etag = "\"v1\"";
    ranged.ranges = true;
    m_server.route("/file", ranged);
    const QString targetPath = path(QStringLiteral("target"));
    // Resuming in place, the part is the target itself. In the other rows the target starts with
    // the old bytes, and a part, if there is one, goes beside it.
    if (mode == Mode::Resume && !part.isNull()) {
        QVERIFY(write(targetPath, part, 0644));
        QVERIFY(storeValidator(targetPath, "\"v1\""));
    } else {
        QVERIFY(write(targetPath, oldBytes, 0644));
    }
    if (mode == Mode::ResumeReplace && !part.isNull()) {
        QVERIFY(write(path(partName), part, 0600));
        QVERIFY(storeValidator(path(partName), "\"v1\""));
    }
    const int requestsBefore = requests();

    DownloadOptions options = optionsFor(mode);
    options.setExpectedChecksum(QCryptographicHash::Sha256, digest);
    NetworkDownloads downloads;
    DownloadDetails details;
    QString error;
    QCOMPARE(int(downloads.downloadFile(QStringLiteral("target"),
                                        m_server.urlText(QStringLiteral("/file")), m_dir->path(),
                                        error, options, &details)),
             result);
    // The server sends m_full in every row, so this is the digest of a complete body whatever the
    // row expects.
    const QByteArray actual = QCryptographicHash::hash(m_full, QCryptographicHash::Sha256);
    if (result == NetworkDownloads::DOWNLOAD_SUCCESS) {
        QCOMPARE(details.checksum(), actual);
        // Shows that the file was continued at 40000, so the matching digest covers the kept bytes
        // together with the 60000 new ones.
        if (!part.isNull())
            QCOMPARE(details.resumedFrom(), qint64(resumeAt));
    } else if (result == NetworkDownloads::DOWNLOAD_NETWORK_ERROR) {
        QCOMPARE(details.error(), DownloadDetails::ChecksumMismatchError);
        QCOMPARE(details.checksum(), actual);
        // The rows that get here give their digest in hex; decoding and encoding it again yields
        // the lower-case form that the message uses.
        QCOMPARE(error,
                 QStringLiteral("The checksum does not match: expected %1, got %2.")
                         .arg(QString::fromLatin1(QByteArray::fromHex(digest).toHex()),
                              QString::fromLatin1(actual.toHex())));
    } else {
        // Counts as a mistake of the caller and not as a failed check, so no request may have gone
        // out.
        QCOMPARE(details.error(), DownloadDetails::MisuseError);
        QCOMPARE(requests(), requestsBefore);
    }
    // A null array means that no file may be left, which is more than an empty one.
    if (target.isNull())
        QVERIFY(!QFile::exists(targetPath));
    else
        QVERIFY(contents(targetPath) == target);
    QCOMPARE(QFile::exists(path(partName)), partKept);
    QStringList expected;
    if (!target.isNull())
        expected << QStringLiteral("target");
    QCOMPARE(entries(m_dir->path()), expected);
}

void FileModesTest::keepExisting_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("existing"); // before, during (appears), none
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("left"); // the directory afterwards

    const int fileError = NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR;
    const QStringList target {QStringLiteral("target")};
    QTest::addRow("replace, a file there: no request")
            << Mode::Replace << QStringLiteral("before") << fileError << 0 << target;
    QTest::addRow("in place, a file there: not truncated")
            << Mode::Truncate << QStringLiteral("before") << fileError << 0 << target;
    QTest::addRow("resume and replace, a file there")
            << Mode::ResumeReplace << QStringLiteral("before") << fileError << 0 << target;
    // Put in place with a link or rename that never replaces a name.
    QTest::addRow("replace, a file appears during the download")
            << Mode::Replace << QStringLiteral("during") << fileError << 1 << target;
    // The body is complete and only its name was taken, so the partial file is kept and need not
    // be fetched again.
    QTest::addRow("resume and replace, a file appears during the download: the part stays")
            << Mode::ResumeReplace << QStringLiteral("during") << fileError << 1
            << QStringList {partName, QStringLiteral("target")};
    QTest::addRow("replace, nothing there")
            << Mode::Replace << QStringLiteral("none") << int(NetworkDownloads::DOWNLOAD_SUCCESS)
            << 1 << target;
    // Resuming in place changes an existing file, which the option forbids. The combination is
    // refused as misuse even though no file is there.
    QTest::addRow("resume in place does not go with it")
            << Mode::Resume << QStringLiteral("none") << fileError << 0 << QStringList();
}

// With setOverwriteExisting(false) a file at the target is never replaced,
// not even one that appears while the body arrives.
void FileModesTest::keepExisting()
{
    QFETCH(Mode, mode);
    QFETCH(QString, existing);
    QFETCH(int, result);
    QFETCH(int, requests);
    QFETCH(QStringList, left);

    TestResponse slow;
    slow.body = m_full;
    // 100000 bytes in pieces of 8192 make 13 pieces, 10 ms apart, so the other file appears well
    // before the body is complete.
    slow.chunkSize = 8192;
    slow.intervalMs = 10;
    m_server.route("/file", slow);
    const QString target = path(QStringLiteral("target"));
    const QByteArray theirs = "a file that someone else put there";
    if (existing == QLatin1String("before"))
        QVERIFY(write(target, theirs, 0644));
    // Through this, because the row's expected count hides the method of the same name.
    const int requestsBefore = this->requests();

    DownloadOptions options = optionsFor(mode);
    options.setOverwriteExisting(false);
    NetworkDownloads downloads;
    connect(&downloads, &NetworkDownloads::sigProgress, this, [&](qint64 received) {
        // Writes the other file once, at the first bytes, after the call has found the name free.
        // The commit is then what has to notice it.
        if (received > 0 && existing == QLatin1String("during") && !QFile::exists(target))
            QVERIFY(write(target, theirs, 0644));
    });
    DownloadDetails details;
    QString error;
    QCOMPARE(int(downloads.downloadFile(QStringLiteral("target"),
                                        m_server.urlText(QStringLiteral("/file")), m_dir->path(),
                                        error, options, &details)),
             result);
    QCOMPARE(this->requests() - requestsBefore, requests);
    // Compared by error code alone: this row fails before a request, and with no file at the
    // target to look at.
    if (mode == Mode::Resume) {
        QCOMPARE(details.error(), DownloadDetails::MisuseError);
    } else if (existing != QLatin1String("none")) {
        QCOMPARE(error, QStringLiteral("File Open Error! File exists"));
        QCOMPARE(details.error(), DownloadDetails::FileExistsError);
        QCOMPARE(contents(target), theirs);
    } else {
        QVERIFY(contents(target) == m_full);
    }
    // The partial file holds the whole body, not just what had arrived when the other file
    // appeared.
    if (existing == QLatin1String("during") && mode == Mode::ResumeReplace)
        QVERIFY(contents(path(partName)) == m_full);
    QCOMPARE(entries(m_dir->path()), left);
}

// Under umask 077 every file is the owner's alone, however many threads put
// files in place at once: nothing sets the umask, even for an instant, to read
// it (a thread that did made another thread's file 0644).
void FileModesTest::privateUnderUmask()
{
    REQUIRE_ENGINE(OwnerRules);
    REQUIRE_ENGINE(LiveUmask); // set here, after the library's load
    TestResponse small;
    small.body = "private";
    m_server.route("/private", small);
    const QString url = m_server.urlText(QStringLiteral("/private"));
    const QString directory = m_dir->path();
    constexpr int threads = 8;
    constexpr int each = 60;
    // Atomic, because the worker threads count in them while this thread reads.
    std::atomic<int> failures {0};
    std::atomic<int> done {0};

    // The umask is shared by all threads, so it is set before the first one starts.
    const mode_t previous = ::umask(077);
    const auto restore = qScopeGuard([previous] { ::umask(previous); });
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&, t] {
            // Made inside the worker, so that the object belongs to the thread that uses it.
            NetworkDownloads downloads;
            DownloadOptions options;
            options.setReplaceOnSuccess(true);
            options.setSyncOnCommit(false); // placed in this thread, beside the others
            for (int i = 0; i < each; ++i) {
                QString error;
                // The names run from t0-0 to t7-59, so no two threads write the same file, and a
                // failure cannot come from one download finding another's file busy.
                if (downloads.downloadFile(QStringLiteral("t%1-%2").arg(t).arg(i), url, directory,
                                           error, options)
                    != NetworkDownloads::DOWNLOAD_SUCCESS)
                    ++failures;
            }
            ++done;
        }));
        workers.back()->start();
    }
    // The server answers in this thread's loop.
    QVERIFY(QTest::qWaitFor([&] { return done == threads; }, 60000));
    // By now each worker has counted itself as done, so this waits just for the threads to end.
    // Waiting here from the start would stop the server, which needs this thread's event loop, and
    // the downloads with it.
    for (const auto &worker : workers)
        QVERIFY(worker->wait(10000));
    ::umask(previous);
    QCOMPARE(failures.load(), 0);
    const QStringList files = entries(directory);
    // 8 threads with 60 files each make 480, so none is missing from the check below and no
    // temporary file is left over.
    QCOMPARE(files.size(), threads * each);
    QStringList open;
    for (const QString &name : files) {
        // 0077 picks the bits of the group and of others; under umask 077 none of them may be set.
        if ((modeOf(path(name)) & 0077) != 0)
            open << name;
    }
    QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(FileModesTest)
#include "tst_filemodes.moc"
