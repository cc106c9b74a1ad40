// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// HTTP/2 against a local nginx in front of the test server: which protocol
// each option speaks, and that a download ends the same over HTTP/2 as over
// HTTP/1.1 through the same nginx.

#include "testserver.h"
#include "testsupport.h"

#include <downloaddetails.h>
#include <downloadoptions.h>
#include <networkdownloadqueue.h>
#include <networkdownloads.h>
#include <networkdownloadtask.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// nginx with four servers, each passing every request on to the test server
// with the protocol it was asked in (X-Protocol): HTTP/2 by ALPN over TLS,
// cleartext HTTP/1.1 and cleartext HTTP/2 by prior knowledge. The TLS server
// offers both, so that it also shows that a client may stay on HTTP/1.1.
class Nginx
{
public:
    // The fixture declares its Nginx after the directory and the test server, so this runs before
    // either of them goes: the process ends while its files and its upstream still exist.
    ~Nginx() { stop(); }

    // Because directories are given, findExecutable() looks in those two and not in PATH. The
    // result is empty when neither holds nginx, which initTestCase() takes as the reason to skip.
    static QString executable()
    {
        return QStandardPaths::findExecutable(
                QStringLiteral("nginx"),
                {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    }

    // Returns true once the process runs and all three ports take connections. A configuration
    // that can't be written or a program that can't be launched ends it at once, since new ports
    // would not help; an early exit or ports that stay silent lead to another attempt, three in
    // all.
    bool start(const QString &dir, quint16 upstream)
    {
        // The ports are found free and handed to nginx, which another
        // process may take meanwhile: then again with others.
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_tls = freePort();
            m_clear = freePort();
            m_clearHttp2 = freePort();
            if (!writeConfiguration(dir, upstream))
                return false;
            // What nginx prints to its standard error shows up in the test's own output, which
            // helps when it refuses its configuration.
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The prefix, the configuration and the log all lie in the given directory, so nothing
            // of a system-wide nginx is read or written. The log is named here as well because
            // nginx may have something to report before it has read the configuration.
            m_process.start(executable(),
                            {QStringLiteral("-p"), dir, QStringLiteral("-c"),
                             dir + QStringLiteral("/nginx.conf"), QStringLiteral("-e"),
                             dir + QStringLiteral("/error.log")});
            // This says that the program was launched, not that it listens yet; the wait below is
            // for that.
            if (!m_process.waitForStarted(10000))
                return false;
            // The wait also ends when the process has exited, as nginx does when it can't bind a
            // port, so that a failed attempt doesn't cost the full 20 seconds. A true result
            // therefore has two meanings, and the state is checked again afterwards.
            const bool listening = QTest::qWaitFor(
                    [this] {
                        return m_process.state() != QProcess::Running
                                || (accepts(m_tls) && accepts(m_clear) && accepts(m_clearHttp2));
                    },
                    20000);
            if (listening && m_process.state() == QProcess::Running)
                return true;
            // A QProcess that still runs can't be started again, so the old process must be gone
            // before the next attempt.
            stop();
        }
        return false;
    }

    // May be called at any time and more than once: start() calls it between attempts and the
    // destructor at the end, and it returns at once when no process runs.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Asks first, which on Unix is SIGTERM, and kills after ten seconds without an exit.
        // Waiting after the kill as well lets QProcess collect the process before it is started
        // again or destroyed.
        m_process.terminate();
        // nginx needs nothing of this process to end.
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // The same path on each of the three servers; the URLs are valid once start() has returned
    // true, as the ports are 0 before.
    QString tlsUrl(const QString &path) const { return url("https", m_tls, path); }
    QString clearUrl(const QString &path) const { return url("http", m_clear, path); }
    QString clearHttp2Url(const QString &path) const { return url("http", m_clearHttp2, path); }

private:
    // Listening without a port number lets the system choose a free one. The probe closes when the
    // function returns, which frees the port for nginx to bind.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }
    // A finished TCP connection is enough: there is no TLS handshake and no request, so the test
    // server behind nginx sees nothing of these probes.
    static bool accepts(quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(1000);
    }
    static QString url(const char *scheme, quint16 port, const QString &path)
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
                .arg(QLatin1String(scheme), QString::number(port), path);
    }

