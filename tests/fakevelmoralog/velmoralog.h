// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef FAKE_VELMORALOG_H
#define FAKE_VELMORALOG_H

#include <QString>

// Log sink with one static entry point; default visibility keeps the class exported even when
// symbols are hidden by default.
class __attribute__((visibility("default"))) VelmoraLog
{
public:
    enum LOG_LEVEL { LOG_DEBUG = 0, LOG_INFO = 1, LOG_WARNING = 2, LOG_ERROR = 3 };

    static void writeLog(LOG_LEVEL level, QString line);
};

#endif // FAKE_VELMORALOG_H
