// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "urls.h"

#include "cleantext.h"

#include <QRegularExpression>
#include <QUrl>

CheckedUrl checkUrl(const QString &typed)
{
    CheckedUrl result;
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        result.error = QStringLiteral("the URL is empty");
        return result;
    }
    // "host:8080/..." is a host and a port, "data:..." or "file:/..." a scheme:
    // a scheme is never followed by a digit in the URLs people type.
    static const QRegularExpression schemePattern(
            QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?![0-9])"));
    const auto match = schemePattern.match(text);
    const QString candidate = match.hasMatch() ? text : QStringLiteral("http://") + text;
    // Tolerant, as a browser's address bar: a blank or a bracket that a URL
    // cannot hold is percent-encoded rather than refused.
    const QUrl url(candidate, QUrl::TolerantMode);
    const QString scheme = match.hasMatch() ? match.captured(1).toLower() : QStringLiteral("http");
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        result.error = QStringLiteral("unsupported scheme '%1' in %2: only http and https")
                               .arg(scheme, displayUrl(text));
        return result;
    }
    if (!url.isValid() || url.host().isEmpty()) {
        result.error = QStringLiteral("invalid URL: %1").arg(displayUrl(text));
        return result;
    }
    result.url = url.toString(QUrl::FullyEncoded);
    return result;
}

QString requestUrl(const QString &url)
{
    const QUrl parsed(url);
    if (parsed.userInfo().isEmpty())
        return url;
    return parsed.adjusted(QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
}

QString hostAndPort(const QString &url)
{
    const QUrl parsed(url);
    const QString host = parsed.host(QUrl::FullyEncoded);
    const int port = parsed.port(
            parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
            + QLatin1Char(':') + QString::number(port);
}

QString displayUrl(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return capped(maskPassword(url, url), outsideTextLimit);
    return capped(textAboutUrl(parsed.toDisplayString(QUrl::RemovePassword), url),
                  outsideTextLimit);
}

QString textAboutUrl(const QString &text, const QString &url)
{
    QString result = maskPassword(text, url);
    const QUrl parsed(url);
    const QString ascii = parsed.host(QUrl::FullyEncoded);
    for (const QString &shown :
         {parsed.host(QUrl::PrettyDecoded), parsed.host(QUrl::FullyDecoded)}) {
        if (!shown.isEmpty() && shown != ascii)
            result.replace(shown, ascii);
    }
    return result;
}

QString maskPassword(const QString &text, const QString &url)
{
    // Each rendering of the URL spells the password its own way (Qt's error
    // texts decode some escapes and keep others), so each one is taken apart by
    // hand, the typed one too, in case QUrl refuses it.
    static const QRegularExpression userinfo(
            QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://[^/?#@:]*:(.*)@[^@/?#]*(?:[/?#]|$)"));
    const QUrl parsed(url);
    QStringList renderings {url};
    if (parsed.isValid()) {
        renderings << parsed.toString() << parsed.toString(QUrl::FullyEncoded)
                   << parsed.toDisplayString() << QString::fromLatin1(parsed.toEncoded());
    }
    QStringList passwords;
    for (const QString &rendering : qAsConst(renderings)) {
        const auto match = userinfo.match(rendering);
        if (match.hasMatch() && !match.captured(1).isEmpty()) {
            passwords << match.captured(1) << QUrl::fromPercentEncoding(match.captured(1).toUtf8());
        }
    }
    if (parsed.isValid())
        passwords << parsed.password(QUrl::FullyDecoded) << parsed.password(QUrl::FullyEncoded);
    // Only where it stands as a password, between ":" and "@": a short
    // password would otherwise mangle the rest of the text.
    QString masked = text;
    for (const QString &password : qAsConst(passwords)) {
        if (!password.isEmpty())
            masked.replace(QLatin1Char(':') + password + QLatin1Char('@'), QStringLiteral(":***@"));
    }
    return masked;
}
