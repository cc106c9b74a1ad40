// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "retryafter.h"

#include <QByteArrayList>

#include <algorithm>

namespace RetryAfter {

namespace {

// Reads a Retry-After value, given as a number of seconds or as an HTTP date, and returns the
// seconds to wait. seconds() tries digits first and otherwise hands the text to parseHttpDate(),
// which tells three date forms apart by their word count and names and builds the result through
// utc(). Unreadable text travels up as an invalid QDateTime and becomes -1. The names are matched
// exactly, including case.
const char *const shortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const longDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                "Friday", "Saturday", "Sunday"};
const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Stricter than toInt(), which would also accept a sign; empty text is no number.
bool isDigits(const QByteArray &text)
{
    return !text.isEmpty()
            && std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

template<size_t N>
bool isOneOf(const QByteArray &text, const char *const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names),
                       [&text](const char *name) { return text == name; });
}

int month(const QByteArray &text)
{
    for (int i = 0; i < 12; ++i) {
        if (text == months[i])
            return i + 1;
    }
    // No month has this number, so QDate becomes invalid and utc() rejects the date.
    return 0;
}

// "08:49:37"
QTime timeOfDay(const QByteArray &text)
{
    const QByteArrayList parts = text.split(':');
    // Both digits are required: "8:49:37" is rejected. Values out of range, such as hour 24, give
    // an invalid QTime, which utc() catches.
    if (text.size() != 8 || parts.size() != 3
        || !std::all_of(parts.cbegin(), parts.cend(),
                        [](const QByteArray &part) { return part.size() == 2 && isDigits(part); }))
        return QTime();
    return QTime(parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2).toInt());
}

QDateTime utc(int year, int month, const QByteArray &day, const QByteArray &time)
{
    // One digit is allowed for the day, as asctime writes "6".
    if (!isDigits(day) || day.size() > 2)
        return QDateTime();
    const QDate date(year, month, day.toInt());
    const QTime clock = timeOfDay(time);
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    return QDateTime(date, clock, Qt::UTC);
}

} // namespace

QDateTime parseHttpDate(const QByteArray &text, const QDateTime &now)
{
    // Reduces runs of blanks to one, so that the two before a one-digit asctime day do not yield
    // an empty word.
    const QByteArrayList words = text.simplified().split(' ');
    // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
    if (words.size() == 6 && words.at(0).endsWith(',') && isOneOf(words.at(0).chopped(1), shortDays)
        && words.at(1).size() == 2 && words.at(3).size() == 4 && isDigits(words.at(3))
        && words.at(5) == "GMT")
        return utc(words.at(3).toInt(), month(words.at(2)), words.at(1), words.at(4));
    // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
    if (words.size() == 4 && words.at(0).endsWith(',') && isOneOf(words.at(0).chopped(1), longDays)
        && words.at(3) == "GMT") {
        const QByteArrayList date = words.at(1).split('-');
        if (date.size() != 3 || date.at(0).size() != 2 || date.at(2).size() != 2
            || !isDigits(date.at(2)))
            return QDateTime();
        // Puts the two digits into the current century, then moves a year more than 50 ahead back
        // by 100. In 2026, "94" becomes 2094, past 2076, and so 1994; "30" stays 2030.
        int year = now.date().year() / 100 * 100 + date.at(2).toInt();
        if (year > now.date().year() + 50)
            year -= 100;
        return utc(year, month(date.at(1)), date.at(0), words.at(2));
    }
    // asctime: Sun Nov  6 08:49:37 1994
    if (words.size() == 5 && isOneOf(words.at(0), shortDays) && words.at(4).size() == 4
        && isDigits(words.at(4)))
        return utc(words.at(4).toInt(), month(words.at(1)), words.at(2), words.at(3));
    return QDateTime();
}

int seconds(const QByteArray &value, const QDateTime &now)
{
    const QByteArray text = value.trimmed();
    if (isDigits(text)) {
        // Digits past what an int holds are still a number, only a large one.
        int first = 0;
        // Leaves at least one digit, so "000" counts as "0".
        while (first < text.size() - 1 && text.at(first) == '0')
            ++first;
        // Nine digits, at most 999999999, fit in an int; ten may not.
        if (text.size() - first > 9)
            return maximumSeconds;
        return std::min(text.toInt(), maximumSeconds);
    }
    const QDateTime date = parseHttpDate(text, now);
    if (!date.isValid())
        return -1;
    // A date already past gives 0, meaning no wait. Clamping happens in 64 bits, before the cast,
    // so that a date far ahead cannot overflow the int.
    return int(std::clamp<qint64>(now.secsTo(date), 0, maximumSeconds));
}

} // namespace RetryAfter
