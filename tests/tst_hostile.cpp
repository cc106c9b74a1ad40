// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Replies that are malformed, cut short or not the resource asked for, from
// a server that sends exactly the bytes each row gives.

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// The explicit size is needed because the data contains zero bytes, at the first of which the
// array would otherwise end. The tests compare these bytes as they stand, so any unpacking on the
// way shows up as a difference.
const QByteArray gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x2b\xc8\x49\xcc\xcc\x53\x28\x49"
                         "\xad\x28\xd1\x51\x48\xce\xcf\x2d\x28\x4a\x2d\x2e\x4e\x4d\xe1\x02\x00\x99"
                         "\x17\xbd\xa6\x17\x00\x00\x00",
                         43); // "plain text, compressed\n"

// Derives the length from the body, so the two cannot disagree. Rows that need a wrong length
// write the field by hand.
QByteArray lengthField(const QByteArray &body)
{
    return "Content-Length: " + QByteArray::number(body.size());
}

// What downloadInfo() makes of a body: UTF-8 up to the first zero byte.
QString textOf(const QByteArray &body)
{
    // Without a zero byte indexOf() gives -1 and the whole body is decoded. Of the gzip sample
    // just the three bytes before its first zero are left, and the one that is not valid UTF-8
    // becomes a replacement character.
    const auto zero = body.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? body : body.left(zero));
}

// C0 but tab, DEL, C1, and the bidirectional embeddings, overrides and isolates.
bool hasControl(const QString &text)
{
    // Looks at single UTF-16 units. That is enough, because the ranges below lie outside the
    // surrogates, so half of a pair cannot match by accident.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const auto u = c.unicode();
        // DEL at 0x7f borders on C1, so one range covers both. The tab is let through as the one
        // exception below 0x20.
        return (u < 0x20 && u != '\t') || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e)
                || (u >= 0x2066 && u <= 0x2069);
    });
}

// Gives a complete log of one entry. The tests compare it with everything captured, so a second
// line or another severity fails as well as a wrong text.
LogCapture::Lines logLine(const char *operation, const char *event)
{
    return {{QtInfoMsg,
             QStringLiteral(u"【NetworkDownloads】") + QLatin1String(operation)
                     + QStringLiteral("--->") + QLatin1String(event)}};
}

} // namespace

// Each test routes raw reply bytes on a local server, lets NetworkDownloads fetch them to a file
// or into a text, and compares the result code, the text, the stored bytes and the log as far as
// they matter there. The two member servers start once and serve the redirect tests, which set
// their routes anew for each row. The other server tests start one of their own, so that nothing
// from an earlier row is left in it. The target directory is replaced before each row.
class HostileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void replies_data();
    void replies();
    void progressTotals_data();
    void progressTotals();
    void redirectWithLargeBody_data();
    void redirectWithLargeBody();
    void notHttp_data();
    void notHttp();
    void reasonPhrases_data();
    void reasonPhrases();

private:
    // Adds the row as a file download and as a text fetch. An empty error
    // means success; body is what reaches the host (on disk even on failure).
    static void addReply(const char *name, const QByteArray &raw, bool stall, const QString &error,
                         const QByteArray &body);

    TestServer m_http;
    TestServer m_https;
    QTemporaryDir m_tlsDir;
    TestCertificate m_tls;
    // Held by pointer because a QTemporaryDir cannot be assigned to; resetting the pointer removes
    // the old directory and its content.
    QScopedPointer<QTemporaryDir> m_dir;
};

// The certificate must exist before the TLS server can start with it. A failure here makes Qt Test
// skip all the rows, which could not run without the servers.
void HostileTest::initTestCase()
{
    QVERIFY(m_http.start());
    m_tls = TestCertificate::generate(m_tlsDir);
    QVERIFY(m_https.startTls(m_tls));
}

// Runs before each row, not just each slot. The rows all write to the name "out", so a file left
// by one row could otherwise pass for the result of the next.
void HostileTest::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Both rows get the same bytes and the same expectation, which holds the two ways of fetching to
// one set of rules. The values must follow the column order in replies_data().
void HostileTest::addReply(const char *name, const QByteArray &raw, bool stall,
                           const QString &error, const QByteArray &body)
{
    QTest::addRow("file, %s", name) << raw << stall << true << error << body;
    QTest::addRow("text, %s", name) << raw << stall << false << error << body;
}

