// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filetime.h"

#include "retryafter.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

bool setModificationTime(const QString &path, const QByteArray &httpDate)
{
    const QDateTime time =
            RetryAfter::parseHttpDate(httpDate.trimmed(), QDateTime::currentDateTimeUtc());
    if (!time.isValid())
        return false;
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(time.toSecsSinceEpoch());
    // Not through a link that took the file's place since it was put there.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
            == 0;
}
