// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "savename.h"

#include "cleantext.h"

#include <QFile>
#include <QUrl>

#include <unistd.h>

namespace {

void appendEscaped(QString &name, const QByteArray &bytes, int from, int length)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = from; i < from + length; ++i) {
        const uchar byte = uchar(bytes.at(i));
        name += QLatin1Char('%');
        name += QLatin1Char(digits[byte >> 4]);
        name += QLatin1Char(digits[byte & 0xf]);
    }
}

// The length of the well-formed UTF-8 sequence at bytes[at], with its code
// point, or 0 for a byte that starts none (overlong forms and surrogates
// included).
int sequenceAt(const QByteArray &bytes, int at, char32_t *point)
{
    const auto byte = [&](int i) { return uchar(bytes.at(i)); };
    const uchar lead = byte(at);
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *point = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
        minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
        minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3f);
    }
    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *point = value;
    return length;
}

} // namespace

QString fileNameFromUrl(const QString &url)
{
    // Taken apart encoded: "%2F" in a segment is part of the name, not a separator.
    const QString path = QUrl(url, QUrl::TolerantMode).path(QUrl::FullyEncoded);
    const QByteArray bytes = QByteArray::fromPercentEncoding(
            path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toLatin1());
    if (bytes.isEmpty() || bytes == "." || bytes == "..")
        return QStringLiteral("index.html");

    QString name;
    for (int at = 0; at < bytes.size();) {
        char32_t point = 0;
        const int length = sequenceAt(bytes, at, &point);
        if (length == 0) {
            appendEscaped(name, bytes, at, 1);
            ++at;
            continue;
        }
        // A tab prints harmlessly, but in a name it trips up every script.
        if (isHiddenControl(point) || point == '\t' || point == '/')
            appendEscaped(name, bytes, at, length);
        else
            name += QString::fromUtf8(bytes.constData() + at, length);
        at += length;
    }
    return name;
}

QString nameProblem(const QString &directory, const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    if (name.contains(QChar::Null) || QFile::decodeName(encoded) != name)
        return QStringLiteral("the name cannot be written in the system's encoding of file names");
    const long limit = ::pathconf(QFile::encodeName(directory).constData(), _PC_NAME_MAX);
    // -1: no limit, or none that can be told; the creation itself then decides.
    if (limit > 0 && encoded.size() > limit)
        return QStringLiteral("the name is %1 bytes long, longer than the %2 that the file "
                              "system allows")
                .arg(QString::number(encoded.size()), QString::number(limit));
    return QString();
}
