// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_TEXTDECODER_P_H
#define NETWORKOPERATION_TEXTDECODER_P_H

#include <QByteArray>
#include <QString>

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
    // Whether a zero byte has ended the text, until take().
    bool hasEnded() const { return m_ended; }

    // The text of everything fed so far, as if the input ended here. The
    // decoder starts afresh afterwards.
    QString take();

private:
    void decode(const char *data, qsizetype size);

    QString m_text;
    // The bytes after the last split point: searched already, no zero byte,
    // no split point after the first byte.
    QByteArray m_pending;
    bool m_ended = false;
};

// Asks for huge pages under a long text (the Linux extras); a hint, which
// other systems go without.
#ifdef NETWORKOPERATION_LINUX_EXTRAS
void preferHugePages(QString &text);
#else
inline void preferHugePages(QString &) { }
#endif

} // namespace NetworkOperationInternal

#endif
