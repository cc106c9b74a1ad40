// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The portable file engine: Qt alone, for Windows and any platform without
// POSIX. It works through names, so its checks and its placing each leave a
// moment in which another program could change the directory; the guide's
// table says what that costs against the POSIX engine.

#include "filewriter_p.h"

#include "filerules_p.h"
#include "segmentplan_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace NetworkOperationInternal {

namespace {

// The most a stored validator may take, a record of ranges included (an ETag
// is rarely a tenth of it).
constexpr int validatorLimit = RangeRecord::maximumSize;
// Hidden names hold at most what the common file systems allow.
constexpr long nameMax = 255;

QString directoryOf(const QString &path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// What names the file in the line of its validator: the POSIX engine writes
// the inode there; Qt knows of nothing that tells one file of a name from
// another, so the portable engine writes 0.
const QByteArray identity = "0";

QString validatorPath(const QString &directory, const QByteArray &name, const QString &tag)
{
    return directory + validatorFileName(QFile::decodeName(name), tag, nameMax);
}

// "<identity> <validator>\n" in the file beside the target.
QByteArray readStoredValidator(const QString &directory, const QByteArray &name, const QString &tag)
{
    QFile file(validatorPath(directory, name, tag));
    const QFileInfo info(file.fileName());
    QByteArray value;
    if (info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly)) {
        value = file.read(validatorLimit);
        value = value.left(value.indexOf('\n'));
        const int blank = int(value.indexOf(' '));
        value = blank > 0 && value.left(blank) == identity ? value.mid(blank + 1) : QByteArray();
    }
    // Whatever else was stored is never sent: it would name no version, or
    // make no valid request. What looks like a record of ranges is the
    // writer's to judge.
    return isValidator(value) || RangeRecord::claims(value) ? value : QByteArray();
}

} // namespace

void FileWriter::allowUnnamedFiles(bool) { }

void FileWriter::allowExtendedAttributes(bool) { }

bool FileWriter::isOpen() const
{
    return m_open;
}

qint64 FileWriter::fileSize() const
{
    if (m_saveFile)
        return m_saveFile->size();
    if (m_file && m_file->isOpen())
        return m_file->size();
    const QFileInfo info(m_directoryPath + QFile::decodeName(m_fileName));
    return info.exists() ? info.size() : -1;
}

// Qt has no call that syncs a file it keeps open: a file continued in place
// reaches the disk when the system writes it.
void FileWriter::syncKept() { }

// The same: the bytes reach the system, which writes them when it will.
bool FileWriter::syncData()
{
    QFileDevice *const device =
            m_saveFile ? static_cast<QFileDevice *>(m_saveFile.get()) : m_file.get();
    return device->flush() || fail(Failure::Write, device->errorString());
}

// Only the size: Qt allocates nothing up front.
bool FileWriter::allocateFile(qint64 size)
{
    QFileDevice *const device =
            m_saveFile ? static_cast<QFileDevice *>(m_saveFile.get()) : m_file.get();
    if (device->flush() && device->resize(size))
        return true;
    m_error = device->errorString();
    return false;
}

// A QSaveFile's bytes are in a file whose name Qt does not tell.
bool FileWriter::canReadBack() const
{
    return !m_saveFile;
}

bool FileWriter::refusesTarget()
{
    if (m_settings.path.contains(QChar::Null))
        return !fail(Failure::Open, QStringLiteral("Invalid argument"));
    const QFileInfo info(m_settings.path);
    if (info.exists() && !info.isFile())
        return !fail(Failure::Open,
                     info.isDir() ? QStringLiteral("Is a directory")
                                  : QStringLiteral("Not a regular file"));
    return false;
}

bool FileWriter::lock(const QByteArray &name)
{
    m_lock = std::make_unique<QLockFile>(
            m_directoryPath + lockFileName(QFile::decodeName(name), m_settings.tag, nameMax));
    if (m_lock->tryLock(0))
        return true;
    const bool busy = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    return busy ? fail(Failure::Busy, QStringLiteral("Another download is writing this file"))
                : fail(Failure::Open, QStringLiteral("The lock beside the file cannot be made"));
}

