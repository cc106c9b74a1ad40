// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_EXITSTATUS_H
#define NETOPGET_EXITSTATUS_H

#include <networkdownloads.h>

// One status for each kind of failure, so that a script can tell them apart.
// 1 to 3 keep the numbers of the library's result codes (a host program sees
// the same), 3 now for the network failures that have no status of their own.
enum ExitStatus {
    ExitSuccess = NetworkDownloads::DOWNLOAD_SUCCESS,
    ExitTimeout = NetworkDownloads::DOWNLOAD_TIMEOUT,
    ExitFileError = NetworkDownloads::DOWNLOAD_FILE_OPEN_ERROR,
    ExitNetworkError = NetworkDownloads::DOWNLOAD_NETWORK_ERROR,
    ExitChecksumMismatch = 4,
    ExitHostNotFound = 5,
    ExitConnectFailed = 6, // refused, or the proxy could not be reached
    ExitTlsError = 7,
    ExitHttpError = 8, // as wget says "server issued an error response"
    ExitSizeLimit = 9,
    ExitUsage = 64, // EX_USAGE of sysexits.h
    ExitSignalBase = 128, // plus the signal number, as a shell reports it
};

// Whether the status is of a failure that the server, or the way to it, caused:
// a message about one URL then names its host and port.
inline bool isServerFailure(int status)
{
    switch (status) {
    case ExitTimeout:
    case ExitNetworkError:
    case ExitHostNotFound:
    case ExitConnectFailed:
    case ExitTlsError:
    case ExitHttpError:
    case ExitSizeLimit:
        return true;
    default:
        return false;
    }
}

#endif // NETOPGET_EXITSTATUS_H
