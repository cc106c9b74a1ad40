// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "testserver.h"
#include "trust.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslError>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// netop-get's extra certificate authorities. Apart from the tool's other
// units, each row its own ctest entry: a chain checked in full reads every
// certificate of the system, which takes most of a minute under the sanitizers.
class NetopGetTrustTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trustAccepts_data();
    void trustAccepts();
    void privateAuthority();
};

namespace {

// An authority and a server certificate it issued, as a private network's
// servers have: the server presents the leaf alone.
struct Issued
{
    TestCertificate leaf;
    QString authorityPath;
};

bool runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (openssl.waitForFinished(30000) && openssl.exitCode() == 0)
        return true;
    qWarning("openssl failed: %s", openssl.readAllStandardError().constData());
    return false;
}

Issued issue(const QTemporaryDir &dir)
{
    const auto path = [&](const char *name) { return dir.filePath(QLatin1String(name)); };
    const QStringList ec {QStringLiteral("-newkey"), QStringLiteral("ec"),
                          QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile extensions(path("ext"));
    Issued issued;
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0)
        return issued;
    extensions.close();
    if (!runOpenssl(QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ec
                    + QStringList {QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=Test authority"),
                                   QStringLiteral("-keyout"), path("ca.key"),
                                   QStringLiteral("-out"), path("ca.pem")})
        || !runOpenssl(QStringList {QStringLiteral("req")} + ec
                       + QStringList {QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                      QStringLiteral("-keyout"), path("key.pem"),
                                      QStringLiteral("-out"), path("leaf.csr")})
        || !runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        path("leaf.csr"), QStringLiteral("-CA"), path("ca.pem"),
                        QStringLiteral("-CAkey"), path("ca.key"), QStringLiteral("-CAcreateserial"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                        path("ext"), QStringLiteral("-out"), path("cert.pem")}))
        return issued;
    QFile certificate(path("cert.pem"));
    QFile key(path("key.pem"));
    if (certificate.open(QIODevice::ReadOnly))
        issued.leaf.certificate = QSslCertificate(&certificate, QSsl::Pem);
    if (key.open(QIODevice::ReadOnly))
        issued.leaf.key = QSslKey(&key, QSsl::Ec, QSsl::Pem);
    issued.authorityPath = path("ca.pem");
    return issued;
}

} // namespace

void NetopGetTrustTest::trustAccepts_data()
{
    QTest::addColumn<QString>("source"); // option, file, dir, none
    QTest::addColumn<bool>("ownCertificate"); // the trusted one, or another
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("accepted");

    QTest::addRow("--ca-certificate")
            << QStringLiteral("option") << true << QStringLiteral("127.0.0.1") << true;
    QTest::addRow("SSL_CERT_FILE")
            << QStringLiteral("file") << true << QStringLiteral("localhost") << true;
    QTest::addRow("SSL_CERT_DIR") << QStringLiteral("dir") << true << QStringLiteral("127.0.0.1")
                                  << true;
    // Trusting an authority never stands in for the name check.
    QTest::addRow("another host") << QStringLiteral("option") << true
                                  << QStringLiteral("example.org") << false;
    QTest::addRow("another certificate")
            << QStringLiteral("dir") << false << QStringLiteral("127.0.0.1") << false;
    QTest::addRow("no source") << QStringLiteral("none") << true << QStringLiteral("127.0.0.1")
                               << false;
}

