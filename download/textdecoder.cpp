// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "textdecoder.h"

#include <QIODevice>

namespace NetworkOperationInternal {

namespace {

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
    if (bytes > 0)
        m_text.reserve(static_cast<int>(qMin<qint64>(bytes, 1 << 30)));
}

bool TextDecoder::feed(const char *data, qsizetype size)
{
    if (m_ended)
        return false;
    m_pending.append(data, static_cast<decltype(m_pending.size())>(size));
    const auto zero = m_pending.indexOf('\0', m_scanned);
    if (zero >= 0) {
        m_text += QString::fromUtf8(m_pending.constData(), zero);
        m_pending.clear();
        m_scanned = 0;
        m_ended = true;
        return false;
    }
    auto split = m_pending.size() - 1;
    while (split > m_scanned && !canStartPiece(m_pending.at(split)))
        --split;
    if (split > 0 && canStartPiece(m_pending.at(split))) {
        m_text += QString::fromUtf8(m_pending.constData(), split);
        m_pending.remove(0, split);
    }
    m_scanned = m_pending.size();
    return true;
}

QString TextDecoder::take()
{
    m_text += QString::fromUtf8(m_pending);
    m_pending.clear();
    m_scanned = 0;
    m_ended = false;
    QString text;
    text.swap(m_text);
    return text;
}

// The text fetch decodes the body a piece at a time, so that it is never held
// a second time as one whole copy beside the reply's buffer and the text.
QString readText(QIODevice *device, qint64 pieceSize)
{
    TextDecoder decoder;
    decoder.reserve(device->bytesAvailable());
    for (;;) {
        const QByteArray piece = device->read(pieceSize);
        if (!decoder.feed(piece) || piece.isEmpty() || device->bytesAvailable() <= 0)
            return decoder.take();
    }
}

} // namespace NetworkOperationInternal