    // The text is put together from pieces whose markers are filled in before they are joined, so
    // each piece can count its own from %1. The file is closed on return, hence complete on disk
    // before start() launches nginx.
    bool writeConfiguration(const QString &dir, quint16 upstream) const
    {
        // Files under static/ come from nginx itself, whatever this process does.
        const QString pass = QStringLiteral("        location / {\n"
                                            "            proxy_pass http://127.0.0.1:%1;\n"
                                            "        }\n"
                                            "        location /static/ {\n"
                                            "            root %2;\n"
                                            "        }\n")
                                     .arg(upstream)
                                     .arg(dir);
        // Both files must be in the directory before nginx starts; initTestCase() generates the
        // certificate there first.
        const QString tls = QStringLiteral("        ssl_certificate %1/cert.pem;\n"
                                           "        ssl_certificate_key %1/key.pem;\n")
                                    .arg(dir);
        // Without daemon and master process nginx stays the very child that QProcess started, so
        // stop() reaches it. The temporary paths lie in the directory because the built-in ones
        // may not be writable for the user. With buffering off, a body that stalls upstream
        // reaches the client as far as it came. The X-Protocol line stands at the http level and
        // is inherited by every location, as none sets a proxy header of its own; one that did
        // would lose it.
        QString text = QStringLiteral("daemon off;\n"
                                      "master_process off;\n"
                                      "pid %1/nginx.pid;\n"
                                      "error_log %1/error.log warn;\n"
                                      "events { worker_connections 64; }\n"
                                      "http {\n"
                                      "    access_log off;\n"
                                      "    client_body_temp_path %1/body;\n"
                                      "    proxy_temp_path %1/proxy;\n"
                                      "    fastcgi_temp_path %1/fastcgi;\n"
                                      "    uwsgi_temp_path %1/uwsgi;\n"
                                      "    scgi_temp_path %1/scgi;\n"
                                      "    proxy_http_version 1.1;\n"
                                      "    proxy_buffering off;\n"
                                      "    proxy_set_header X-Protocol $server_protocol;\n")
                               .arg(dir);
        // With both ssl and http2 on one listener, ALPN decides in the handshake: a client that
        // offers HTTP/2 gets it, and others stay on HTTP/1.1.
        text += QStringLiteral("    server {\n        listen 127.0.0.1:%1 ssl http2;\n").arg(m_tls)
                + tls + pass + QStringLiteral("    }\n");
        text += QStringLiteral("    server {\n        listen 127.0.0.1:%1;\n").arg(m_clear) + pass
                + QStringLiteral("    }\n");
        // Without ssl there is no ALPN, so a client has to open with HTTP/2 straight away. This
        // piece also closes the http block that the first piece opened, so it must come last.
        text += QStringLiteral("    server {\n        listen 127.0.0.1:%1 http2;\n")
                        .arg(m_clearHttp2)
                + pass + QStringLiteral("    }\n}\n");
        // Truncating matters on a second attempt, which writes the file again with other ports. A
        // short write counts as a failure like a failed open.
        QFile file(dir + QStringLiteral("/nginx.conf"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                && file.write(text.toUtf8()) == text.toUtf8().size();
    }

    QProcess m_process;
    quint16 m_tls = 0;
    quint16 m_clear = 0;
    quint16 m_clearHttp2 = 0;
};

// All that a caller can observe of one download, gathered so that sameEnding() can compare two of
// them field by field.
struct Ending
{
    NetworkDownloads::DOWNLOAD_RESULT result = NetworkDownloads::DOWNLOAD_SUCCESS;
    QString errorString;
    LogCapture::Lines log;
    // Kept apart from the contents, since an empty file and a missing one both leave the byte
    // array empty.
    bool fileExists = false;
    QByteArray file;
    DownloadDetails details;
};

} // namespace

// QTest::addColumn() and QFETCH carry values through QVariant, which needs the types declared.
Q_DECLARE_METATYPE(DownloadOptions::Http2)
Q_DECLARE_METATYPE(NetworkDownloads::DOWNLOAD_RESULT)

class Http2Test : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests, while init() runs before every test function and every data row.
    void initTestCase();
    void init();
    void protocolSpoken_data();
    void protocolSpoken();
    void sameEnding_data();
    void sameEnding();
    void netopGet_data();
    void netopGet();
    void manyAtOnce_data();
    void manyAtOnce();
    void http2ReleasesWaiting();
    void busyHostOnWorkers();
    void turnsShared_data();
    void turnsShared();

private:
    Ending download(const QString &url, const DownloadOptions &options);

    // The order of these members matters: they are destroyed from the last to the first, so nginx
    // stops before the test server it passes requests to, and its directory is removed after both.
    QTemporaryDir m_nginxDir;
    std::unique_ptr<TrustCertificate> m_trust;
    TestServer m_server;
    Nginx m_nginx;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_body;
};

