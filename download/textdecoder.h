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

    // The text of everything fed so far, as if the input ended here. The
    // decoder starts afresh afterwards.
    QString take();

private:
    QString m_text;
    QByteArray m_pending;
    // How many leading bytes of m_pending were searched already and hold no
    // zero byte and no split point after the first byte; int in Qt 5,
    // qsizetype in Qt 6.
    decltype(m_pending.size()) m_scanned = 0;
    bool m_ended = false;
};

// The size of the pieces that readText() takes from its device by default.
constexpr qint64 textPieceSize = 1024 * 1024;

// Reads what the device has available, a piece at a time, and decodes it.
QString readText(QIODevice *device, qint64 pieceSize = textPieceSize);

} // namespace NetworkOperationInternal

#endif
