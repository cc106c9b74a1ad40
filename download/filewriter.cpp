// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// What both file engines share: what the end of a call keeps or removes, for
// each mode, and when a validator goes to disk. The engine's own part is in
// filewriter_unix.cpp or filewriter_portable.cpp.

#include "filewriter_p.h"

#include "filerules_p.h"

#include <QFile>
#ifdef NETWORKOPERATION_FILE_ENGINE_PORTABLE
#include <QLockFile>
#include <QSaveFile>
#endif

namespace NetworkOperationInternal {

FileWriter::FileWriter(const Settings &settings)
    : m_settings(settings)
{ }

FileWriter::~FileWriter()
{
    if (isOpen() || m_file)
        close(End::Kept);
}

bool FileWriter::fail(Failure failure, const QString &error)
{
    m_failure = failure;
    m_error = error;
    return false;
}

QString FileWriter::errorString() const
{
    if (m_failure == Failure::None && m_sink)
        return m_sink->errorString();
    return m_error;
}

bool FileWriter::open()
{
    const QString &path = m_settings.path;
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    m_directoryPath = slash < 0 ? QString() : path.left(slash + 1);
    m_name = QFile::encodeName(slash < 0 ? path : path.mid(slash + 1));
    m_startName = m_name;
    if (refusesTarget() || !openTarget())
        return false;
    if (!openDevice() || !adoptRecord()) {
        closeDescriptors();
        return false;
    }
    return true;
}

bool FileWriter::keepsRecordOnDisk() const
{
    return m_settings.mode == Mode::ResumeReplace && m_settings.persistent;
}

// A file written over several connections is its full size from the start,
// so its size says nothing: only its record tells which bytes are in.
bool FileWriter::adoptRecord()
{
    if (!RangeRecord::claims(m_validator))
        return true;
    const std::optional<RangeRecord> record = RangeRecord::decode(m_validator);
    if (record && record->total == fileSize() && keepsRecordOnDisk()) {
        m_record = record;
        m_validator = record->validator;
        m_resumeFrom = record->done.prefix();
        return seekTo(m_resumeFrom);
    }
    // Cut first, the record after: whatever a crash leaves, no file of the
    // whole size goes without its record.
    m_validator.clear();
    m_resumeFrom = 0;
    return truncate(0) && storeValidator(QByteArray());
}

qint64 FileWriter::pieceSize() const
{
    return m_sink->pieceSize();
}

bool FileWriter::write(const char *data, qint64 size)
{
    return m_sink->write(data, size);
}

bool FileWriter::finish()
{
    return m_sink->finish();
}

bool FileWriter::restart()
{
    if (!truncate(0))
        return false;
    // A record over an empty file is dropped at the next open anyway.
    if (m_record) {
        m_record.reset();
        if (keepsRecordOnDisk())
            return storeValidator(QByteArray());
    }
    return true;
}

bool FileWriter::canWriteAt() const
{
    return (m_settings.mode == Mode::Replace || m_settings.mode == Mode::ResumeReplace) && m_sink;
}

bool FileWriter::allocate(qint64 size)
{
    return allocateFile(size) || fail(Failure::Write, m_error);
}

bool FileWriter::writeAt(qint64 offset, const char *data, qint64 size)
{
    return m_sink->writeAt(offset, data, size);
}

bool FileWriter::storeRecord(const QByteArray &record)
{
    m_record = RangeRecord::decode(record);
    if (!keepsRecordOnDisk())
        return true;
    // The bytes that it names go first.
    if (m_settings.sync && !syncData())
        return false;
    return storeValidator(record);
}

bool FileWriter::digestKept(QCryptographicHash &hash, qint64 size) const
{
    return digestRange(hash, 0, size);
}

bool FileWriter::setValidator(const QByteArray &validator)
{
    // Its own validator goes with the record.
    if (m_record)
        return true;
    const QByteArray valid = isValidator(validator) ? validator : QByteArray();
    m_validator = valid;
    // Only what outlives the call needs it on disk.
    if (m_settings.mode != Mode::Resume
        && !(m_settings.mode == Mode::ResumeReplace && m_settings.persistent)
        && !m_settings.keepsValidator)
        return true;
    return storeValidator(valid);
}

bool FileWriter::takeCommitResult()
{
    m_fileName = m_commit.name();
    m_placed = m_commit.isPlaced();
    if (m_commit.failure() == FileCommit::Failure::None)
        return true;
    return fail(m_commit.failure() == FileCommit::Failure::Exists ? Failure::Exists
                                                                  : Failure::Write,
                m_commit.errorString());
}

// Only a file without a name: one with a name would stay behind should the
// owner never call again, or the process end first.
bool FileWriter::isWorthKeeping() const
{
    return m_settings.mode == Mode::ResumeReplace && !m_settings.persistent && !m_placed
            && m_fileName.isEmpty() && isOpen() && fileSize() > 0;
}

void FileWriter::close(End end, bool keepOpen)
{
    if (m_file)
        m_file->flush();
    if (keepOpen && end == End::Kept && isWorthKeeping())
        return;
    const bool empty = isOpen() && fileSize() == 0;
    m_sink.reset();
    if (isOpen() && !m_placed) {
        switch (m_settings.mode) {
        case Mode::Truncate:
            if (end != End::Kept)
                removeFile();
            break;
        case Mode::Resume:
            // What arrived is what the next call goes on from.
            if (end == End::Dropped)
                removeFile();
            else if (m_settings.sync && !m_synced)
                syncKept();
            break;
        case Mode::Replace:
            removeFile();
            break;
        case Mode::ResumeReplace:
            // A part is only worth keeping while it has bytes.
            if (!m_settings.persistent || end == End::Dropped || empty) {
                removeFile();
            } else {
                if (m_settings.sync)
                    syncKept();
                if (isStillNamed(m_fileName))
                    m_keptPath = m_directoryPath + QFile::decodeName(m_fileName);
            }
            break;
        }
    }
    closeDescriptors();
}

bool FileWriter::retarget(const QString &name)
{
    const bool replaces =
            m_settings.mode == Mode::Replace || m_settings.mode == Mode::ResumeReplace;
    if (!replaces || !m_settings.renamable || !isOpen() || m_placed || name.isEmpty()
        || name.contains(QLatin1Char('/')) || name.contains(QChar::Null)
        || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    m_name = QFile::encodeName(name);
    return true;
}

bool FileWriter::reuse(const Settings &settings)
{
    if (!(settings == m_settings) || !isOpen())
        return false;
    const qint64 size = fileSize();
    if (size < 0)
        return false;
    m_failure = Failure::None;
    m_error.clear();
    m_name = m_startName;
    m_commit = FileCommit();
    m_synced = false;
    m_keptPath.clear();
    m_resumeFrom = m_record ? m_record->done.prefix() : size;
    if (!seekTo(m_resumeFrom))
        return false;
    makeSink();
    return true;
}

} // namespace NetworkOperationInternal
