// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "retrypolicy.h"

#include <networkdownloads.h>

#include <QtGlobal>

namespace RetryPolicy {

bool isRetryable(int result, int httpStatus)
{
    if (result == NetworkDownloads::DOWNLOAD_TIMEOUT)
        return true;
    if (result != NetworkDownloads::DOWNLOAD_NETWORK_ERROR)
        return false;
    if (httpStatus == 0 || (httpStatus >= 200 && httpStatus <= 299))
        return true;
    switch (httpStatus) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

int delaySeconds(int retry)
{
    if (retry <= 1)
        return 1;
    if (retry > 5)
        return 30;
    return qMin(30, 1 << (retry - 1));
}

} // namespace RetryPolicy