// With stall set, the client has to find the end of the reply in the bytes themselves, since the
// connection does not close to mark it. Rows whose body runs to the end of the connection
// therefore leave it unset.
void HostileTest::replies_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("stall"); // hold the connection open after the bytes
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("body");

    const QByteArray hello = "hello";
    const QByteArray hundred(100, 'h');
    const QString ok;

    // Only a final 2xx other than 206 is the resource.
    addReply("204", head("204 No Content", {}), true, ok, QByteArray());
    // An unknown code counts by its class, so 299 is a success like 200.
    addReply("299", head("299 Odd", {lengthField(hello)}) + hello, false, ok, hello);
    // The reply ends with the 102 for the client. The error names it, and the "hello" of the 200
    // behind it must not turn up as the body.
    addReply("102 taken as final",
             head("102 Processing", {}) + head("200 OK", {lengthField(hello)}) + hello, true,
             QStringLiteral("Unexpected HTTP status 102 Processing"), QByteArray());
    addReply("103 taken as final",
             head("103 Early Hints", {"Link: </style.css>; rel=preload"})
                     + head("200 OK", {lengthField(hello)}) + hello,
             true, QStringLiteral("Unexpected HTTP status 103 Early Hints"), QByteArray());
    // No condition was sent, so there is no stored copy that a 304 could confirm. It has no body,
    // and the call must return although the connection stays open.
    addReply("unasked 304", head("304 Not Modified", {}), true,
             QStringLiteral("Unexpected HTTP status 304 Not Modified"), QByteArray());
    // A failure still leaves the received body on disk, here "hello"; the text fetch reports the
    // error instead of the body.
    addReply("300 without Location", head("300 Multiple Choices", {lengthField(hello)}) + hello,
             false, QStringLiteral("Unexpected HTTP status 300 Multiple Choices"), hello);
    // With no phrase the message ends after the number, without a trailing blank.
    addReply("304 without a reason phrase", head("304", {}), true,
             QStringLiteral("Unexpected HTTP status 304"), QByteArray());
    // No range was requested, so the part sent must not be taken for the whole, even though its
    // length is met.
    addReply("unasked 206", head("206 Partial Content", {lengthField(hello)}) + hello, false,
             QStringLiteral("Unexpected HTTP status 206 Partial Content"), hello);
    addReply("status -200", head("-200 OK", {lengthField(hello)}) + hello, false,
             QStringLiteral("Unexpected HTTP status -200 OK"), hello);
    // The status is kept as a number, so the leading zero is gone from the message.
    addReply("status 099", head("099 Odd", {lengthField(hello)}) + hello, false,
             QStringLiteral("Unexpected HTTP status 99 Odd"), hello);
    addReply("401",
             head("401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\"", "Content-Length: 6"})
                     + "denied",
             false, QStringLiteral("Host requires authentication"), "denied");
    addReply("407",
             head("407 Proxy Authentication Required",
                  {"Proxy-Authenticate: Basic realm=\"x\"", "Content-Length: 6"})
                     + "denied",
             false, QStringLiteral("Proxy requires authentication"), "denied");

    // Framing: the Content-Length must be one plain number, and met.
    const QString badLength = QStringLiteral("The server sent an invalid Content-Length.");
    // The body ends after the first length, 50 of the 100 bytes. That count is met, so the error
    // has to come from comparing the fields and not from a short body.
    addReply("two lengths that differ",
             head("200 OK", {"Content-Length: 50", "Content-Length: 100"}) + hundred, true,
             badLength, hundred.left(50));
    // Repeating the same number leaves no doubt about the length and is accepted.
    addReply("two equal lengths",
             head("200 OK", {"Content-Length: 100", "Content-Length: 100"}) + hundred, false, ok,
             hundred);
    // A lenient number parser reads +12 as 12 and the body then ends there. Received and announced
    // size agree, so the spelling of the field itself must be checked.
    addReply("length +12", head("200 OK", {"Content-Length: +12"}) + hundred, true, badLength,
             hundred.left(12));
    // This length and the two below give no usable end, so the body runs until the connection
    // closes. All 100 bytes are stored and the reply is still refused.
    addReply("length -5", head("200 OK", {"Content-Length: -5"}) + hundred, false, badLength,
             hundred);
    addReply("length 1 00", head("200 OK", {"Content-Length: 1 00"}) + hundred, false, badLength,
             hundred);
    addReply("length 0x64", head("200 OK", {"Content-Length: 0x64"}) + hundred, false, badLength,
             hundred);
    // The chunk size 64 is hexadecimal for 100. Chunked coding overrides a Content-Length, so the
    // 7 neither cuts the body nor makes it an error.
    addReply("length beside chunked coding",
             head("200 OK", {"Transfer-Encoding: chunked", "Content-Length: 7"}) + "64\r\n"
                     + hundred + "\r\n0\r\n\r\n",
             true, ok, hundred);
    // The mere presence of Transfer-Encoding must not switch off the length check; only chunked
    // coding frames the body by itself.
    addReply("length beside another transfer coding",
             head("200 OK", {"Transfer-Encoding: identity", "Content-Length: +12"}) + hundred, true,
             badLength, hundred.left(12));
    // The connection closes in an orderly way, so the missing half shows only by comparing 100
    // received bytes with the 200 announced.
    addReply("length beyond the body, then the end of the connection",
             head("200 OK", {"Content-Length: 200"}) + hundred, false,
             QStringLiteral("The body ended after 100 of 200 bytes."), hundred);
    // Without a length there is nothing to compare with, and the end of the connection counts as
    // the end of the body.
    addReply("no length, ends with the connection", head("200 OK", {}) + hundred, false, ok,
             hundred);

    // Content codings reach the host as sent.
    addReply("gzip", head("200 OK", {"Content-Encoding: gzip", lengthField(gzipped)}) + gzipped,
             false, ok, gzipped);
    addReply("gzip, gzip",
             head("200 OK", {"Content-Encoding: gzip, gzip", lengthField(gzipped)}) + gzipped,
             false, ok, gzipped);
    // The 20 bytes meet the length, so this is a success. Code that tried to unpack them would
    // fail on the missing end.
    addReply("gzip cut short, length to match",
             head("200 OK", {"Content-Encoding: gzip", "Content-Length: 20"}) + gzipped.left(20),
             false, ok, gzipped.left(20));
    addReply("gzip without a length", head("200 OK", {"Content-Encoding: gzip"}) + gzipped, false,
             ok, gzipped);
}

