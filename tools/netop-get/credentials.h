// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_CREDENTIALS_H
#define NETOPGET_CREDENTIALS_H

#include "netrc.h"

#include <QByteArray>
#include <QString>

class QUrl;

// Who the requests log in as, with Basic authentication: the user of -u for
// every URL, else the user and password of the URL itself, else the entry of
// a netrc file for the URL's host (and its user name, when the URL names
// one), else nobody.
class Credentials
{
public:
    void setUser(const QString &user, const QString &password);
    // Reads the netrc file at path. A missing file has no entries and is no
    // error; empty on success, else why it cannot be read. warning, when
    // given, says so if the file can be read by other users.
    QString loadNetrc(const QString &path, QString *warning = nullptr);

    // The Authorization value for url, or an empty array.
    QByteArray authorization(const QUrl &url) const;

    // $NETRC, else ~/.netrc.
    static QString netrcPath();

private:
    bool m_hasUser = false;
    QString m_user;
    QString m_password;
    bool m_hasNetrc = false;
    Netrc m_netrc;
};

// Asks for a password on the controlling terminal with echo off; false, with
// the reason in error, when there is no terminal to ask on. A signal while
// echo is off turns it back on before the tool ends.
bool askPassword(const QString &prompt, QString *password, QString *error);

#endif // NETOPGET_CREDENTIALS_H
