// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

// Fetches text from local HTTP and HTTPS servers through downloadInfo(), and in body() also
// through a NetworkDownloadTask, and compares the text, result code, details and log output.
// initTestCase() runs before everything else: it starts both servers and sets the routes, and the
// data functions need the ports it obtained to build their URLs. On failure the string that would
// hold the text holds the error description instead, which is what the failure rows compare.
class TextFetchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void body_data();
    void body();
    void failure_data();
    void failure();
    void redirectFollowed_data();
    void redirectFollowed();
    void httpsOfferingHttp2();
    void logLines();

private:
    TestServer m_http;
    TestServer m_https;
    // A member, so that the directory given to generate() lasts as long as the servers that use
    // the certificate.
    QTemporaryDir m_tlsDir;
    TestCertificate m_tls;
};

void TextFetchTest::initTestCase()
{
    QVERIFY(m_http.start());
    m_tls = TestCertificate::generate(m_tlsDir);
    QVERIFY(m_https.startTls(m_tls));

    // An absolute URL on the plain server. Served by m_http it is an ordinary redirect; served by
    // m_https as /to-http it leaves TLS.
    TestResponse moved =
            TestResponse::redirect(301, m_http.urlText(QStringLiteral("/hello")).toUtf8());
    m_http.route("/moved", moved);
    // A relative target is resolved against the requested URL, so this redirect stays on HTTPS.
    m_https.route("/moved", TestResponse::redirect(302, "/hello"));
    m_https.route("/to-http", moved);
    m_http.route("/to-file", TestResponse::redirect(302, "file:///etc/hostname"));
    m_http.route("/to-ftp", TestResponse::redirect(302, "ftp://127.0.0.1/hello"));
    // No route is set for /missing, which the failure rows rely on for their 404. The password
    // sits in the redirect target here, not in the URL the caller passes.
    QUrl withPassword = m_http.url(QStringLiteral("/missing"));
    withPassword.setUserInfo(QStringLiteral("bob:s3cret%20pw"));
    m_http.route("/to-password", TestResponse::redirect(302, withPassword.toEncoded()));
    TestResponse hello;
    hello.body = "hello";
    m_http.route("/hello", hello);
    m_https.route("/hello", hello);
}

// Random characters of every length, byte-order marks and invalid bytes, but
// no zero byte.
static QByteArray mixedUtf8(int size)
{
    // Whole characters of one to four bytes stand beside lone, cut short, overlong and surrogate
    // sequences. Neighbours can also join: "\xe2\x82" followed by "\x80" is one valid character.
    static const char *const pieces[] = {"a",
                                         "\n",
                                         "\xc3\xbc",
                                         "\xe2\x82\xac",
                                         "\xef\xbb\xbf",
                                         "\xef\xbc\x81",
                                         "\xf0\x9f\x98\x80",
                                         "\xff",
                                         "\x80",
                                         "\xe2\x82",
                                         "\xf0\x9f",
                                         "\xc0\xaf",
                                         "\xed\xa0\x80"};
    // Seeded with the size, so a given size yields the same bytes on every run and a failure can
    // be repeated.
    QRandomGenerator generator(size);
    QByteArray bytes;
    // The last piece is added at size - 1 bytes at the latest and has at most 4 bytes, so the
    // array never grows past size + 3.
    bytes.reserve(size + 4);
    while (bytes.size() < size)
        bytes += pieces[generator.bounded(int(std::size(pieces)))];
    // May cut through a character, so the body can also end in an incomplete sequence.
    bytes.truncate(size);
    return bytes;
}

