// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// What DownloadOptions change, through each call they apply to, and what
// DownloadDetails tell of the reply.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloads.h>

#include <QBuffer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

// Sends downloads to a file, a device and a string through local servers, and compares the result
// code, the text, the bytes delivered, the request that the server saw and the details of the
// reply. The tests go through call(), which brings the three kinds of download into one Result, so
// that a single table row can serve them all. Declaring the options as a metatype lets them travel
// in test data columns. The servers have to be started before the data functions run, because the
// rows hold URLs with their ports.
Q_DECLARE_METATYPE(DownloadOptions)

namespace {

// Single bits, so that a row can name several operations at once: File | Device is 3, and a test
// with & picks out each of them.
enum Operation { File = 1, Device = 2, Text = 4 };

const char *operationName(Operation operation)
{
    return operation == File ? "file" : operation == Device ? "device" : "text";
}

// The text keeps the marker "as passed in" unless the download wrote a message to it. A body
// received as text is moved to the body field, so that expectations read the same for each
// operation.
struct Result
{
    NetworkDownloads::DOWNLOAD_RESULT code;
    QString text;
    QByteArray body; // what reached the file, the device or the text
};

} // namespace

class OptionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void options_data();
    void options();
    void longerThanTenSeconds_data();
    void longerThanTenSeconds();
    void hostManager();
    void details_data();
    void details();

private:
    // Without an object passed in, the download runs on a new one. A test passes its own when it
    // has to reach the object while the call runs.
    Result call(Operation operation, const QString &url, const DownloadOptions &options,
                DownloadDetails *details = nullptr, NetworkDownloads *downloads = nullptr);

    TestServer m_server;
    TestServer m_other; // another origin: another port
    TestServer m_https;
    QTemporaryDir m_dir;
    QTemporaryDir m_tlsDir;
    TestCertificate m_tls;
};

void OptionsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.start());
    QVERIFY(m_other.start());
    m_tls = TestCertificate::generate(m_tlsDir);
    QVERIFY(m_https.startTls(m_tls));

    TestResponse hello;
    hello.body = "hello";
    hello.headers << "X-Served: yes";
    for (TestServer *server : {&m_server, &m_other, &m_https})
        server->route("/hello", hello);
    m_server.route("/same-origin", TestResponse::redirect(302, "/hello"));
    m_server.route("/twice", TestResponse::redirect(301, "/same-origin"));
    for (int hop = 5; hop > 1; --hop)
        m_server.route("/hop-" + QByteArray::number(hop),
                       TestResponse::redirect(307, "/hop-" + QByteArray::number(hop - 1)));
    m_server.route("/hop-1", TestResponse::redirect(308, "/hello"));
    m_server.route("/away-and-back",
                   TestResponse::redirect(302, m_other.url(QStringLiteral("/back")).toEncoded()));
    m_other.route("/back",
                  TestResponse::redirect(302, m_server.url(QStringLiteral("/hello")).toEncoded()));
    m_server.route("/other-origin",
                   TestResponse::redirect(302, m_other.url(QStringLiteral("/hello")).toEncoded()));
    m_https.route("/to-http",
                  TestResponse::redirect(302, m_server.url(QStringLiteral("/hello")).toEncoded()));

    TestResponse stall;
    stall.body = QByteArray(1000, 's');
    stall.stopAfter = 0;
    m_server.route("/stall", stall);
    TestResponse trickle;
    trickle.body = QByteArray(10, 't');
    trickle.chunked = true;
    trickle.chunkSize = 1;
    trickle.intervalMs = 300;
    m_server.route("/trickle", trickle);
    TestResponse big;
    big.body = QByteArray(2000, 'b');
    m_server.route("/big", big);
    big.chunked = true;
    big.chunkSize = 500;
    m_server.route("/big-chunked", big);
    TestResponse exact;
    exact.body = QByteArray(1000, 'e');
    m_server.route("/exact", exact);
    TestResponse slow;
    slow.body = "slow";
    slow.delayMs = 12000;
    m_server.route("/twelve-seconds", slow);
}