void HostileTest::replies()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, stall);
    QFETCH(bool, toFile);
    QFETCH(QString, error);
    QFETCH(QByteArray, body);

    // A server for this row alone, so the request headers examined at the end belong to this
    // download.
    TestServer server;
    QVERIFY(server.start());
    server.route("/reply", TestResponse::verbatim(raw, stall));
    const QString url = server.urlText(QStringLiteral("/reply"));
    const bool success = error.isEmpty();

    LogCapture log;
    NetworkDownloads downloads;
    if (toFile) {
        // The start value shows whether the call wrote to the text: a successful file download
        // must leave it alone, a failed one must replace it by the error.
        QString text = QStringLiteral("untouched");
        QCOMPARE(downloads.downloadFile(QStringLiteral("out"), url, m_dir->path(), text),
                 success ? NetworkDownloads::DOWNLOAD_SUCCESS
                         : NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        QCOMPARE(text, success ? QStringLiteral("untouched") : error);
        QCOMPARE(contents(m_dir->filePath(QStringLiteral("out"))), body);
        QCOMPARE(log.lines(), logLine("downloadFile", success ? "success!" : "network error!"));
    } else {
        // Here the text has to be replaced in both cases, even by an empty one, as for the 204.
        QString text = QStringLiteral("stale");
        QCOMPARE(downloads.downloadInfo(text, url),
                 success ? NetworkDownloads::DOWNLOAD_SUCCESS
                         : NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        QCOMPARE(text, success ? textOf(body) : error);
        // A failed text fetch logs nothing, unlike a failed file download.
        QCOMPARE(log.lines(), success ? logLine("downloadInfo", "success!") : LogCapture::Lines());
    }
    // Qt sometimes sends the request a second time when a server closes a
    // connection it did not announce to close; each one must ask for identity.
    const QByteArrayList codings = server.requestHeaders("Accept-Encoding");
    // An empty list would let the loop below pass without having compared anything. Setting
    // Accept-Encoding to identity also keeps Qt from unpacking the reply by itself.
    QVERIFY(!codings.isEmpty());
    for (const QByteArray &coding : codings)
        QCOMPARE(coding, QByteArray("identity"));
}

// A total of -1 means unknown. It is expected wherever the length is missing or cannot be relied
// on, rather than the number Qt would pass on.
void HostileTest::progressTotals_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<qint64>("total"); // in every report
    // Qt knows the size of a body it has read to its end, and says so in the last report.
    QTest::addColumn<bool>("sizeAtEnd");

    const QByteArray body(1000, 'p');
    // The chunk size 3e8 is hexadecimal for the 1000 bytes of the body; the zero chunk ends it.
    const QByteArray chunked = "3e8\r\n" + body + "\r\n0\r\n\r\n";
    QTest::addRow("honest length")
            << head("200 OK", {lengthField(body)}) + body << qint64(1000) << false;
    QTest::addRow("no length") << head("200 OK", {}) + body << qint64(-1) << true;
    QTest::addRow("chunked") << head("200 OK", {"Transfer-Encoding: chunked"}) + chunked
                             << qint64(-1) << true;
    // Progress counts the bytes transferred, so the total is the packed size of 43.
    QTest::addRow("gzip") << head("200 OK", {"Content-Encoding: gzip", lengthField(gzipped)})
                    + gzipped
                          << qint64(gzipped.size()) << false;
    // Totals that Qt passes on although they cannot be right.
    QTest::addRow("negative length")
            << head("200 OK", {"Content-Length: -5"}) + body << qint64(-1) << false;
    // The 7 must not appear as a total for 1000 bytes. Unlike the plain chunked row, the last
    // report stays at -1 too.
    QTest::addRow("length beside chunked coding")
            << head("200 OK", {"Transfer-Encoding: chunked", "Content-Length: 7"}) + chunked
            << qint64(-1) << false;
    QTest::addRow("length +12") << head("200 OK", {"Content-Length: +12"}) + body << qint64(-1)
                                << false;
    QTest::addRow("two lengths that differ")
            << head("200 OK", {"Content-Length: 50", "Content-Length: 1000"}) + body << qint64(-1)
            << false;
}

