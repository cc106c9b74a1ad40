// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Trust and secrets: certificates, passwords, credentials, cookies.

#include "netopgetfixture.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/stat.h>

class NetopGetSecretsTest : public NetopGetFixture
{
    Q_OBJECT

private Q_SLOTS:
    void trust_data();
    void trust();
    void certificatesUnreadForHttp();
    void passwordNeverPrinted_data();
    void passwordNeverPrinted();
    void blankedArguments();
    void passwordPrompt();
    void secretsNeverShown();
    void urlCredentials();
    void cookiesAcrossManagers();
    void clientCertificate_data();
    void clientCertificate();
    void certificateKeepsTheRunsWays_data();
    void certificateKeepsTheRunsWays();
    void cookieFiles();
};

void NetopGetSecretsTest::trust_data()
{
    QTest::addColumn<QString>(
            "how"); // option, file, dir, none, missing, empty, directory, fifo, huge
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error"); // part of stderr

    QTest::addRow("untrusted") << QStringLiteral("none") << 7 << QByteArray();
    QTest::addRow("--ca-certificate") << QStringLiteral("option") << 0 << QByteArray();
    QTest::addRow("SSL_CERT_FILE") << QStringLiteral("file") << 0 << QByteArray();
    QTest::addRow("SSL_CERT_DIR") << QStringLiteral("dir") << 0 << QByteArray();
    // Nothing was needed for the first request, the redirect's needs it.
    QTest::addRow("--ca-certificate, redirected from http")
            << QStringLiteral("redirect") << 0 << QByteArray();
    // Where the refused redirect pointed, as every URL is shown.
    QTest::addRow("redirect to http") << QStringLiteral("insecure") << 3
                                      << QByteArray(": Insecure redirect to http://127.0.0.1:");
    QTest::addRow("unreadable certificate file")
            << QStringLiteral("missing") << 64 << QByteArray("No such file or directory");
    QTest::addRow("no certificate in the file")
            << QStringLiteral("empty") << 64 << QByteArray("no PEM certificate in");
    // Neither may block the tool or fill its memory.
    QTest::addRow("certificate file is a directory")
            << QStringLiteral("directory") << 64 << QByteArray(": not a regular file\n");
    QTest::addRow("certificate file is a FIFO")
            << QStringLiteral("fifo") << 64 << QByteArray(": not a regular file\n");
    QTest::addRow("certificate file over 10 MiB")
            << QStringLiteral("huge") << 64 << QByteArray(": larger than 10 MiB\n");
}

void NetopGetSecretsTest::trust()
{
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);

    QTemporaryDir certificateDir;
    const TestCertificate certificate = TestCertificate::generate(certificateDir);
    TestServer https;
    QVERIFY(https.startTls(certificate));
    TestResponse response;
    response.body = m_body;
    https.route("/data.bin", response);

    const QString pem = certificateDir.filePath(QStringLiteral("cert.pem"));
    QStringList arguments {QStringLiteral("-q")};
    QProcessEnvironment env = environment();
    QString url = https.urlText(QStringLiteral("/data.bin"));
    QString name = QStringLiteral("data.bin");
    if (how == QLatin1String("option")) {
        arguments << QStringLiteral("--ca-certificate") << pem;
    } else if (how == QLatin1String("redirect")) {
        arguments << QStringLiteral("--ca-certificate") << pem;
        m_server.route("/to-https", TestResponse::redirect(302, url.toUtf8()));
        url = m_server.urlText(QStringLiteral("/to-https"));
        name = QStringLiteral("to-https");
    } else if (how == QLatin1String("insecure")) {
        arguments << QStringLiteral("--ca-certificate") << pem;
        // An escape from the server reaches no terminal.
        const QByteArray plain = m_server.urlText(QStringLiteral("/data.bin")).toUtf8();
        https.route("/to-http", TestResponse::redirect(302, plain + "?\x1b[2J"));
        url = https.urlText(QStringLiteral("/to-http"));
        error = ": Insecure redirect to " + plain + "?%1B[2J\n";
    } else if (how == QLatin1String("file"))
        env.insert(QStringLiteral("SSL_CERT_FILE"), pem);
    else if (how == QLatin1String("dir"))
        env.insert(QStringLiteral("SSL_CERT_DIR"),
                   QStringLiteral("/nonexistent:") + certificateDir.path());
    else if (how == QLatin1String("missing"))
        arguments << QStringLiteral("--ca-certificate")
                  << certificateDir.filePath(QStringLiteral("no.pem"));
    else if (how == QLatin1String("empty"))
        arguments << QStringLiteral("--ca-certificate")
                  << certificateDir.filePath(QStringLiteral("key.pem")); // a key, no certificate
    else if (how == QLatin1String("directory"))
        arguments << QStringLiteral("--ca-certificate") << certificateDir.path();
    else if (how == QLatin1String("fifo")) {
        const QString fifo = certificateDir.filePath(QStringLiteral("fifo.pem"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        arguments << QStringLiteral("--ca-certificate") << fifo;
    } else if (how == QLatin1String("huge")) {
        // The certificate first, so that only the size is at fault.
        const QString huge = certificateDir.filePath(QStringLiteral("huge.pem"));
        QVERIFY(QFile::copy(pem, huge));
        QVERIFY(QFile::resize(huge, 10 * 1024 * 1024 + 1));
        arguments << QStringLiteral("--ca-certificate") << huge;
    }

    const Run result = run(arguments << url, env);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(error), result.err.constData());
    if (exitCode == 0) {
        QCOMPARE(result.err, QByteArray());
        QVERIFY(contents(m_dir->filePath(name)) == m_body);
    } else {
        QVERIFY(entries().isEmpty());
        if (exitCode == 64)
            QCOMPARE(https.connectionCount(), 0);
    }
}