Result OptionsTest::call(Operation operation, const QString &url, const DownloadOptions &options,
                         DownloadDetails *details, NetworkDownloads *given)
{
    NetworkDownloads own;
    NetworkDownloads &downloads = given ? *given : own;
    Result result;
    result.text = QStringLiteral("as passed in");
    const QString path = m_dir.filePath(QStringLiteral("out"));
    // The file name is the same for each call, so a file left by an earlier one could pass for the
    // result of a call that wrote nothing.
    QFile::remove(path);
    switch (operation) {
    case File:
        result.code = downloads.downloadFile(QStringLiteral("out"), url, m_dir.path(), result.text,
                                             options, details);
        // When the download left no file, opening fails and the body stays empty, which is what
        // the failing rows expect.
        if (QFile file(path); file.open(QIODevice::ReadOnly))
            result.body = file.readAll();
        break;
    case Device: {
        // The buffer writes straight into the result's body, so bytes delivered before a failure
        // show up there too.
        QBuffer buffer(&result.body);
        buffer.open(QIODevice::WriteOnly);
        result.code = downloads.downloadTo(&buffer, url, result.text, options, details);
        break;
    }
    case Text:
        result.code = downloads.downloadInfo(result.text, url, options, details);
        // downloadInfo has one string for both the body and the message. On success it holds the
        // body, which is moved over and the marker put back; on failure it stays as the message.
        if (result.code == NetworkDownloads::DOWNLOAD_SUCCESS) {
            result.body = result.text.toUtf8();
            result.text = QStringLiteral("as passed in");
        }
        break;
    }
    return result;
}

