// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "progressreporter.h"

#include "progressformat.h"

#include <QString>
#include <QtGlobal>

namespace {

// Decides when progress is written and keeps track of the line left open on the terminal. update()
// stores the latest numbers and draws if enough time has passed; ProgressFormat makes the text and
// drawOver() puts it over the old line. One Qt message handler, shared by both classes through the
// pointers below, moves the open line out of the way of log output. It is installed with the first
// terminal reporter registered and taken out when the last registered one is destroyed.
constexpr qint64 terminalIntervalMs = 100;
constexpr qint64 plainIntervalMs = 10000;
// Each change in the byte count starts this wait again.
constexpr int stallMs = 2000;

// Qt messages (the library's log lines with --verbose) break a redrawn line
// first, so that they do not land in the middle of it.
ProgressReporter *activeReporter = nullptr;
SummaryReporter *activeSummary = nullptr;
// Valid only while messageHandler is installed, that is while activeReporter or activeSummary is
// set.
QtMessageHandler previousHandler = nullptr;

// The two kinds of line are treated differently: a single download's line is ended and stays above
// the message, while the summary line is wiped, then drawn again below it.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (activeReporter)
        activeReporter->breakLine();
    if (activeSummary)
        activeSummary->clearLine();
    previousHandler(type, context, message);
    if (activeSummary)
        activeSummary->redraw();
}

// Writes line over the one shown, with blanks over the tail of a longer one.
void drawOver(FILE *stream, const QString &line, int *shownLength)
{
    // If 50 characters are shown and the new line has 42, 8 blanks cover the rest. Only the 42 are
    // remembered, as the blanks need no covering next time.
    const int padding = qMax(0, *shownLength - int(line.size()));
    std::fputs((QLatin1Char('\r') + line + QString(padding, QLatin1Char(' '))).toUtf8().constData(),
               stream);
    // The text ends without a newline, so a buffered stream could hold it back.
    std::fflush(stream);
    *shownLength = int(line.size());
}

// An unknown total is never complete; 0 of 0 bytes is.
bool complete(qint64 received, qint64 total)
{
    return total >= 0 && received >= total;
}

} // namespace

ProgressReporter::ProgressReporter(Mode mode, FILE *stream)
    : m_mode(mode)
    , m_stream(stream)
{
    m_clock.start();
    // One pause fires the timer once; the next data or restart() starts it again.
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(stallMs);
    QObject::connect(&m_stallTimer, &QTimer::timeout, [this] { showStalled(); });
    // Only the first terminal reporter is registered; a second one still draws, but log messages
    // do not break its line. The handler must not be installed twice, or previousHandler would
    // point to messageHandler itself and a message would recurse without end.
    if (m_mode == Terminal && !activeReporter) {
        activeReporter = this;
        if (!activeSummary)
            previousHandler = qInstallMessageHandler(messageHandler);
    }
}

ProgressReporter::~ProgressReporter()
{
    if (activeReporter == this) {
        activeReporter = nullptr;
        // While a summary is still registered the handler stays, as it serves that one too.
        if (!activeSummary)
            qInstallMessageHandler(previousHandler);
    }
}

void ProgressReporter::restart()
{
    // Comes before the reset so that the last state of the previous attempt stays readable on its
    // own line.
    breakLine();
    m_clock.restart();
    m_received = 0;
    m_total = -1;
    // Negative means no line yet, so the next update on a terminal draws at once.
    m_lastLineMs = -1;
    m_lastStep = 0;
    m_tick = 0;
    m_seen = false;
    m_stalled = false;
    // Waiting for the first byte is a stall too.
    if (m_mode == Terminal)
        m_stallTimer.start();
}

void ProgressReporter::update(qint64 received, qint64 total)
{
    // Read before the flag is cleared below: the first data after a stall replaces the stalled
    // line without waiting for the interval.
    const bool wasStalled = m_stalled;
    // A repeated report of the same count must not postpone the stall.
    if (m_mode == Terminal && (!m_seen || received != m_received)) {
        m_stallTimer.start();
        m_stalled = false;
    }
    m_received = received;
    m_total = total;
    m_seen = true;
    // The numbers are stored by now, so finish(true) can show this state.
    if (complete(received, total))
        return;
    const qint64 now = m_clock.elapsed();
    if (m_mode == Terminal) {
        // A redraw per network chunk would cost more than the chunk.
        if (m_lastLineMs < 0 || now - m_lastLineMs >= terminalIntervalMs || wasStalled)
            redraw(now);
    } else if (m_mode == Plain) {
        // Steps of ten percent: going from 9 to 35 percent moves from step 0 to 3 and writes one
        // line, not three. An unknown total gives -1 / 10 = 0, so then only the interval triggers
        // a line.
        const int step = ProgressFormat::percent(received, total) / 10;
        if (step > m_lastStep || now - (m_lastLineMs < 0 ? 0 : m_lastLineMs) >= plainIntervalMs) {
            m_lastStep = qMax(step, m_lastStep);
            writePlainLine(now);
        }
    }
}

