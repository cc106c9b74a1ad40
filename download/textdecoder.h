// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_TEXTDECODER_H
#define NETWORKOPERATION_TEXTDECODER_H

#include <QByteArray>
#include <QString>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

/*
 * Decodes text given a piece at a time exactly as Qt 5's QString(QByteArray)
 * decodes the whole at once: UTF-8, invalid bytes replaced, a byte-order mark
 * dropped at the very start only, and nothing from the first zero byte on.
 * Pieces may be cut anywhere, even inside a character.
 */
class TextDecoder
{
public:
    // Makes room for the text of that many bytes; a hint only.
    void reserve(qint64 bytes);

    // Returns false once a zero byte has ended the text; more input is then
    // ignored.
    bool feed(const char *data, qsizetype size);
    bool feed(const QByteArray &piece) { return feed(piece.constData(), piece.size()); }
    // Feeds everything the device has available now; after a zero byte the
    // rest is read and dropped, so that it does not stay buffered.
    bool feed(QIODevice *device);
    // The bytes taken from devices so far, those dropped after a zero byte
    // included.
    qint64 bytesRead() const { return m_bytesRead; }

    // The text of everything fed so far, as if the input ended here. The
    // decoder starts afresh afterwards.
    QString take();

private:
    void decode(const char *data, qsizetype size);

    QString m_text;
    // The bytes after the last split point: searched already, no zero byte,
    // no split point after the first byte.
    QByteArray m_pending;
    QByteArray m_buffer;
    qint64 m_bytesRead = 0;
    bool m_ended = false;
};

// The size of the pieces that readText() takes from its device by default.
constexpr qint64 textPieceSize = 1024 * 1024;

// Reads what the device has available, a piece at a time, and decodes it.
QString readText(QIODevice *device, qint64 pieceSize = textPieceSize);

} // namespace NetworkOperationInternal

#endif