void TextFetchTest::body_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QString>("expected");

    QTest::addRow("ascii") << QByteArray("plain text\n") << false << QStringLiteral("plain text\n");
    QTest::addRow("utf-8") << QByteArray("gr\xc3\xbc\xc3\x9f \xe2\x82\xac") << false
                           << QStringLiteral(u"grüß €");
    QTest::addRow("empty") << QByteArray() << false << QString();
    // The length is given because the constructor would otherwise stop at the zero byte: 6 + 1 + 5
    // = 12.
    QTest::addRow("zero byte ends the text")
            << QByteArray("before\0after", 12) << false << QStringLiteral("before");
    // The literal is split because "\xffb" would be read as a single escape. The lone lead byte at
    // the end becomes a replacement character too.
    QTest::addRow("invalid utf-8 replaced") << QByteArray("a\xff"
                                                          "b\xc3")
                                            << false << QStringLiteral(u"a\ufffdb\ufffd");
    QTest::addRow("chunked, 300 KiB")
            << QByteArray(300 * 1024, 'z') << true << QString(300 * 1024, QLatin1Char('z'));
    // Only the mark at the very start is dropped; the second one stays in the text as U+FEFF.
    QTest::addRow("leading byte-order mark dropped")
            << QByteArray("\xef\xbb\xbfhi \xef\xbb\xbf") << false << QStringLiteral(u"hi \ufeff");

    // Bodies of several MiB are decoded in pieces; whatever the split points,
    // the text must be the one the whole body decodes to.
    const QByteArray mixed = mixedUtf8(3 * 1024 * 1024 + 5);
    QTest::addRow("3 MiB of mixed and invalid utf-8") << mixed << false << QString::fromUtf8(mixed);
    QTest::addRow("3 MiB of mixed and invalid utf-8, chunked")
            << mixed << true << QString::fromUtf8(mixed);
    QByteArray lateZero = mixed;
    // Overwrites a byte and leaves the size alone. The 2 MiB + 1 bytes before it are the text, and
    // if the zero hits the middle of a character, the expected text ends as fromUtf8() ends a cut
    // sequence.
    lateZero[2 * 1024 * 1024 + 1] = '\0';
    QTest::addRow("zero byte after 2 MiB")
            << lateZero << false << QString::fromUtf8(lateZero.constData(), 2 * 1024 * 1024 + 1);
    // Cut after their first two bytes by any piece size that is a multiple of 4 KiB.
    QByteArray marks(2 * 1024 * 1024, 'a');
    // For end = 4096 the mark takes bytes 4094 to 4096, so its last byte opens the next 4 KiB
    // block. Three bytes replace three, which keeps later offsets valid, and stopping before the
    // size keeps the last mark inside the array.
    for (int end = 4096; end < marks.size(); end += 4096)
        marks.replace(end - 2, 3, "\xef\xbb\xbf");
    QTest::addRow("byte-order marks across piece boundaries")
            << marks << false << QString::fromUtf8(marks);
    // No byte where decoding could be split.
    QByteArray fullwidth;
    for (int i = 0; i < 800 * 1024; ++i)
        fullwidth += "\xef\xbc\x81"; // U+FF01
    // 819200 characters of 3 bytes each are 2457600 bytes.
    QTest::addRow("2.3 MiB without a split point")
            << fullwidth << false << QString(800 * 1024, QChar(0xff01));
}

// Fetches the same body three times: plainly, with details, and through a task. All three must
// agree on the text, and the last two also on the cut and the byte count.
void TextFetchTest::body()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, chunked);
    QFETCH(QString, expected);

    TestResponse response;
    response.body = body;
    response.chunked = chunked;
    response.chunkSize = 64 * 1024;
    m_http.route("/body", response);

    NetworkDownloads downloads;
    // Starts non-empty so that the empty body shows that old content is replaced, not left
    // standing.
    QString info = QStringLiteral("stale");
    QCOMPARE(downloads.downloadInfo(info, m_http.urlText(QStringLiteral("/body"))),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(info, expected);
    QVERIFY(!info.isNull() || expected.isEmpty());

    // The details say where a zero byte cut the text, and what the body had;
    // a task's text the same.
    const bool cut = body.contains('\0');
    DownloadDetails details;
    QCOMPARE(downloads.downloadInfo(info, m_http.urlText(QStringLiteral("/body")),
                                    DownloadOptions(), &details),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(details.textCutAtNul(), cut);
    // Counts the body, not the text: "before\0after" gives 12 bytes though only 6 characters are
    // returned.
    QCOMPARE(details.bytesReceived(), qint64(body.size()));
    NetworkDownloadTask task;
    // Set up before the start, so that the signal cannot be missed.
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QVERIFY(task.startText(m_http.urlText(QStringLiteral("/body"))));
    QVERIFY(finished.wait(20000));
    QCOMPARE(task.text(), expected);
    QCOMPARE(task.details().textCutAtNul(), cut);
    QCOMPARE(task.details().bytesReceived(), qint64(body.size()));
}

// Each row gives a URL and the exact text expected in its place. The later rows repeat earlier
// failures with a password in the URL or in the redirect target, and none of their expected texts
// contains it.
void TextFetchTest::failure_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("trusted"); // whether the HTTPS server's certificate is
    QTest::addColumn<QString>("expected"); // Qt's own description, the same under Qt 5 and 6

    const QString refusedAt = refusedUrl(QStringLiteral("/x"));

    const QString notFound = QStringLiteral("Error transferring %1 - server replied: Not Found");
    const QString refused = QStringLiteral("Connection refused");
    const QString gopher = QStringLiteral("Protocol \"gopher\" is unknown");
    const QString insecure = QStringLiteral("Insecure redirect");
    QTest::addRow("404, not the page body")
            << m_http.urlText(QStringLiteral("/missing")) << false
            << notFound.arg(m_http.urlText(QStringLiteral("/missing")));
    QTest::addRow("refused") << refusedAt << false << refused;
    QTest::addRow("empty url") << QString() << false << QStringLiteral("Protocol \"\" is unknown");
    // Without a scheme the whole string parses as a relative path, so the protocol name in the
    // message is empty.
    QTest::addRow("no scheme") << QStringLiteral("127.0.0.1/hello") << false
                               << QStringLiteral("Protocol \"\" is unknown");
    QTest::addRow("unknown scheme")
            << QStringLiteral("gopher://127.0.0.1/hello") << false << gopher;
    QTest::addRow("untrusted certificate")
            << m_https.urlText(QStringLiteral("/hello")) << false
            << QStringLiteral(
                       "SSL handshake failed: The certificate is self-signed, and untrusted");
    // Trusted, because otherwise the handshake would fail first and the redirect would never be
    // seen.
    QTest::addRow("redirect https to http")
            << m_https.urlText(QStringLiteral("/to-http")) << true << insecure;
    QTest::addRow("redirect to file") << m_http.urlText(QStringLiteral("/to-file")) << false
                                      << QStringLiteral("Unknown protocol specified");
    QTest::addRow("redirect to ftp") << m_http.urlText(QStringLiteral("/to-ftp")) << false
                                     << QStringLiteral("Unknown protocol specified");

    // Qt quotes the URL in several of its texts; the user name may stay.
    const auto withPassword = [](const QUrl &url) {
        QUrl result = url;
        result.setUserInfo(QStringLiteral("alice:s3cret%20pw"));
        // FullyEncoded keeps the password in the string, with its %20 as written, so the library
        // really receives it.
        return result.toString(QUrl::FullyEncoded);
    };
    QTest::addRow("password, 404")
            << withPassword(m_http.url(QStringLiteral("/missing"))) << false
            << notFound.arg(QStringLiteral("http://alice@127.0.0.1:%1/missing")
                                    .arg(m_http.serverPort()));
    // The request goes out as alice and the redirect names bob, so the expected URL is the
    // redirect's, without its password.
    QTest::addRow("password, redirected to a 404")
            << withPassword(m_http.url(QStringLiteral("/to-password"))) << false
            << notFound.arg(
                       QStringLiteral("http://bob@127.0.0.1:%1/missing").arg(m_http.serverPort()));
    QTest::addRow("password, redirect https to http")
            << withPassword(m_https.url(QStringLiteral("/to-http"))) << true << insecure;
    QTest::addRow("password, refused") << withPassword(QUrl(refusedAt)) << false << refused;
    QTest::addRow("password, unknown scheme")
            << withPassword(QUrl(QStringLiteral("gopher://127.0.0.1/hello"))) << false << gopher;
}

