// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// A TLS configuration and accepted errors for one call: a private CA, a
// client certificate that stays with its origin, a certificate accepted by
// its error, and the process-wide default left alone.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloadqueue.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(DownloadOptions)

namespace {

// The ways call() can run a download. A plain enum lets the data rows name the values unqualified.
// Device appears only in the rows of privateCa(); the other tests go through File, Text and Task,
// or use a queue directly.
enum Operation { File, Text, Device, Task };

// What one call leaves behind, in one shape for the four operations. The text has two roles: for
// Text it is the body on success and the message on failure, for the others it is the error
// string.
struct Called
{
    NetworkDownloads::DOWNLOAD_RESULT result = NetworkDownloads::DOWNLOAD_SUCCESS;
    QString text;
    DownloadDetails details;
};

// One call of the operation, blocking or as a task's file download.
Called call(Operation operation, const QString &url, const DownloadOptions &options)
{
    // The directory and the downloaded file in it go away when this function returns, so callers
    // can check the result, the text and the details, but not the file.
    Called called;
    QTemporaryDir dir;
    NetworkDownloads downloads;
    QBuffer buffer;
    // The device is opened here because a QBuffer takes no writes until it is open.
    buffer.open(QIODevice::WriteOnly);
    switch (operation) {
    case File:
        called.result = downloads.downloadFile(QStringLiteral("out"), url, dir.path(), called.text,
                                               options, &called.details);
        break;
    case Text:
        called.result = downloads.downloadInfo(called.text, url, options, &called.details);
        break;
    case Device:
        called.result = downloads.downloadTo(&buffer, url, called.text, options, &called.details);
        break;
    // The braces give the task and its spy a scope of their own inside the switch. The spy is made
    // before startFile(), so a finish signalled early is still recorded.
    case Task: {
        NetworkDownloadTask task;
        QSignalSpy finished(&task, &NetworkDownloadTask::finished);
        task.startFile(QStringLiteral("out"), url, dir.path(), options);
        // wait() runs the event loop that the task needs and returns false after 20 s. The fields
        // are then read all the same, so this warning is what tells a task that hung from one that
        // failed.
        if (!finished.wait(20000))
            qWarning("the task did not finish");
        called.result = task.result();
        called.text = task.errorString();
        called.details = task.details();
        break;
    }
    }
    return called;
}

} // namespace

// The macro belongs at global scope, outside the unnamed namespace that holds the enum. Test data
// columns and QFETCH need the type registered.
Q_DECLARE_METATYPE(Operation)

class TlsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void privateCa_data();
    void privateCa();
    void clientCertificate_data();
    void clientCertificate();
    void ignoredErrors_data();
    void ignoredErrors();
    void trustStaysWithItsCall_data();
    void trustStaysWithItsCall();
    void exceptionKeepsTheHostsManager();

private:
    DownloadOptions trusting(const QSslCertificate &authority) const;

    QTemporaryDir m_dirA;
    QTemporaryDir m_dirB;
    QTemporaryDir m_dirClient;
    TestCertificate m_a; // the servers' own
    TestCertificate m_b; // another server's
    TestCertificate m_client;
    // The four servers live as long as the test object, so their lists of requests, connections
    // and certificates grow from row to row. Tests therefore take a count before a call and
    // compare the difference, or look at the last entry.
    TestServer m_server; // certificate a
    TestServer m_other; // certificate b
    TestServer m_secure; // certificate a; asks for a client certificate and requires it
    TestServer m_elsewhere; // certificate a, another origin; asks for one
};

