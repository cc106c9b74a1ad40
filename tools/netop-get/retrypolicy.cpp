// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "retrypolicy.h"

#include <networkdownloads.h>

#include <QRegularExpression>

namespace RetryPolicy {

namespace {

struct Phrase
{
    int status;
    const char *text;
};

// The standard phrases of the 4xx statuses, and the 5xx ones so that they
// are told apart from a 4xx too.
const Phrase phrases[] = {
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {408, "Request Time-out"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {413, "Request Entity Too Large"},
        {414, "URI Too Long"},
        {414, "Request-URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {504, "Gateway Time-out"},
};

} // namespace

int httpStatus(const QString &errorText)
{
    static const QRegularExpression replied(QStringLiteral("server replied: (.+)$"));
    const auto phrase = replied.match(errorText.trimmed());
    if (phrase.hasMatch()) {
        const QString text = phrase.captured(1).trimmed();
        for (const Phrase &known : phrases) {
            if (text.compare(QLatin1String(known.text), Qt::CaseInsensitive) == 0)
                return known.status;
        }
    }
    static const QRegularExpression number(
            QStringLiteral("\\b(?:HTTP|[Ss]tatus)(?: code)?:? ([1-5][0-9][0-9])\\b"));
    const auto numbered = number.match(errorText);
    if (numbered.hasMatch())
        return numbered.captured(1).toInt();
    if (errorText.contains(QLatin1String("Host requires authentication")))
        return 401;
    if (errorText.contains(QLatin1String("Proxy requires authentication")))
        return 407;
    return -1;
}

bool isRetryable(int result, const QString &errorText)
{
    if (result == NetworkDownloads::DOWNLOAD_TIMEOUT)
        return true;
    if (result != NetworkDownloads::DOWNLOAD_NETWORK_ERROR)
        return false;
    const int status = httpStatus(errorText);
    return status < 400 || status > 499 || status == 408 || status == 429;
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