void OptionsTest::options_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("url");
    QTest::addColumn<DownloadOptions>("options");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text"); // the failure's text; "as passed in" when untouched
    QTest::addColumn<QByteArray>("body"); // what reached the host
    // Fields of the last request on the server that answered, "Name: value",
    // or "-Name" for one that must be missing; and the requests it saw.
    QTest::addColumn<QByteArrayList>("fields");
    QTest::addColumn<int>("requests");

    const int success = NetworkDownloads::DOWNLOAD_SUCCESS;
    const int networkError = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
    const int timeout = NetworkDownloads::DOWNLOAD_TIMEOUT;
    const QString untouched = QStringLiteral("as passed in");
    const QString hello = m_server.urlText(QStringLiteral("/hello"));
    const auto add = [](const char *name, int operations, const QString &url,
                        const DownloadOptions &options, int result, const QString &text,
                        const QByteArray &body, const QByteArrayList &fields, int requests) {
        for (const Operation operation : {File, Device, Text}) {
            if (operations & operation) {
                QTest::addRow("%s, %s", operationName(operation), name)
                        << int(operation) << url << options << result << text << body << fields
                        << requests;
            }
        }
    };
    const int all = File | Device | Text;

    DownloadOptions headers;
    headers.setRawHeader("X-Api-Key", "k1");
    headers.setRawHeader("Accept", "application/json");
    add("header fields", all, hello, headers, success, untouched, "hello",
        {"X-Api-Key: k1", "Accept: application/json", "Accept-Encoding: identity"}, 1);
    DownloadOptions replaced;
    replaced.setRawHeader("X-A", "1");
    replaced.setRawHeader("x-a", "2");
    replaced.setRawHeader("X-B", "3");
    replaced.setRawHeader("X-B", QByteArray());
    add("a field replaced, one removed", File, hello, replaced, success, untouched, "hello",
        {"X-A: 2", "-X-B"}, 1);
    DownloadOptions agent;
    agent.setUserAgent("MyApp/2.1");
    add("user agent", all, hello, agent, success, untouched, "hello", {"User-Agent: MyApp/2.1"}, 1);

    // A line break would let the value pass for fields, or a request, of its own.
    const QString invalid = QStringLiteral("invalid request header");
    DownloadOptions carriageReturn;
    carriageReturn.setRawHeader("X-A", "1\r\nX-Evil: 1");
    add("CR and LF in a value", all, hello, carriageReturn, networkError, invalid, QByteArray(), {},
        0);
    DownloadOptions lineFeed;
    lineFeed.setRawHeader("X-\nA", "1");
    add("LF in a name", File, hello, lineFeed, networkError, invalid, QByteArray(), {}, 0);
    DownloadOptions nul;
    nul.setRawHeader("X-A",
                     QByteArray("1\0"
                                "2",
                                3));
    add("NUL in a value", File, hello, nul, networkError, invalid, QByteArray(), {}, 0);
    // What HTTP does not allow in a field, and the fields that frame the
    // request: a server would read another request than the one sent.
    const QString badName = QStringLiteral("invalid request header name");
    const QString badValue = QStringLiteral("invalid request header value");
    const struct
    {
        const char *row;
        QByteArray name;
        QByteArray value;
        QString text;
    } refusedFields[] = {
            {"a colon in a name", "X-A:b", "1", badName},
            {"a blank in a name", "X A", "1", badName},
            {"a non-ASCII name", "X-\xc3\xa9", "1", badName},
            {"an escape in a value", "X-A", "a\x1b[2Kb", badValue},
            {"DEL in a value", "X-A", "a\x7f", badValue},
            {"Content-Length", "content-length", "0",
             QStringLiteral("The request header content-length is set by the library, not by the "
                            "options.")},
            {"Transfer-Encoding", "Transfer-Encoding", "chunked",
             QStringLiteral(
                     "The request header Transfer-Encoding is set by the library, not by the "
                     "options.")},
            {"Host", "Host", "example.org",
             QStringLiteral("The request header Host is set by the library, not by the options.")},
            {"Connection", "Connection", "close",
             QStringLiteral("The request header Connection is set by the library, not by the "
                            "options.")},
            {"Upgrade", "Upgrade", "h2c",
             QStringLiteral(
                     "The request header Upgrade is set by the library, not by the options.")},
            {"TE", "te", "trailers",
             QStringLiteral("The request header te is set by the library, not by the options.")},
    };
    for (const auto &field : refusedFields) {
        DownloadOptions refused;
        refused.setRawHeader(field.name, field.value);
        add(field.row, field.name == "Host" ? all : File, hello, refused, networkError, field.text,
            QByteArray(), {}, 0);
    }
    // Tabs, blanks and bytes from 0x80 on are a value's own.
    DownloadOptions allowed;
    allowed.setRawHeader("X-Token_1.~", "a\tb c\xc3\xa9");
    add("tab, blank and UTF-8 in a value", File, hello, allowed, success, untouched, "hello",
        {"X-Token_1.~: a\tb c\xc3\xa9"}, 1);

    // Credentials go only where they were set for.
    DownloadOptions credentials;
    credentials.setRawHeader("Authorization", "Bearer t0ken");
    credentials.setRawHeader("Cookie", "session=1");
    credentials.setRawHeader("Proxy-Authorization", "Basic cHJveHk=");
    credentials.setRawHeader("X-Api-Key", "k1");
    add("credentials kept on a redirect to the same origin", all,
        m_server.urlText(QStringLiteral("/same-origin")), credentials, success, untouched, "hello",
        {"Authorization: Bearer t0ken", "Cookie: session=1"}, 2);
    add("credentials kept on two redirects at the origin", all,
        m_server.urlText(QStringLiteral("/twice")), credentials, success, untouched, "hello",
        {"Authorization: Bearer t0ken", "Cookie: session=1"}, 3);
    add("credentials kept on five redirects at the origin", all,
        m_server.urlText(QStringLiteral("/hop-5")), credentials, success, untouched, "hello",
        {"Authorization: Bearer t0ken", "Cookie: session=1"}, 6);
    add("credentials not given back when the chain returns to the origin", all,
        m_server.urlText(QStringLiteral("/away-and-back")), credentials, success, untouched,
        "hello", {"-Authorization", "-Cookie", "-Proxy-Authorization", "X-Api-Key: k1"}, 2);
    add("credentials dropped on a redirect to another origin", all,
        m_server.urlText(QStringLiteral("/other-origin")), credentials, success, untouched, "hello",
        {"-Authorization", "-Cookie", "-Proxy-Authorization", "X-Api-Key: k1"}, -1);
    add("credentials and a redirect from https to http", File,
        m_https.urlText(QStringLiteral("/to-http")), credentials, networkError,
        QStringLiteral("Insecure redirect"), QByteArray(), {}, -1);

    DownloadOptions quick;
    quick.setInactivityTimeout(1000);
    add("inactivity timeout below 10 s", File | Device, m_server.urlText(QStringLiteral("/stall")),
        quick, timeout, QStringLiteral("Connection time out."), QByteArray(), {}, 1);
    add("inactivity timeout below 10 s", Text, m_server.urlText(QStringLiteral("/stall")), quick,
        timeout, untouched, QByteArray(), {}, 1);
    DownloadOptions whole;
    whole.setTransferTimeout(1500);
    add("transfer timeout below 10 s", File | Device, m_server.urlText(QStringLiteral("/trickle")),
        whole, timeout, QStringLiteral("Connection time out."), QByteArray(), {}, 1);

    DownloadOptions limited;
    limited.setMaximumSize(1000);
    const QString tooLarge =
            QStringLiteral("The body is larger than the maximum size of 1000 bytes.");
    add("size limit by Content-Length", all, m_server.urlText(QStringLiteral("/big")), limited,
        networkError, tooLarge, QByteArray(), {}, 1);
    add("size limit by a chunked body", all, m_server.urlText(QStringLiteral("/big-chunked")),
        limited, networkError, tooLarge, QByteArray(), {}, 1);
    add("size limit met exactly", all, m_server.urlText(QStringLiteral("/exact")), limited, success,
        untouched, QByteArray(1000, 'e'), {}, 1);
}

