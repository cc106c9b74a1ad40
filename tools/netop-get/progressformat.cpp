// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "progressformat.h"

#include <QLocale>

#include <cmath>

namespace ProgressFormat {

namespace {
// Turns byte counts, totals and elapsed milliseconds into the text of progress lines, keeping no
// state between calls. size(), rate(), percent(), timeLeft() and duration() make the parts, which
// the line functions join. A negative total means unknown: percent() then gives -1, on which
// terminalLine(), stalledLine() and plainLine() switch to a form without percentage, and
// timeLeft() gives an empty string, on which the time left is dropped.
constexpr int barWidth = 20;
}

QString size(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1);
}

QString rate(qint64 bytes, qint64 elapsedMs)
{
    // Also keeps the division below from dividing by zero.
    if (elapsedMs <= 0)
        return QStringLiteral("--/s");
    // In floating point: bytes * 1000 overflows qint64 for sizes past 9 PB.
    const double perSecond = double(bytes) * 1000.0 / double(elapsedMs);
    return size(qint64(perSecond)) + QStringLiteral("/s");
}

int percent(qint64 received, qint64 total)
{
    if (total < 0)
        return -1;
    // Tested before the division, which a total of 0 would break; more bytes than announced also
    // count as 100.
    if (total == 0 || received >= total)
        return 100;
    // The cast cuts the fraction off: 999 of 1000 bytes is 99, not 100.
    return int(double(received) * 100.0 / double(total));
}

QString timeLeft(qint64 received, qint64 total, qint64 elapsedMs)
{
    // received is the divisor below, so it must be above zero.
    if (total < 0 || received <= 0 || elapsedMs <= 0)
        return QString();
    const qint64 remaining = qMax<qint64>(0, total - received);
    // With 4 MiB of 10 MiB after 2000 ms, 6 * 2000 / 4 / 1000 gives 3 s. At received == total the
    // result is "0s", not empty, so callers test for that themselves.
    return duration(
            std::llround(double(remaining) * double(elapsedMs) / double(received) / 1000.0));
}

QString duration(qint64 seconds)
{
    const QLatin1Char zero('0');
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1m%2s").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
    // From an hour on the seconds are dropped: 7500 s is 2 h and 125 % 60 = 5 min, padded to
    // "2h05m".
    return QStringLiteral("%1h%2m").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, zero);
}

QString bar(int percent, int width)
{
    // Rounds down: 42 percent of 20 cells is 840 / 100 = 8, drawn as seven '=' and the head. Below
    // 5 percent a bar of 20 cells stays empty.
    const int filled = qBound(0, percent, 100) * width / 100;
    QString cells(width, QLatin1Char(' '));
    for (int i = 0; i < filled; ++i)
        cells[i] = QLatin1Char('=');
    // The arrow head marks the front of a bar that is still growing.
    if (filled > 0 && filled < width)
        cells[filled - 1] = QLatin1Char('>');
    return QLatin1Char('[') + cells + QLatin1Char(']');
}

QString terminalLine(qint64 received, qint64 total, qint64 elapsedMs, int tick)
{
    const QString speed = rate(received, elapsedMs);
    const int pct = percent(received, total);
    if (pct < 0) {
        // Each tick moves on by one character; qAbs keeps the index within the array for a
        // negative tick.
        static const char spinner[] = {'|', '/', '-', '\\'};
        return QStringLiteral("%1 %2  %3")
                .arg(QString(QLatin1Char(spinner[qAbs(tick) % 4])), size(received), speed);
    }
    // The percentage is padded to three places so that the bar does not shift when it gains a
    // digit.
    QString line = QStringLiteral("%1% %2 %3 of %4  %5")
                           .arg(pct, 3)
                           .arg(bar(pct, barWidth), size(received), size(total), speed);
    const QString left = timeLeft(received, total, elapsedMs);
    if (!left.isEmpty() && received < total)
        line += QStringLiteral("  ETA ") + left;
    return line;
}

QString stalledLine(qint64 received, qint64 total)
{
    const int pct = percent(received, total);
    if (pct < 0)
        return QStringLiteral("- %1  stalled").arg(size(received));
    return QStringLiteral("%1% %2 %3 of %4  stalled")
            .arg(pct, 3)
            .arg(bar(pct, barWidth), size(received), size(total));
}

QString plainLine(qint64 received, qint64 total, qint64 elapsedMs)
{
    const QString speed = rate(received, elapsedMs);
    const int pct = percent(received, total);
    if (pct < 0)
        return QStringLiteral("%1 at %2").arg(size(received), speed);
    QString line =
            QStringLiteral("%1% of %2, %3 at %4").arg(pct).arg(size(total), size(received), speed);
    const QString left = timeLeft(received, total, elapsedMs);
    if (!left.isEmpty() && received < total)
        line += QStringLiteral(", %1 left").arg(left);
    return line;
}

QString summaryLine(const Summary &summary, qint64 elapsedMs)
{
    QString line = QStringLiteral("%1 of %2 files, %3 running")
                           .arg(QString::number(summary.finished), QString::number(summary.files),
                                QString::number(summary.running));
    if (summary.waiting > 0)
        line += QStringLiteral(", %1 waiting").arg(summary.waiting);
    line += QStringLiteral(", ") + size(summary.bytes);
    if (summary.totalBytes >= 0)
        line += QStringLiteral(" of ") + size(summary.totalBytes);
    line += QStringLiteral(" at ") + rate(summary.bytes, elapsedMs);
    // By the bytes once every length is known, else by the files so far.
    QString left;
    // Once the total is known, the files are not used for the estimate, even if no bytes are left
    // to wait for.
    if (summary.totalBytes >= 0) {
        if (summary.bytes < summary.totalBytes)
            left = timeLeft(summary.bytes, summary.totalBytes, elapsedMs);
    } else if (summary.finished > 0 && summary.finished < summary.files) {
        // With 3 of 10 files finished after 60000 ms, 60000 * 7 / 3 / 1000 gives 140 s, shown as
        // "2m20s".
        left = duration(std::llround(double(elapsedMs) * double(summary.files - summary.finished)
                                     / double(summary.finished) / 1000.0));
    }
    if (!left.isEmpty())
        line += QStringLiteral(", ETA ") + left;
    return line;
}

QString savedLine(int finished, int total, const QString &path, qint64 bytes, qint64 elapsedMs)
{
    // One arg() call fills in all the values at once, so a "%1" inside path is left as it is.
    return QStringLiteral("%1 of %2 files: %3, %4 at %5")
            .arg(QString::number(finished), QString::number(total), path, size(bytes),
                 rate(bytes, elapsedMs));
}

} // namespace ProgressFormat