void Http2Test::initTestCase()
{
    // QSKIP itself, variadic under Qt 5, trips -Wpedantic with one argument.
    if (Nginx::executable().isEmpty()) {
        // Called as a function, qSkip() notes the skip but doesn't leave this function as the
        // macro would, so the return after it is needed. A skip in initTestCase() skips the tests
        // of the whole class.
        QTest::qSkip("nginx is not installed (Debian: apt-get install nginx-light); "
                     "the HTTP/2 tests need it as their server",
                     __FILE__, __LINE__);
        return;
    }
    QVERIFY(m_nginxDir.isValid());
    // Comes before nginx starts, whose configuration names the files. The certificate is also
    // trusted in this process, as the downloads made here verify the TLS server against it.
    const TestCertificate certificate = TestCertificate::generate(m_nginxDir);
    QVERIFY(!certificate.certificate.isNull());
    m_trust = std::make_unique<TrustCertificate>(certificate.certificate);
    QVERIFY(m_server.start());
    // The test server has to listen already, because its port is written into nginx's
    // configuration.
    QVERIFY(m_nginx.start(m_nginxDir.path(), m_server.serverPort()));

    // 102400 bytes of the alphabet over and over: byte 26 is 'a' again. A piece that is lost or
    // out of place changes the contents, which one repeated letter would hide as long as the
    // length is right.
    for (int i = 0; i < 100 * 1024; ++i)
        m_body.append(char('a' + i % 26));
    TestResponse whole;
    whole.body = m_body;
    m_server.route("/data.bin", whole);
}