void TlsTest::initTestCase()
{
    // Without a working TLS backend each case would fail for the wrong reason. A failure here
    // makes Qt Test skip the test functions.
    QVERIFY(QSslSocket::supportsSsl());
    for (const auto *dir : {&m_dirA, &m_dirB, &m_dirClient})
        QVERIFY(dir->isValid());
    m_a = TestCertificate::generate(m_dirA);
    m_b = TestCertificate::generate(m_dirB);
    m_client = TestCertificate::generate(m_dirClient);
    // A null certificate would only show up later, as puzzling handshake failures or as
    // comparisons of one null certificate with another.
    QVERIFY(!m_a.certificate.isNull() && !m_b.certificate.isNull()
            && !m_client.certificate.isNull());

    TestResponse ok;
    ok.body = "secret";
    // Only m_other gets certificate b. It stands for a server that trust in certificate a must not
    // cover.
    for (TestServer *server : {&m_server, &m_other, &m_secure, &m_elsewhere}) {
        server->setTls(server == &m_other ? m_b.certificate : m_a.certificate,
                       server == &m_other ? m_b.key : m_a.key);
        server->route("/ok", ok);
        QVERIFY(server->start());
    }
    // With true, a client that presents no certificate is refused in the handshake. With false the
    // handshake goes on without one, so the test can see at m_elsewhere whether a certificate was
    // sent after a redirect.
    m_secure.setClientAuthorities({m_client.certificate}, true);
    m_elsewhere.setClientAuthorities({m_client.certificate}, false);
    // The relative target stays on m_secure, while the route below names m_elsewhere by its
    // absolute URL and so leaves the origin.
    m_secure.route("/same-origin", TestResponse::redirect(302, "/ok"));
    m_secure.route("/elsewhere",
                   TestResponse::redirect(302, m_elsewhere.url(QStringLiteral("/ok")).toEncoded()));
}

// Builds options that trust one authority only: setCaCertificates() replaces the list of the
// copied default configuration instead of adding to it. The copy is never set as the default, so
// the trust exists only in the returned options.
DownloadOptions TlsTest::trusting(const QSslCertificate &authority) const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({authority});
    DownloadOptions options;
    options.setSslConfiguration(configuration);
    return options;
}

void TlsTest::privateCa_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addRow("file") << File;
    QTest::addRow("text") << Text;
    QTest::addRow("device") << Device;
    QTest::addRow("task") << Task;
}

// The call that trusts the CA succeeds; the call after it, without, fails as
// if there had been none, since nothing of the first stays in the process.
void TlsTest::privateCa()
{
    QFETCH(Operation, operation);
    // Taken before the first call, to show below that a successful call with its own CA did not
    // add that CA to the process-wide list.
    const QList<QSslCertificate> before =
            QSslConfiguration::defaultConfiguration().caCertificates();
    const QString url = m_server.urlText(QStringLiteral("/ok"));

    // The server's self-signed certificate is also the authority here, so trusting m_a.certificate
    // is enough to verify it.
    const Called trusted = call(operation, url, trusting(m_a.certificate));
    QCOMPARE(trusted.result, NetworkDownloads::DOWNLOAD_SUCCESS);
    QCOMPARE(trusted.details.httpStatus(), 200);
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(), before);

    const Called plain = call(operation, url, DownloadOptions());
    QCOMPARE(plain.result, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(plain.details.error(), DownloadDetails::TlsError);
    // The message must name the reason, not just report some TLS failure.
    QVERIFY2(plain.text.contains(QLatin1String("self-signed")), qPrintable(plain.text));

    // Trusting another CA is no trust in this one.
    const Called wrong = call(operation, url, trusting(m_b.certificate));
    QCOMPARE(wrong.details.error(), DownloadDetails::TlsError);
}

void TlsTest::clientCertificate_data()
{
    // The last two columns count requests read, not connections made: a handshake that is refused
    // never gets as far as a request.
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withCertificate");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("secureRequests"); // that the server requiring it read
    QTest::addColumn<int>("elsewhereRequests");

    for (const Operation operation : {File, Text, Task}) {
        // Whatever is neither File nor Text is named "task", so another operation in the loop
        // needs a name here too.
        const char *name = operation == File ? "file" : operation == Text ? "text" : "task";
        QTest::addRow("%s, with the certificate", name)
                << operation << QStringLiteral("/ok") << true << true << 1 << 0;
        // The server refuses the handshake, so it reads 0 requests, against 1 in the row above.
        QTest::addRow("%s, without", name)
                << operation << QStringLiteral("/ok") << false << false << 0 << 0;
        // m_secure reads /same-origin and then /ok, which makes 2. In the next row it reads only
        // /elsewhere, and m_elsewhere reads the /ok that follows: 1 and 1.
        QTest::addRow("%s, redirect to the same origin", name)
                << operation << QStringLiteral("/same-origin") << true << true << 2 << 0;
        QTest::addRow("%s, redirect to another origin", name)
                << operation << QStringLiteral("/elsewhere") << true << true << 1 << 1;
    }
}

