// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "velmoralog.h"

#include <QLoggingCategory>

// Off unless asked for: a library that writes to a host's stderr by itself
// clutters every program that links it. QT_LOGGING_RULES="velmora=true" (or
// the host's QLoggingCategory::setFilterRules()) turns the lines on.
Q_LOGGING_CATEGORY(lcVelmora, "velmora", QtFatalMsg)

// The line is taken by value because the hosts' own VelmoraLog takes it so, and
// the stand-in keeps that signature.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void VelmoraLog::writeLog(LOG_LEVEL level, QString line)
{
    // Through a format string, so that the message is the line itself with no
    // quoting or spacing added by QDebug.
    const QByteArray text = line.toUtf8();
    switch (level) {
    case LOG_DEBUG:
        qCDebug(lcVelmora, "%s", text.constData());
        break;
    case LOG_INFO:
        qCInfo(lcVelmora, "%s", text.constData());
        break;
    case LOG_WARNING:
        qCWarning(lcVelmora, "%s", text.constData());
        break;
    case LOG_ERROR:
        qCCritical(lcVelmora, "%s", text.constData());
        break;
    }
}
