// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "textdecoder_p.h"

#include <algorithm>
#include <cstring>

namespace NetworkOperationInternal {

namespace {

// Bytes decoded at once: small enough that they and their UTF-16 stay in the
// cache on their way into the text.
constexpr qsizetype sliceSize = 64 * 1024;

// Decoding may be split before such a byte and give the same text: it cannot
// continue a sequence, and unlike 0xEF it cannot begin a byte-order mark,
// which QString::fromUtf8() drops at the very start only.
bool canStartPiece(char byte)
{
    const auto value = static_cast<uchar>(byte);
    return (value & 0xC0) != 0x80 && value != 0xEF;
}

} // namespace

void TextDecoder::reserve(qint64 bytes)
{
    // Never more UTF-16 units than bytes.
    const auto size = static_cast<int>(std::clamp<qint64>(bytes, 0, 1 << 30));
    if (size <= m_text.capacity())
        return;
    m_text.reserve(size);
    preferHugePages(m_text);
}

// Appends the text of m_pending followed by the given bytes, which must end at
// a split point or at the end of the input; m_pending is emptied.
void TextDecoder::decode(const char *data, qsizetype size)
{
    qsizetype at = 0;
    if (!m_pending.isEmpty()) {
        // Only the bytes up to the first split point join the pending ones.
        while (at < size && !canStartPiece(data[at]))
            ++at;
        m_pending.append(data, static_cast<decltype(m_pending.size())>(at));
        m_text += QString::fromUtf8(m_pending.constData(), m_pending.size());
        m_pending.clear();
    }
    while (at < size) {
        qsizetype end = size;
        if (size - at > sliceSize) {
            end = at + sliceSize;
            while (end < size && !canStartPiece(data[end]))
                ++end;
        }
        m_text += QString::fromUtf8(data + at, static_cast<decltype(m_text.size())>(end - at));
        at = end;
    }
}

bool TextDecoder::feed(const char *data, qsizetype size)
{
    if (m_ended)
        return false;
    if (size <= 0)
        return true;
    const auto *const zero = static_cast<const char *>(std::memchr(data, 0, size_t(size)));
    if (zero) {
        decode(data, zero - data);
        m_ended = true;
        return false;
    }
    // The last split point among the new bytes; never the very first byte
    // of all, where splitting decodes nothing.
    const qsizetype first = m_pending.isEmpty() ? 1 : 0;
    qsizetype split = size - 1;
    while (split >= first && !canStartPiece(data[split]))
        --split;
    if (split < first) {
        m_pending.append(data, static_cast<decltype(m_pending.size())>(size));
        return true;
    }
    decode(data, split);
    m_pending.append(data + split, static_cast<decltype(m_pending.size())>(size - split));
    return true;
}

QString TextDecoder::take()
{
    m_text += QString::fromUtf8(m_pending);
    m_pending.clear();
    m_ended = false;
    QString text;
    text.swap(m_text);
    return text;
}

} // namespace NetworkOperationInternal
