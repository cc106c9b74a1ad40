// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// DownloadDetails::error() and networkError(): each kind reached by a real
// case, through every operation of both faces, beside the result code that
// stays as it was.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QBuffer>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Provokes one failure after another and checks which error kind, Qt network error and result code
// each one leaves behind. The kinds_data() table is expanded over file, text and device downloads,
// each through the blocking NetworkDownloads and the signal-driven NetworkDownloadTask. For each
// resulting row, kinds() calls run(), which sets up the special condition, makes the call and
// returns the outcome for comparison. Local servers set up once in initTestCase() give the
// replies, so their routes and the table have to change together. Separate tests cover a range of
// HTTP statuses and the enumerations and properties of the task.
Q_DECLARE_METATYPE(DownloadOptions)
Q_DECLARE_METATYPE(DownloadDetails::Error)
Q_DECLARE_METATYPE(NetworkDownloads::DOWNLOAD_RESULT)

namespace {

// Powers of two, so that a table row can name a set of operations: File | Device is 5, which
// leaves out Text.
enum Operation { File = 1, Text = 2, Device = 4 };
constexpr int all = File | Text | Device;

// What a row does beside its URL and options.
enum class Twist {
    // The row needs nothing beyond its URL and options.
    None,
    Cancel, // cancel() once the server has the request
    // The save directory is a path inside the temporary directory that has not been created.
    MissingDirectory,
    NullDevice,
    WriteFails, // the file stops growing at 64 KiB; the device refuses every write
    Proxy, // through a manager whose proxy asks for credentials
};

// A device open for writing that takes nothing.
class RefusingDevice : public QIODevice
{
protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64) override
    {
        // Sets a reason of its own before failing, as a real device would. kinds() does not
        // compare this text, just the kind and the codes.
        setErrorString(QStringLiteral("refused"));
        return -1;
    }
};

// What one call left behind, in the same form for both faces, so that kinds() can check them with
// the same code.
struct Observed
{
    NetworkDownloads::DOWNLOAD_RESULT result = NetworkDownloads::DOWNLOAD_SUCCESS;
    DownloadDetails details;
};

} // namespace

// Separate from the declarations at the top because Twist has to be defined first. It stands
// outside the unnamed namespace since the macro specializes a Qt template.
Q_DECLARE_METATYPE(Twist)

class ErrorKindsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void kinds_data();
    void kinds();
    void statusKinds_data();
    void statusKinds();
    void taskEnumerations();

private:
    // Takes the options by value, so that the proxy twist can add its manager without changing the
    // row.
    Observed run(bool task, Operation operation, const QString &url, DownloadOptions options,
                 Twist twist);

    TestServer m_server;
    TestServer m_https;
    // Declared before m_tls and passed to its generation, so the directory lasts for the whole
    // test run.
    QTemporaryDir m_tlsDir;
    // Used on both sides: the HTTPS server presents it, and the "https to http" row trusts it.
    TestCertificate m_tls;
    TestServer m_proxy;
    // A URL whose connection is refused, for the "refused" row.
    QString m_closedUrl;
};

