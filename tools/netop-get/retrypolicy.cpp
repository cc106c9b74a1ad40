// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "retrypolicy.h"

#include <QtGlobal>

namespace RetryPolicy {

// The error kind decides first, and httpStatus counts only for HttpStatusError: a timeout is
// retried whatever status came with it. An error kind not listed here is not retried.
bool isRetryable(DownloadDetails::Error error, int httpStatus)
{
    switch (error) {
    case DownloadDetails::InactivityTimeoutError:
    case DownloadDetails::TransferTimeoutError:
    case DownloadDetails::HostNotFoundError:
    case DownloadDetails::ConnectionRefusedError:
    case DownloadDetails::ConnectionClosedError:
    case DownloadDetails::TlsError:
    case DownloadDetails::ProxyError:
    case DownloadDetails::BadReplyError:
    case DownloadDetails::OtherNetworkError:
        return true;
    case DownloadDetails::HttpStatusError:
        break;
    default:
        return false;
    }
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

bool isResumableCut(const DownloadDetails &details)
{
    return isResumableCut(details.error(), details.httpStatus(), details.bytesReceived(),
                          details.rawHeader("ETag"), details.rawHeader("Last-Modified"),
                          details.rawHeader("Accept-Ranges"));
}

bool isResumableCut(DownloadDetails::Error error, int httpStatus, qint64 bytesReceived,
                    const QByteArray &etag, const QByteArray &lastModified,
                    const QByteArray &acceptRanges)
{
    if (error != DownloadDetails::InactivityTimeoutError
        && error != DownloadDetails::ConnectionClosedError)
        return false;
    // With no body byte received there is nothing to go on from, whatever the headers offer.
    if ((httpStatus != 200 && httpStatus != 206) || bytesReceived <= 0)
        return false;
    const QByteArray strong = etag.trimmed();
    // A weak ETag (W/"...") does not promise identical bytes, so it cannot vouch for joining two
    // parts; a Last-Modified beside it still can.
    const bool validator =
            (!strong.isEmpty() && !strong.startsWith("W/")) || !lastModified.trimmed().isEmpty();
    // A 206 shows range support by itself. Otherwise one entry of the comma-separated list must be
    // "bytes" in any case, so an empty header or "none" leaves this false.
    bool ranges = httpStatus == 206;
    for (const QByteArray &unit : acceptRanges.toLower().split(','))
        ranges = ranges || unit.trimmed() == "bytes";
    return validator && ranges;
}

int delaySeconds(int retry)
{
    if (retry <= 1)
        return 1;
    // Returning here also bounds the shift below, which a large retry would push past the width of
    // int. Retry 5 still gives 1 << 4 = 16.
    if (retry > 5)
        return 30;
    return qMin(30, 1 << (retry - 1));
}

} // namespace RetryPolicy
