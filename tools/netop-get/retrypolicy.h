// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_RETRYPOLICY_H
#define NETOPGET_RETRYPOLICY_H

#include <QString>

namespace RetryPolicy {

// The HTTP status that a network error text names, or -1 when it cannot be told.
// Qt gives the server's reason phrase ("... server replied: Not Found"), not the
// number, so a status is known only from a standard reason phrase, from Qt's own
// texts for 401 and 407, or from "HTTP <status>"/"status <status>" in the text.
// A server that sends a non-standard phrase leaves the status unknown.
int httpStatus(const QString &errorText);

// Whether a failure with this library result code and text is worth another try:
// timeouts and network errors are, except an HTTP 4xx other than 408 and 429.
bool isRetryable(int result, const QString &errorText);

// Seconds to wait before retry number retry (1 for the first): 1, 2, 4 ... 30.
int delaySeconds(int retry);

} // namespace RetryPolicy

#endif // NETOPGET_RETRYPOLICY_H