void HostileTest::progressTotals()
{
    QFETCH(QByteArray, raw);
    QFETCH(qint64, total);
    QFETCH(bool, sizeAtEnd);

    TestServer server;
    QVERIFY(server.start());
    server.route("/reply", TestResponse::verbatim(raw));

    LogCapture log; // the outcome is not the point here
    NetworkDownloads downloads;
    // Connected before the call, because downloadFile() returns with the outcome and the reports
    // have been sent by then.
    QSignalSpy progress(&downloads, &NetworkDownloads::sigProgress);
    QString error;
    downloads.downloadFile(QStringLiteral("out"), server.urlText(QStringLiteral("/reply")),
                           m_dir->path(), error);
    QVERIFY(!progress.isEmpty());
    // Starting at 0 also rules out a negative first count.
    qint64 previous = 0;
    for (int i = 0; i < progress.size(); ++i) {
        const qint64 received = progress.at(i).at(0).toLongLong();
        QVERIFY(received >= previous);
        previous = received;
        const bool last = i == progress.size() - 1;
        // For the row "no length" each report has -1 except the last, which has 1000 received of
        // 1000. For "honest length" each one has 1000.
        QCOMPARE(progress.at(i).at(1).toLongLong(), last && sizeAtEnd ? received : total);
    }
    // The last report must match what was stored, also in the rows that end in an error, such as
    // the 12 bytes for a length of +12.
    QCOMPARE(previous, contents(m_dir->filePath(QStringLiteral("out"))).size());
}

// The redirects differ in scheme, number and target, each with a body of its own to be discarded.
// Where an error is expected, neither that body nor the final one may reach the caller.
void HostileTest::redirectWithLargeBody_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<int>("bodySize"); // of each redirect
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("error"); // empty: the final body arrives

    for (const bool toFile : {true, false}) {
        const char *operation = toFile ? "file" : "text";
        QTest::addRow("%s, http 302 with 2 MiB", operation)
                << false << toFile << 2 * 1024 * 1024 << QByteArray("/moved") << QString();
        QTest::addRow("%s, https 302 with 128 KiB", operation)
                << true << toFile << 128 * 1024 << QByteArray("/moved") << QString();
        // The second redirect checks that discarding a body works again within the same download.
        QTest::addRow("%s, https 301 then 307, 128 KiB each", operation)
                << true << toFile << 128 * 1024 << QByteArray("/moved-twice") << QString();
        QTest::addRow("%s, http 302 to nowhere with 2 MiB", operation)
                << false << toFile << 2 * 1024 * 1024 << QByteArray("/nowhere")
                << QStringLiteral("Unknown protocol specified");
        // Going from https to http would give up the encryption the caller asked for, so the
        // redirect is refused instead of followed.
        QTest::addRow("%s, https 302 to http with 128 KiB", operation)
                << true << toFile << 128 * 1024 << QByteArray("/to-http")
                << QStringLiteral("Insecure redirect");
    }
}