void NetopGetTrustTest::trustAccepts()
{
    QFETCH(QString, source);
    QFETCH(bool, ownCertificate);
    QFETCH(QString, host);
    QFETCH(bool, accepted);

    QTemporaryDir trusted;
    QTemporaryDir other;
    QVERIFY(trusted.isValid() && other.isValid());
    const TestCertificate certificate = TestCertificate::generate(trusted);
    const TestCertificate stranger = TestCertificate::generate(other);
    QVERIFY(!certificate.certificate.isNull() && !stranger.certificate.isNull());
    const QString pem = trusted.filePath(QStringLiteral("cert.pem"));

    const QByteArray oldFile = qgetenv("SSL_CERT_FILE");
    const QByteArray oldDir = qgetenv("SSL_CERT_DIR");
    const auto restore = qScopeGuard([&] {
        qputenv("SSL_CERT_FILE", oldFile);
        qputenv("SSL_CERT_DIR", oldDir);
    });
    qunsetenv("SSL_CERT_FILE");
    qunsetenv("SSL_CERT_DIR");
    if (source == QLatin1String("file"))
        qputenv("SSL_CERT_FILE", QFile::encodeName(pem));
    else if (source == QLatin1String("dir"))
        qputenv("SSL_CERT_DIR", "/nonexistent:" + QFile::encodeName(trusted.path()));

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    Trust trust;
    trust.useEnvironment();
    if (source == QLatin1String("option"))
        QCOMPARE(trust.setCertificateFile(pem), QString());
    const QSslCertificate &leaf = ownCertificate ? certificate.certificate : stranger.certificate;
    // What Qt reports for a self-signed server, and for one of another name.
    QList<QSslError> errors {QSslError(QSslError::SelfSignedCertificate, leaf)};
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))
        errors << QSslError(QSslError::HostNameMismatch, leaf);
    QCOMPARE(trust.accepts({leaf}, host, errors), accepted);
    // The verdict is the same once everything has been read, and is kept for
    // that name alone: the same chain for another host is still refused.
    QCOMPARE(trust.accepts({leaf}, host, errors), accepted);
    QVERIFY(!trust.accepts(
            {leaf}, QStringLiteral("example.net"),
            errors + QList<QSslError> {QSslError(QSslError::HostNameMismatch, leaf)}));
    // Without the shortcut of the leaf itself: the chain checked in full.
    QCOMPARE(trust.accepts({leaf}, host, {QSslError(QSslError::CertificateExpired, leaf)}),
             accepted);
    QVERIFY(!trust.accepts({leaf}, QStringLiteral("example.net"),
                           {QSslError(QSslError::CertificateExpired, leaf)}));
    // The check borrows the default configuration and gives it back unchanged.
    QVERIFY(QSslConfiguration::defaultConfiguration() == before);
}

// The option's authority is trusted by the handshake itself, on every new
// connection: no chain is left to the check after it, which reads all of the
// system's authorities each time.
void NetopGetTrustTest::privateAuthority()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Issued issued = issue(dir);
    QVERIFY(!issued.leaf.certificate.isNull() && !issued.leaf.key.isNull());
    TestServer server;
    QVERIFY(server.startTls(issued.leaf));
    TestResponse response;
    response.body = "issued";
    server.route("/file", response);

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    const QByteArray oldFile = qgetenv("SSL_CERT_FILE");
    const QByteArray oldDir = qgetenv("SSL_CERT_DIR");
    const auto restore = qScopeGuard([&] {
        QSslConfiguration::setDefaultConfiguration(before);
        qputenv("SSL_CERT_FILE", oldFile);
        qputenv("SSL_CERT_DIR", oldDir);
    });
    qunsetenv("SSL_CERT_FILE");
    qunsetenv("SSL_CERT_DIR");
    Trust trust;
    trust.useEnvironment();
    QCOMPARE(trust.setCertificateFile(issued.authorityPath), QString());
    QNetworkAccessManager manager;
    trust.watch(&manager);
    QSignalSpy sslErrors(&manager, &QNetworkAccessManager::sslErrors);
    // The server closes each connection: the second request makes a new one.
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<QNetworkReply> reply(
                manager.get(QNetworkRequest(server.url(QStringLiteral("/file")))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("issued"));
    }
    QCOMPARE(server.connectionCount(), 2);
    QCOMPARE(sslErrors.count(), 0);
}

QTEST_GUILESS_MAIN(NetopGetTrustTest)
#include "tst_netopgettrust.moc"
