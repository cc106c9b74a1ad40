// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Compiled with -Werror only: every way a host compares a task's error()
// with the kinds of either enumeration.

#include <networkdownloadtask.h>

bool wasCanceled(const NetworkDownloadTask &task)
{
    return task.error() == NetworkDownloadTask::CanceledError
            || NetworkDownloadTask::CanceledError == task.error()
            || task.error() == DownloadDetails::CanceledError;
}

bool failed(const NetworkDownloadTask &task)
{
    return task.error() != NetworkDownloadTask::NoError
            && NetworkDownloadTask::NoError != task.error();
}

static_assert(DownloadDetails::TlsError == NetworkDownloadTask::TlsError,
              "the two enumerations are one, value for value");