void ProgressReporter::finish(bool success)
{
    // Otherwise a stalled line could be drawn after the download has ended.
    m_stallTimer.stop();
    // Without any update there are no numbers to show.
    if (success && m_seen) {
        if (m_mode == Terminal)
            redraw(m_clock.elapsed());
        else if (m_mode == Plain && complete(m_received, m_total) && m_lastStep < 10)
            writePlainLine(m_clock.elapsed());
    }
    breakLine();
}

void ProgressReporter::breakLine()
{
    if (m_lineOpen) {
        std::fputc('\n', m_stream);
        std::fflush(m_stream);
        m_lineOpen = false;
        // The next line starts on an empty row and needs no blanks.
        m_shownLength = 0;
    }
}

void ProgressReporter::redraw(qint64 now)
{
    m_lastLineMs = now;
    drawOver(m_stream, ProgressFormat::terminalLine(m_received, m_total, now, m_tick++),
             &m_shownLength);
    m_lineOpen = true;
}

void ProgressReporter::showStalled()
{
    m_stalled = true;
    // The larger value wins, so the count shown never drops below what was reported.
    if (m_probe)
        m_received = qMax(m_received, m_probe());
    drawOver(m_stream, ProgressFormat::stalledLine(m_received, m_total), &m_shownLength);
    m_lineOpen = true;
}

// The line brings its own newline, so m_lineOpen stays false and breakLine() adds none.
void ProgressReporter::writePlainLine(qint64 now)
{
    m_lastLineMs = now;
    const QString line = ProgressFormat::plainLine(m_received, m_total, now);
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), m_stream);
    std::fflush(m_stream);
}

SummaryReporter::SummaryReporter(ProgressReporter::Mode mode, int total, FILE *stream)
    : m_mode(mode)
    , m_total(total)
    , m_stream(stream)
{
    m_clock.start();
    if (m_mode == ProgressReporter::Terminal && !activeSummary) {
        activeSummary = this;
        if (!activeReporter)
            previousHandler = qInstallMessageHandler(messageHandler);
    }
}

SummaryReporter::~SummaryReporter()
{
    // Ends the line while the stream is still in use here, so that later output starts on a new
    // row.
    breakLine();
    if (activeSummary == this) {
        activeSummary = nullptr;
        if (!activeReporter)
            qInstallMessageHandler(previousHandler);
    }
}

void SummaryReporter::update(const ProgressFormat::Summary &summary, bool force)
{
    m_summary = summary;
    // Whatever the caller put in files is replaced by the constructor's total.
    m_summary.files = m_total;
    m_seen = true;
    // The state is stored even when nothing is drawn, so redraw() shows the latest numbers.
    if (m_mode != ProgressReporter::Terminal || m_ended)
        return;
    const qint64 now = m_clock.elapsed();
    if (!force && m_lastLineMs >= 0 && now - m_lastLineMs < terminalIntervalMs)
        return;
    m_lastLineMs = now;
    draw(now);
}

void SummaryReporter::redraw()
{
    // An open line needs no redraw, and before the first update there is nothing to show.
    if (m_mode == ProgressReporter::Terminal && m_seen && !m_lineOpen && !m_ended)
        draw(m_clock.elapsed());
}

void SummaryReporter::draw(qint64 now)
{
    drawOver(m_stream, ProgressFormat::summaryLine(m_summary, now), &m_shownLength);
    m_lineOpen = true;
}

void SummaryReporter::clearLine()
{
    if (!m_lineOpen)
        return;
    // Blanks over it, so that the next output takes the line's place.
    std::fputs((QLatin1Char('\r') + QString(m_shownLength, QLatin1Char(' ')) + QLatin1Char('\r'))
                       .toUtf8()
                       .constData(),
               m_stream);
    std::fflush(m_stream);
    m_lineOpen = false;
    m_shownLength = 0;
}

void SummaryReporter::saved(int finished, const QString &path, qint64 bytes, qint64 elapsedMs)
{
    // On a terminal the summary line already counts the file.
    if (m_mode != ProgressReporter::Plain)
        return;
    std::fputs((ProgressFormat::savedLine(finished, m_total, path, bytes, elapsedMs)
                + QLatin1Char('\n'))
                       .toUtf8()
                       .constData(),
               m_stream);
    std::fflush(m_stream);
}

void SummaryReporter::breakLine()
{
    // Set even if no line is open, so that a later message does not bring the line back through
    // redraw().
    m_ended = true;
    if (m_lineOpen) {
        std::fputc('\n', m_stream);
        std::fflush(m_stream);
        m_lineOpen = false;
        m_shownLength = 0;
    }
}
