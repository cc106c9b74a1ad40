// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "savename.h"

#include "cleantext.h"
#include "platform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUrl>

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

// bytes as a name: what isHiddenControl() names, tab, "/" and bytes that are
// not UTF-8 stay percent-encoded.
QString safeName(const QByteArray &bytes)
{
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

// The parameters of a Content-Disposition field, split at the semicolons
// that stand outside quotes.
QList<QByteArray> dispositionParameters(const QByteArray &field)
{
    QList<QByteArray> parts;
    QByteArray part;
    bool quoted = false;
    for (int i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (quoted && c == '\\' && i + 1 < field.size()) {
            part += c;
            part += field.at(++i);
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            parts << part;
            part.clear();
            continue;
        }
        part += c;
    }
    parts << part;
    return parts;
}

// A token, or a quoted-string without its quotes and escapes.
QByteArray unquoted(const QByteArray &value)
{
    if (!value.startsWith('"'))
        return value;
    QByteArray result;
    for (int i = 1; i < value.size() && value.at(i) != '"'; ++i)
        result += value.at(i) == '\\' && i + 1 < value.size() ? value.at(++i) : value.at(i);
    return result;
}

// The UTF-8 of an ext-value of RFC 8187, charset'language'percent-encoded;
// empty for another charset than UTF-8 and ISO-8859-1.
QByteArray extendedValue(const QByteArray &value)
{
    const QList<QByteArray> parts = value.split('\'');
    if (parts.size() != 3)
        return QByteArray();
    const QByteArray charset = parts.at(0).toLower();
    QByteArray bytes = QByteArray::fromPercentEncoding(parts.at(2));
    if (charset == "utf-8")
        return bytes;
    if (charset == "iso-8859-1")
        return QString::fromLatin1(bytes).toUtf8();
    return QByteArray();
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
    return safeName(bytes);
}

namespace {

// The bytes of the name a Content-Disposition field offers, without any
// directory part; empty for none.
QByteArray dispositionName(const QByteArray &field)
{
    QByteArray plain;
    QByteArray extended;
    for (const QByteArray &part : dispositionParameters(field)) {
        const auto equals = part.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = part.left(equals).trimmed().toLower();
        const QByteArray value = part.mid(equals + 1).trimmed();
        if (key == "filename")
            plain = unquoted(value);
        else if (key == "filename*")
            extended = extendedValue(value);
    }
    QByteArray bytes = !extended.isEmpty() ? extended : plain;
    // Never a directory part: the server names a file, not where it goes.
    bytes = bytes.mid(qMax(bytes.lastIndexOf('/'), bytes.lastIndexOf('\\')) + 1);
    if (bytes == "." || bytes == "..")
        return QByteArray();
    return bytes;
}

// CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any extension: what
// Windows opens as a device whatever the directory.
bool isReservedDeviceName(const QString &name)
{
    static const QRegularExpression reserved(
            QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
            QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name).hasMatch();
}

} // namespace

QString fileNameFromDisposition(const QByteArray &field)
{
    const QByteArray bytes = dispositionName(field);
    return bytes.isEmpty() ? QString() : safeName(bytes);
}

QString serverFileName(const QByteArray &field)
{
    const QByteArray bytes = dispositionName(field);
    if (bytes.isEmpty())
        return QString();
    QString name = safeName(bytes);
    // What needs escaping to be shown is no name to save under unasked.
    if (name != QString::fromUtf8(bytes))
        return QString();
    // Hidden files, the tool's own partial and temporary files (all of
    // ".NAME"): never made or replaced by a server's say.
    for (int i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    if (isReservedDeviceName(name))
        name.prepend(QLatin1Char('_'));
    return name;
}

bool partialFileExists(const QString &directory, const QString &name, const QString &tag)
{
    return !partialFilePath(directory, name, tag).isEmpty();
}

QString partialFilePath(const QString &directory, const QString &name, const QString &tag)
{
    const QDir dir(directory);
    const QString hashed =
            QStringLiteral(".%1-%2.part")
                    .arg(tag,
                         QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(name),
                                                                      QCryptographicHash::Sha1)
                                                     .toHex()));
    for (const QString &partial : {QStringLiteral(".%1.%2.part").arg(name, tag), hashed}) {
        if (Platform::entryExists(dir.filePath(partial)))
            return dir.filePath(partial);
    }
    return QString();
}

QString nameProblem(const QString &directory, const QString &name)
{
    return nameProblem(Platform::maximumNameLength(directory), name);
}

QString nameProblem(long limit, const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    if (name.contains(QChar::Null) || QFile::decodeName(encoded) != name)
        return QStringLiteral("the name cannot be written in the system's encoding of file names");
    // -1: no limit, or none that can be told; the creation itself then decides.
    if (limit > 0 && encoded.size() > limit)
        return QStringLiteral("the name is %1 bytes long, longer than the %2 that the file "
                              "system allows")
                .arg(QString::number(encoded.size()), QString::number(limit));
    return QString();
}

QString SaveDirectory::problem()
{
    const QMutexLocker locker(&m_lock);
    if (!m_problem) {
        const QFileInfo directory(m_path);
        m_problem = !directory.exists() ? QStringLiteral("no such directory")
                : !directory.isDir()    ? QStringLiteral("not a directory")
                                        : QString();
    }
    return *m_problem;
}

QString SaveDirectory::nameProblem(const QString &name)
{
    long limit = -1;
    {
        const QMutexLocker locker(&m_lock);
        if (!m_maximumNameLength)
            m_maximumNameLength = Platform::maximumNameLength(m_path);
        limit = *m_maximumNameLength;
    }
    return ::nameProblem(limit, name);
}