// Nothing of the extra authorities is read before an HTTPS server needs it:
// neither unreadable variable nor an option's file is looked at for http://.
void NetopGetSecretsTest::certificatesUnreadForHttp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString regular = dir.filePath(QStringLiteral("regular"));
    QFile file(regular);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Looks like a certificate to the checks at the start, would fail parsing.
    QVERIFY(file.write("-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n") > 0);
    file.close();
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("SSL_CERT_DIR"), regular + QStringLiteral("/certs"));
    env.insert(QStringLiteral("SSL_CERT_FILE"), regular + QStringLiteral("/bundle.pem"));

    const Run result = run({QStringLiteral("-q"), QStringLiteral("--ca-certificate"), regular,
                            m_server.urlText(QStringLiteral("/data.bin"))},
                           env);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY(contents(m_dir->filePath(QStringLiteral("data.bin"))) == m_body);
}

void NetopGetSecretsTest::passwordNeverPrinted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("error");

    const auto withPassword = [](QUrl url) {
        url.setUserName(QStringLiteral("alice"));
        url.setPassword(QStringLiteral("s3cr@t pw"));
        return url.toString(QUrl::FullyEncoded);
    };
    const QString missing = withPassword(m_server.url(QStringLiteral("/missing.bin")));
    QTest::addRow("404") << QStringList {missing} << QByteArray("Not Found");
    QTest::addRow("404, text") << QStringList {QStringLiteral("-t"), missing}
                               << QByteArray("Not Found");
    QTest::addRow("retry announced")
            << QStringList {QStringLiteral("--retry"), QStringLiteral("1"),
                            withPassword(QUrl(refusedUrl(QStringLiteral("/f.bin"))))}
            << QByteArray("retry 1 of 1");
    QTest::addRow("refused scheme")
            << QStringList {QStringLiteral("ftp://alice:s3cr%40t%20pw@127.0.0.1/f.bin")}
            << QByteArray("unsupported scheme");
    QTest::addRow("invalid URL") << QStringList {QStringLiteral(
            "http://alice:s3cr%40t%20pw@127.0.0.1:99999/f.bin")}
                                 << QByteArray("invalid URL");
}

void NetopGetSecretsTest::passwordNeverPrinted()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, error);

    const Run result = run(arguments);
    QVERIFY(result.exitCode != 0);
    const QByteArray all = result.out + result.err;
    QVERIFY2(all.contains(error), all.constData());
    for (const char *form : {"s3cr", "%40t", "t pw", "t%20pw"})
        QVERIFY2(!all.contains(form), all.constData());
}

// Other users see the arguments in ps: the passwords are gone from them
// before the first request.
void NetopGetSecretsTest::blankedArguments()
{
    QUrl url = m_server.url(QStringLiteral("/silent.bin"));
    url.setUserInfo(QStringLiteral("bob:t0ps3cret"));
    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    const int before = m_server.connectionCount();
    process.start(QStringLiteral(NETOPGET_PATH),
                  {QStringLiteral("-q"), QStringLiteral("--timeout"), QStringLiteral("5"),
                   QStringLiteral("-u"), QStringLiteral("alice:s3cret"),
                   url.toString(QUrl::FullyEncoded)});
    QVERIFY(process.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([&] { return m_server.connectionCount() > before; }, 10000));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray shown = cmdline.readAll();
    QVERIFY2(shown.contains("alice:") && shown.contains("//bob:"), shown.constData());
    QVERIFY2(!shown.contains("s3cret"), shown.constData());
    process.kill();
    QVERIFY(finished.wait(10000));
}