void TlsTest::clientCertificate()
{
    QFETCH(Operation, operation);
    QFETCH(QString, path);
    QFETCH(bool, withCertificate);
    QFETCH(bool, succeeds);
    QFETCH(int, secureRequests);
    QFETCH(int, elsewhereRequests);

    // Rows with and without the certificate both trust the server, so the missing client
    // certificate is the only difference that can make a call fail.
    DownloadOptions options = trusting(m_a.certificate);
    if (withCertificate) {
        // Starts from the configuration already in the options, because setting a new one replaces
        // it whole and would drop the trusted CA. The certificate is of use only together with its
        // private key.
        QSslConfiguration configuration = options.sslConfiguration();
        configuration.setLocalCertificate(m_client.certificate);
        configuration.setPrivateKey(m_client.key);
        options.setSslConfiguration(configuration);
    }
    const auto secureBefore = m_secure.requestedPaths().size();
    const auto elsewhereBefore = m_elsewhere.requestedPaths().size();
    const auto elsewhereConnections = m_elsewhere.connectionCount();

    const Called called = call(operation, m_secure.urlText(path), options);
    // Compares success only. The kind of failure is left open, and the end of the test merely asks
    // that some error is reported.
    QCOMPARE(called.result == NetworkDownloads::DOWNLOAD_SUCCESS, succeeds);
    QCOMPARE(m_secure.requestedPaths().size() - secureBefore, secureRequests);
    QCOMPARE(m_elsewhere.requestedPaths().size() - elsewhereBefore, elsewhereRequests);
    // With no request from this call, the last entry could belong to an earlier row, or the list
    // could be empty, where constLast() is not allowed.
    if (secureRequests > 0)
        QCOMPARE(m_secure.clientCertificates().constLast(), m_client.certificate);
    // The other origin asked for a certificate and got none.
    if (elsewhereRequests > 0) {
        // Exactly one new connection means that the last certificate entry, checked next, comes
        // from this call.
        QCOMPARE(m_elsewhere.connectionCount(), elsewhereConnections + 1);
        QVERIFY(m_elsewhere.clientCertificates().constLast().isNull());
    }
    if (!succeeds)
        QVERIFY(called.details.error() != DownloadDetails::NoError);
}

void TlsTest::ignoredErrors_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QList<QSslError>>("ignored");
    QTest::addColumn<bool>("other"); // the server with certificate b instead of a
    QTest::addColumn<bool>("succeeds");

    // A QSslError compares equal only if both its code and its certificate match. The rows vary
    // one at a time: m_other shows certificate b, another row has the wrong code for certificate
    // a, and the last has the right code but no certificate.
    const QList<QSslError> forA {QSslError(QSslError::SelfSignedCertificate, m_a.certificate)};
    for (const Operation operation : {File, Text, Task}) {
        const char *name = operation == File ? "file" : operation == Text ? "text" : "task";
        QTest::addRow("%s, accepted for its certificate", name)
                << operation << forA << false << true;
        QTest::addRow("%s, not for another certificate", name)
                << operation << forA << true << false;
    }
    QTest::addRow("another error of the certificate")
            << File << QList<QSslError> {QSslError(QSslError::HostNameMismatch, m_a.certificate)}
            << false << false;
    QTest::addRow("an error without a certificate")
            << File << QList<QSslError> {QSslError(QSslError::SelfSignedCertificate)} << false
            << false;
}

