// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "redirectpolicy_p.h"

namespace NetworkOperationInternal {

namespace {

// Fills in just the refusing side of a verdict: follows stays false, target stays empty and
// credentials stay Withheld from the defaults.
RedirectPolicy::Verdict refusal(const char *text, DownloadDetails::Error error,
                                QNetworkReply::NetworkError networkError)
{
    RedirectPolicy::Verdict verdict;
    verdict.text = QString::fromLatin1(text);
    verdict.error = error;
    verdict.networkError = networkError;
    return verdict;
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && portOf(a) == portOf(b);
}

RedirectPolicy::RedirectPolicy(const QUrl &url)
    : m_origin(url)
    , m_hop(url)
{ }

// The refusals come before any change of state, so a refused redirect leaves hop, count and
// credentials as they were.
RedirectPolicy::Verdict RedirectPolicy::redirect(const QByteArray &location)
{
    // In Qt's order, so that each case ends with Qt's text.
    const QUrl named = QUrl::fromEncoded(location);
    if (!named.isValid() || location.trimmed().isEmpty())
        return refusal("Unknown protocol specified", DownloadDetails::OtherNetworkError,
                       QNetworkReply::ProtocolUnknownError);
    // Tested before the count goes up: the 50th redirect finds 49 and passes, the 51st finds 50
    // and is refused.
    if (m_redirects >= limit)
        return refusal("Too many redirects", DownloadDetails::RedirectLimitError,
                       QNetworkReply::TooManyRedirectsError);
    const QUrl target = m_hop.resolved(named);
    if (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))
        return refusal("Unknown protocol specified", DownloadDetails::OtherNetworkError,
                       QNetworkReply::ProtocolUnknownError);
    // Judged hop by hop, so a chain from http to https and back to http is refused at its last
    // step.
    if (m_hop.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"))
        return refusal("Insecure redirect", DownloadDetails::InsecureRedirectError,
                       QNetworkReply::InsecureRedirectError);
    ++m_redirects;
    m_hop = target;
    // Compared with the first request, not the previous hop. Nothing here sets Sent again, so a
    // chain that returns to its origin stays Withheld.
    if (!isSameOrigin(m_origin, target))
        m_credentials = Credentials::Withheld;
    Verdict verdict;
    verdict.follows = true;
    verdict.target = target;
    verdict.credentials = m_credentials;
    return verdict;
}

} // namespace NetworkOperationInternal
