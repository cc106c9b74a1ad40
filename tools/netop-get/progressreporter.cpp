// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "progressreporter.h"

#include "progressformat.h"

#include <QString>
#include <QtGlobal>

namespace {

constexpr qint64 terminalIntervalMs = 100;
constexpr qint64 plainIntervalMs = 10000;
constexpr int stallMs = 2000;

// Qt messages (the library's log lines with --verbose) break a redrawn line
// first, so that they do not land in the middle of it.
ProgressReporter *activeReporter = nullptr;
QtMessageHandler previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (activeReporter)
        activeReporter->breakLine();
    previousHandler(type, context, message);
}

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
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(stallMs);
    QObject::connect(&m_stallTimer, &QTimer::timeout, [this] { showStalled(); });
    if (m_mode == Terminal && !activeReporter) {
        activeReporter = this;
        previousHandler = qInstallMessageHandler(messageHandler);
    }
}

ProgressReporter::~ProgressReporter()
{
    if (activeReporter == this) {
        qInstallMessageHandler(previousHandler);
        activeReporter = nullptr;
    }
}

void ProgressReporter::restart()
{
    breakLine();
    m_clock.restart();
    m_received = 0;
    m_total = -1;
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
    const bool wasStalled = m_stalled;
    if (m_mode == Terminal && (!m_seen || received != m_received)) {
        m_stallTimer.start();
        m_stalled = false;
    }
    m_received = received;
    m_total = total;
    m_seen = true;
    if (complete(received, total))
        return;
    const qint64 now = m_clock.elapsed();
    if (m_mode == Terminal) {
        // A redraw per network chunk would cost more than the chunk.
        if (m_lastLineMs < 0 || now - m_lastLineMs >= terminalIntervalMs || wasStalled)
            redraw(now);
    } else if (m_mode == Plain) {
        const int step = ProgressFormat::percent(received, total) / 10;
        if (step > m_lastStep || now - (m_lastLineMs < 0 ? 0 : m_lastLineMs) >= plainIntervalMs) {
            m_lastStep = qMax(step, m_lastStep);
            writePlainLine(now);
        }
    }
}

void ProgressReporter::finish(bool success)
{
    m_stallTimer.stop();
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
        m_shownLength = 0;
    }
}

void ProgressReporter::redraw(qint64 now)
{
    m_lastLineMs = now;
    const QString line = ProgressFormat::terminalLine(m_received, m_total, now, m_tick++);
    // Blanks over the tail of a longer previous line.
    const int padding = qMax(0, m_shownLength - int(line.size()));
    std::fputs((QLatin1Char('\r') + line + QString(padding, QLatin1Char(' '))).toUtf8().constData(),
               m_stream);
    std::fflush(m_stream);
    m_shownLength = int(line.size());
    m_lineOpen = true;
}

void ProgressReporter::showStalled()
{
    m_stalled = true;
    if (m_probe)
        m_received = qMax(m_received, m_probe());
    const QString line = ProgressFormat::stalledLine(m_received, m_total);
    const int padding = qMax(0, m_shownLength - int(line.size()));
    std::fputs((QLatin1Char('\r') + line + QString(padding, QLatin1Char(' '))).toUtf8().constData(),
               m_stream);
    std::fflush(m_stream);
    m_shownLength = int(line.size());
    m_lineOpen = true;
}

void ProgressReporter::writePlainLine(qint64 now)
{
    m_lastLineMs = now;
    const QString line = ProgressFormat::plainLine(m_received, m_total, now);
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), m_stream);
    std::fflush(m_stream);
}
