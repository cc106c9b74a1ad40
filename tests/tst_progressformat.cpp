// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include <progressformat.h>

#include <QTest>

// Checks the texts and numbers that ProgressFormat makes from byte counts and elapsed
// milliseconds, from single values up to whole progress lines. Each test slot runs once for each
// row of the slot with the same name and _data, fetches the columns by name and compares the
// outcome with the expected one. No state is kept between rows, so they do not depend on their
// order. A new case is a new row, whose values must have exactly the types of the columns.
class ProgressFormatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void size_data();
    void size();
    void rate_data();
    void rate();
    void percent_data();
    void percent();
    void timeLeft_data();
    void timeLeft();
    void bar_data();
    void bar();
    void lines_data();
    void lines();
};

namespace {
// Typed as qint64 so that products such as 5 * GiB, which is 5368709120, are worked out in 64 bits
// and go into a qint64 column without a cast.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;
} // namespace

// 1023 and 1024 lie on either side of the step from bytes to KiB. From there on the text has one
// decimal, so 1024 + 512 bytes reads 1.5 KiB.
void ProgressFormatTest::size_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addRow("zero") << qint64(0) << QStringLiteral("0 bytes");
    QTest::addRow("below a KiB") << qint64(1023) << QStringLiteral("1023 bytes");
    QTest::addRow("one KiB") << KiB << QStringLiteral("1.0 KiB");
    QTest::addRow("fraction") << KiB + KiB / 2 << QStringLiteral("1.5 KiB");
    QTest::addRow("MiB") << 5 * MiB << QStringLiteral("5.0 MiB");
    QTest::addRow("past 4 GiB") << 5 * GiB << QStringLiteral("5.0 GiB");
}

void ProgressFormatTest::size()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(ProgressFormat::size(bytes), text);
}

void ProgressFormatTest::rate_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::addRow("no time yet") << qint64(4096) << qint64(0) << QStringLiteral("--/s");
    QTest::addRow("nothing yet") << qint64(0) << qint64(1000) << QStringLiteral("0 bytes/s");
    QTest::addRow("per second") << 3 * KiB << qint64(2000) << QStringLiteral("1.5 KiB/s");
    QTest::addRow("under a second") << MiB << qint64(250) << QStringLiteral("4.0 MiB/s");
    // bytes * 1000 does not fit in 64 bits.
    QTest::addRow("huge") << 4 * 1024 * 1024 * GiB << qint64(1000) << QStringLiteral("4.0 PiB/s");
}

void ProgressFormatTest::rate()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QCOMPARE(ProgressFormat::rate(bytes, elapsedMs), text);
}

// The result is rounded down, so 999 of 1000 is 99 and 100 is kept for a finished download. A
// total of -1 means unknown and gives -1, an empty body counts as complete, and 1500 of 1000 is
// capped at 100.
void ProgressFormatTest::percent_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::addRow("unknown total") << qint64(500) << qint64(-1) << -1;
    QTest::addRow("empty body") << qint64(0) << qint64(0) << 100;
    QTest::addRow("start") << qint64(0) << qint64(1000) << 0;
    QTest::addRow("never 100 before the end") << qint64(999) << qint64(1000) << 99;
    QTest::addRow("end") << qint64(1000) << qint64(1000) << 100;
    QTest::addRow("more than announced") << qint64(1500) << qint64(1000) << 100;
    // received * 100 overflows an int long before this.
    QTest::addRow("past 4 GiB") << 3 * GiB << 6 * GiB << 50;
}

void ProgressFormatTest::percent()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QCOMPARE(ProgressFormat::percent(received, total), percent);
}

// The estimate assumes that the rest arrives at the average rate so far: 100 of 400 bytes in 1 s
// leaves 300 bytes, hence 3 s. 187 s reads 3m07s with the seconds padded, and 7500 s reads 2h05m
// without seconds. Where no rate or total is known the text is empty, which differs from the 0s of
// a finished download.
void ProgressFormatTest::timeLeft_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::addRow("unknown total") << qint64(100) << qint64(-1) << qint64(1000) << QString();
    QTest::addRow("nothing received") << qint64(0) << qint64(100) << qint64(1000) << QString();
    QTest::addRow("no time yet") << qint64(10) << qint64(100) << qint64(0) << QString();
    QTest::addRow("seconds") << qint64(100) << qint64(400) << qint64(1000) << QStringLiteral("3s");
    QTest::addRow("minutes") << qint64(1) << qint64(188) << qint64(1000) << QStringLiteral("3m07s");
    QTest::addRow("hours") << qint64(1) << qint64(7501) << qint64(1000) << QStringLiteral("2h05m");
    QTest::addRow("done") << qint64(100) << qint64(100) << qint64(1000) << QStringLiteral("0s");
}

