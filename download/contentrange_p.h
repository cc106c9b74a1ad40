// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_CONTENTRANGE_P_H
#define NETWORKOPERATION_CONTENTRANGE_P_H

#include <QByteArray>

#include <optional>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// A Content-Range field of a 206 ("bytes 0-99/1000", "bytes 0-99/*") or of
// a 416 ("bytes */1000").
struct ContentRange
{
    static constexpr qint64 unknown = -1;

    bool satisfied = true; // false: a 416's "*/total", without a range
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = unknown;

    bool operator==(const ContentRange &other) const
    {
        return satisfied == other.satisfied && first == other.first && last == other.last
                && total == other.total;
    }
};

// Reads the field as servers write it: "bytes", one blank, plain decimal
// numbers without leading zeros. A range that ends before it begins or past
// its total, an unsatisfied one without a total, and anything else is
// refused: resuming goes by these numbers, so only an exact one will do.
std::optional<ContentRange> parseContentRange(const QByteArray &field);

// The field of a range, as parseContentRange() reads it.
QByteArray formatContentRange(const ContentRange &range);

} // namespace NetworkOperationInternal

#endif
