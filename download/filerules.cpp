// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filerules_p.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

namespace NetworkOperationInternal {

namespace {

// Rules for the texts a download depends on: HTTP dates, entity tags and the names of hidden
// files. To read a date, httpDateTime() tries three patterns in turn, each with a fresh
// DateReader, and dayAndTime() turns the digits into a time or refuses them. validatorOf() builds
// on both checks to choose between a tag and a date. The partial, validator and lock names all
// come from hiddenName(), so equal arguments give equal names, while temporaryFileName() relies on
// the digits it is handed. Nothing is kept between calls.
const char *const dayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const longDayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                    "Friday", "Saturday", "Sunday"};
const char *const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the text against a pattern of literal characters, 'd' for a digit,
// 's' for a blank or a digit, 'm' for a month name and 'n' for a day name of
// the given kind; the digits and the month are kept in order.
class DateReader
{
public:
    explicit DateReader(const QByteArray &text)
        : m_text(text)
    { }

    // Succeeds only if pattern and text end together. Position and digits are not reset, so a
    // reader serves for one attempt.
    bool read(const char *pattern, const char *const *names, int nameCount)
    {
        for (const char *p = pattern; *p; ++p) {
            switch (*p) {
            case 'n':
                if (!readName(names, nameCount, nullptr))
                    return false;
                break;
            case 'm':
                if (!readName(monthNames, 12, &m_month))
                    return false;
                break;
            case 'd':
            case 's':
                if (!readDigit(*p == 's'))
                    return false;
                break;
            default:
                if (m_at >= m_text.size() || m_text.at(m_at) != *p)
                    return false;
                ++m_at;
                break;
            }
        }
        return m_at == m_text.size();
    }

    int month() const { return m_month; }
    // The digits read, as numbers of the widths given.
    int number(int first, int count) const
    {
        int value = 0;
        for (int i = first; i < first + count; ++i)
            value = value * 10 + m_digits[i];
        return value;
    }

private:
    bool readName(const char *const *names, int count, int *index)
    {
        for (int i = 0; i < count; ++i) {
            const QByteArray name(names[i]);
            // A prefix is enough here: "Mon" also matches the start of "Monday", and the comma
            // next in the pattern then fails, which leaves the text to the long names.
            if (m_text.mid(m_at, name.size()) == name) {
                m_at += int(name.size());
                // Counted from 1, as QDate counts months.
                if (index)
                    *index = i + 1;
                return true;
            }
        }
        return false;
    }

    bool readDigit(bool blankAllowed)
    {
        // The longest patterns hold 12 digits; the bound keeps a longer one from writing past the
        // array.
        if (m_at >= m_text.size() || m_count >= int(sizeof m_digits / sizeof *m_digits))
            return false;
        const char c = m_text.at(m_at++);
        if (c == ' ' && blankAllowed) {
            // A blank still takes a place in the array, so " 5" reads as 05 and the digits after
            // it keep their positions.
            m_digits[m_count++] = 0;
            return true;
        }
        if (c < '0' || c > '9')
            return false;
        m_digits[m_count++] = c - '0';
        return true;
    }

    // A reference: the text must outlive the reader.
    const QByteArray &m_text;
    int m_at = 0;
    int m_month = 0;
    int m_digits[14] = {};
    int m_count = 0;
};

// The time in UTC, or an invalid one when it names no real day and time. A
// leap second is the second before the next minute.
QDateTime dayAndTime(int year, int month, int day, int hour, int minute, int second)
{
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 60)
        return QDateTime();
    return QDateTime(QDate(year, month, day), QTime(hour, minute, qMin(second, 59)), Qt::UTC);
}

bool isTagCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')
            || c == QLatin1Char('_') || c == QLatin1Char('-');
}

// For "a.zip" with the tag "tag" and ".part" this gives ".a.zip.tag.part". The limit counts
// encoded bytes, not characters, and 0 or less means none. A name too long is replaced by its
// SHA-1 in hex, which is the same on each call, so a later run finds the same file.
QString hiddenName(const QString &name, const QString &tag, long nameMax, const char *suffix)
{
    QString plain = QLatin1Char('.') + name + QLatin1Char('.') + tag + QLatin1String(suffix);
    if (nameMax <= 0 || QFile::encodeName(plain).size() <= nameMax)
        return plain;
    const QByteArray digest =
            QCryptographicHash::hash(QFile::encodeName(name), QCryptographicHash::Sha1).toHex();
    return QLatin1Char('.') + tag + QLatin1Char('-') + QString::fromLatin1(digest)
            + QLatin1String(suffix);
}

} // namespace

bool isEntityTag(const QByteArray &value, bool *weak)
{
    const bool isWeak = value.startsWith("W/");
    const QByteArray opaque = isWeak ? value.mid(2) : value;
    // Without the length check a lone quote would pass as both the opening and the closing one.
    if (opaque.size() < 2 || !opaque.startsWith('"') || !opaque.endsWith('"'))
        return false;
    for (int i = 1; i < int(opaque.size()) - 1; ++i) {
        // Unsigned, so that bytes from 0x80 up pass; as a signed char they would be negative and
        // fall below 0x21.
        const uchar c = uchar(opaque.at(i));
        if (c < 0x21 || c == '"' || c == 0x7f)
            return false;
    }
    if (weak)
        *weak = isWeak;
    return true;
}

