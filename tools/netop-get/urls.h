// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_URLS_H
#define NETOPGET_URLS_H

#include <QString>

// The URL as typed, made into one the library is given, or why it is refused.
struct CheckedUrl
{
    QString url; // what the library fetches; empty when refused
    QString error; // why it was refused, with the password masked
};

// Takes a URL without a scheme ("host:8080/f", "host/f") as http://, and
// refuses any scheme other than http and https, and a URL without a host.
CheckedUrl checkUrl(const QString &typed);

// The URL for messages: without its password, and with an international
// host name in its ASCII form (xn--...), which no look-alike letter can fake.
QString displayUrl(const QString &url);

// text with the URL's password, plain or percent-encoded, shown as ***.
QString maskPassword(const QString &text, const QString &url);

// A text that names url (Qt's error texts do), as a message shows it: the
// password masked, the host in its ASCII form.
QString textAboutUrl(const QString &text, const QString &url);

#endif // NETOPGET_URLS_H