// Qt drops a redirect's body unread past the read limit and would wait for
// its end for good; the final body must still arrive whole.
void HostileTest::redirectWithLargeBody()
{
    QFETCH(bool, tls);
    QFETCH(bool, toFile);
    QFETCH(int, bodySize);
    QFETCH(QByteArray, path);
    QFETCH(QString, error);

    // Stays in scope until the slot returns, so the certificate is trusted during the downloads
    // below.
    TrustCertificate trust(m_tls.certificate);
    TestServer &server = tls ? m_https : m_http;
    // Held open after the body, as a server that keeps connections alive does:
    // the end of the connection would make Qt read the rest after all.
    const QByteArray filler(bodySize, 'm');
    // Builds a redirect with the filler as its body and an exact length. An empty location leaves
    // the field out altogether.
    const auto redirect = [&](const QByteArray &statusLine, const QByteArray &location) {
        QByteArrayList fields {lengthField(filler)};
        if (!location.isEmpty())
            fields << "Location: " + location;
        return TestResponse::verbatim(head(statusLine, fields) + filler, true);
    };
    // The paths are registered anew for each row, because the servers outlive the row while the
    // size of the filler changes.
    server.route("/moved", redirect("302 Found", "/final"));
    server.route("/moved-twice", redirect("301 Moved Permanently", "/second"));
    server.route("/second", redirect("307 Temporary Redirect", "/final"));
    // Qt follows no redirect without a place to go.
    server.route("/nowhere", redirect("302 Found", QByteArray()));
    // The other locations are bare paths and stay on the same server. This one needs the full URL
    // to change the scheme.
    server.route("/to-http",
                 redirect("302 Found", m_http.urlText(QStringLiteral("/final")).toUtf8()));
    // Larger than the read limit, so that it holds for the final reply too.
    TestResponse final;
    // The letter differs from that of the redirects' filler, so bytes left over from a redirect
    // would show in the comparison.
    final.body = QByteArray(3 * 1024 * 1024 + 7, 'f');
    server.route("/final", final);
    // The http server has the target as well, so that the redirect from https fails for being
    // refused and not for a missing page.
    m_http.route("/final", final);
    const QByteArray expected = error.isEmpty() ? final.body : QByteArray();

    LogCapture log;
    NetworkDownloads downloads;
    const QString url = server.urlText(QString::fromLatin1(path));
    const auto result = error.isEmpty() ? NetworkDownloads::DOWNLOAD_SUCCESS
                                        : NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    if (toFile) {
        QString text = QStringLiteral("untouched");
        QCOMPARE(downloads.downloadFile(QStringLiteral("out"), url, m_dir->path(), text), result);
        QCOMPARE(text, error.isEmpty() ? QStringLiteral("untouched") : error);
        QCOMPARE(contents(m_dir->filePath(QStringLiteral("out"))), expected);
        QCOMPARE(log.lines(),
                 logLine("downloadFile", error.isEmpty() ? "success!" : "network error!"));
    } else {
        QString text;
        QCOMPARE(downloads.downloadInfo(text, url), result);
        QCOMPARE(text, error.isEmpty() ? textOf(expected) : error);
        QCOMPARE(log.lines(),
                 error.isEmpty() ? logLine("downloadInfo", "success!") : LogCapture::Lines());
    }
}

void HostileTest::notHttp_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QString>("url"); // a file: URL names local.txt in the test's directory
    QTest::addColumn<QByteArray>("body"); // what Qt reads, kept on disk

    for (const bool toFile : {true, false}) {
        const char *operation = toFile ? "file" : "text";
        QTest::addRow("%s, data URL", operation)
                << toFile << QStringLiteral("data:,hello") << QByteArray("hello");
        // The URL is completed in the test itself, because the directory for the row does not
        // exist yet when the rows are built.
        QTest::addRow("%s, local file", operation)
                << toFile << QStringLiteral("file:") << QByteArray("local secret");
    }
}