// Starts the servers before building routes from their URLs, since url() is used below for the
// redirect target and for the proxy's route.
void ErrorKindsTest::initTestCase()
{
    QVERIFY(m_server.start());
    // The certificate has to exist before the HTTPS server can start with it.
    m_tls = TestCertificate::generate(m_tlsDir);
    QVERIFY(m_https.startTls(m_tls));

    TestResponse ok;
    ok.body = "hello";
    m_server.route("/ok", ok);
    m_https.route("/ok", ok);
    TestResponse status;
    status.status = 503;
    status.body = "busy";
    m_server.route("/503", status);
    TestResponse big;
    big.body = randomBytes(1024 * 1024);
    m_server.route("/big", big);
    // Stops before the first byte of the body, so the inactivity timeout and the cancel twist have
    // a transfer that stays pending.
    TestResponse stall;
    stall.body = randomBytes(1024);
    stall.stopAfter = 0;
    m_server.route("/stall", stall);
    // 65536 bytes in pieces of 16 make 4096 pieces; at 20 ms each that is about 82 seconds. Data
    // keeps arriving, yet the transfer is far from done when the 300 ms limit on its total time
    // expires.
    TestResponse trickle;
    trickle.body = randomBytes(64 * 1024);
    trickle.chunkSize = 16;
    trickle.intervalMs = 20;
    m_server.route("/trickle", trickle);
    // A copy of the 1 MiB reply that ends the connection after 1000 bytes, well short of the
    // announced body.
    TestResponse cut = big;
    cut.stopAfter = 1000;
    cut.closeAtStop = true;
    m_server.route("/cut", cut);
    // Redirects to itself, so following it ends only when the limit on redirects is reached.
    m_server.route("/loop", TestResponse::redirect(302, "/loop"));
    // Leads from HTTPS to plain HTTP on the other server. The target itself would answer normally,
    // so the failure comes from the change of scheme.
    m_https.route("/to-http",
                  TestResponse::redirect(302, m_server.url(QStringLiteral("/ok")).toEncoded()));
    const QByteArray hundred(100, 'h');
    // A well-formed partial reply to a request without a Range header. Qt sees no error in it, so
    // the library has to notice that it did not ask for a part.
    m_server.route(
            "/unasked-206",
            TestResponse::verbatim(head("206 Partial Content", {"Content-Length: 100"}) + hundred));
    // A length past what downloadInfo() takes, then silence.
    m_server.route("/huge",
                   TestResponse::verbatim(head("200 OK", {"Content-Length: 200000000"}), true));

    // A proxy sees the whole URL as the request's target.
    QVERIFY(m_proxy.start());
    // A 407 with a challenge, as a proxy sends when it wants credentials. The test supplies none.
    TestResponse credentials;
    credentials.status = 407;
    credentials.headers << "Proxy-Authenticate: Basic realm=\"proxy\"";
    m_proxy.route(m_server.url(QStringLiteral("/ok")).toEncoded(), credentials);

    m_closedUrl = refusedUrl(QStringLiteral("/"));
}

