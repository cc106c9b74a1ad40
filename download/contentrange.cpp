// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "contentrange_p.h"

#include <limits>

namespace NetworkOperationInternal {

namespace {

// A plain decimal number from at up to the first byte that is not a digit,
// with no leading zero and no overflow; at is moved past it.
std::optional<qint64> number(const QByteArray &text, qsizetype &at)
{
    const char *const data = text.constData();
    const qsizetype begin = at;
    qint64 value = 0;
    while (at < text.size() && data[at] >= '0' && data[at] <= '9') {
        const int digit = data[at] - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        ++at;
    }
    if (at == begin || (data[begin] == '0' && at - begin > 1))
        return std::nullopt;
    return value;
}

bool expect(const QByteArray &text, qsizetype &at, char c)
{
    if (at >= text.size() || text.constData()[at] != c)
        return false;
    ++at;
    return true;
}

} // namespace

std::optional<ContentRange> parseContentRange(const QByteArray &field)
{
    static const QByteArray unit("bytes ");
    if (!field.startsWith(unit))
        return std::nullopt;
    qsizetype at = unit.size();
    ContentRange range;
    if (expect(field, at, '*')) {
        range.satisfied = false;
        if (!expect(field, at, '/'))
            return std::nullopt;
        const auto total = number(field, at);
        if (!total || at != field.size())
            return std::nullopt;
        range.total = *total;
        return range;
    }
    const auto first = number(field, at);
    if (!first || !expect(field, at, '-'))
        return std::nullopt;
    const auto last = number(field, at);
    if (!last || *last < *first || !expect(field, at, '/'))
        return std::nullopt;
    range.first = *first;
    range.last = *last;
    if (!expect(field, at, '*')) {
        const auto total = number(field, at);
        if (!total || *last >= *total)
            return std::nullopt;
        range.total = *total;
    }
    if (at != field.size())
        return std::nullopt;
    return range;
}

QByteArray formatContentRange(const ContentRange &range)
{
    const QByteArray total = range.total == ContentRange::unknown ? QByteArray("*")
                                                                  : QByteArray::number(range.total);
    if (!range.satisfied)
        return "bytes */" + total;
    return "bytes " + QByteArray::number(range.first) + '-' + QByteArray::number(range.last) + '/'
            + total;
}

} // namespace NetworkOperationInternal