// A file the call continues: the target of a resume, or a partial file.
bool FileWriter::openPortable(const QByteArray &name, bool continued)
{
    const QString path = m_directoryPath + QFile::decodeName(name);
    if (continued) {
        if (QFileInfo(path).isSymLink())
            return fail(Failure::Open, QStringLiteral("Is a symbolic link"));
        if (!lock(name))
            return false;
    }
    m_file = std::make_unique<QFile>(path);
    const QIODevice::OpenMode mode = continued ? QIODevice::ReadWrite
            : m_settings.overwrite             ? QIODevice::WriteOnly | QIODevice::Truncate
                                               : QIODevice::WriteOnly | QIODevice::NewOnly;
    if (!m_file->open(mode)) {
        const bool exists = !continued && !m_settings.overwrite && QFileInfo::exists(path);
        const QString error = m_file->errorString();
        m_file.reset();
        m_lock.reset();
        return fail(exists ? Failure::Exists : Failure::Open, error);
    }
    m_open = true;
    // What is still arriving is the user's alone, as in the POSIX engine.
    if (name != m_name)
        m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (continued) {
        m_resumeFrom = m_file->size();
        m_validator = m_resumeFrom > 0 ? readValidator() : QByteArray();
    }
    return true;
}

bool FileWriter::openTarget()
{
    switch (m_settings.mode) {
    case Mode::Truncate:
        return openPortable(m_name, false);
    case Mode::Resume:
        return openPortable(m_name, true);
    case Mode::Replace:
    case Mode::ResumeReplace:
        break;
    }
    if (!m_settings.overwrite && !m_settings.renamable && QFileInfo::exists(m_settings.path))
        return fail(Failure::Exists, QStringLiteral("File exists"));
    // A QSaveFile writes where a link leads: a link is replaced by a file of
    // its own, which is written under a hidden name as a partial file is.
    // It cannot be renamed either: the name a QSaveFile commits to is fixed.
    if (m_settings.mode == Mode::Replace && !m_settings.renamable
        && !QFileInfo(m_settings.path).isSymLink()) {
        m_saveFile = std::make_unique<QSaveFile>(m_settings.path);
        // Never the target itself: whole or not at all.
        m_saveFile->setDirectWriteFallback(false);
        if (!m_saveFile->open(QIODevice::WriteOnly)) {
            const QString error = m_saveFile->errorString();
            m_saveFile.reset();
            return fail(Failure::Open, error);
        }
        m_open = true;
        return true;
    }
    if (m_settings.mode == Mode::Replace || !m_settings.persistent) {
        // A hidden partial file of its own, removed unless it takes the
        // target's place; NewOnly refuses any entry of the name.
        for (int tries = 0; tries < 100; ++tries) {
            const QByteArray name =
                    QFile::encodeName(temporaryFileName(m_settings.tag, randomDigits()));
            m_file = std::make_unique<QFile>(m_directoryPath + QFile::decodeName(name));
            if (m_file->open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
                m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                m_fileName = name;
                m_open = true;
                return true;
            }
            const bool clash = m_file->exists();
            const QString error = m_file->errorString();
            m_file.reset();
            if (!clash)
                return fail(Failure::Open, error);
        }
        return fail(Failure::Open, QStringLiteral("File exists"));
    }
    const QByteArray partial = QFile::encodeName(
            partialFileName(QFile::decodeName(m_startName), m_settings.tag, nameMax));
    if (!openPortable(partial, true))
        return false;
    m_fileName = partial;
    return true;
}

bool FileWriter::openDevice()
{
    if (!seekTo(m_resumeFrom))
        return fail(Failure::Open, m_file ? m_file->errorString() : m_saveFile->errorString());
    makeSink();
    return true;
}

bool FileWriter::seekTo(qint64 offset)
{
    return m_saveFile ? m_saveFile->seek(offset) : m_file && m_file->seek(offset);
}

void FileWriter::makeSink()
{
    m_sink = std::make_unique<DeviceSink>(m_saveFile ? static_cast<QIODevice *>(m_saveFile.get())
                                                     : m_file.get());
}

bool FileWriter::truncate(qint64 size)
{
    if (m_saveFile)
        return size == 0 && m_saveFile->seek(0) && m_saveFile->size() == 0;
    if (!m_file || !m_file->flush() || !m_file->resize(size))
        return false;
    return m_file->seek(size);
}

bool FileWriter::digestRange(QCryptographicHash &hash, qint64 from, qint64 to) const
{
    // A second handle, so that the writer's position stays where it is.
    QFile kept(m_directoryPath + QFile::decodeName(m_fileName.isEmpty() ? m_name : m_fileName));
    if (m_file)
        m_file->flush();
    if (!kept.open(QIODevice::ReadOnly) || !kept.seek(from))
        return false;
    for (qint64 offset = from; offset < to;) {
        const QByteArray bytes = kept.read(qMin<qint64>(256 * 1024, to - offset));
        if (bytes.isEmpty())
            return false;
        hash.addData(bytes);
        offset += bytes.size();
    }
    return true;
}

QByteArray FileWriter::readValidator() const
{
    return readStoredValidator(m_directoryPath, m_startName, m_settings.tag);
}

