// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "velmoralog.h"

#include <cstdio>

void VelmoraLog::writeLog(LOG_LEVEL level, QString line)
{
    std::fprintf(stderr, "fake VelmoraLog [%d] %s\n", int(level), line.toUtf8().constData());
}
