// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "headerline.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns one "Name: value" text into a checked name and value, or into an error text for the first
// rule it breaks. HeaderLine::parse works on the UTF-8 bytes and goes from the whole line to the
// name, then to the value; isTokenCharacter judges the name byte by byte. Each failure leaves
// through refused(), so a result with an error has an empty name and value.
bool isTokenCharacter(char c)
{
    // strchr() also finds the NUL that ends its string, so NUL has to be ruled out before the
    // call.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

HeaderLine refused(const QString &error)
{
    HeaderLine line;
    line.error = error;
    return line;
}

} // namespace

HeaderLine HeaderLine::parse(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0'))
        return refused(QStringLiteral("a header cannot hold a line break or a NUL"));
    const auto colon = bytes.indexOf(':');
    if (colon < 0)
        return refused(QStringLiteral("a header is given as 'Name: value'"));
    const QByteArray name = bytes.left(colon);
    if (name.isEmpty())
        return refused(QStringLiteral("the header name is empty"));
    if (!std::all_of(name.cbegin(), name.cend(), isTokenCharacter))
        return refused(QStringLiteral("the header name '%1' may hold only letters, digits and "
                                      "!#$%&'*+-.^_`|~")
                               .arg(QString::fromUtf8(name)));
    // The library refuses them too, but only once the request is made.
    for (const char *framing :
         {"Content-Length", "Transfer-Encoding", "Host", "Connection", "Upgrade", "TE"}) {
        if (name.compare(framing, Qt::CaseInsensitive) == 0)
            return refused(QStringLiteral("%1 frames the request and is set by the tool itself")
                                   .arg(QString::fromUtf8(name)));
    }
    // Blanks around the value are no part of it.
    QByteArray value = bytes.mid(colon + 1);
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove(0, 1);
    while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
        value.chop(1);
    // Without the cast, a UTF-8 byte from 0x80 up would be negative where char is signed, and
    // count as a control character.
    if (std::any_of(value.cbegin(), value.cend(),
                    [](char c) { return (uchar(c) < 0x20 && c != '\t') || c == 0x7f; }))
        return refused(QStringLiteral("the value of header '%1' holds a control character")
                               .arg(QString::fromUtf8(name)));
    HeaderLine line;
    line.name = name;
    line.value = value;
    return line;
}
