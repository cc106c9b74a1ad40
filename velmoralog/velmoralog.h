// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef VELMORALOG_H
#define VELMORALOG_H

#include <QString>

/**
 * A minimal stand-in for the Velmora logging library, with its interface.
 *
 * It is compiled into NetworkOperation with hidden symbols, so it never meets
 * a host's own VelmoraLog: nothing of it is exported or installed.
 *
 * Every line goes to Qt's logging framework under the category "velmora",
 * which is off until the host or the environment turns it on: the rule
 * "velmora=true" (or "velmora.info=true" and so on, a level at a time) in
 * QT_LOGGING_RULES, in a QT_LOGGING_CONF file or given to
 * QLoggingCategory::setFilterRules(). Lines that are on reach the message
 * handler, so a host captures them with qInstallMessageHandler(). Nothing is
 * written to files and nothing is configured here.
 */
class VelmoraLog
{
public:
    enum LOG_LEVEL {
        LOG_DEBUG = 0, ///< logged as a debug message
        LOG_INFO = 1, ///< logged as an info message
        LOG_WARNING = 2, ///< logged as a warning
        LOG_ERROR = 3, ///< logged as a critical message
    };

    /** Logs @p line, exactly as given, at @p level. */
    static void writeLog(LOG_LEVEL level, QString line);
};

#endif // VELMORALOG_H
