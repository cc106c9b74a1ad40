// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Feeds the decoder in pieces cut where the input says and compares the text
// with what decoding the whole at once gives.
//
// Input: one byte n, then n % 8 piece lengths of one byte each (used in turn,
// over and over; a zero length feeds an empty piece), then the text. With no
// lengths the text goes in whole.

#include "textdecoder_p.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_textdecoder: %s\n", what);
    std::abort();
}

QString decodeWhole(const QByteArray &text)
{
    const auto zero = text.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? text : text.left(zero));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto *const bytes = reinterpret_cast<const char *>(data);
    const size_t lengthCount = qMin<size_t>(data[0] % 8, size - 1);
    const uint8_t *const lengths = data + 1;
    const size_t textStart = 1 + lengthCount;
    const QByteArray text(bytes + textStart, static_cast<int>(size - textStart));
    const QString expected = decodeWhole(text);

    NetworkOperationInternal::TextDecoder decoder;
    bool zeroSeen = false;
    size_t offset = textStart;
    size_t lengthSum = 0;
    for (size_t i = 0; i < lengthCount; ++i)
        lengthSum += lengths[i];
    for (size_t turn = 0; offset < size; ++turn) {
        size_t length = size - offset;
        if (lengthSum > 0)
            length = qMin<size_t>(lengths[turn % lengthCount], length);
        const bool wanted = decoder.feed(bytes + offset, static_cast<qsizetype>(length));
        zeroSeen = zeroSeen || std::memchr(bytes + offset, 0, length) != nullptr;
        if (wanted == zeroSeen)
            fail("feed() asked for more after a zero byte, or for no more before one");
        offset += length;
    }
    if (decoder.take() != expected)
        fail("decoding in pieces differs from decoding the whole");

    // The decoder starts afresh after take().
    decoder.feed(text);
    if (decoder.take() != expected)
        fail("a reused decoder differs");
    return 0;
}