FileWriter::Stored FileWriter::storedAt(const QString &path, const QString &tag)
{
    Stored stored;
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return stored;
    stored.exists = true;
    stored.modified = info.lastModified().toUTC();
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const QByteArray value =
            readStoredValidator(directoryOf(path), QFile::encodeName(path.mid(slash + 1)), tag);
    // A condition names a version, never ranges.
    stored.validator = isValidator(value) ? value : QByteArray();
    return stored;
}

bool FileWriter::setModificationTime(const QDateTime &time)
{
    QFileDevice *const device =
            m_saveFile ? static_cast<QFileDevice *>(m_saveFile.get()) : m_file.get();
    if (device && device->isOpen()) {
        device->flush();
        if (device->setFileTime(time, QFileDevice::FileModificationTime))
            return true;
        return fail(Failure::Write, device->errorString());
    }
    QFile file(m_directoryPath + QFile::decodeName(m_fileName.isEmpty() ? m_name : m_fileName));
    return (file.open(QIODevice::Append)
            && file.setFileTime(time, QFileDevice::FileModificationTime))
            || fail(Failure::Write, file.errorString());
}

bool FileWriter::storeValidator(const QByteArray &validator)
{
    m_validatorInFile = true;
    if (validator.isEmpty()) {
        removeValidatorFile();
        return true;
    }
    QFile file(validatorPath(m_directoryPath, m_startName, m_settings.tag));
    if (QFileInfo(file.fileName()).isSymLink())
        return fail(Failure::Write, QStringLiteral("Is a symbolic link"));
    const QByteArray line = identity + ' ' + validator + '\n';
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(line) != line.size()
        || !file.flush())
        return fail(Failure::Write, file.errorString());
    return true;
}

void FileWriter::removeValidatorFile()
{
    if (m_validatorInFile)
        QFile::remove(validatorPath(m_directoryPath, m_startName, m_settings.tag));
}

bool FileWriter::prepareCommit()
{
    QFileDevice *const device =
            m_saveFile ? static_cast<QFileDevice *>(m_saveFile.get()) : m_file.get();
    if (!device->flush()) {
        fail(Failure::Write, device->errorString());
        return false;
    }
    m_sink.reset();
    if (m_settings.mode != Mode::Replace && m_settings.mode != Mode::ResumeReplace) {
        m_file.reset();
        return false;
    }
    FileCommit::Setup setup;
    setup.directoryPath = m_directoryPath;
    setup.saveFile = m_saveFile.get();
    setup.name = m_fileName;
    setup.target = m_name;
    setup.overwrite = m_settings.overwrite;
    setup.sync = m_settings.sync;
    setup.tag = m_settings.tag;
    if (m_settings.mode == Mode::ResumeReplace && m_settings.persistent && m_validatorInFile)
        setup.validatorFile = QFile::encodeName(
                validatorFileName(QFile::decodeName(m_startName), m_settings.tag, nameMax));
    // Closed before it is renamed: Windows renames no file that is open.
    m_file.reset();
    m_commit = FileCommit(setup);
    return true;
}

void FileWriter::releaseIfPlaced()
{
    if (m_commit.isPlaced()) {
        m_saveFile.reset();
        m_lock.reset();
        m_open = false;
    }
}

bool FileWriter::isStillNamed(const QByteArray &name) const
{
    return !name.isEmpty() && QFileInfo::exists(m_directoryPath + QFile::decodeName(name));
}

void FileWriter::removeFile()
{
    if (m_saveFile) {
        m_saveFile->cancelWriting();
        m_saveFile.reset();
        return;
    }
    // Closed first: Windows removes no file that is open.
    m_file.reset();
    const QByteArray name = m_settings.mode == Mode::Truncate || m_settings.mode == Mode::Resume
            ? m_name
            : m_fileName;
    if (!name.isEmpty())
        QFile::remove(m_directoryPath + QFile::decodeName(name));
    if (m_settings.mode == Mode::Resume || m_settings.persistent)
        removeValidatorFile();
}

void FileWriter::closeDescriptors()
{
    m_sink.reset();
    m_file.reset();
    // Not committed: what it wrote goes with it.
    m_saveFile.reset();
    m_lock.reset();
    m_open = false;
}

// Without a lock on the temporary file, a running download's cannot be told
// from a dead one's: none is removed.
QStringList FileWriter::removeStaleTemporaries(const QString &directory, const QString &tag,
                                               const QDateTime &before)
{
    Q_UNUSED(directory)
    Q_UNUSED(tag)
    Q_UNUSED(before)
    return QStringList();
}

} // namespace NetworkOperationInternal
