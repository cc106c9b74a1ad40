// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include <networkdownloads.h>

#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Checks how NetworkDownloads names a file, with no request made: getNameByUrl() against a table
// of URLs and getRandomName() by its shape and by repetition.
class NamesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameByUrl_data();
    void nameByUrl();
    void randomName();
};

void NamesTest::nameByUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    QTest::addRow("plain name") << QStringLiteral("http://example.org/pub/tool-1.2.tar.gz")
                                << QStringLiteral("tool-1.2.tar.gz");
    // Both the query and the fragment hold a slash: cutting at the last slash of the whole URL
    // would give "x.bin".
    QTest::addRow("query and fragment ignored")
            << QStringLiteral("https://example.org/get/data.csv?token=a/b.txt#part/x.bin")
            << QStringLiteral("data.csv");
    QTest::addRow("directory") << QStringLiteral("http://example.org/pub/")
                               << QStringLiteral("package.gz");
    QTest::addRow("no path") << QStringLiteral("http://example.org")
                             << QStringLiteral("package.gz");
    QTest::addRow("empty") << QString() << QStringLiteral("package.gz");
    QTest::addRow("escaped blank")
            << QStringLiteral("http://example.org/my%20file.txt") << QStringLiteral("my file.txt");
    QTest::addRow("escaped non-ascii") << QStringLiteral("http://example.org/%C3%BCbersicht.pdf")
                                       << QStringLiteral(u"übersicht.pdf");
    // Decoded, the path is /files/../../etc/passwd. The name is what follows the last slash after
    // decoding, so no separator is left in it.
    QTest::addRow("escaped slash cannot climb out")
            << QStringLiteral("http://example.org/files/..%2F..%2Fetc%2Fpasswd")
            << QStringLiteral("passwd");
    // Once decoded, the path ends in a slash and leaves no name, so the fallback applies as it
    // does for a directory.
    QTest::addRow("escaped slash at the end")
            << QStringLiteral("http://example.org/files/evil%2F") << QStringLiteral("package.gz");
    QTest::addRow("other scheme") << QStringLiteral("ftp://example.org/mirror/image.iso")
                                  << QStringLiteral("image.iso");
    QTest::addRow("no scheme") << QStringLiteral("example.org/file.zip")
                               << QStringLiteral("file.zip");
}

void NamesTest::nameByUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    const NetworkDownloads downloads;
    QCOMPARE(downloads.getNameByUrl(url), name);
}

void NamesTest::randomName()
{
    const NetworkDownloads downloads;
    const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{10}$"));
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString name = downloads.getRandomName();
        QVERIFY2(pattern.match(name).hasMatch(), qPrintable(name));
        seen.insert(name);
    }
    // Ten hex digits give 2^40 names, about 1.1e12. A thousand names form 499,500 pairs, so evenly
    // drawn ones collide in about one run of two million.
    QCOMPARE(seen.size(), 1000);
}

QTEST_GUILESS_MAIN(NamesTest)
#include "tst_names.moc"