void TlsTest::ignoredErrors()
{
    QFETCH(Operation, operation);
    QFETCH(QList<QSslError>, ignored);
    QFETCH(bool, other);
    QFETCH(bool, succeeds);

    DownloadOptions options;
    // No CA is trusted here, so the ignored errors are the only thing that can let the call
    // through.
    options.setIgnoredSslErrors(ignored);
    QCOMPARE(options.ignoredSslErrors(), ignored);
    const TestServer &server = other ? m_other : m_server;
    const auto before = server.requestedPaths().size();
    const Called called = call(operation, server.urlText(QStringLiteral("/ok")), options);
    if (succeeds) {
        QCOMPARE(called.result, NetworkDownloads::DOWNLOAD_SUCCESS);
        QCOMPARE(server.requestedPaths().size(), before + 1);
    } else {
        QCOMPARE(called.result, NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
        QCOMPARE(called.details.error(), DownloadDetails::TlsError);
        QVERIFY2(called.text.contains(QLatin1String("self-signed")), qPrintable(called.text));
        // The handshake must fail before anything is sent, so the server may not have read even
        // the request line.
        QCOMPARE(server.requestedPaths().size(), before);
    }
}

// The kinds of trust the first of two calls can have. For the first two the second call must fail;
// for ClientCertificate it must succeed, but without the certificate.
enum class Exception { IgnoredError, PrivateCa, ClientCertificate };
// OneAfterTheOther tests whether a connection left by the finished call is taken up again, AtOnce
// whether two running calls share one.
enum class Timing { OneAfterTheOther, AtOnce };
Q_DECLARE_METATYPE(Exception)
Q_DECLARE_METATYPE(Timing)

void TlsTest::trustStaysWithItsCall_data()
{
    QTest::addColumn<Exception>("exception");
    QTest::addColumn<Timing>("timing");
    QTest::addColumn<int>("managers"); // given to the queue; 0: its own

    const struct
    {
        const char *name;
        Exception exception;
    } exceptions[] = {
            {"an accepted error", Exception::IgnoredError},
            {"a private CA", Exception::PrivateCa},
            {"a client certificate", Exception::ClientCertificate},
    };
    // Three exceptions, two manager counts and two timings make 12 rows.
    for (const auto &exception : exceptions) {
        for (const int managers : {0, 2}) {
            QTest::addRow("%s, one after the other, %d managers", exception.name, managers)
                    << exception.exception << Timing::OneAfterTheOther << managers;
            QTest::addRow("%s, at once, %d managers", exception.name, managers)
                    << exception.exception << Timing::AtOnce << managers;
        }
    }
}

// A queue's call that trusts by exception, then one with default trust to
// the same server: the second verifies as if it were alone, on a connection
// of its own, and presents no certificate it was not given.
void TlsTest::trustStaysWithItsCall()
{
    QFETCH(Exception, exception);
    QFETCH(Timing, timing);
    QFETCH(int, managers);

    DownloadOptions first;
    DownloadOptions second;
    TestServer *server = &m_server;
    switch (exception) {
    case Exception::IgnoredError:
        // The second call's options stay default-constructed here and in the PrivateCa case, so it
        // must fail on the self-signed certificate.
        first.setIgnoredSslErrors({QSslError(QSslError::SelfSignedCertificate, m_a.certificate)});
        break;
    case Exception::PrivateCa:
        first = trusting(m_a.certificate);
        break;
    case Exception::ClientCertificate: {
        // Both trust the server; only the first is to present a certificate.
        server = &m_elsewhere;
        // The two configurations differ only in the client certificate and key, as the first is a
        // copy of the second with these added.
        second = trusting(m_a.certificate);
        QSslConfiguration configuration = second.sslConfiguration();
        configuration.setLocalCertificate(m_client.certificate);
        configuration.setPrivateKey(m_client.key);
        first.setSslConfiguration(configuration);
        break;
    }
    }

    NetworkDownloadQueue queue;
    // Both tasks are read after the queue has finished, so they must not be deleted when they end.
    queue.setAutoDelete(false);
    // Two places per server let both tasks run together in the AtOnce rows, where a limit of one
    // would put them in sequence.
    queue.setMaximumPerServer(2);
    QList<QNetworkAccessManager *> given;
    for (int i = 0; i < managers; ++i)
        given << new QNetworkAccessManager(&queue);
    queue.setNetworkAccessManagers(given);
    QTemporaryDir dir;
    TestResponse ok;
    ok.body = "secret";
    server->route("/first", ok);
    server->route("/second", ok);
    // The server is shared by the rows, so requests from earlier ones are cut off by this count.
    const int requestsBefore = int(server->requestedPaths().size());
    NetworkDownloadTask *const trusted = queue.addFile(
            QStringLiteral("first"), server->urlText(QStringLiteral("/first")), dir.path(), first);
    if (timing == Timing::OneAfterTheOther) {
        QSignalSpy finished(trusted, &NetworkDownloadTask::finished);
        QVERIFY(finished.wait(20000));
    }
    NetworkDownloadTask *const plain =
            queue.addFile(QStringLiteral("second"), server->urlText(QStringLiteral("/second")),
                          dir.path(), second);
    // Created after the second task is queued, so it does not record a finish that came when only
    // the first task had run.
    QSignalSpy idle(&queue, &NetworkDownloadQueue::finished);
    QVERIFY(idle.wait(20000));

    QCOMPARE(trusted->result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    if (exception == Exception::ClientCertificate) {
        QCOMPARE(plain->result(), NetworkDownloads::DOWNLOAD_SUCCESS);
        const QByteArrayList paths = server->requestedPaths().mid(requestsBefore);
        QCOMPARE(paths.size(), 2);
        // This list runs parallel to the paths: entry i is the connection that carried request i.
        // At once, either request may arrive first. If the paths are /second, /first and the
        // connections 4, 3, then /first is at index 1 and used connection 3.
        const QList<int> connections = server->requestConnections().mid(requestsBefore);
        const int firstConnection = connections.at(paths.indexOf("/first"));
        const int secondConnection = connections.at(paths.indexOf("/second"));
        // A client certificate belongs to the connection, so a shared one would make the second
        // request appear under the first call's identity.
        QVERIFY(firstConnection != secondConnection);
        QCOMPARE(server->clientCertificates().value(firstConnection), m_client.certificate);
        QVERIFY(server->clientCertificates().value(secondConnection).isNull());
        return;
    }
    QCOMPARE(plain->result(), NetworkDownloads::DOWNLOAD_NETWORK_ERROR);
    QCOMPARE(plain->details().error(), DownloadDetails::TlsError);
    QVERIFY2(plain->errorString().contains(QLatin1String("self-signed")),
             qPrintable(plain->errorString()));
    // Only the first call's request arrived. One more would mean that the second call had got past
    // verification, perhaps on the first call's connection.
    QCOMPARE(int(server->requestedPaths().size()), requestsBefore + 1);
}

namespace {

// Sends each query straight to the target and counts it, so the test can tell that the factory was
// asked without a real proxy.
class CountingProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override
    {
        ++queries;
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
    int queries = 0;
};

} // namespace

// The queue's manager for a task that trusts by exception stands in for the
// host's: the host's proxy factory routes it, the host's cookies go with it
// and come back to the host's jar, and the host's sslErrors() slot answers
// its handshake. Only the connections are its own.
void TlsTest::exceptionKeepsTheHostsManager()
{
    NetworkDownloadQueue queue;
    queue.setAutoDelete(false);
    auto *const host = new QNetworkAccessManager(&queue);
    // The manager takes ownership of the factory, so this pointer stays valid for reading the
    // count as long as host lives, which is until the queue goes.
    auto *const factory = new CountingProxyFactory;
    host->setProxyFactory(factory);
    const QUrl url = m_server.url(QStringLiteral("/cookies"));
    // The cookie has no domain or path of its own; the jar fills them in from the URL. The call
    // returns false if no cookie was stored.
    QVERIFY(host->cookieJar()->setCookiesFromUrl({QNetworkCookie("sent", "yes")}, url));
    int answered = 0;
    // The certificate of m_server is self-signed and no CA here covers it, so the download can
    // succeed only if this slot runs. ignoreSslErrors() has to be called from within the slot,
    // while the handshake waits for the answer.
    connect(host, &QNetworkAccessManager::sslErrors, this,
            [&answered](QNetworkReply *reply, const QList<QSslError> &errors) {
                ++answered;
                reply->ignoreSslErrors(errors);
            });
    queue.setNetworkAccessManagers({host});
    TestResponse response;
    response.body = "secret";
    response.headers << "Set-Cookie: back=yes; Path=/";
    m_server.route("/cookies", response);

    // A client certificate: an exception that trusts no CA of its own.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // m_server does not ask for a client certificate. It is set only to make these options differ
    // from the default trust.
    configuration.setLocalCertificate(m_client.certificate);
    configuration.setPrivateKey(m_client.key);
    DownloadOptions options;
    options.setSslConfiguration(configuration);
    QTemporaryDir dir;
    NetworkDownloadTask *const task =
            queue.addFile(QStringLiteral("cookies"), url.toString(), dir.path(), options);
    QSignalSpy finished(task, &NetworkDownloadTask::finished);
    QVERIFY(finished.wait(20000));

    QCOMPARE(task->result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    QVERIFY(answered > 0);
    QVERIFY(factory->queries > 0);
    // The exact value shows that the host's cookie was sent and nothing else; the server's own
    // cookie arrives only with this response.
    QCOMPARE(m_server.requestHeaders("Cookie").constLast(), QByteArray("sent=yes"));
    bool cameBack = false;
    // The jar still holds the cookie that was sent, so the returned one is looked for by name.
    for (const QNetworkCookie &cookie : host->cookieJar()->cookiesForUrl(url))
        cameBack = cameBack || cookie.name() == "back";
    QVERIFY(cameBack);
}

// Runs the tests under a QCoreApplication, which gives the event loop that network and timers need
// without a display. The moc include after it is required because the Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(TlsTest)
#include "tst_tls.moc"
