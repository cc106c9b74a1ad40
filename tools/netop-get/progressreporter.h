// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_PROGRESSREPORTER_H
#define NETOPGET_PROGRESSREPORTER_H

#include "progressformat.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>

// Draws a download's progress: one line redrawn in place on a terminal, an
// occasional plain line otherwise, so that a log file gets no carriage
// returns. A complete state (everything received) is shown only by
// finish(true): a failed reply also reports its error page, or 0 of 0 bytes,
// as complete. On a terminal, 2 s without new data show "stalled" instead of
// a rate and a time left that would only repeat old news.
class ProgressReporter
{
public:
    enum Mode { Off, Terminal, Plain };

    explicit ProgressReporter(Mode mode, FILE *stream = stderr);
    ~ProgressReporter();
    ProgressReporter(const ProgressReporter &) = delete;
    ProgressReporter &operator=(const ProgressReporter &) = delete;

    // Starts over for a new attempt.
    void restart();
    void update(qint64 received, qint64 total);
    // Ends the line; on success shows the final state first.
    void finish(bool success);
    // Ends a line being redrawn, so that other output starts on a line of its own.
    void breakLine();
    // What has truly arrived (the size of the file being written), for the
    // stalled line: Qt reports progress at most every 100 ms, and a piece
    // just before a pause may not have been reported. Empty: none.
    void setSizeProbe(std::function<qint64()> probe) { m_probe = std::move(probe); }

private:
    void redraw(qint64 now);
    void showStalled();
    void writePlainLine(qint64 now);

    Mode m_mode;
    FILE *m_stream;
    QElapsedTimer m_clock;
    QTimer m_stallTimer;
    std::function<qint64()> m_probe;
    qint64 m_received = 0;
    qint64 m_total = -1;
    qint64 m_lastLineMs = -1;
    int m_lastStep = 0;
    int m_tick = 0;
    int m_shownLength = 0;
    bool m_seen = false;
    bool m_lineOpen = false;
    bool m_stalled = false;
};

// Draws the progress of several downloads at once: on a terminal one line,
// redrawn in place, of files finished, running and waiting, bytes, rate and
// time left (see ProgressFormat::summaryLine()), which other output replaces
// for a moment and never leaves behind; otherwise a line for each file
// saved, so that a log file gets one line per file.
class SummaryReporter
{
public:
    SummaryReporter(ProgressReporter::Mode mode, int total, FILE *stream = stderr);
    ~SummaryReporter();
    SummaryReporter(const SummaryReporter &) = delete;
    SummaryReporter &operator=(const SummaryReporter &) = delete;

    // The state now (its files are those of the constructor); redrawn at
    // most every 100 ms unless force is set.
    void update(const ProgressFormat::Summary &summary, bool force = false);
    // One of the downloads was saved at path, with bytes in elapsedMs.
    void saved(int finished, const QString &path, qint64 bytes, qint64 elapsedMs);
    // Takes the line off the terminal, for a line of other output to take its
    // place; redraw() then puts it back below.
    void clearLine();
    void redraw();
    // Ends the line, which stays as the last state shown; nothing is drawn
    // after it.
    void breakLine();

private:
    void draw(qint64 now);

    ProgressReporter::Mode m_mode;
    int m_total;
    FILE *m_stream;
    QElapsedTimer m_clock;
    ProgressFormat::Summary m_summary;
    qint64 m_lastLineMs = -1;
    int m_shownLength = 0;
    bool m_lineOpen = false;
    bool m_seen = false;
    bool m_ended = false;
};

#endif // NETOPGET_PROGRESSREPORTER_H