void ProgressFormatTest::timeLeft()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QCOMPARE(ProgressFormat::timeLeft(received, total, elapsedMs), text);
}

// The expected texts are for a bar of 10 cells, the width that bar() passes. At 50 percent five
// cells are filled, the last of them by the arrow head; 9 percent does not fill one cell, and a
// full bar has no head.
void ProgressFormatTest::bar_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    QTest::addRow("empty") << 0 << QStringLiteral("[          ]");
    QTest::addRow("under one cell") << 9 << QStringLiteral("[          ]");
    QTest::addRow("growing") << 50 << QStringLiteral("[====>     ]");
    QTest::addRow("full") << 100 << QStringLiteral("[==========]");
    QTest::addRow("beyond") << 150 << QStringLiteral("[==========]");
}

void ProgressFormatTest::bar()
{
    QFETCH(int, percent);
    QFETCH(QString, text);
    QCOMPARE(ProgressFormat::bar(percent, 10), text);
}

void ProgressFormatTest::lines_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("tick");
    QTest::addColumn<QString>("terminal");
    QTest::addColumn<QString>("plain");

    // 512 KiB of 2 MiB is 25 percent, so 5 of the 20 cells are filled. The remaining 1.5 MiB take
    // 3 s at 512 KiB/s. The terminal line pads the percentage to three digits, which keeps the bar
    // in the same column.
    QTest::addRow("known total")
            << 512 * KiB << 2 * MiB << qint64(1000) << 0
            << QStringLiteral(
                       " 25% [====>               ] 512.0 KiB of 2.0 MiB  512.0 KiB/s  ETA 3s")
            << QStringLiteral("25% of 2.0 MiB, 512.0 KiB at 512.0 KiB/s, 3s left");
    // Neither line shows a time left once all has arrived, although timeLeft() gives 0s for that
    // case. The tick of 7 leaves no trace, as a line with a bar has no spinner.
    QTest::addRow("complete")
            << 2 * MiB << 2 * MiB << qint64(2000) << 7
            << QStringLiteral("100% [====================] 2.0 MiB of 2.0 MiB  1.0 MiB/s")
            << QStringLiteral("100% of 2.0 MiB, 2.0 MiB at 1.0 MiB/s");
    QTest::addRow("no data yet") << qint64(0) << 2 * MiB << qint64(0) << 0
                                 << QStringLiteral(
                                            "  0% [                    ] 0 bytes of 2.0 MiB  --/s")
                                 << QStringLiteral("0% of 2.0 MiB, 0 bytes at --/s");
    // Without a total there is no percentage, bar or time left; a spinner character chosen by the
    // tick leads the terminal line instead.
    QTest::addRow("unknown total")
            << 3 * KiB << qint64(-1) << qint64(1000) << 0 << QStringLiteral("| 3.0 KiB  3.0 KiB/s")
            << QStringLiteral("3.0 KiB at 3.0 KiB/s");
    QTest::addRow("unknown total, spinner turns")
            << 3 * KiB << qint64(-1) << qint64(1000) << 5 << QStringLiteral("/ 3.0 KiB  3.0 KiB/s")
            << QStringLiteral("3.0 KiB at 3.0 KiB/s");
}

void ProgressFormatTest::lines()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(int, tick);
    QFETCH(QString, terminal);
    QFETCH(QString, plain);
    // Both forms are checked from the same numbers. plainLine() takes no tick, so its text is the
    // same in the two rows that differ only in that.
    QCOMPARE(ProgressFormat::terminalLine(received, total, elapsedMs, tick), terminal);
    QCOMPARE(ProgressFormat::plainLine(received, total, elapsedMs), plain);
}

QTEST_GUILESS_MAIN(ProgressFormatTest)
#include "tst_progressformat.moc"
