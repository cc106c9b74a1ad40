// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_PROGRESSFORMAT_H
#define NETOPGET_PROGRESSFORMAT_H

#include <QString>

// The pieces of netop-get's progress output, as plain functions of the
// numbers, so that they can be checked without a terminal. Everything is
// formatted in the C locale: the output looks the same whatever LANG says.
namespace ProgressFormat {

// A byte count in IEC units with one decimal: "512 bytes", "1.5 KiB".
QString size(qint64 bytes);

// The average rate over elapsedMs, as "1.5 MiB/s"; "--/s" before any time has
// passed.
QString rate(qint64 bytes, qint64 elapsedMs);

// Whole percent of total, rounded down and capped at 100; -1 when the total is
// unknown (negative). An empty body (total 0) is complete.
int percent(qint64 received, qint64 total);

// Time left at the average rate so far, as "45s", "3m07s" or "2h05m"; empty
// when it cannot be estimated (unknown total, nothing received yet).
QString timeLeft(qint64 received, qint64 total, qint64 elapsedMs);

// seconds as "45s", "3m07s" or "2h05m".
QString duration(qint64 seconds);

// A bar of width cells between brackets, filled to percent.
QString bar(int percent, int width);

// The line a terminal shows, redrawn in place. With a known total:
// " 42% [========>           ] 4.2 MiB of 10.0 MiB  1.1 MiB/s  ETA 5s"; with an
// unknown one a spinner picked by tick stands in for percentage and bar.
QString terminalLine(qint64 received, qint64 total, qint64 elapsedMs, int tick);

// The terminal's line after a while without data: the bytes so far, with
// percentage and bar while the total is known, and "stalled" in place of the
// rate and the time left, which would only repeat old news:
// " 42% [========>           ] 4.2 MiB of 10.0 MiB  stalled".
QString stalledLine(qint64 received, qint64 total);

// The occasional line written when stderr is not a terminal, without bar or
// spinner: "42% of 10.0 MiB, 4.2 MiB at 1.1 MiB/s, 5s left" or, with an unknown
// total, "4.2 MiB at 1.1 MiB/s".
QString plainLine(qint64 received, qint64 total, qint64 elapsedMs);

// Where several downloads at once stand.
struct Summary
{
    int finished = 0; // ended by themselves, saved or not; not those a signal ended
    int files = 0; // all of them
    int running = 0;
    int waiting = 0; // not started yet
    qint64 bytes = 0; // body bytes received, of all of them
    qint64 totalBytes = -1; // of all of them, once every length is known; else -1
};

// The terminal's one line for several downloads at once:
// "3 of 10 files, 2 running, 5 waiting, 14.2 MiB at 5.1 MiB/s, ETA 1m05s", or,
// once every length is known, "... 14.2 MiB of 20.0 MiB at 5.1 MiB/s, ETA 1s".
// The time left goes by the bytes when every length is known, else by the
// files finished so far; none before the first has finished. "N waiting"
// only while some are.
QString summaryLine(const Summary &summary, qint64 elapsedMs);

// The line written when stderr is not a terminal and one of several
// downloads is saved: "3 of 10 files: ./a.bin, 2.0 MiB at 5.0 MiB/s".
QString savedLine(int finished, int total, const QString &path, qint64 bytes, qint64 elapsedMs);

} // namespace ProgressFormat

#endif // NETOPGET_PROGRESSFORMAT_H
