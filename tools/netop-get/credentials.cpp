// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "credentials.h"

#include "platform.h"

#include <QDir>
#include <QUrl>

namespace {

// Picks the login for a URL and encodes it as a Basic Authorization value: user "a" with password
// "b" gives "Basic YTpi". setUser and loadNetrc store what authorization later reads, so they must
// run before the first request. The three sources are tried in a fixed order, and the first that
// applies ends the search.
QByteArray basic(const QString &user, const QString &password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

// A netrc file is small; anything larger than this is no netrc file.
constexpr qint64 netrcLimit = 1024 * 1024;

} // namespace

void Credentials::setUser(const QString &user, const QString &password)
{
    m_hasUser = true;
    m_user = user;
    m_password = password;
}

QString Credentials::loadNetrc(const QString &path, QString *warning)
{
    const Platform::RegularFile file = Platform::readRegularFile(path, netrcLimit);
    // Only Read goes on past the switch. A missing file returns before m_hasNetrc is set, so it
    // adds nothing and fails nothing.
    switch (file.status) {
    case Platform::RegularFile::Read:
        break;
    case Platform::RegularFile::Missing:
        return QString();
    case Platform::RegularFile::Unreadable:
        return QStringLiteral("cannot read %1: %2").arg(path, file.error);
    case Platform::RegularFile::NotRegular:
    case Platform::RegularFile::TooLarge:
        return QStringLiteral("cannot read %1: not a regular file of at most 1 MiB").arg(path);
    }
    // As curl warns: what others can read is no secret.
    if (warning && file.readableByOthers)
        *warning = QStringLiteral("warning: %1 is readable by other users; chmod 600 it").arg(path);
    m_netrc = Netrc::parse(file.bytes);
    m_hasNetrc = true;
    return QString();
}

QByteArray Credentials::authorization(const QUrl &url) const
{
    if (m_hasUser)
        return basic(m_user, m_password);
    // A user name without a password does not count here; it narrows the netrc lookup below
    // instead. Decoding turns "%40" in the URL into the "@" that the server expects.
    if (!url.password().isEmpty())
        return basic(url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
    if (!m_hasNetrc)
        return QByteArray();
    const Netrc::Entry *entry = m_netrc.find(url.host(), url.userName());
    // An entry without a login names nobody, so no header is sent for it.
    if (!entry || entry->login.isEmpty())
        return QByteArray();
    return basic(entry->login, entry->password);
}

QString Credentials::netrcPath()
{
    // An empty NETRC counts as unset.
    const QString set = qEnvironmentVariable("NETRC");
    return set.isEmpty() ? QDir::homePath() + QStringLiteral("/.netrc") : set;
}

bool askPassword(const QString &prompt, QString *password, QString *error)
{
    if (Platform::askHidden(prompt, password))
        return true;
    *error = QStringLiteral("no terminal to ask for the password on; give it as "
                            "-u USER:PASSWORD or in a netrc file");
    return false;
}