// -u USER asks on the terminal, without echo.
void NetopGetSecretsTest::passwordPrompt()
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    // script gives the tool a terminal, fed from our writes.
    process.start(QStringLiteral("script"),
                  {QStringLiteral("-qefc"),
                   QStringLiteral("'%1' -q -u alice '%2'")
                           .arg(QStringLiteral(NETOPGET_PATH),
                                m_server.urlText(QStringLiteral("/data.bin"))),
                   QStringLiteral("/dev/null")});
    QVERIFY(process.waitForStarted(5000));
    QByteArray output;
    QVERIFY(QTest::qWaitFor(
            [&] {
                output += process.readAll();
                return output.contains("Password for alice at 127.0.0.1: ");
            },
            10000));
    process.write("pr0mpted\n");
    QVERIFY(finished.wait(20000));
    output += process.readAll();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(!output.contains("pr0mpted"), output.constData());
    QCOMPARE(m_server.requestHeaders("Authorization").last(),
             "Basic " + QByteArray("alice:pr0mpted").toBase64());
}

// Another user polls /proc/PID/cmdline from the tool's first instruction (its
// SIGINT handler, installed just after the blanking) until it waits for its
// list: no password, no header value, ever.
void NetopGetSecretsTest::secretsNeverShown()
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    process.start(QStringLiteral(NETOPGET_PATH),
                  {QStringLiteral("-qu"), QStringLiteral("alice:s3cretA"), QStringLiteral("-H"),
                   QStringLiteral("Authorization: Bearer t0kenB"),
                   QStringLiteral("--header=X-Key:k3yC"), QStringLiteral("-x"),
                   QStringLiteral("http://p:pr0xyD@127.0.0.1:1"), QStringLiteral("-i"),
                   QStringLiteral("-")});
    QVERIFY(process.waitForStarted(5000));
    const auto stop = qScopeGuard([&] {
        process.kill();
        finished.wait(10000);
    });
    const qint64 pid = process.processId();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QElapsedTimer clock;
    clock.start();
    // One look more once it waits: a quick start may leave no moment before.
    for (bool waiting = false, last = false; !last && clock.elapsed() < 10000;) {
        last = waiting;
        waiting = readsStdin(pid);
        if (!catches(pid, SIGINT))
            continue;
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray shown = cmdline.readAll();
        cmdline.close();
        for (const char *secret : {"s3cretA", "t0kenB", "k3yC", "pr0xyD"})
            QVERIFY2(!shown.contains(secret), shown.constData());
        QVERIFY2(shown.contains("alice:") && shown.contains("Authorization:"), shown.constData());
    }
    QVERIFY(readsStdin(pid));
}

// The user and password of a URL go to its origin alone: not to the next URL
// of the host, nor to it from another server's redirect.
void NetopGetSecretsTest::urlCredentials()
{
    TestServer other;
    QVERIFY(other.start());
    other.route("/to-first",
                TestResponse::redirect(302, m_server.urlText(QStringLiteral("/c.bin")).toUtf8()));
    // Qt keeps the credentials that answered a challenge, and sends them
    // ahead of any challenge to every later URL of the host.
    const QByteArray basic = "Basic " + QByteArray("bob:pw").toBase64();
    for (const char *path : {"/a.bin", "/b.bin", "/c.bin"}) {
        TestResponse response;
        response.body = path;
        response.keepAlive = true;
        if (std::strcmp(path, "/a.bin") == 0)
            response.authorization = basic;
        m_server.route(path, response);
    }
    QUrl first = m_server.url(QStringLiteral("/a.bin"));
    first.setUserInfo(QStringLiteral("bob:pw"));
    const int before = int(m_server.requestedPaths().size());
    const Run result = run({QStringLiteral("-q"), first.toString(QUrl::FullyEncoded),
                            m_server.urlText(QStringLiteral("/b.bin")),
                            other.urlText(QStringLiteral("/to-first"))});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(m_server.requestedPaths().mid(before),
             (QByteArrayList {"/a.bin", "/b.bin", "/c.bin"}));
    QCOMPARE(m_server.requestHeaders("Authorization").mid(before),
             (QByteArrayList {basic, "", ""}));
}

