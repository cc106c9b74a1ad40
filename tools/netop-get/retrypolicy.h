// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_RETRYPOLICY_H
#define NETOPGET_RETRYPOLICY_H

#include <downloaddetails.h>

namespace RetryPolicy {

// The retries of a file download without --retry: only for what
// isResumableCut() says, as TCP's backoff on a bad link ends many a transfer
// that the next attempt would finish.
constexpr int defaultRetries = 10;

// Whether a failure of this kind, with this final HTTP status (0 for none),
// is worth another try with --retry: a timeout; no connection, a reset, a
// DNS or TLS failure, a body cut short or otherwise not whole; and the
// statuses that say "later": 408, 429, 500, 502, 503, 504. Never a file
// error, a checksum mismatch, a body over the size limit, a refused redirect.
bool isRetryable(DownloadDetails::Error error, int httpStatus);

// Whether the download broke off in its body (no data for the inactivity
// timeout, or the connection closed) where the server can go on with it: a
// 200 or 206 that named a validator (a strong ETag or a Last-Modified) and
// ranges (Accept-Ranges: bytes, or a 206 itself).
bool isResumableCut(const DownloadDetails &details);
// The same, from the parts of the details it looks at.
bool isResumableCut(DownloadDetails::Error error, int httpStatus, qint64 bytesReceived,
                    const QByteArray &etag, const QByteArray &lastModified,
                    const QByteArray &acceptRanges);

// Seconds to wait before retry number retry (1 for the first): 1, 2, 4 ... 30.
int delaySeconds(int retry);

} // namespace RetryPolicy

#endif // NETOPGET_RETRYPOLICY_H
