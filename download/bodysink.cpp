// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "bodysink_p.h"

#include <QCryptographicHash>
#include <QFileDevice>

#include <algorithm>

namespace NetworkOperationInternal {

namespace {

// Not more than a file download's read buffer holds at once.
constexpr qint64 devicePieceSize = 1024 * 1024;
// Small enough that the bytes and their UTF-16 stay in the cache on their way
// into the text.
constexpr qint64 textPieceSize = 64 * 1024;

// Sizing the text up front saves growing it through the heap. A declared
// length is only a hint: a lying server costs address space, never more than
// this, and the text grows past it as needed.
constexpr qint64 textReserveLimit = 64 * 1024 * 1024;

} // namespace

BodySink::~BodySink() = default;

void BodySink::begin(qint64 declaredLength)
{
    Q_UNUSED(declaredLength)
}

bool BodySink::finish()
{
    return true;
}

bool BodySink::restart()
{
    return false;
}

bool BodySink::truncate(qint64 size)
{
    Q_UNUSED(size)
    return false;
}

bool BodySink::setValidator(const QByteArray &validator)
{
    Q_UNUSED(validator)
    return true;
}

bool BodySink::digestKept(QCryptographicHash &hash, qint64 size) const
{
    Q_UNUSED(hash)
    return size == 0;
}

QString BodySink::errorString() const
{
    return QString();
}

bool BodySink::canWriteAt() const
{
    return false;
}

bool BodySink::allocate(qint64 size)
{
    Q_UNUSED(size)
    return false;
}

bool BodySink::writeAt(qint64 offset, const char *data, qint64 size)
{
    Q_UNUSED(offset)
    Q_UNUSED(data)
    Q_UNUSED(size)
    return false;
}

bool BodySink::storeRecord(const QByteArray &record)
{
    Q_UNUSED(record)
    return false;
}

bool BodySink::digestRange(QCryptographicHash &hash, qint64 from, qint64 to) const
{
    Q_UNUSED(hash)
    return from == to;
}

bool BodySink::canReadBack() const
{
    return false;
}

bool BodySink::keepsRanges() const
{
    return false;
}

DeviceSink::DeviceSink(QIODevice *device)
    : m_device(device)
{ }

qint64 DeviceSink::pieceSize() const
{
    return devicePieceSize;
}

bool DeviceSink::write(const char *data, qint64 size)
{
    // A short write sets no error; writing the rest either goes on (the count
    // was merely short) or fails and records why.
    qint64 written = 0;
    while (written < size) {
        const qint64 count = m_device->write(data + written, size - written);
        if (count <= 0)
            return false;
        written += count;
    }
    auto *const file = qobject_cast<QFileDevice *>(m_device);
    return !file || file->flush();
}

bool DeviceSink::finish()
{
    auto *const file = qobject_cast<QFileDevice *>(m_device);
    return !file || (file->error() == QFileDevice::NoError && file->flush());
}

bool DeviceSink::restart()
{
    auto *const file = qobject_cast<QFileDevice *>(m_device);
    return file && file->resize(0) && file->seek(0);
}

QString DeviceSink::errorString() const
{
    return m_device->errorString();
}

bool DeviceSink::canWriteAt() const
{
    return !m_device->isSequential();
}

bool DeviceSink::allocate(qint64 size)
{
    auto *const file = qobject_cast<QFileDevice *>(m_device);
    return !file || file->resize(size);
}

bool DeviceSink::writeAt(qint64 offset, const char *data, qint64 size)
{
    return m_device->seek(offset) && write(data, size);
}

bool DeviceSink::storeRecord(const QByteArray &record)
{
    Q_UNUSED(record)
    return true;
}

bool DeviceSink::canReadBack() const
{
    return m_device->isReadable();
}

bool DeviceSink::truncate(qint64 size)
{
    auto *const file = qobject_cast<QFileDevice *>(m_device);
    return file && file->flush() && file->resize(size) && file->seek(size);
}

bool DeviceSink::digestRange(QCryptographicHash &hash, qint64 from, qint64 to) const
{
    if (!m_device->isReadable() || !m_device->seek(from))
        return false;
    QByteArray buffer(int(std::min<qint64>(256 * 1024, std::max<qint64>(to - from, 1))),
                      Qt::Uninitialized);
    for (qint64 at = from; at < to;) {
        const qint64 got = m_device->read(buffer.data(), std::min<qint64>(buffer.size(), to - at));
        if (got <= 0)
            return false;
        hash.addData(QByteArray::fromRawData(buffer.constData(), int(got)));
        at += got;
    }
    return true;
}

qint64 TextSink::pieceSize() const
{
    return textPieceSize;
}

void TextSink::begin(qint64 declaredLength)
{
    m_decoder.reserve(std::min(declaredLength, textReserveLimit));
}

bool TextSink::write(const char *data, qint64 size)
{
    // After a zero byte the decoder drops the rest, as the text ends there.
    m_decoder.feed(data, static_cast<qsizetype>(size));
    return true;
}

} // namespace NetworkOperationInternal
