// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_HEADERLINE_H
#define NETOPGET_HEADERLINE_H

#include <QByteArray>
#include <QString>

// A request header as given to -H, "Name: value".
struct HeaderLine
{
    QByteArray name;
    QByteArray value; // UTF-8, without the blanks around it; may be empty
    QString error; // why the text is no header line; empty when it is one

    // Refuses what would break the request or smuggle another header into
    // it: a CR, LF or NUL anywhere, another control character in the value, an
    // empty name or one with a character that a field name cannot hold
    // (anything but letters, digits and !#$%&'*+-.^_`|~; a blank before the
    // colon included), and the fields that frame the request (Content-Length,
    // Transfer-Encoding, Host, Connection, Upgrade, TE).
    static HeaderLine parse(const QString &text);
};

#endif // NETOPGET_HEADERLINE_H