void TextFetchTest::failure()
{
    QFETCH(QString, url);
    QFETCH(bool, trusted);
    QFETCH(QString, expected);

    // Lives until the end of the row; rows that need the certificate untrusted hold a null
    // pointer.
    QScopedPointer<TrustCertificate> trust(trusted ? new TrustCertificate(m_tls.certificate)
                                                   : nullptr);
    LogCapture log;
    NetworkDownloads downloads;
    QString info;
    // All rows share one result code, so only the text tells the failures apart.
    QCOMPARE(downloads.downloadInfo(info, url), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(info, expected);
    // A failed fetch reports through its result and text alone; nothing may reach the log.
    QVERIFY(log.lines().isEmpty());
}

void TextFetchTest::redirectFollowed_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addRow("http to http") << false;
    QTest::addRow("https to https") << true;
}

void TextFetchTest::redirectFollowed()
{
    QFETCH(bool, tls);
    // Needed by the TLS row only; the plain row makes no use of it.
    TrustCertificate trust(m_tls.certificate);
    TestServer &server = tls ? m_https : m_http;

    NetworkDownloads downloads;
    QString info;
    // The plain server answers with a 301 and an absolute URL, the TLS one with a 302 and a
    // relative one, so both forms are followed here.
    QCOMPARE(downloads.downloadInfo(info, server.urlText(QStringLiteral("/moved"))),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(info, QStringLiteral("hello"));
}

// Qt 6 would pick h2 whenever the server offers it; the library stays on
// HTTP/1.1 under both versions.
void TextFetchTest::httpsOfferingHttp2()
{
    // A server of its own, because m_https is already running without the HTTP/2 offer; the offer
    // is set before start().
    TestServer server;
    server.setTls(m_tls.certificate, m_tls.key);
    server.setOfferHttp2(true);
    QVERIFY(server.start());
    TestResponse hello;
    hello.body = "hello";
    server.route("/hello", hello);
    TrustCertificate trust(m_tls.certificate);

    NetworkDownloads downloads;
    QString info;
    QCOMPARE(downloads.downloadInfo(info, server.urlText(QStringLiteral("/hello"))),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(info, QStringLiteral("hello"));
    // Exactly one entry: the request arrived in a form the server could read, and was not sent a
    // second time.
    QCOMPARE(server.requestedPaths(), QByteArrayList({"/hello"}));
}

// One success and one failure are captured together. The list is compared whole, so it also shows
// that the failing call adds no line.
void TextFetchTest::logLines()
{
    LogCapture log;
    NetworkDownloads downloads;
    QString info;
    QCOMPARE(downloads.downloadInfo(info, m_http.urlText(QStringLiteral("/hello"))),
             NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(downloads.downloadInfo(info, m_http.urlText(QStringLiteral("/missing"))),
             NetworkDownloads::DOWNLOAD_NETWORK_ERROR);

    QCOMPARE(
            log.lines(),
            LogCapture::Lines({{QtInfoMsg,
                                QStringLiteral(u"【NetworkDownloads】downloadInfo--->success!")}}));
}

QTEST_GUILESS_MAIN(TextFetchTest)
#include "tst_textfetch.moc"
