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
// refuses any scheme other than http and https, and a URL without a host. The
// URL is read as Qt's tolerant mode reads it, and given back fully encoded: a
// blank becomes %20, a lone % becomes %25.
CheckedUrl checkUrl(const QString &typed);

// The URL that goes to the library: without user name and password, which
// go as a field of the request's own, so that they reach only the URL's
// origin (Qt would keep them for every later request to the host).
QString requestUrl(const QString &url);

// "host:port" of the URL, with the scheme's port when it names none, an IPv6
// address in brackets, an international name in ASCII: what a message about
// a single URL starts with.
QString hostAndPort(const QString &url);

// The URL for messages: without its password, with an international host
// name in its ASCII form (xn--...), which no look-alike letter can fake, and
// cut after outsideTextLimit characters, as a server's texts are.
QString displayUrl(const QString &url);

// text with the URL's password, plain or percent-encoded, shown as ***.
QString maskPassword(const QString &text, const QString &url);

// A text that names url (Qt's error texts do), as a message shows it: the
// password masked, the host in its ASCII form.
QString textAboutUrl(const QString &text, const QString &url);

#endif // NETOPGET_URLS_H