void OptionsTest::options()
{
    QFETCH(int, operation);
    QFETCH(QString, url);
    QFETCH(DownloadOptions, options);
    QFETCH(int, result);
    QFETCH(QString, text);
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, fields);
    QFETCH(int, requests);

    // Has to stay in scope during the call, since one row starts at the TLS server with the
    // generated certificate.
    const TrustCertificate trust(m_tls.certificate);
    // For a redirect to another origin, the request worth checking is the one at the target. The
    // row from https to http checks neither fields nor a count, so the choice does not matter
    // there.
    TestServer &answering = url.contains(QLatin1String("other-origin")) ? m_other : m_server;
    // The server keeps its list of requests from row to row, so just the increase belongs to this
    // call.
    const int requestsBefore = int(answering.requestedPaths().size());

    const Result got = call(Operation(operation), url, options);
    QCOMPARE(int(got.code), result);
    QCOMPARE(got.text, text);
    if (result == NetworkDownloads::DOWNLOAD_SUCCESS || !got.body.isEmpty()) {
        // What a limit let through never passes it.
        QVERIFY2(body.isEmpty() ? got.body.size() <= 1000 : got.body == body, got.body.left(80));
    }

    const QByteArrayList paths = answering.requestedPaths();
    // A negative count means that the number of requests is not checked.
    if (requests >= 0)
        QCOMPARE(int(paths.size()) - requestsBefore, requests);
    for (const QByteArray &field : fields) {
        const bool missing = field.startsWith('-');
        // "-X-B" gives the name X-B and expects no value, while "X-A: 2" is cut at its colon to
        // X-A.
        const QByteArray name = missing ? field.mid(1) : field.left(field.indexOf(':'));
        // The values are listed by request, so the last index is the latest request. value()
        // returns an empty array for an index out of range.
        const QByteArray value = answering.requestHeaders(name).value(paths.size() - 1);
        if (missing)
            QVERIFY2(value.isEmpty(), name + ": " + value);
        else
            QCOMPARE(name + ": " + value, field);
    }
}

