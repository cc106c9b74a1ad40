// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// downloadInfo() returns at most 128 MiB of body as text, and reads the body
// of an HTTP error without keeping it: a hostile server cannot take the
// host's memory, or make Qt 5 throw from a text too long for a QString.

#include "testserver.h"
#include "testsupport.h"

#include <networkdownloads.h>

#include <QTest>

namespace {

constexpr int limit = 128 * 1024 * 1024;

} // namespace

class TextLimitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void limits_data();
    void limits();

private:
    TestServer m_server;
};

void TextLimitTest::initTestCase()
{
    QVERIFY(m_server.start());
}

void TextLimitTest::limits_data()
{
    QTest::addColumn<TestResponse>("response");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text"); // the exact text, or empty for limit characters of 'a'

    const QString tooLarge =
            QStringLiteral("The text is too large: downloadInfo() returns at most 128 MiB.");
    TestResponse response;
    response.body = QByteArray(limit, 'a');
    QTest::addRow("200 at the limit")
            << response << int(NetworkDownloads::DOWNLOAD_SUCCESS) << QString();
    response.body = QByteArray(limit + 1, 'a');
    QTest::addRow("200 one byte over, length known")
            << response << int(NetworkDownloads::DOWNLOAD_NETWORK_ERROR) << tooLarge;
    response.chunked = true;
    QTest::addRow("200 one byte over, chunked")
            << response << int(NetworkDownloads::DOWNLOAD_NETWORK_ERROR) << tooLarge;
    response.chunked = false;
    response.status = 500;
    QTest::addRow("500 page over the limit")
            << response << int(NetworkDownloads::DOWNLOAD_NETWORK_ERROR)
            << QStringLiteral("Error transferring %1 - server replied: Status")
                       .arg(m_server.urlText(QStringLiteral("/big")));
    response.status = 401;
    response.headers << "WWW-Authenticate: Basic realm=\"x\"";
    QTest::addRow("401 page over the limit")
            << response << int(NetworkDownloads::DOWNLOAD_NETWORK_ERROR)
            << QStringLiteral("Host requires authentication");
}

void TextLimitTest::limits()
{
    QFETCH(TestResponse, response);
    QFETCH(int, result);
    QFETCH(QString, text);
    m_server.route("/big", response);

    LogCapture log;
    NetworkDownloads downloads;
    QString info;
    QCOMPARE(downloads.downloadInfo(info, m_server.urlText(QStringLiteral("/big"))),
             NetworkDownloads::DOWNLOAD_RESULT(result));
    if (text.isEmpty()) {
        QCOMPARE(info.size(), limit);
        QCOMPARE(info.count(QLatin1Char('a')), limit);
    } else {
        QCOMPARE(info, text);
    }
}

QTEST_GUILESS_MAIN(TextLimitTest)
#include "tst_textlimit.moc"
