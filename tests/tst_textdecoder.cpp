// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "textdecoder_p.h"

#include <QRandomGenerator>
#include <QTest>

using NetworkOperationInternal::TextDecoder;

// The decoder cuts its input where it sees fit; here the caller also cuts it
// anywhere, byte-order marks and characters included, and the text must stay
// the one that decoding the whole at once gives.
class TextDecoderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pieces_data();
    void pieces();
    void startsAfresh();
};

static QString decodeWhole(const QByteArray &bytes)
{
    const auto zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

static void addBodies()
{
    QTest::addColumn<QByteArray>("body");

    QTest::addRow("empty") << QByteArray();
    QTest::addRow("ascii") << QByteArray("plain text\n");
    QTest::addRow("utf-8 of every length") << QByteArray("\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80z");
    QTest::addRow("leading byte-order mark") << QByteArray("\xef\xbb\xbfhi");
    QTest::addRow("byte-order marks only") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf\xef\xbb\xbf");
    QTest::addRow("byte-order mark later") << QByteArray("a\xef\xbb\xbf"
                                                         "b\xef\xbb\xbf");
    QTest::addRow("cut short sequences") << QByteArray("\xe2\x82"
                                                       "a\xf0\x9f"
                                                       "b\xf0\x9f\x98");
    QTest::addRow("stray and invalid bytes") << QByteArray("\x80\xbf\xff\xfe\xc0\xaf\xc1\xbf"
                                                           "a\xf8\x88\x80\x80\x80\xfc");
    QTest::addRow("surrogates and beyond U+10FFFF")
            << QByteArray("\xed\xa0\x80\xed\xbf\xbf\xf4\x90\x80\x80\xf5\x80");
    QTest::addRow("zero byte first") << QByteArray("\0after", 6);
    QTest::addRow("zero byte inside a sequence") << QByteArray("ab\xe2\x82\0\xac", 6);
    QTest::addRow("zero byte after a byte-order mark") << QByteArray("\xef\xbb\xbf\0z", 5);
    QTest::addRow("no split point") << QByteArray("\xef\xbc\x81\xef\xbc\x81\xef\xbc\x81");

    // Mostly the bytes that matter, now and then a zero byte.
    static const char bytes[] = {'a', '\x80', '\xbf', '\xc3', '\xe2', '\xef', '\xbb', '\xf0'};
    QRandomGenerator generator(12);
    QByteArray random(4096, Qt::Uninitialized);
    for (char &byte : random) {
        byte = generator.bounded(500) == 0 ? '\0' : bytes[generator.bounded(int(sizeof bytes))];
    }
    QTest::addRow("random bytes") << random;
    random.replace('\0', 'z');
    QTest::addRow("random bytes, no zero") << random;
}

void TextDecoderTest::pieces_data()
{
    addBodies();
}

void TextDecoderTest::pieces()
{
    QFETCH(QByteArray, body);
    const QString expected = decodeWhole(body);
    const auto zero = body.indexOf('\0');

    // Whole, a byte at a time, then at random points, empty pieces included.
    QRandomGenerator generator(body.size());
    for (int round = 0; round < 50; ++round) {
        TextDecoder decoder;
        decltype(body.size()) offset = 0;
        while (offset < body.size()) {
            auto size = body.size() - offset;
            if (round == 1)
                size = 1;
            else if (round > 1)
                size = qMin<decltype(size)>(size, generator.bounded(8));
            const bool wanted = decoder.feed(body.constData() + offset, size);
            offset += size;
            QCOMPARE(wanted, zero < 0 || zero >= offset);
        }
        QCOMPARE(decoder.take(), expected);
    }
}

void TextDecoderTest::startsAfresh()
{
    TextDecoder decoder;
    QVERIFY(!decoder.feed(QByteArray("a\0b", 3)));
    QVERIFY(!decoder.feed(QByteArray("c")));
    QCOMPARE(decoder.take(), QStringLiteral("a"));

    // After take() the next input is a text of its own: its byte-order mark is
    // at the very start again.
    QVERIFY(decoder.feed(QByteArray("\xef\xbb")));
    QVERIFY(decoder.feed(QByteArray("\xbfz")));
    QCOMPARE(decoder.take(), QStringLiteral("z"));
    QCOMPARE(decoder.take(), QString());
}

QTEST_GUILESS_MAIN(TextDecoderTest)
#include "tst_textdecoder.moc"