// Qt reads some URLs without HTTP at all; none of them is a download.
void HostileTest::notHttp()
{
    QFETCH(bool, toFile);
    QFETCH(QString, url);
    QFETCH(QByteArray, body);

    // The file is closed before its URL is used, so that its content has been written out when the
    // download reads it.
    if (url == QLatin1String("file:")) {
        QFile local(m_dir->filePath(QStringLiteral("local.txt")));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(body);
        local.close();
        url = QUrl::fromLocalFile(local.fileName()).toString();
    }

    // One text for both kinds of URL: without a status there is nothing that could make the reply
    // a success, however well the reading went.
    const QString error = QStringLiteral("The reply carried no HTTP status.");
    LogCapture log;
    NetworkDownloads downloads;
    QString text;
    if (toFile) {
        QCOMPARE(downloads.downloadFile(QStringLiteral("out"), url, m_dir->path(), text),
                 NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        // The bytes read are stored although the download counts as failed, as with the HTTP
        // errors in replies_data().
        QCOMPARE(contents(m_dir->filePath(QStringLiteral("out"))), body);
        QCOMPARE(log.lines(), logLine("downloadFile", "network error!"));
    } else {
        QCOMPARE(downloads.downloadInfo(text, url), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        QVERIFY(log.lines().isEmpty());
    }
    // Holds for the text fetch too, so the content of a local file must not come back in the text.
    QCOMPARE(text, error);
}

void HostileTest::reasonPhrases_data()
{
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QString>("kept"); // what remains of the phrase

    // Each escape, carriage return or bell turns into one question mark, and the visible
    // characters after it stay. The override row states just what follows the override. Its
    // literal is split because the d of dnuoF is a hexadecimal digit and would be read as part of
    // the escape before it.
    const struct
    {
        const char *name;
        QByteArray statusLine;
        QString kept;
    } rows[] = {
            // Painting over the line, setting a window title, reversing the text.
            {"escape and carriage return", "404 Not\x1b[2K\rFound",
             QStringLiteral("Not?[2K?Found")},
            {"operating system command", "500 \x1b]0;owned\x07Oops",
             QStringLiteral("?]0;owned?Oops")},
            {"right-to-left override",
             "404 \xe2\x80\xae"
             "dnuoF toN",
             QStringLiteral("dnuoF toN")},
            {"1000 characters", "404 " + QByteArray(1000, 'x'), QString(64, QLatin1Char('x'))},
            {"the library's own text", "304 \x1b[31mred", QStringLiteral("?[31mred")},
    };
    // Both ways of fetching build their error text from the same phrase, so each gets a row.
    for (const auto &row : rows) {
        QTest::addRow("file, %s", row.name) << row.statusLine << true << row.kept;
        QTest::addRow("text, %s", row.name) << row.statusLine << false << row.kept;
    }
}

// A reason phrase is the server's to choose; hosts show and log the texts it
// ends up in, so they carry no control character and only its start.
void HostileTest::reasonPhrases()
{
    QFETCH(QByteArray, statusLine);
    QFETCH(bool, toFile);
    QFETCH(QString, kept);

    TestServer server;
    QVERIFY(server.start());
    // The empty body with its length given completes the reply, so the status line alone decides
    // the outcome.
    server.route("/reply", TestResponse::verbatim(head(statusLine, {"Content-Length: 0"})));
    const QString url = server.urlText(QStringLiteral("/reply"));

    LogCapture log;
    NetworkDownloads downloads;
    QString text;
    QCOMPARE(toFile ? downloads.downloadFile(QStringLiteral("out"), url, m_dir->path(), text)
                    : downloads.downloadInfo(text, url),
             NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    // Examines the whole message, not just the phrase at its end.
    QVERIFY2(!hasControl(text), qPrintable(text));
    // Compares the end alone, because what the message says before the phrase depends on the
    // status.
    QVERIFY2(text.endsWith(kept), qPrintable(text));
    // The check above would also pass with all 1000 characters kept. Refusing a run of 65 pins the
    // cut at exactly 64.
    QVERIFY2(!text.contains(QString(65, QLatin1Char('x'))), qPrintable(text));
}

QTEST_GUILESS_MAIN(HostileTest)
#include "tst_hostile.moc"