// The downloads of a run share one cookie jar, whichever network thread
// fetches them: the cookie that one sets goes with a later one on another
// connection, while the first's connection is busy.
void NetopGetSecretsTest::cookiesAcrossManagers()
{
    TestResponse set;
    set.body = "set";
    set.keepAlive = true;
    set.headers << "Set-Cookie: run=42; Path=/";
    m_server.route("/jar/set", set);
    TestResponse held;
    held.body = "held";
    held.keepAlive = true;
    held.hold = true;
    m_server.route("/jar/held1", held);
    m_server.route("/jar/held2", held);
    TestResponse check;
    check.body = "check";
    check.keepAlive = true;
    m_server.route("/jar/check", check);

    const int before = int(m_server.requestedPaths().size());
    const auto indexOf = [&](const QByteArray &path) {
        return int(m_server.requestedPaths().mid(before).indexOf(path));
    };
    QProcess process;
    prepare(process);
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    QStringList arguments {QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("2")};
    for (const char *path : {"/jar/set", "/jar/held1", "/jar/held2", "/jar/check"})
        arguments << m_server.urlText(QLatin1String(path));
    process.start(QStringLiteral(NETOPGET_PATH), arguments);
    QVERIFY(process.waitForStarted(5000));
    // The set's connection goes on with the second held one.
    QVERIFY(QTest::qWaitFor([&] { return indexOf("/jar/held2") >= 0; }, 10000));
    m_server.release("/jar/held1");
    QVERIFY(QTest::qWaitFor([&] { return indexOf("/jar/check") >= 0; }, 10000));
    m_server.release("/jar/held2");
    QVERIFY(finished.wait(20000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArrayList cookies = m_server.requestHeaders("Cookie").mid(before);
    const QList<int> connections = m_server.requestConnections().mid(before);
    QCOMPARE(cookies.at(indexOf("/jar/set")), QByteArray());
    QCOMPARE(cookies.at(indexOf("/jar/check")), QByteArray("run=42"));
    QVERIFY(connections.at(indexOf("/jar/check")) != connections.at(indexOf("/jar/set")));
    QCOMPARE(contents(m_dir->filePath(QStringLiteral("check"))), QByteArray("check"));
}

void NetopGetSecretsTest::clientCertificate_data()
{
    QTest::addColumn<QString>("form"); // pem, one pem, der, p12, p12 wrong, encrypted, ...
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error"); // part of stderr

    QTest::addRow("PEM, the key apart") << QStringLiteral("pem") << 0 << QByteArray();
    QTest::addRow("PEM, both in one file") << QStringLiteral("one pem") << 0 << QByteArray();
    QTest::addRow("DER") << QStringLiteral("der") << 0 << QByteArray();
    QTest::addRow("P12 with --pass") << QStringLiteral("p12") << 0 << QByteArray();
    QTest::addRow("an encrypted key with --pass")
            << QStringLiteral("encrypted") << 0 << QByteArray();
    // The server asks for one: without it the handshake fails, or under TLS
    // 1.3 the connection right after it (7 or 3; -1 here).
    QTest::addRow("none") << QStringLiteral("none") << -1 << QByteArray();
    QTest::addRow("P12, another --pass")
            << QStringLiteral("p12 wrong") << 64 << QByteArray("that this --pass opens");
    QTest::addRow("an encrypted key without --pass")
            << QStringLiteral("encrypted, no pass") << 64 << QByteArray("needs --pass");
    QTest::addRow("--key without --cert")
            << QStringLiteral("key alone") << 64 << QByteArray("--key is the key of --cert");
}

// --cert, --key, --cert-type and --pass present a client certificate as curl
// reads them.
void NetopGetSecretsTest::clientCertificate()
{
    QFETCH(QString, form);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);

    QTemporaryDir serverDir;
    QTemporaryDir clientDir;
    const TestCertificate server = TestCertificate::generate(serverDir);
    const TestCertificate client = TestCertificate::generate(clientDir);
    TestServer https;
    https.setClientAuthorities({client.certificate}, true);
    QVERIFY(https.startTls(server));
    TestResponse response;
    response.body = m_body;
    https.route("/data.bin", response);

    const auto write = [&clientDir](const char *name, const QByteArray &bytes) {
        QFile file(clientDir.filePath(QLatin1String(name)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    const QString certPem = clientDir.filePath(QStringLiteral("cert.pem"));
    const QString keyPem = clientDir.filePath(QStringLiteral("key.pem"));
    QStringList arguments {QStringLiteral("-q"), QStringLiteral("--ca-certificate"),
                           serverDir.filePath(QStringLiteral("cert.pem"))};
    if (form == QLatin1String("pem")) {
        arguments << QStringLiteral("--cert") << certPem << QStringLiteral("--key") << keyPem;
    } else if (form == QLatin1String("one pem")) {
        arguments << QStringLiteral("-E")
                  << write("both.pem", client.certificate.toPem() + client.key.toPem());
    } else if (form == QLatin1String("der")) {
        arguments << QStringLiteral("--cert-type") << QStringLiteral("der")
                  << QStringLiteral("--cert") << write("cert.der", client.certificate.toDer())
                  << QStringLiteral("--key") << write("key.der", client.key.toDer());
    } else if (form.startsWith(QLatin1String("p12"))) {
        const QString bundle = clientDir.filePath(QStringLiteral("client.p12"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-in"),
                       certPem, QStringLiteral("-inkey"), keyPem, QStringLiteral("-out"), bundle,
                       QStringLiteral("-passout"), QStringLiteral("pass:s3cret")});
        // No server of this test has a client yet.
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        arguments << QStringLiteral("--cert-type") << QStringLiteral("P12")
                  << QStringLiteral("--cert") << bundle << QStringLiteral("--pass")
                  << (form == QLatin1String("p12") ? QStringLiteral("s3cret")
                                                   : QStringLiteral("wrong"));
    } else if (form.startsWith(QLatin1String("encrypted"))) {
        arguments << QStringLiteral("--cert") << certPem << QStringLiteral("--key")
                  << write("encrypted.pem", client.key.toPem("s3cret"));
        if (form == QLatin1String("encrypted"))
            arguments << QStringLiteral("--pass") << QStringLiteral("s3cret");
    } else if (form == QLatin1String("key alone")) {
        arguments << QStringLiteral("--key") << keyPem;
    }

    const Run result = run(arguments << https.urlText(QStringLiteral("/data.bin")));
    if (exitCode < 0)
        QVERIFY2(result.exitCode == 7 || result.exitCode == 3, result.err.constData());
    else
        QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(error), result.err.constData());
    if (exitCode == 0) {
        QCOMPARE(result.err, QByteArray());
        QVERIFY(contents(m_dir->filePath(QStringLiteral("data.bin"))) == m_body);
        QCOMPARE(https.clientCertificates().last(), client.certificate);
    } else {
        QVERIFY(entries().isEmpty());
    }
}

void NetopGetSecretsTest::certificateKeepsTheRunsWays_data()
{
    QTest::addColumn<bool>("proxy"); // else cookies
    QTest::addColumn<int>("urls");
    QTest::addRow("cookies, one URL") << false << 1;
    QTest::addRow("cookies, -j 2") << false << 2;
    QTest::addRow("a proxy, one URL") << true << 1;
    QTest::addRow("a proxy, -j 2") << true << 2;
}

// Downloads that present a certificate run on managers of their own, which
// still send the run's cookies and go through its proxy (a closed one here).
void NetopGetSecretsTest::certificateKeepsTheRunsWays()
{
    QFETCH(bool, proxy);
    QFETCH(int, urls);

    QTemporaryDir serverDir;
    QTemporaryDir clientDir;
    const TestCertificate server = TestCertificate::generate(serverDir);
    const TestCertificate client = TestCertificate::generate(clientDir);
    TestServer https;
    https.setClientAuthorities({client.certificate}, true);
    QVERIFY(https.startTls(server));
    TestResponse response;
    response.body = m_body;
    https.route("/a.bin", response);
    https.route("/b.bin", response);
    const QString cookies = clientDir.filePath(QStringLiteral("cookies.txt"));
    {
        QFile file(cookies);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc\n");
    }

    QStringList arguments {QStringLiteral("-q"),
                           QStringLiteral("-j"),
                           QString::number(urls),
                           QStringLiteral("--ca-certificate"),
                           serverDir.filePath(QStringLiteral("cert.pem")),
                           QStringLiteral("--cert"),
                           clientDir.filePath(QStringLiteral("cert.pem")),
                           QStringLiteral("--key"),
                           clientDir.filePath(QStringLiteral("key.pem"))};
    if (proxy)
        arguments << QStringLiteral("-x") << refusedUrl(QString());
    else
        arguments << QStringLiteral("--load-cookies") << cookies;
    for (const char *path : {"/a.bin", "/b.bin"}) {
        if (urls-- > 0)
            arguments << https.urlText(QLatin1String(path));
    }
    const Run result = run(arguments);
    if (proxy) {
        QCOMPARE(result.exitCode, 6);
        QVERIFY2(result.err.contains(": proxy 127.0.0.1:"), result.err.constData());
        QVERIFY(https.requestedPaths().isEmpty());
        QVERIFY(entries().isEmpty());
        return;
    }
    QVERIFY2(result.exitCode == 0, result.err.constData());
    const QByteArrayList sent = https.requestHeaders("Cookie");
    QCOMPARE(sent.size(), int(https.requestedPaths().size()));
    for (const QByteArray &cookie : sent)
        QCOMPARE(cookie, QByteArray("session=abc"));
    QCOMPARE(https.clientCertificates().last(), client.certificate);
}

// --load-cookies sends a file's cookies to the hosts they are for, and
// --save-cookies writes the run's, the user's alone.
void NetopGetSecretsTest::cookieFiles()
{
    TestResponse setting;
    setting.body = "fed";
    setting.headers << "Set-Cookie: fresh=1; Path=/" // host-only
                    << "Set-Cookie: wide=2; Domain=127.0.0.1; Max-Age=3600";
    m_server.route("/cookies/set", setting);
    TestResponse plain;
    plain.body = "plain";
    m_server.route("/cookies/get", plain);

    QTemporaryDir files;
    const QString loaded = files.filePath(QStringLiteral("in.txt"));
    {
        QFile file(loaded);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# Netscape HTTP Cookie File\n"
                   "127.0.0.1\tFALSE\t/cookies\tFALSE\t0\tsession\tabc\n"
                   "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tkept\txyz\n"
                   "127.0.0.1\tFALSE\t/\tFALSE\t1\texpired\tgone\n"
                   "other.example\tTRUE\t/\tFALSE\t0\telsewhere\tno\n");
    }
    const QString saved = files.filePath(QStringLiteral("out.txt"));
    const int before = int(m_server.requestedPaths().size());
    const Run result = run({QStringLiteral("-q"), QStringLiteral("--load-cookies"), loaded,
                            QStringLiteral("--save-cookies"), saved,
                            m_server.urlText(QStringLiteral("/cookies/get")),
                            m_server.urlText(QStringLiteral("/cookies/set"))});
    QCOMPARE(result.exitCode, 0);
    const QByteArrayList sent = m_server.requestHeaders("Cookie").mid(before);
    QCOMPARE(sent.size(), 2);
    QVERIFY2(sent.first().contains("session=abc") && sent.first().contains("kept=xyz")
                     && !sent.first().contains("expired") && !sent.first().contains("elsewhere"),
             sent.first().constData());

    QCOMPARE(QFile(saved).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    const QByteArray text = contents(saved);
    QVERIFY2(text.startsWith("# Netscape HTTP Cookie File\n"), text.constData());
    for (const QByteArray &line :
         {QByteArray("127.0.0.1\tFALSE\t/cookies\tFALSE\t0\tsession\tabc\n"),
          QByteArray("#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tkept\txyz\n"),
          QByteArray("other.example\tTRUE\t/\tFALSE\t0\telsewhere\tno\n"),
          QByteArray("127.0.0.1\tFALSE\t/\tFALSE\t0\tfresh\t1\n")})
        QVERIFY2(text.contains(line), text.constData());
    // Set by an address, host-only whatever Domain says (the jar's rule).
    QVERIFY2(text.contains("127.0.0.1\tFALSE\t/cookies/\tFALSE\t") && text.contains("\twide\t2\n"),
             text.constData());
    QVERIFY2(!text.contains("expired"), text.constData());

    // A file that is no cookie file is bad usage, before any request.
    {
        QFile file(loaded);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("127.0.0.1 FALSE / FALSE 0 spaces notabs\n");
    }
    const int connections = m_server.connectionCount();
    const Run refused = run({QStringLiteral("--load-cookies"), loaded,
                             m_server.urlText(QStringLiteral("/cookies/get"))});
    QCOMPARE(refused.exitCode, 64);
    QVERIFY2(refused.err.contains(": line 1 is no cookie of the Netscape format"),
             refused.err.constData());
    QCOMPARE(m_server.connectionCount(), connections);
}

QTEST_GUILESS_MAIN(NetopGetSecretsTest)
#include "tst_netopgetsecrets.moc"