// Writes each case once and derives the test rows from it, so both faces and the listed operations
// are held to the same expectation.
void ErrorKindsTest::kinds_data()
{
    QTest::addColumn<bool>("task");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("url");
    QTest::addColumn<DownloadOptions>("options");
    QTest::addColumn<Twist>("twist");
    QTest::addColumn<NetworkDownloads::DOWNLOAD_RESULT>("result");
    QTest::addColumn<DownloadDetails::Error>("error");
    QTest::addColumn<QNetworkReply::NetworkError>("networkError");

    // Shortens the URLs of the plain HTTP server. No route is set for /missing, and the 404 row
    // relies on the server answering such a path with that status.
    const auto url = [this](const char *path) { return m_server.urlText(QLatin1String(path)); };
    const DownloadOptions none;
    DownloadOptions inactivity;
    // 200 ms without data, used against /stall, where no byte of the body arrives.
    inactivity.setInactivityTimeout(200);
    DownloadOptions transfer;
    transfer.setTransferTimeout(300);
    DownloadOptions limited;
    // Below the 5 bytes of "hello" and the 4 bytes of "busy", so both bodies exceed it.
    limited.setMaximumSize(2);
    DownloadOptions trusting;
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    // Makes the test certificate the one accepted authority, so the handshake succeeds and the
    // redirect is reached. The "untrusted certificate" row uses the plain options against the same
    // server and fails earlier.
    trust.setCaCertificates({m_tls.certificate});
    trusting.setSslConfiguration(trust);
    DownloadOptions badHeader;
    // The line break would turn one header into two. The row expects a misuse error with no
    // network error beside it.
    badHeader.setRawHeader("X-Note", "one\r\nInjected: two");

    const auto success = NetworkDownloads::DOWNLOAD_SUCCESS;
    const auto timeout = NetworkDownloads::DOWNLOAD_TIMEOUT;
    const auto fileError = NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR;
    const auto networkError = NetworkDownloads::DOWNLOAD_NETWORK_ERROR;

    const struct
    {
        const char *name;
        // A set of Operation bits, not a single operation.
        int operations;
        QString url;
        DownloadOptions options;
        Twist twist;
        NetworkDownloads::DOWNLOAD_RESULT result;
        DownloadDetails::Error error;
        // May be NoError beside a failure: in the size limit row, for instance, Qt reports nothing
        // wrong and the library itself ends the download.
        QNetworkReply::NetworkError networkError;
    } rows[] = {
            {"success", all, url("/ok"), none, Twist::None, success, DownloadDetails::NoError,
             QNetworkReply::NoError},
            {"cancel", all, url("/stall"), none, Twist::Cancel, networkError,
             DownloadDetails::CanceledError, QNetworkReply::OperationCanceledError},
            {"inactivity timeout", all, url("/stall"), inactivity, Twist::None, timeout,
             DownloadDetails::InactivityTimeoutError, QNetworkReply::TimeoutError},
            {"transfer timeout", all, url("/trickle"), transfer, Twist::None, timeout,
             DownloadDetails::TransferTimeoutError, QNetworkReply::TimeoutError},
            {"host not found", all, QStringLiteral("http://no-such-host.invalid/"), none,
             Twist::None, networkError, DownloadDetails::HostNotFoundError,
             QNetworkReply::HostNotFoundError},
            {"refused", all, m_closedUrl, none, Twist::None, networkError,
             DownloadDetails::ConnectionRefusedError, QNetworkReply::ConnectionRefusedError},
            // Qt sometimes takes the close for the end of the body and reports no error.
            {"closed mid-body", all, url("/cut"), none, Twist::None, networkError,
             DownloadDetails::ConnectionClosedError, QNetworkReply::RemoteHostClosedError},
            {"untrusted certificate", all, m_https.urlText(QStringLiteral("/ok")), none,
             Twist::None, networkError, DownloadDetails::TlsError,
             QNetworkReply::SslHandshakeFailedError},
            {"proxy asks for credentials", all, url("/ok"), none, Twist::Proxy, networkError,
             DownloadDetails::ProxyError, QNetworkReply::ProxyAuthenticationRequiredError},
            {"404", all, url("/missing"), none, Twist::None, networkError,
             DownloadDetails::HttpStatusError, QNetworkReply::ContentNotFoundError},
            {"503", all, url("/503"), none, Twist::None, networkError,
             DownloadDetails::HttpStatusError, QNetworkReply::ServiceUnavailableError},
            {"unasked 206", all, url("/unasked-206"), none, Twist::None, networkError,
             DownloadDetails::BadReplyError, QNetworkReply::NoError},
            {"size limit", all, url("/ok"), limited, Twist::None, networkError,
             DownloadDetails::SizeLimitError, QNetworkReply::NoError},
            // The page is cut as a body would be, but the status is what failed.
            {"503 with a page over the size limit", File, url("/503"), limited, Twist::None,
             networkError, DownloadDetails::HttpStatusError, QNetworkReply::NoError},
            {"text too large", Text, url("/huge"), none, Twist::None, networkError,
             DownloadDetails::TextTooLargeError, QNetworkReply::NoError},
            {"missing directory", File, url("/ok"), none, Twist::MissingDirectory, fileError,
             DownloadDetails::FileOpenError, QNetworkReply::NoError},
            {"null device", Device, url("/ok"), none, Twist::NullDevice, fileError,
             DownloadDetails::FileOpenError, QNetworkReply::NoError},
            {"write fails", File | Device, url("/big"), none, Twist::WriteFails, fileError,
             DownloadDetails::FileWriteError, QNetworkReply::NoError},
            {"https to http", all, m_https.urlText(QStringLiteral("/to-http")), trusting,
             Twist::None, networkError, DownloadDetails::InsecureRedirectError,
             QNetworkReply::InsecureRedirectError},
            {"redirect loop", all, url("/loop"), none, Twist::None, networkError,
             DownloadDetails::RedirectLimitError, QNetworkReply::TooManyRedirectsError},
            {"header with a line break", all, url("/ok"), badHeader, Twist::None, networkError,
             DownloadDetails::MisuseError, QNetworkReply::NoError},
            {"unknown scheme", all, QStringLiteral("nosuchscheme://host/"), none, Twist::None,
             networkError, DownloadDetails::OtherNetworkError, QNetworkReply::ProtocolUnknownError},
    };
    // A case with the value "all" becomes six rows, three operations times two faces. "write
    // fails" becomes four, because it leaves out text.
    for (const auto &row : rows) {
        for (const Operation operation : {File, Text, Device}) {
            // Skips operations outside the row's set: for File | Device, 5 & 2 is 0, so no text
            // row is added.
            if (!(row.operations & operation))
                continue;
            const char *name = operation == File ? "file" : operation == Text ? "text" : "device";
            for (const bool task : {false, true}) {
                // The name has to identify the combination in a test report, for example "write
                // fails, device, task". The operation travels as an int because Operation is not
                // declared as a metatype.
                QTest::addRow("%s, %s%s", row.name, name, task ? ", task" : "")
                        << task << int(operation) << row.url << row.options << row.twist
                        << row.result << row.error << row.networkError;
            }
        }
    }
}

