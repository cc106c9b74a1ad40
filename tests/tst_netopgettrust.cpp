// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "testserver.h"
#include "trust.h"

#include <QFile>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslError>
#include <QTemporaryDir>
#include <QTest>

// netop-get's extra certificate authorities. Apart from the tool's other
// units, each row its own ctest entry: a chain checked in full reads every
// certificate of the system, which takes most of a minute under the sanitizers.
class NetopGetTrustTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trustAccepts_data();
    void trustAccepts();
};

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
    // The verdict is the same once everything has been read.
    QCOMPARE(trust.accepts({leaf}, host, errors), accepted);
    // Without the shortcut of the leaf itself: the chain checked in full.
    QCOMPARE(trust.accepts({leaf}, host, {QSslError(QSslError::CertificateExpired, leaf)}),
             accepted);
    // The check borrows the default configuration and gives it back unchanged.
    QVERIFY(QSslConfiguration::defaultConfiguration() == before);
}

QTEST_GUILESS_MAIN(NetopGetTrustTest)
#include "tst_netopgettrust.moc"
