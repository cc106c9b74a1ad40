// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "textoutput.h"

#include <QStringView>

#include <cerrno>

namespace {

WriteResult failure()
{
    return errno == EPIPE ? WriteResult::BrokenPipe : WriteResult::Failed;
}

} // namespace

// Encodes a slice at a time, so that a large text is not held a second time as
// one whole UTF-8 copy.
WriteResult writeUtf8(const QString &text, FILE *stream)
{
    using Size = decltype(text.size()); // int in Qt 5, qsizetype in Qt 6
    constexpr Size sliceLength = 256 * 1024;
    for (Size start = 0; start < text.size();) {
        Size length = qMin(sliceLength, text.size() - start);
        // A surrogate pair split in two would encode as two replacement characters.
        if (start + length < text.size() && text.at(start + length - 1).isHighSurrogate())
            --length;
        const QByteArray bytes = QStringView(text).mid(start, length).toUtf8();
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size()))
            return failure();
        start += length;
    }
    return std::fflush(stream) == 0 ? WriteResult::Written : failure();
}