QDateTime httpDateTime(const QByteArray &value)
{
    {
        DateReader imf(value);
        // "Tue, 05 Mar 2024 07:08:09 GMT" leaves the digits 05 2024 07 08 09, so the year is the 4
        // digits from index 2 and the hour the 2 from index 6.
        if (imf.read("n, dd m dddd dd:dd:dd GMT", dayNames, 7))
            return dayAndTime(imf.number(2, 4), imf.month(), imf.number(0, 2), imf.number(6, 2),
                              imf.number(8, 2), imf.number(10, 2));
    }
    {
        DateReader rfc850(value);
        if (rfc850.read("n, dd-m-dd dd:dd:dd GMT", longDayNames, 7)) {
            // The century whose year is at most 50 years ahead, as RFC 9110 has it.
            int year = rfc850.number(2, 2) + 2000;
            // If the current year is 2026, "76" stays 2076 and "77" becomes 1977.
            if (year > QDate::currentDate().year() + 50)
                year -= 100;
            return dayAndTime(year, rfc850.month(), rfc850.number(0, 2), rfc850.number(4, 2),
                              rfc850.number(6, 2), rfc850.number(8, 2));
        }
    }
    // The year comes last in this form, so the time starts at digit 2 and the year at digit 8.
    DateReader asctime(value);
    // The day is two characters: a digit may take the place of the blank.
    if (asctime.read("n m sd dd:dd:dd dddd", dayNames, 7) && asctime.number(0, 2) > 0)
        return dayAndTime(asctime.number(8, 4), asctime.month(), asctime.number(0, 2),
                          asctime.number(2, 2), asctime.number(4, 2), asctime.number(6, 2));
    return QDateTime();
}

bool isEntityTagList(const QByteArray &value)
{
    if (value.trimmed() == "*")
        return true;
    // An empty value or a trailing comma yields an empty item, which is no tag, so the whole list
    // is refused.
    const QList<QByteArray> tags = value.split(',');
    for (const QByteArray &tag : tags) {
        const QByteArray trimmed = tag.trimmed();
        // trimmed() takes more than blanks and tabs away.
        if (!isEntityTag(trimmed) || tag.contains('\r') || tag.contains('\n'))
            return false;
    }
    return true;
}

bool isHttpDate(const QByteArray &value)
{
    return httpDateTime(value).isValid();
}

// The time must be valid: an invalid date has weekday 0 and month 0, for which the tables have no
// entry. Both count from 1, Monday first, hence the - 1. The names come from the tables so that no
// locale can change them.
QByteArray httpDateOf(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const QDate day = utc.date();
    return QByteArray(dayNames[day.dayOfWeek() - 1]) + ", "
            + QByteArray::number(day.day()).rightJustified(2, '0') + ' '
            + monthNames[day.month() - 1] + ' '
            + QByteArray::number(day.year()).rightJustified(4, '0') + ' '
            + utc.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + " GMT";
}

// A weak tag is refused because it vouches only for equivalent content, not for the same bytes.
bool isValidator(const QByteArray &value)
{
    bool weak = false;
    return (isEntityTag(value, &weak) && !weak) || isHttpDate(value);
}

// A strong tag wins over the date. With a weak or malformed tag the date is taken if it parses,
// and otherwise the result is empty.
QByteArray validatorOf(const QByteArray &etag, const QByteArray &lastModified)
{
    bool weak = false;
    QByteArray tag = etag.trimmed();
    if (isEntityTag(tag, &weak) && !weak)
        return tag;
    const QByteArray date = lastModified.trimmed();
    return isHttpDate(date) ? date : QByteArray();
}

bool isValidTag(const QString &tag)
{
    // The tag is ASCII, so 32 characters are 32 bytes, and the longest digest name, with
    // ".validator", takes 1 + 32 + 1 + 40 + 10 = 84.
    if (tag.isEmpty() || tag.size() > 32 || tag.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : tag) {
        // No slash gets through, so a tag cannot move a hidden file to another directory.
        if (!isTagCharacter(c))
            return false;
    }
    return true;
}

QString partialFileName(const QString &name, const QString &tag, long nameMax)
{
    return hiddenName(name, tag, nameMax, ".part");
}

QString validatorFileName(const QString &name, const QString &tag, long nameMax)
{
    return hiddenName(name, tag, nameMax, ".validator");
}

// Leaves out the target's name, so its length does not depend on it and no limit is needed.
QString temporaryFileName(const QString &tag, const QString &digits)
{
    return QLatin1Char('.') + tag + QLatin1Char('-') + digits + QLatin1String(".part");
}

QString randomDigits()
{
    QString digits;
    // Ten hex digits make 16^10 names, so a clash is rare; FileCommit::putInPlace() draws again
    // when one occurs.
    for (int i = 0; i < 10; ++i)
        digits += QLatin1Char("0123456789abcdef"[QRandomGenerator::system()->bounded(16)]);
    return digits;
}

QString lockFileName(const QString &name, const QString &tag, long nameMax)
{
    return hiddenName(name, tag, nameMax, ".lock");
}

} // namespace NetworkOperationInternal