void Http2Test::init()
{
    // A fresh directory for each row, so that no file of an earlier row can be mistaken for this
    // one's result. The assignment deletes the previous directory with what is in it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Makes one download in the calling thread and collects its outcome. It leaves the directory
// without the file, so that a second call in the same row starts from the same state as the first.
Ending Http2Test::download(const QString &url, const DownloadOptions &options)
{
    Ending ending;
    NetworkDownloads downloads;
    const LogCapture log;
    ending.result = downloads.downloadFile(QStringLiteral("out.bin"), url, m_dir->path(),
                                           ending.errorString, options, &ending.details);
    ending.log = log.lines();
    QFile file(m_dir->filePath(QStringLiteral("out.bin")));
    ending.fileExists = file.exists();
    if (file.open(QIODevice::ReadOnly))
        ending.file = file.readAll();
    file.close();
    // The file must go: otherwise the next download would meet an existing out.bin, and a failed
    // one would seem to have left a file.
    file.remove();
    return ending;
}

void Http2Test::protocolSpoken_data()
{
    // When this is false the shorter downloadFile() is called, and the mode in the row has no
    // effect.
    QTest::addColumn<bool>("withOptions");
    QTest::addColumn<DownloadOptions::Http2>("mode");
    QTest::addColumn<QString>("server"); // tls, clear, clear-h2
    QTest::addColumn<QByteArray>("seen"); // the protocol nginx was asked in

    using Mode = DownloadOptions::Http2;
    // Qt 6 would pick HTTP/2 by itself wherever a server offers it.
    QTest::addRow("no options, TLS") << false << Mode::Off << "tls" << QByteArray("HTTP/1.1");
    QTest::addRow("off, TLS") << true << Mode::Off << "tls" << QByteArray("HTTP/1.1");
    QTest::addRow("off, cleartext") << true << Mode::Off << "clear" << QByteArray("HTTP/1.1");
    QTest::addRow("over TLS, TLS")
            << true << Mode::AllowedOverTls << "tls" << QByteArray("HTTP/2.0");
    // Without TLS there is no ALPN to agree on HTTP/2, so this mode stays on HTTP/1.1 in
    // cleartext.
    QTest::addRow("over TLS, cleartext")
            << true << Mode::AllowedOverTls << "clear" << QByteArray("HTTP/1.1");
    QTest::addRow("prior knowledge, cleartext")
            << true << Mode::PriorKnowledge << "clear-h2" << QByteArray("HTTP/2.0");
    // Prior knowledge is expected to give HTTP/2 on the TLS server as well, not just on the
    // cleartext one.
    QTest::addRow("prior knowledge, TLS")
            << true << Mode::PriorKnowledge << "tls" << QByteArray("HTTP/2.0");
    // "clear-to-tls" is no fourth server: the request starts at the cleartext one and is
    // redirected to TLS. The protocol expected is that of the second request, after the redirect.
    QTest::addRow("over TLS, redirected from cleartext")
            << true << Mode::AllowedOverTls << "clear-to-tls" << QByteArray("HTTP/2.0");
}

void Http2Test::protocolSpoken()
{
    QFETCH(bool, withOptions);
    QFETCH(DownloadOptions::Http2, mode);
    QFETCH(QString, server);
    QFETCH(QByteArray, seen);

    const QString path = QStringLiteral("/data.bin");
    // "clear-to-tls" falls through to the last branch here and gets its real URL below.
    QString url = server == QLatin1String("tls") ? m_nginx.tlsUrl(path)
            : server == QLatin1String("clear")   ? m_nginx.clearUrl(path)
                                                 : m_nginx.clearHttp2Url(path);
    int requests = 1;
    if (server == QLatin1String("clear-to-tls")) {
        m_server.route("/to-tls", TestResponse::redirect(302, m_nginx.tlsUrl(path).toUtf8()));
        url = m_nginx.clearUrl(QStringLiteral("/to-tls"));
        requests = 2;
    }
    // The server keeps the requests of earlier rows, so the row counts from here. With the rows
    // run in order, the redirected one starts at 7 and must end at 7 + 2 = 9, which also shows
    // that nothing was asked twice.
    const int before = int(m_server.requestedPaths().size());
    NetworkDownloads downloads;
    QString error;
    DownloadOptions options;
    options.setHttp2(mode);
    DownloadDetails details;
    const auto result = withOptions
            ? downloads.downloadFile(QStringLiteral("out.bin"), url, m_dir->path(), error, options,
                                     &details)
            : downloads.downloadFile(QStringLiteral("out.bin"), url, m_dir->path(), error);
    QCOMPARE(result, NetworkDownloads::DOWNLOAD_SUCCESS);
    const QByteArrayList protocols = m_server.requestHeaders("X-Protocol");
    QCOMPARE(protocols.size(), before + requests);
    QCOMPARE(protocols.last(), seen);
    // The call without options passes no details, so there is nothing to compare then. nginx
    // writes the version as "HTTP/2.0", the details as "HTTP/2".
    if (withOptions) {
        QCOMPARE(details.httpVersion(),
                 seen == "HTTP/2.0" ? QStringLiteral("HTTP/2") : QStringLiteral("HTTP/1.1"));
    }
}

void Http2Test::sameEnding_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<TestResponse>("response");
    // -1 stands for no limit; sameEnding() then leaves the option untouched.
    QTest::addColumn<qint64>("maximumSize");
    QTest::addColumn<NetworkDownloads::DOWNLOAD_RESULT>("result");

    TestResponse whole;
    whole.body = QByteArray(64 * 1024, 'x');
    TestResponse empty;
    TestResponse chunked = whole;
    // 65536 bytes in pieces of 4096 make 16 chunks between the test server and nginx. HTTP/2 has
    // no chunked encoding, so the client sees this framing over HTTP/1.1 alone.
    chunked.chunked = true;
    chunked.chunkSize = 4096;
    TestResponse missing;
    missing.status = 404;
    missing.body = "no such file";
    TestResponse stalled = whole;
    stalled.stopAfter = 1000;

    // Eight responses for each transport, under paths of their own such as /TLS/whole.
    // sameEnding() reads the transport back from the start of the path.
    for (const char *transport : {"TLS", "cleartext"}) {
        const QByteArray prefix = QByteArray("/") + transport;
        QTest::addRow("%s, whole", transport)
                << prefix + "/whole" << whole << qint64(-1) << NetworkDownloads::DOWNLOAD_SUCCESS;
        QTest::addRow("%s, empty", transport)
                << prefix + "/empty" << empty << qint64(-1) << NetworkDownloads::DOWNLOAD_SUCCESS;
        QTest::addRow("%s, chunked", transport) << prefix + "/chunked" << chunked << qint64(-1)
                                                << NetworkDownloads::DOWNLOAD_SUCCESS;
        QTest::addRow("%s, 404", transport) << prefix + "/missing" << missing << qint64(-1)
                                            << NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
        // The target is a path without a host, so the client stays on the nginx server, and thus
        // the protocol, that it asked first.
        QTest::addRow("%s, redirect", transport)
                << prefix + "/redirect" << TestResponse::redirect(302, prefix + "/whole")
                << qint64(-1) << NetworkDownloads::DOWNLOAD_SUCCESS;
        // A redirect from HTTP to a local file has to end as an error over either protocol.
        QTest::addRow("%s, redirect to file:", transport)
                << prefix + "/to-file" << TestResponse::redirect(302, "file:///etc/hostname")
                << qint64(-1) << NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
        // The body has 65536 bytes and the limit is 1000.
        QTest::addRow("%s, too large", transport) << prefix + "/large" << whole << qint64(1000)
                                                  << NetworkDownloads::DOWNLOAD_NETWORK_ERROR;
        QTest::addRow("%s, stalled", transport) << prefix + "/stalled" << stalled << qint64(-1)
                                                << NetworkDownloads::DOWNLOAD_TIMEOUT;
    }
}

