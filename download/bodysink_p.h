// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_BODYSINK_P_H
#define NETWORKOPERATION_BODYSINK_P_H

#include "textdecoder_p.h"

#include <QByteArray>
#include <QString>

QT_BEGIN_NAMESPACE
class QCryptographicHash;
class QIODevice;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// Where a transfer puts the body of the final reply.
class BodySink
{
public:
    virtual ~BodySink();

    // The most bytes the transfer hands over at once.
    virtual qint64 pieceSize() const = 0;
    // Called once, before the first body byte, with the declared length or -1.
    virtual void begin(qint64 declaredLength);
    // Keeps the bytes; false when they could not be kept.
    virtual bool write(const char *data, qint64 size) = 0;
    // Called when the body is complete; false when what was kept is incomplete.
    virtual bool finish();
    // Drops what was kept, before any body byte; false when it cannot.
    virtual bool restart();
    // Cuts what was kept back to its first size bytes; false when it cannot.
    virtual bool truncate(qint64 size);
    // The validator of the body that follows (a strong ETag or a date, empty
    // for none), before its first byte; false when it cannot be kept with it.
    virtual bool setValidator(const QByteArray &validator);
    // Adds the first size bytes kept from before the call to hash; false when
    // they cannot be read.
    virtual bool digestKept(QCryptographicHash &hash, qint64 size) const;
    // Why write() or finish() failed.
    virtual QString errorString() const;

    // A body fetched in ranges over several connections arrives in any
    // order. Whether writeAt() and the rest below work here.
    virtual bool canWriteAt() const;
    // Makes room for a body of size bytes, before its first range.
    virtual bool allocate(qint64 size);
    virtual bool writeAt(qint64 offset, const char *data, qint64 size);
    // Keeps what a RangeRecord encodes in place of the validator, once the
    // bytes it names are in (and synced, where the sink syncs).
    virtual bool storeRecord(const QByteArray &record);
    // Adds the bytes [from, to) kept to hash; false when they cannot be read.
    virtual bool digestRange(QCryptographicHash &hash, qint64 from, qint64 to) const;
    // Whether digestRange() can read what was written.
    virtual bool canReadBack() const;
    // Whether storeRecord() keeps the record for a next call; a sink that
    // does not is cut back to the bytes in from its start after a failure.
    virtual bool keepsRanges() const;

protected:
    BodySink() = default;
    BodySink(const BodySink &) = default;
    BodySink &operator=(const BodySink &) = default;
};

// Writes the body into a device that is open for writing, and flushes a file
// after every piece so that it always holds everything received.
class DeviceSink : public BodySink
{
public:
    explicit DeviceSink(QIODevice *device);

    qint64 pieceSize() const override;
    bool write(const char *data, qint64 size) override;
    bool finish() override;
    bool restart() override;
    QString errorString() const override;
    // Any device that seeks: a file, a buffer.
    bool canWriteAt() const override;
    bool allocate(qint64 size) override;
    bool writeAt(qint64 offset, const char *data, qint64 size) override;
    // Nothing is stored with a device.
    bool storeRecord(const QByteArray &record) override;
    bool digestRange(QCryptographicHash &hash, qint64 from, qint64 to) const override;
    bool canReadBack() const override;
    // A QFileDevice only.
    bool truncate(qint64 size) override;

private:
    QIODevice *m_device;
};

// Decodes the body as text while it arrives.
class TextSink : public BodySink
{
public:
    qint64 pieceSize() const override;
    void begin(qint64 declaredLength) override;
    bool write(const char *data, qint64 size) override;

    QString take()
    {
        m_cutAtNul = m_decoder.hasEnded();
        return m_decoder.take();
    }
    // Whether a zero byte cut the text that take() gave.
    bool cutAtNul() const { return m_cutAtNul; }

private:
    TextDecoder m_decoder;
    bool m_cutAtNul = false;
};

} // namespace NetworkOperationInternal

#endif
