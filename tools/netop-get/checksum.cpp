// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "checksum.h"

#include <algorithm>
#include <iterator>

namespace {

// Turns ALGO=HEX text into a checked Checksum and cuts such a word off the end of a list line.
// Checksum::parse splits at the first '=', looks the name up in the table and accepts the digits
// only at that algorithm's length. splitListLine asks the same table whether the last word is a
// checksum at all, and only then hands it to parse. Both return an empty string for success and
// the reason otherwise.
struct Known
{
    const char *name;
    QCryptographicHash::Algorithm algorithm;
    int hexLength;
};

const Known knownAlgorithms[] = {
        {"sha1", QCryptographicHash::Sha1, 40},      {"sha224", QCryptographicHash::Sha224, 56},
        {"sha256", QCryptographicHash::Sha256, 64},  {"sha384", QCryptographicHash::Sha384, 96},
        {"sha512", QCryptographicHash::Sha512, 128}, {"md5", QCryptographicHash::Md5, 32},
};

bool isAsciiBlank(QChar c)
{
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

} // namespace

QString Checksum::parse(const QString &text)
{
    const int equals = int(text.indexOf(QLatin1Char('=')));
    if (equals < 0)
        return QStringLiteral("--checksum takes ALGO=HEX, such as sha256=<64 hex digits>");
    const QString algorithmName = text.left(equals).trimmed().toLower();
    const QString digits = text.mid(equals + 1).trimmed().toLower();
    for (const Known &known : knownAlgorithms) {
        if (algorithmName != QLatin1String(known.name))
            continue;
        const bool hexOnly = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
            return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                    || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
        });
        // Two hex digits stand for a byte, so the 32 bytes of SHA-256 need 64. all_of is true for
        // no digits at all; it is the length that turns down "sha256=".
        if (digits.size() != known.hexLength || !hexOnly)
            return QStringLiteral("a %1 checksum is %2 hex digits")
                    .arg(algorithmName, QString::number(known.hexLength));
        // The members change only here, after both tests, so a failed parse leaves the object as
        // it was.
        name = algorithmName;
        algorithm = known.algorithm;
        hex = digits.toLatin1();
        return QString();
    }
    return QStringLiteral("unknown checksum algorithm '%1': use sha1, sha224, sha256, sha384, "
                          "sha512 or md5")
            .arg(algorithmName);
}

QString splitListLine(const QString &line, QString *url, Checksum *checksum)
{
    *url = line;
    *checksum = Checksum();
    // The last ASCII blank, as a regular expression's \s finds it; a scan,
    // since a list of many thousand lines comes through here.
    int blank = int(line.size()) - 1;
    while (blank >= 0 && !isAsciiBlank(line.at(blank)))
        --blank;
    if (blank < 0)
        return QString();
    const QString word = line.mid(blank + 1);
    // With no '=' indexOf gives -1, and left(-1) is the whole word: a bare "sha256" counts as
    // named, and parse then explains the form it needs.
    const QString name = word.left(int(word.indexOf(QLatin1Char('=')))).toLower();
    const bool named =
            std::any_of(std::begin(knownAlgorithms), std::end(knownAlgorithms),
                        [&name](const Known &known) { return name == QLatin1String(known.name); });
    if (!named)
        return QString();
    *url = line.left(blank).trimmed();
    return checksum->parse(word);
}