// The same server behind the same nginx, once over each protocol.
void Http2Test::sameEnding()
{
    QFETCH(QByteArray, path);
    QFETCH(TestResponse, response);
    QFETCH(qint64, maximumSize);
    QFETCH(NetworkDownloads::DOWNLOAD_RESULT, result);

    m_server.route(path, response);
    // The redirect's target is routed here too, so that the row also works when it is run alone.
    // From "/TLS/redirect" the part before the last slash is "/TLS", which gives "/TLS/whole".
    if (path.endsWith("/redirect")) {
        TestResponse target;
        target.body = QByteArray(64 * 1024, 'x');
        m_server.route(path.left(path.lastIndexOf('/')) + "/whole", target);
    }
    const bool tls = path.startsWith("/TLS");
    DownloadOptions options;
    // Keeps the stalled rows short, as each of them waits this timeout out twice, once over each
    // protocol.
    options.setInactivityTimeout(1000);
    if (maximumSize >= 0)
        options.setMaximumSize(maximumSize);

    options.setHttp2(DownloadOptions::Http2::Off);
    // Over TLS both downloads use one URL and the option alone decides the protocol. In cleartext
    // each protocol has its own listener, so the port changes with it.
    const QString http1Url = tls ? m_nginx.tlsUrl(QString::fromLatin1(path))
                                 : m_nginx.clearUrl(QString::fromLatin1(path));
    const Ending http1 = download(http1Url, options);

    options.setHttp2(tls ? DownloadOptions::Http2::AllowedOverTls
                         : DownloadOptions::Http2::PriorKnowledge);
    const QString http2Url = tls ? m_nginx.tlsUrl(QString::fromLatin1(path))
                                 : m_nginx.clearHttp2Url(QString::fromLatin1(path));
    const Ending http2 = download(http2Url, options);

    // HTTP/1.1 is held against the row and HTTP/2 against HTTP/1.1, so a failure tells whether the
    // row's expectation or the likeness of the two protocols is broken. The error text is shown
    // with it.
    QVERIFY2(http1.result == result, qPrintable(http1.errorString));
    QVERIFY2(http2.result == http1.result, qPrintable(http2.errorString));
    // The cleartext servers differ in their port alone.
    QCOMPARE(QString(http2.errorString).replace(http2Url, http1Url), http1.errorString);
    QCOMPARE(http2.log, http1.log);
    QCOMPARE(http2.fileExists, http1.fileExists);
    QCOMPARE(http2.file, http1.file);
    // Qt 6's HTTP/2 reports a redirect before its status.
    if (!path.endsWith("/to-file"))
        QCOMPARE(http2.details.httpStatus(), http1.details.httpStatus());
    QCOMPARE(http2.details.error(), http1.details.error());
    QCOMPARE(http2.details.bytesReceived(), http1.details.bytesReceived());
    // A status of 0 means that no head was recorded, as may happen where a redirect is refused;
    // there is no version to compare then.
    if (http1.details.httpStatus() != 0 && http2.details.httpStatus() != 0) {
        QCOMPARE(http1.details.httpVersion(), QStringLiteral("HTTP/1.1"));
        QCOMPARE(http2.details.httpVersion(), QStringLiteral("HTTP/2"));
    }
}

void Http2Test::netopGet_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("server"); // tls, clear, clear-h2
    QTest::addColumn<QByteArray>("seen");

    // As curl: HTTP/2 where TLS can agree on it, unless told otherwise.
    QTest::addRow("default, TLS") << QStringList() << "tls" << QByteArray("HTTP/2.0");
    QTest::addRow("default, cleartext") << QStringList() << "clear" << QByteArray("HTTP/1.1");
    QTest::addRow("--http1.1, TLS")
            << QStringList {QStringLiteral("--http1.1")} << "tls" << QByteArray("HTTP/1.1");
    QTest::addRow("--http2, TLS") << QStringList {QStringLiteral("--http2")} << "tls"
                                  << QByteArray("HTTP/2.0");
    QTest::addRow("--http2-prior-knowledge, cleartext")
            << QStringList {QStringLiteral("--http2-prior-knowledge")} << "clear-h2"
            << QByteArray("HTTP/2.0");
}

