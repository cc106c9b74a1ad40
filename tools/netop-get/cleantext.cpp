// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "cleantext.h"

#include <algorithm>

// Stateless helpers that ready foreign text for a terminal: one test picks the characters to hide,
// printable() writes these out as escapes, and capped() separately limits length.
bool isHiddenControl(char32_t c)
{
    return (c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f) || (c >= 0x200b && c <= 0x200f)
            || c == 0x061c || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e)
            || (c >= 0x2066 && c <= 0x2069);
}

QString printable(const QString &text)
{
    // Only the BMP holds such characters, so a surrogate never needs a look.
    const auto hidden = [](QChar c) { return isHiddenControl(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), hidden))
        return text;
    QString result;
    result.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (!hidden(c)) {
            result += c;
        } else if (c.unicode() <= 0x7f) {
            // Padded to two digits, so a line feed becomes \x0a.
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return result;
}

QString capped(const QString &text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    // A negative limit counts as 0. With a limit of 3, "ab" and an emoji (4 UTF-16 units) would be
    // cut inside the pair, so 2 units stay and 2 are reported dropped.
    int kept = qMax(0, maxLength);
    if (kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept;
    const auto dropped = text.size() - kept;
    return text.left(kept) + QStringLiteral("... [%1 more characters]").arg(dropped);
}
