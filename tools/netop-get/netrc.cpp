// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "netrc.h"

namespace {

class Tokens
{
public:
    explicit Tokens(const QByteArray &text)
        : m_text(text)
    { }

    // The next token, or false at the end of the text. Where a keyword is
    // expected, a # starts a comment up to the end of its line; a value is
    // the next token whatever it starts with, since a password may well
    // start with #.
    bool next(QByteArray *token, bool keyword)
    {
        for (;;) {
            while (m_at < m_text.size() && isBlank(m_text.at(m_at)))
                ++m_at;
            if (m_at >= m_text.size())
                return false;
            if (!keyword || m_text.at(m_at) != '#')
                break;
            skipLine();
        }
        token->clear();
        if (m_text.at(m_at) == '"') {
            for (++m_at; m_at < m_text.size() && m_text.at(m_at) != '"'; ++m_at) {
                char c = m_text.at(m_at);
                if (c == '\\' && m_at + 1 < m_text.size()) {
                    c = m_text.at(++m_at);
                    c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
                }
                *token += c;
            }
            ++m_at; // the closing quote, if there is one
            return true;
        }
        while (m_at < m_text.size() && !isBlank(m_text.at(m_at)))
            *token += m_text.at(m_at++);
        return true;
    }

    // A macro runs from the line after its name up to an empty line.
    void skipMacro()
    {
        skipLine();
        while (m_at < m_text.size()) {
            const auto end = m_text.indexOf('\n', m_at);
            const QByteArray line = m_text.mid(m_at, (end < 0 ? m_text.size() : end) - m_at);
            m_at = end < 0 ? m_text.size() : end + 1;
            if (line.isEmpty() || line == "\r")
                return;
        }
    }

private:
    static bool isBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    void skipLine()
    {
        const auto end = m_text.indexOf('\n', m_at);
        m_at = end < 0 ? m_text.size() : end + 1;
    }

    using Index = decltype(QByteArray().size()); // int in Qt 5, qsizetype in Qt 6

    const QByteArray &m_text;
    Index m_at = 0;
};

} // namespace

Netrc Netrc::parse(const QByteArray &text)
{
    Netrc netrc;
    Tokens tokens(text);
    int current = -1; // the entry being filled, an index: appending moves them in Qt 6
    QByteArray token;
    while (tokens.next(&token, true)) {
        if (token == "machine" || token == "default") {
            const bool isDefault = token == "default";
            QByteArray name;
            if (!isDefault && !tokens.next(&name, false))
                break;
            Entry entry;
            entry.isDefault = isDefault;
            entry.machine = QString::fromUtf8(name);
            netrc.m_entries.append(entry);
            current = int(netrc.m_entries.size()) - 1;
            if (isDefault && netrc.m_default < 0)
                netrc.m_default = current;
        } else if (token == "login" || token == "password" || token == "account") {
            QByteArray value;
            if (!tokens.next(&value, false))
                break;
            if (current >= 0 && token == "login")
                netrc.m_entries[current].login = QString::fromUtf8(value);
            else if (current >= 0 && token == "password")
                netrc.m_entries[current].password = QString::fromUtf8(value);
        } else if (token == "macdef") {
            QByteArray name;
            if (!tokens.next(&name, false))
                break;
            tokens.skipMacro();
            // Whatever follows a macro belongs to no entry before it.
            current = -1;
        }
    }
    return netrc;
}

const Netrc::Entry *Netrc::find(const QString &host, const QString &login) const
{
    for (const Entry &entry : m_entries) {
        if (!entry.isDefault && entry.machine.compare(host, Qt::CaseInsensitive) == 0
            && (login.isEmpty() || entry.login == login))
            return &entry;
    }
    if (m_default >= 0 && (login.isEmpty() || m_entries.at(m_default).login == login))
        return &m_entries.at(m_default);
    return nullptr;
}
