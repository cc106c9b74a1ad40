// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_EXITSTATUS_H
#define NETOPGET_EXITSTATUS_H

#include <networkdownloads.h>

// 1 to 3 are the library's result codes, so that a script sees the same numbers
// a host program does.
enum ExitStatus {
    ExitSuccess = NetworkDownloads::DOWNLOAD_SUCCESS,
    ExitTimeout = NetworkDownloads::DOWNLOAD_TIMEOUT,
    ExitFileError = NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR,
    ExitNetworkError = NetworkDownloads::DOWNLOAD_NETWORK_ERROR,
    ExitChecksumMismatch = 4,
    ExitHttpError = 8, // as wget says "server issued an error response"
    ExitUsage = 64, // EX_USAGE of sysexits.h
    ExitSignalBase = 128, // plus the signal number, as a shell reports it
};

// Whether the status is of a failure that the server, or the way to it, caused:
// a message about one URL then names its host and port.
inline bool isServerFailure(int status)
{
    return status == ExitTimeout || status == ExitNetworkError || status == ExitHttpError;
}

#endif // NETOPGET_EXITSTATUS_H
