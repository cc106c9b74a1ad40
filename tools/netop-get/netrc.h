// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_NETRC_H
#define NETOPGET_NETRC_H

#include <QByteArray>
#include <QList>
#include <QString>

// The credentials of a .netrc file, as ftp(1), curl and wget read it: tokens
// separated by blanks and line breaks; "machine NAME" or "default" starts an
// entry, "login" and "password" fill it ("account" is read and ignored); a
// token may be double-quoted, with \", \\, \n, \r and \t inside. Where a
// keyword is expected, a token that starts with # begins a comment up to the
// end of its line; a keyword's value is the next token whatever it starts
// with ("password #x" is the password "#x"). A "macdef NAME" block is skipped
// up to the next empty line, so that nothing in a macro is taken for
// credentials. Unknown tokens, and a keyword missing its value
// at the end, are ignored.
class Netrc
{
public:
    struct Entry
    {
        bool isDefault = false;
        QString machine; // empty for the default entry
        QString login;
        QString password;
    };

    static Netrc parse(const QByteArray &text);

    QList<Entry> entries() const { return m_entries; }

    // The first entry for host (compared without regard to case) and, when
    // login is given, that login; else the default entry, if any; else null.
    const Entry *find(const QString &host, const QString &login = QString()) const;

private:
    QList<Entry> m_entries;
    int m_default = -1;
};

#endif // NETOPGET_NETRC_H
