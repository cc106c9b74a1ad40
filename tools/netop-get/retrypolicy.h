// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_RETRYPOLICY_H
#define NETOPGET_RETRYPOLICY_H

namespace RetryPolicy {

// Whether a failure with this library result code and final HTTP status (0
// for none) is worth another try: a timeout; a network error without a reply
// (no connection, a reset, a TLS failure) or with a 2xx (a body cut short);
// and the statuses that say "later": 408, 429, 500, 502, 503, 504.
bool isRetryable(int result, int httpStatus);

// Seconds to wait before retry number retry (1 for the first): 1, 2, 4 ... 30.
int delaySeconds(int retry);

} // namespace RetryPolicy

#endif // NETOPGET_RETRYPOLICY_H