void ErrorKindsTest::kinds()
{
    QFETCH(bool, task);
    QFETCH(int, operation);
    QFETCH(QString, url);
    QFETCH(DownloadOptions, options);
    QFETCH(Twist, twist);
    QFETCH(NetworkDownloads::DOWNLOAD_RESULT, result);
    QFETCH(DownloadDetails::Error, error);
    QFETCH(QNetworkReply::NetworkError, networkError);

    const Observed observed = run(task, Operation(operation), url, options, twist);
    // A failed check inside run() returns only from the lambda it stands in. Without this test,
    // the comparisons below would go on with an outcome that means nothing.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(observed.result, result);
    // As numbers, which a failure shows.
    QCOMPARE(int(observed.details.error()), int(error));
    // Lets a missing network error pass for the closed connection alone. The kind was compared
    // above, so the library must still have recognised the early end.
    if (networkError == QNetworkReply::RemoteHostClosedError
        && observed.details.networkError() == QNetworkReply::NoError)
        return;
    QCOMPARE(observed.details.networkError(), networkError);
}

// Makes one call through the chosen face and returns its result code and details. The surroundings
// are built for each call, so nothing in the directory or devices carries over between rows.
// Objects that the call uses are declared before the downloaders and so outlive them.
Observed ErrorKindsTest::run(bool task, Operation operation, const QString &url,
                             DownloadOptions options, Twist twist)
{
    Observed observed;
    QTemporaryDir dir;
    const QString saveDir =
            twist == Twist::MissingDirectory ? dir.filePath(QStringLiteral("missing")) : dir.path();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    RefusingDevice refusing;
    refusing.open(QIODevice::WriteOnly);
    // Used by the Device operation alone; the twist decides between no device, one that refuses
    // writes and a working buffer.
    QIODevice *device = twist == Twist::NullDevice ? nullptr
            : twist == Twist::WriteFails           ? static_cast<QIODevice *>(&refusing)
                                                   : &buffer;
    // Held by a pointer so that it exists just for the "write fails" twist and is destroyed when
    // run() returns. It stops the file at 64 KiB of the 1 MiB body.
    std::unique_ptr<FileSizeLimit> fileLimit;
    if (twist == Twist::WriteFails)
        fileLimit = std::make_unique<FileSizeLimit>(64 * 1024);
    // Declared before both downloaders, because the options pass its address on and it must still
    // exist when they are destroyed.
    QNetworkAccessManager manager;
    if (twist == Twist::Proxy) {
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                       m_proxy.serverPort()));
        options.setNetworkAccessManager(&manager);
    }

    NetworkDownloads downloads;
    NetworkDownloadTask downloadTask;
    if (twist == Twist::Cancel) {
        // Once the server has the request, whichever face is waiting for it.
        const int requests = int(m_server.requestedPaths().size());
        // The blocking face does not return until the download ends, so cancelling has to come
        // from a timer that fires while it waits.
        auto *const poll = new QTimer(&downloadTask);
        // requests and poll are captured by value because they go out of scope before the timer
        // fires. The objects captured by reference live until run() returns.
        connect(poll, &QTimer::timeout, &downloadTask, [&, requests, poll] {
            if (m_server.requestedPaths().size() > requests) {
                // Stopped first, so that cancel() is called once rather than again at each tick.
                poll->stop();
                if (task)
                    downloadTask.cancel();
                else
                    downloads.cancel();
            }
        });
        // Has to be running before the call below, which for the blocking face leaves no later
        // chance to start it.
        poll->start(10);
    }

    const QString name = QStringLiteral("out");
    if (!task) {
        // Receives the error text for files and devices, and the body or the error text for
        // downloadInfo().
        QString text;
        switch (operation) {
        case File:
            observed.result =
                    downloads.downloadFile(name, url, saveDir, text, options, &observed.details);
            break;
        case Text:
            observed.result = downloads.downloadInfo(text, url, options, &observed.details);
            break;
        case Device:
            observed.result = downloads.downloadTo(device, url, text, options, &observed.details);
            break;
        }
        return observed;
    }

    // Connected before the start, so that no emission can be missed.
    QSignalSpy finished(&downloadTask, &NetworkDownloadTask::finished);
    bool started = false;
    switch (operation) {
    case File:
        started = downloadTask.startFile(name, url, saveDir, options);
        break;
    case Text:
        started = downloadTask.startText(url, options);
        break;
    case Device:
        started = downloadTask.startTo(device, url, options);
        break;
    }
    // QVERIFY contains a plain return, which would not compile in a function returning a value,
    // hence the lambda. wait() needs an emission that comes after it is called, so even a failure
    // known at once, such as the missing directory, must start successfully and report its end
    // later from the event loop.
    [&] {
        QVERIFY(started);
        QVERIFY(finished.wait(20000));
    }();
    // Read after finished(), when the task holds the outcome of this call.
    observed.result = downloadTask.result();
    observed.details = downloadTask.details();
    return observed;
}