void OptionsTest::longerThanTenSeconds_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<DownloadOptions>("options");
    DownloadOptions silence;
    // Each row changes a single limit, inactivity for files and the whole transfer for text. The
    // other limit, left unset, must not end the 12 s wait either.
    silence.setInactivityTimeout(15000);
    QTest::addRow("file, inactivity timeout of 15 s") << int(File) << silence;
    DownloadOptions whole;
    whole.setTransferTimeout(15000);
    QTest::addRow("text, transfer timeout of 15 s") << int(Text) << whole;
    DownloadOptions patient;
    // Zero switches a timeout off instead of letting it expire at once.
    patient.setInactivityTimeout(0);
    QTest::addRow("file, no inactivity timeout") << int(File) << patient;
    DownloadOptions unbounded;
    unbounded.setTransferTimeout(0);
    QTest::addRow("text, no transfer timeout") << int(Text) << unbounded;
}

// A server that thinks for 12 s, which the calls without options give up on.
void OptionsTest::longerThanTenSeconds()
{
    QFETCH(int, operation);
    QFETCH(DownloadOptions, options);
    const Result got = call(Operation(operation),
                            m_server.urlText(QStringLiteral("/twelve-seconds")), options);
    // Each row really waits about 12 s, so these four take up most of a minute.
    QCOMPARE(got.code, NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(got.body, QByteArray("slow"));
}

// The host's manager brings its cookie jar and its pool of connections.
void OptionsTest::hostManager()
{
    TestServer server;
    QVERIFY(server.start());
    TestResponse kept;
    kept.body = "kept";
    kept.keepAlive = true;
    kept.headers << "Set-Cookie: visit=1; Path=/";
    server.route("/kept", kept);
    const QString url = server.urlText(QStringLiteral("/kept"));

    QNetworkAccessManager manager;
    DownloadOptions options;
    options.setNetworkAccessManager(&manager);
    QCOMPARE(call(File, url, options).code, NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(call(Text, url, options).body, QByteArray("kept"));
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(manager.cookieJar()->cookiesForUrl(server.url(QStringLiteral("/"))).size(), 1);
    QCOMPARE(server.requestHeaders("Cookie").value(1), QByteArray("visit=1"));

    // Gone, or of another thread: refused before any request.
    const auto refused = [&](const DownloadOptions &options, const QString &text) {
        for (const Operation operation : {File, Device, Text}) {
            const Result got = call(operation, url, options);
            QCOMPARE(got.code, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
            QCOMPARE(got.text, text);
        }
    };
    QThread thread;
    auto *foreign = new QNetworkAccessManager;
    foreign->moveToThread(&thread);
    DownloadOptions foreignOptions;
    foreignOptions.setNetworkAccessManager(foreign);
    refused(foreignOptions,
            QStringLiteral("The network access manager of the options belongs to "
                           "another thread."));
    delete foreign;
    refused(foreignOptions,
            QStringLiteral("The network access manager of the options no longer exists."));
    QCOMPARE(server.requestedPaths().size(), 2);

    // Destroyed during the call, with the reply it owns: the call ends, and
    // nothing touches what is gone.
    for (const Operation operation : {File, Device, Text}) {
        auto *doomed = new QNetworkAccessManager;
        DownloadOptions doomedOptions;
        doomedOptions.setNetworkAccessManager(doomed);
        // Once the server has the request, which it never answers.
        connect(
                &m_server, &TestServer::requested, doomed, [doomed] { delete doomed; },
                Qt::QueuedConnection);
        const Result got =
                call(operation, m_server.urlText(QStringLiteral("/stall")), doomedOptions);
        QCOMPARE(got.code, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        QCOMPARE(got.text,
                 QStringLiteral("The network access manager of the options was "
                                "destroyed during the call."));
    }
}

void OptionsTest::details_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("status");
    QTest::addColumn<QUrl>("finalUrl");
    QTest::addColumn<QByteArray>("served"); // the X-Served field of the reply
    QTest::addColumn<qint64>("received");

    const QUrl refused(refusedUrl(QStringLiteral("/x")));
    // The password is sent in but must not come back: the final URL keeps the user name and has
    // the redirect's new path.
    QUrl withPassword = m_server.url(QStringLiteral("/same-origin"));
    withPassword.setUserInfo(QStringLiteral("alice:s3cret"));
    QUrl finalWithUser = m_server.url(QStringLiteral("/hello"));
    finalWithUser.setUserName(QStringLiteral("alice"));

    for (const Operation operation : {File, Device, Text}) {
        const char *name = operationName(operation);
        // The header field, the status and the 5 bytes of "hello" are those of the final reply,
        // not of the redirect before it.
        QTest::addRow("%s, success after a redirect", name)
                << int(operation) << m_server.urlText(QStringLiteral("/same-origin")) << false
                << 200 << m_server.url(QStringLiteral("/hello")) << QByteArray("yes") << qint64(5);
        // No route is registered for this path. The 12 bytes are the body of the error reply,
        // which counts as received too.
        QTest::addRow("%s, 404", name)
                << int(operation) << m_server.urlText(QStringLiteral("/missing")) << false << 404
                << m_server.url(QStringLiteral("/missing")) << QByteArray() << qint64(12);
        // Without a reply there is no status, so 0 is expected, and the final URL is the one asked
        // for.
        QTest::addRow("%s, refused", name) << int(operation) << refused.toString() << false << 0
                                           << refused << QByteArray() << qint64(0);
        QTest::addRow("%s, canceled", name)
                << int(operation) << m_server.urlText(QStringLiteral("/stall")) << true << 200
                << m_server.url(QStringLiteral("/stall")) << QByteArray() << qint64(0);
    }
    QTest::addRow("file, password left out") << int(File) << withPassword.toString() << false << 200
                                             << finalWithUser << QByteArray("yes") << qint64(5);
}

void OptionsTest::details()
{
    QFETCH(int, operation);
    QFETCH(QString, url);
    QFETCH(bool, cancel);
    QFETCH(int, status);
    QFETCH(QUrl, finalUrl);
    QFETCH(QByteArray, served);
    QFETCH(qint64, received);

    NetworkDownloads downloads;
    // Canceled once the reply's header is in, since the details are to hold it.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &downloads, [&] {
        // Index 1 is the reply among the member objects. The cast gives null while there is none,
        // so an early tick does nothing.
        const auto *reply = qobject_cast<QNetworkReply *>(memberObjects(&downloads).at(1));
        if (reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            // Stopped first, so that a further tick cannot cancel a second time.
            poll.stop();
            downloads.cancel();
        }
    });
    // The timer starts before the call and ticks in the event loop that runs inside it. In the
    // other rows it stays idle and the download runs to its end.
    if (cancel)
        poll.start(5);
    DownloadDetails details;
    // The object is passed in so that the polling lambda watches the one that downloads. The
    // result is dropped, as this test is about the details.
    call(Operation(operation), url, DownloadOptions(), &details, &downloads);
    QCOMPARE(details.httpStatus(), status);
    QCOMPARE(details.reasonPhrase(),
             status == 0             ? QString()
                     : status == 200 ? QStringLiteral("OK")
                                     : QStringLiteral("Not Found"));
    QCOMPARE(details.finalUrl(), finalUrl);
    // The name is looked up in lower case although the server sent "X-Served", so the lookup has
    // to ignore case.
    QCOMPARE(details.rawHeader("x-served"), served);
    QCOMPARE(details.bytesReceived(), received);
    QCOMPARE(details.wasCanceled(), cancel);
    QCOMPARE(details.resumedFrom(), qint64(0));
    // A canceled call also has status 200, but the stalled reply does not carry this field, so it
    // is left out here.
    if (status == 200 && !cancel) {
        bool listed = false;
        for (const auto &field : details.rawHeaderPairs())
            listed = listed || field == qMakePair(QByteArray("X-Served"), QByteArray("yes"));
        QVERIFY(listed);
    }
}

QTEST_GUILESS_MAIN(OptionsTest)
#include "tst_options.moc"