// Runs the command line tool as a process of its own against nginx and checks three things: its
// exit code, the protocol of its one request, and the file it wrote.
void Http2Test::netopGet()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, server);
    QFETCH(QByteArray, seen);

    const QString path = QStringLiteral("/data.bin");
    const QString url = server == QLatin1String("tls") ? m_nginx.tlsUrl(path)
            : server == QLatin1String("clear")         ? m_nginx.clearUrl(path)
                                                       : m_nginx.clearHttp2Url(path);
    const int before = int(m_server.requestedPaths().size());
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    // Created before the process starts, so that the signal can't be missed however soon the tool
    // ends.
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    // The tool is another process and knows nothing of the certificate trusted in this one, so it
    // is given the file. No output name is passed: the file is expected under the last part of the
    // URL, in the working directory.
    process.start(QStringLiteral(NETOPGET_PATH),
                  arguments << QStringLiteral("-q") << QStringLiteral("--ca-certificate")
                            << m_nginxDir.filePath(QStringLiteral("cert.pem")) << url);
    // The test server behind nginx answers from this thread's loop.
    QVERIFY(finished.wait(30000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // Leaves out the requests of earlier tests; comparing with a list of one entry also proves
    // that the tool asked exactly once.
    QCOMPARE(m_server.requestHeaders("X-Protocol").mid(before), QByteArrayList {seen});
    QFile file(m_dir->filePath(QStringLiteral("data.bin")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == m_body);
}

void Http2Test::manyAtOnce_data()
{
    QTest::addColumn<DownloadOptions::Http2>("mode");
    // Whether more than six requests are ever open together, which is what sets the two protocols
    // apart here.
    QTest::addColumn<bool>("moreThanSix");
    QTest::addRow("HTTP/1.1") << DownloadOptions::Http2::Off << false;
    QTest::addRow("HTTP/2") << DownloadOptions::Http2::AllowedOverTls << true;
}

// Six connections bound HTTP/1.1, not HTTP/2: once a server has answered
// over HTTP/2, the calls waiting for it go too.
void Http2Test::manyAtOnce()
{
    QFETCH(DownloadOptions::Http2, mode);
    QFETCH(bool, moreThanSix);

    // The delay keeps the first requests open long enough for the others to pile up beside them;
    // with instant answers the highest count would depend on timing.
    TestResponse slow;
    slow.body = "slow";
    slow.delayMs = 300;
    m_server.route("/many", slow);
    // Counts the replies that have been created and have not finished yet, and keeps the highest
    // count. It sees a request when it is handed to Qt, not when it reaches the server.
    struct Counting : QNetworkAccessManager
    {
        int open = 0;
        int mostOpen = 0;
        QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                     QIODevice *data) override
        {
            mostOpen = qMax(mostOpen, ++open);
            QNetworkReply *const reply =
                    QNetworkAccessManager::createRequest(operation, request, data);
            connect(reply, &QNetworkReply::finished, this, [this] { --open; });
            return reply;
        }
    } manager;
    DownloadOptions options;
    // All tasks share this manager, so its count covers them together. It is declared before them
    // and is therefore destroyed after them.
    options.setNetworkAccessManager(&manager);
    options.setHttp2(mode);
    std::vector<std::unique_ptr<NetworkDownloadTask>> tasks;
    for (int i = 0; i < 20; ++i) {
        tasks.push_back(std::make_unique<NetworkDownloadTask>());
        tasks.back()->startFile(QString::number(i), m_nginx.tlsUrl(QStringLiteral("/many")),
                                m_dir->path(), options);
    }
    for (const auto &task : tasks) {
        // While one task is waited for, the event loop drives them all, so a later one may have
        // finished already. Its signal would not come again, and waiting for it would run into the
        // timeout.
        if (task->isRunning())
            QVERIFY(QSignalSpy(task.get(), &NetworkDownloadTask::finished).wait(20000));
        QCOMPARE(task->result(), NetworkDownloads::DOWNLOAD_SUCCESS);
    }
    QCOMPARE(manager.mostOpen > 6, moreThanSix);
}

// The first head over HTTP/2 lets the calls that wait for the server go at
// once, while the six before them still run: they need no connection of
// their own. Reached as "localhost", an origin the other tests leave alone,
// so that the server's protocol is learnt here.
void Http2Test::http2ReleasesWaiting()
{
    // A head and the start of a body, and then nothing more: the head is enough to tell the
    // protocol, while the request stays open.
    TestResponse stalled;
    stalled.body = QByteArray(64 * 1024, 's');
    stalled.stopAfter = 1000;
    m_server.route("/released/stalled", stalled);
    TestResponse quick;
    quick.body = "quick";
    m_server.route("/released/quick", quick);
    const auto url = [this](const QString &path) {
        // Changes the host and keeps the port, so the same TLS server is reached under another
        // origin.
        QUrl url(m_nginx.tlsUrl(path));
        url.setHost(QStringLiteral("localhost"));
        return url.toString();
    };

    QNetworkAccessManager manager;
    DownloadOptions options;
    options.setNetworkAccessManager(&manager);
    options.setHttp2(DownloadOptions::Http2::AllowedOverTls);
    DownloadOptions stalling = options;
    // The stalled tasks must still run when the test checks them at the end, so the inactivity
    // timeout that would end them is set to 0. The quick ones keep the default.
    stalling.setInactivityTimeout(0);
    std::vector<std::unique_ptr<NetworkDownloadTask>> stalls;
    // Six requests take all the places a server has under HTTP/1.1, so the quick ones that follow
    // have to wait.
    for (int i = 0; i < 6; ++i) {
        stalls.push_back(std::make_unique<NetworkDownloadTask>());
        stalls.back()->startFile(QStringLiteral("stalled%1").arg(i),
                                 url(QStringLiteral("/released/stalled")), m_dir->path(), stalling);
    }
    std::vector<std::unique_ptr<NetworkDownloadTask>> quicks;
    for (int i = 0; i < 4; ++i) {
        quicks.push_back(std::make_unique<NetworkDownloadTask>());
        quicks.back()->startFile(QStringLiteral("quick%1").arg(i),
                                 url(QStringLiteral("/released/quick")), m_dir->path(), options);
    }
    QVERIFY(QTest::qWaitFor(
            [&] {
                return std::none_of(quicks.cbegin(), quicks.cend(),
                                    [](const auto &task) { return task->isRunning(); });
            },
            20000));
    for (const auto &task : quicks) {
        QCOMPARE(task->result(), NetworkDownloads::DOWNLOAD_SUCCESS);
        QCOMPARE(task->details().httpVersion(), QStringLiteral("HTTP/2"));
    }
    // Shows that no quick task got its turn because a stalled one had ended.
    for (const auto &task : stalls)
        QVERIFY(task->isRunning());
}

// Over HTTP/2 Qt takes in every stream as fast as it comes, whatever the
// thread that reads the replies does: on worker threads the bodies go to the
// files while the host's thread is busy, here held in the first finished()
// until every other file is whole; the host hears of all in its thread.
void Http2Test::busyHostOnWorkers()
{
    const int count = 12; // what two workers start at once, before HTTP/2 is known
    // From nginx's own files: the test's server would be as busy as the host.
    const QByteArray body = randomBytes(1024 * 1024);
    // nginx serves /static/ with this directory as its root, so /static/busy3 is the file
    // static/busy3 in it.
    QVERIFY(QDir(m_nginxDir.path()).mkpath(QStringLiteral("static")));
    for (int i = 0; i < count; ++i) {
        QFile file(m_nginxDir.filePath(QStringLiteral("static/busy%1").arg(i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(body), qint64(body.size()));
    }
    QSemaphore done;
    NetworkDownloadQueue queue;
    // Both limits are raised to the number of files, so that neither the queue as a whole nor the
    // share of one server holds any back.
    queue.setMaximumRunning(count);
    queue.setMaximumPerServer(count);
    // With the manager as context, the lambda runs in that manager's thread. The semaphore is
    // therefore released even while the host's thread is blocked and handles no events. It is
    // declared before the queue, so it outlives the workers that use it.
    QVERIFY(queue.setWorkerThreads(2, [&done](QNetworkAccessManager *manager) {
        connect(manager, &QNetworkAccessManager::finished, manager, [&done] { done.release(); });
    }));
    DownloadOptions options;
    options.setHttp2(DownloadOptions::Http2::PriorKnowledge);
    options.setReplaceOnSuccess(true);
    queue.setOptions(options);
    // The tasks are examined after the queue has finished, so they must not be deleted on their
    // own.
    queue.setAutoDelete(false);
    int elsewhere = 0;
    bool held = false;
    bool allWhole = false;
    QList<NetworkDownloadTask *> tasks;
    for (int i = 0; i < count; ++i) {
        tasks << queue.addUrl(m_nginx.clearHttp2Url(QStringLiteral("/static/busy%1").arg(i)),
                              m_dir->path());
        connect(tasks.last(), &NetworkDownloadTask::progress, this,
                [&] { elsewhere += QThread::currentThread() != thread(); });
        connect(tasks.last(), &NetworkDownloadTask::finished, this, [&] {
            elsewhere += QThread::currentThread() != thread();
            if (held)
                return;
            // Set before blocking, so that the first finished() alone waits and the other eleven
            // return at once.
            held = true;
            // Busy until every reply has ended in its worker.
            allWhole = done.tryAcquire(count, 60000);
        });
    }
    // A queue that is idle already has sent its signal, so it isn't waited for.
    QVERIFY(queue.isIdle() || QSignalSpy(&queue, &NetworkDownloadQueue::finished).wait(60000));
    QVERIFY(allWhole);
    QCOMPARE(elsewhere, 0);
    for (int i = 0; i < count; ++i) {
        QVERIFY2(tasks.at(i)->succeeded(), qPrintable(tasks.at(i)->errorString()));
        QCOMPARE(tasks.at(i)->details().httpVersion(), QStringLiteral("HTTP/2"));
        QCOMPARE(contents(m_dir->filePath(QStringLiteral("busy%1").arg(i))), body);
    }
}

void Http2Test::turnsShared_data()
{
    QTest::addColumn<bool>("tool"); // netop-get -j 2, else a queue of two at once
    QTest::addColumn<DownloadOptions::Http2>("mode");
    // How many of the held requests must reach the server before any of them is answered.
    QTest::addColumn<int>("atOnce"); // of the 20 held requests

    QTest::addRow("queue, HTTP/1.1") << false << DownloadOptions::Http2::Off << 2;
    QTest::addRow("queue, HTTP/2") << false << DownloadOptions::Http2::AllowedOverTls << 20;
    QTest::addRow("netop-get -j 2, HTTP/2") << true << DownloadOptions::Http2::AllowedOverTls << 20;
}

// Two places at once are two requests over HTTP/1.1; once the server has
// answered over HTTP/2, whose one connection carries them all, the held
// requests behind the first two go together.
void Http2Test::turnsShared()
{
    QFETCH(bool, tool);
    QFETCH(DownloadOptions::Http2, mode);
    QFETCH(int, atOnce);

    // The row's name has spaces and commas, so it goes into the path as hexadecimal digits. Each
    // row thereby has routes of its own, and releasing one row's requests can't touch another's.
    const QByteArray prefix = "/shared/" + QByteArray(QTest::currentDataTag()).toHex() + '/';
    QStringList urls;
    QByteArrayList held;
    for (int i = 0; i < 22; ++i) {
        TestResponse response;
        // Requests 0 and 1 are answered at once, and 2 to 21 are held, which makes the 20 that the
        // rows count.
        response.body = QByteArray::number(i);
        // The first two say which protocol the server speaks.
        response.hold = i >= 2;
        const QByteArray path = prefix + QByteArray::number(i);
        m_server.route(path, response);
        if (response.hold)
            held << path;
        urls << m_nginx.tlsUrl(QString::fromLatin1(path));
    }
    const int before = int(m_server.requestedPaths().size());
    // Requests since the start of this row, as the server's list still holds those of earlier
    // ones.
    const auto arrived = [&] { return int(m_server.requestedPaths().size()) - before; };

    NetworkDownloadQueue queue;
    QProcess process;
    QSignalSpy processFinished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    if (tool) {
        process.setWorkingDirectory(m_dir->path());
        process.start(QStringLiteral(NETOPGET_PATH),
                      QStringList {QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("2"),
                                   QStringLiteral("--ca-certificate"),
                                   m_nginxDir.filePath(QStringLiteral("cert.pem"))}
                              << urls);
    } else {
        // Two places with up to ten HTTP/2 tasks each give room for 2 * 10 = 20, the number of
        // held requests. Over HTTP/1.1 a place carries one request, so two of the held ones
        // arrive.
        queue.setMaximumRunning(2);
        queue.setHttp2TasksPerTurn(10);
        DownloadOptions options;
        options.setHttp2(mode);
        for (int i = 0; i < urls.size(); ++i)
            queue.addFile(QString::number(i), urls.at(i), m_dir->path(), options);
    }
    // The first two requests count as well: 2 + 2 = 4 over HTTP/1.1 and 2 + 20 = 22 over HTTP/2.
    // The held ones can't end before they are released below, so reaching the number means that
    // they were open together.
    QVERIFY2(QTest::qWaitFor([&] { return arrived() == 2 + atOnce; }, 20000),
             qPrintable(QString::number(arrived())));
    // Over HTTP/1.1 just two of these have arrived by now; the other 18 are released before they
    // are asked for.
    for (const QByteArray &path : qAsConst(held))
        m_server.release(path);
    if (tool) {
        QVERIFY(processFinished.wait(20000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    } else if (!queue.isIdle()) {
        QVERIFY(QSignalSpy(&queue, &NetworkDownloadQueue::finished).wait(20000));
    }
    // Each URL was asked for once, with no repeats.
    QCOMPARE(arrived(), 22);
    // Every body is its own number, so a file that got another request's stream would show here.
    // The queue names the files by index, and for the tool the last part of the URL is that same
    // number.
    for (int i = 0; i < urls.size(); ++i)
        QCOMPARE(contents(m_dir->filePath(QString::number(i))), QByteArray::number(i));
}

// The tests need an event loop but no display, so the application object is made without the GUI.
QTEST_GUILESS_MAIN(Http2Test)

#include "tst_http2.moc"