// Builds 45 rows: 400 to 418, 421 to 431, 451, 499, 500 to 511 and 599. The single values lie
// outside the continuous ranges, so they check that the kind does not depend on a list of familiar
// codes.
void ErrorKindsTest::statusKinds_data()
{
    QTest::addColumn<int>("status");
    QList<int> statuses;
    for (int status = 400; status <= 418; ++status)
        statuses << status;
    for (int status = 421; status <= 431; ++status)
        statuses << status;
    statuses << 451 << 499;
    for (int status = 500; status <= 511; ++status)
        statuses << status;
    statuses << 599;
    for (const int status : qAsConst(statuses))
        QTest::addRow("%d", status) << status;
}

// Qt names some statuses a protocol or content error (400, 418) and a 407 a
// proxy's, whatever sent it: the kind follows the status, the text stays Qt's.
void ErrorKindsTest::statusKinds()
{
    QFETCH(int, status);
    // Each row adds a route of its own to the running server, so the rows do not overwrite one
    // another's replies.
    const QByteArray path = "/status-" + QByteArray::number(status);
    TestResponse reply;
    reply.status = status;
    // Contains "the page", the words looked for at the end to prove that the body did not become
    // the error text.
    reply.body = "the page of " + QByteArray::number(status);
    m_server.route(path, reply);

    QTemporaryDir dir;
    NetworkDownloads downloads;
    for (const Operation operation : {File, Text}) {
        DownloadDetails details;
        QString text;
        const QString url = m_server.urlText(QString::fromLatin1(path));
        // For a file the string holds just the error. For text it is also where a body would go,
        // so a page passed on by mistake would show up there.
        const auto result = operation == File
                ? downloads.downloadFile(QStringLiteral("out"), url, dir.path(), text,
                                         DownloadOptions(), &details)
                : downloads.downloadInfo(text, url, DownloadOptions(), &details);
        QCOMPARE(result, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        QCOMPARE(details.httpStatus(), status);
        QCOMPARE(int(details.error()), int(DownloadDetails::HttpStatusError));
        // Qt's description, never the page.
        QVERIFY2(!text.isEmpty() && !text.contains(QLatin1String("the page")), qPrintable(text));
    }
}

// QML sees the task's copies of the two enumerations: nothing may be missing.
void ErrorKindsTest::taskEnumerations()
{
    const QMetaObject &meta = NetworkDownloadTask::staticMetaObject;
    const QMetaEnum error = meta.enumerator(meta.indexOfEnumerator("Error"));
    // Relies on OtherNetworkError being the last value and on counting from 0. A kind added to one
    // enumeration but not the other makes the counts differ.
    QCOMPARE(error.keyCount(), int(DownloadDetails::OtherNetworkError) + 1);
    for (int i = 0; i < error.keyCount(); ++i)
        QCOMPARE(error.value(i), i);
    // The numbers say nothing about the names, so one name is looked up to confirm that it means
    // the same in both enumerations.
    QCOMPARE(error.keyToValue("TlsError"), int(DownloadDetails::TlsError));
    const QMetaEnum result = meta.enumerator(meta.indexOfEnumerator("Result"));
    QCOMPARE(result.keyCount(), 4);
    QCOMPARE(result.keyToValue("DOWNLOAD_NETWORK_ERROR"),
             int(NetworkDownloads::DOWNLOAD_NETWORK_ERROR));

    // The properties follow each call's end.
    NetworkDownloadTask task;
    QSignalSpy finished(&task, &NetworkDownloadTask::finished);
    QVERIFY(task.startText(m_server.urlText(QStringLiteral("/503"))));
    QVERIFY(finished.wait(10000));
    QCOMPARE(task.property("result").toInt(), int(NetworkDownloads::DOWNLOAD_NETWORK_ERROR));
    // Read by name through the property system, as QML does; the next line checks the C++ getter
    // as well.
    QCOMPARE(task.property("error").toInt(), int(DownloadDetails::HttpStatusError));
    QCOMPARE(task.error(), DownloadDetails::HttpStatusError);
    QCOMPARE(task.property("succeeded").toBool(), false);
    QVERIFY(task.startText(m_server.urlText(QStringLiteral("/ok"))));
    // wait() looks for a further emission, so the signal of the first call does not satisfy it.
    QVERIFY(finished.wait(10000));
    QCOMPARE(task.property("result").toInt(), int(NetworkDownloads::DOWNLOAD_SUCCESS));
    // The kind and the error string of the failed call must be gone after the success.
    QCOMPARE(task.property("error").toInt(), int(DownloadDetails::NoError));
    QCOMPARE(task.property("succeeded").toBool(), true);
    QCOMPARE(task.property("text").toString(), QStringLiteral("hello"));
    QCOMPARE(task.property("errorString").toString(), QString());
}

// Provides a QCoreApplication, whose event loop drives the timers, the servers and the task's
// signals.
QTEST_GUILESS_MAIN(ErrorKindsTest)
#include "tst_errorkinds.moc"
