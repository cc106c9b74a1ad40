// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filewriter_p.h"

#include "filerules_p.h"
#include "filerules_unix_p.h"
#include "segmentplan_p.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef NETWORKOPERATION_LINUX_EXTRAS
#include "fileengine_linux_p.h"
#endif

namespace NetworkOperationInternal {

namespace {

std::atomic<bool> unnamedAllowed {true};
std::atomic<bool> attributesAllowed {true};

// The most a stored validator may take, a record of ranges included (an ETag
// is rarely a tenth of it).
constexpr int validatorLimit = RangeRecord::maximumSize;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// One writer per file: an open file description lock (held by this open of
// the file, in this process or another), or flock(), which has the same
// owner, where the kernel has none.
bool lockForWriting(int fd)
{
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    if (const int locked = LinuxExtras::lockDescription(fd); locked >= 0)
        return locked == 1;
#endif
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

#ifdef NETWORKOPERATION_LINUX_EXTRAS
bool isUnsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}
#endif

// The validator stored with the file fd, named name in directory: in its
// extended attribute, or where the file system has none, in the file beside
// it, whose line must name the file's inode.
QByteArray readStoredValidator(int fd, int directory, const QByteArray &name, quint64 inode,
                               const QString &tag)
{
    QByteArray value;
    bool inAttribute = false;
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    if (attributesAllowed) {
        const QByteArray attribute = "user." + tag.toLatin1() + ".validator";
        value.resize(validatorLimit);
        const long length = LinuxExtras::readAttribute(fd, attribute, value.data(), value.size());
        inAttribute = length >= 0 || !isUnsupported(errno);
        value.resize(length > 0 ? int(length) : 0);
    }
#else
    Q_UNUSED(fd)
#endif
    if (!inAttribute) {
        // "<inode> <validator>\n" in the file beside it.
        const long nameMax = ::fpathconf(directory, _PC_NAME_MAX);
        const QByteArray validatorName =
                QFile::encodeName(validatorFileName(QFile::decodeName(name), tag, nameMax));
        const int validatorFd = ::openat(directory, validatorName.constData(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat info = {};
        if (validatorFd >= 0 && ::fstat(validatorFd, &info) == 0
            && resumeProblem(info, ::geteuid()).isEmpty()) {
            value.resize(validatorLimit);
            const ssize_t length = ::pread(validatorFd, value.data(), size_t(value.size()), 0);
            value.resize(length > 0 ? int(length) : 0);
            value = value.left(value.indexOf('\n'));
            const int blank = int(value.indexOf(' '));
            value = blank > 0 && value.left(blank) == QByteArray::number(inode)
                    ? value.mid(blank + 1)
                    : QByteArray();
        } else {
            value.clear();
        }
        if (validatorFd >= 0)
            ::close(validatorFd);
    }
    // Whatever else was stored (a weak tag, a NUL, another program's note) is
    // never sent: it would name no version, or make no valid request. What
    // looks like a record of ranges is the writer's to judge.
    return isValidator(value) || RangeRecord::claims(value) ? value : QByteArray();
}

// The body written straight to the file's descriptor.
class DescriptorSink final : public BodySink
{
public:
    explicit DescriptorSink(int fd)
        : m_fd(fd)
    { }

    qint64 pieceSize() const override { return 1024 * 1024; }

    bool write(const char *data, qint64 size) override
    {
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size_t(size));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                m_error = written < 0 ? errno : ENOSPC;
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    }

    bool finish() override { return m_error == 0; }

    bool restart() override { return ::ftruncate(m_fd, 0) == 0 && ::lseek(m_fd, 0, SEEK_SET) == 0; }

    bool canWriteAt() const override { return true; }

    bool writeAt(qint64 offset, const char *data, qint64 size) override
    {
        while (size > 0) {
            const ssize_t written = ::pwrite(m_fd, data, size_t(size), off_t(offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                m_error = written < 0 ? errno : ENOSPC;
                return false;
            }
            data += written;
            size -= written;
            offset += written;
        }
        return true;
    }

    QString errorString() const override { return systemError(m_error); }

private:
    int m_fd;
    int m_error = 0;
};

} // namespace

void FileWriter::allowUnnamedFiles(bool allow)
{
    unnamedAllowed = allow;
}

void FileWriter::allowExtendedAttributes(bool allow)
{
    attributesAllowed = allow;
}

bool FileWriter::isOpen() const
{
    return m_fd >= 0;
}

qint64 FileWriter::fileSize() const
{
    struct stat info = {};
    return ::fstat(m_fd, &info) == 0 ? qint64(info.st_size) : -1;
}

void FileWriter::syncKept()
{
    ::fsync(m_fd);
}

bool FileWriter::syncData()
{
    if (m_file && !m_file->flush())
        return fail(Failure::Write, m_file->errorString());
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    const int synced = ::fdatasync(m_fd);
#else
    const int synced = ::fsync(m_fd);
#endif
    return synced == 0 || failWithErrno(Failure::Write);
}

bool FileWriter::allocateFile(qint64 size)
{
    if (m_file && !m_file->flush()) {
        m_error = m_file->errorString();
        return false;
    }
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    if (LinuxExtras::allocate(m_fd, size) == 0)
        return true;
    // No room is worth knowing before the first byte; a file system that
    // allocates nothing up front is not.
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        m_error = systemError(errno);
        return false;
    }
#endif
    if (::ftruncate(m_fd, off_t(size)) == 0)
        return true;
    m_error = systemError(errno);
    return false;
}

bool FileWriter::canReadBack() const
{
    return true;
}

// Anything but a regular file (a directory, a FIFO, a socket, a device, or a
// link to one) is refused without being opened: a FIFO would block until a
// reader came, a device would be written to, and none can be replaced by a
// file in one step.
bool FileWriter::refusesTarget()
{
    // The system would end the name at a NUL and write a file other than the one named.
    if (m_settings.path.contains(QChar::Null))
        return !fail(Failure::Open, systemError(EINVAL));
    struct stat info = {};
    const QByteArray encoded = QFile::encodeName(m_settings.path);
    if (::stat(encoded.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return !fail(Failure::Open,
                     S_ISDIR(info.st_mode) ? systemError(EISDIR)
                                           : QStringLiteral("Not a regular file"));
    return false;
}

bool FileWriter::failWithErrno(Failure failure)
{
    const int error = errno;
    if (error == EEXIST && failure == Failure::Open)
        failure = Failure::Exists;
    return fail(failure, systemError(error));
}

bool FileWriter::openDirectory()
{
    if (m_directories) {
        m_heldDirectory = m_directories->open(m_directoryPath);
        if (!m_heldDirectory)
            return failWithErrno();
        m_directory = m_heldDirectory->fd;
        return true;
    }
    const QByteArray directory =
            m_directoryPath.isEmpty() ? QByteArray(".") : QFile::encodeName(m_directoryPath);
    m_directory = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_directory >= 0 || failWithErrno();
}

bool FileWriter::openTarget()
{
    const QByteArray path = QFile::encodeName(m_settings.path);
    switch (m_settings.mode) {
    case Mode::Truncate: {
        // Something else may take the file's place after the check: opening
        // without blocking and checking what was opened keeps that harmless.
        const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC
                | (m_settings.overwrite ? O_TRUNC : O_EXCL);
        m_fd = ::open(path.constData(), flags, 0666);
        if (m_fd < 0)
            return failWithErrno();
        struct stat info = {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            closeDescriptors();
            return fail(Failure::Open, QStringLiteral("Not a regular file"));
        }
        m_device = quint64(info.st_dev);
        m_inode = quint64(info.st_ino);
        return true;
    }
    case Mode::Resume:
        return openDirectory() && openContinued(m_directory, m_name, 0666);
    case Mode::Replace:
    case Mode::ResumeReplace:
        break;
    }
    if (!openDirectory())
        return false;
    struct stat old = {};
    if (!m_settings.overwrite && !m_settings.renamable
        && ::fstatat(m_directory, m_name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        closeDescriptors();
        return fail(Failure::Exists, systemError(EEXIST));
    }
    if (m_settings.mode == Mode::Replace || !m_settings.persistent)
        return createTemporary();
    const long nameMax = ::fpathconf(m_directory, _PC_NAME_MAX);
    const QByteArray partial = QFile::encodeName(
            partialFileName(QFile::decodeName(m_startName), m_settings.tag, nameMax));
    if (!openContinued(m_directory, partial, 0600))
        return false;
    m_fileName = partial;
    // Created by another program of this user, perhaps readable by others:
    // private like any file that is still arriving.
    ::fchmod(m_fd, 0600);
    return true;
}

// Opens what a call continues: the target of a resume, or a partial file.
bool FileWriter::openContinued(int directory, const QByteArray &name, uint mode)
{
    // Without blocking: a FIFO planted under the name must not hang the call.
    m_fd = ::openat(directory, name.constData(),
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode_t(mode));
    if (m_fd < 0) {
        const int error = errno;
        closeDescriptors();
        return error == ELOOP ? fail(Failure::Open, QStringLiteral("Is a symbolic link"))
                              : fail(Failure::Open, systemError(error));
    }
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0)
        return failWithErrno();
    if (const QString problem = resumeProblem(info, ::geteuid()); !problem.isEmpty()) {
        closeDescriptors();
        return fail(Failure::Open, problem);
    }
    if (!lockForWriting(m_fd)) {
        const int error = errno;
        closeDescriptors();
        return error == EAGAIN || error == EACCES || error == EWOULDBLOCK
                ? fail(Failure::Busy, QStringLiteral("Another download is writing this file"))
                : fail(Failure::Open, systemError(error));
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_device = quint64(info.st_dev);
    m_inode = quint64(info.st_ino);
    m_resumeFrom = qint64(info.st_size);
    m_validator = m_resumeFrom > 0 ? readValidator() : QByteArray();
    return true;
}

bool FileWriter::createTemporary()
{
    struct stat info = {};
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    if (unnamedAllowed) {
        m_fd = LinuxExtras::openUnnamed(m_directory);
        if (m_fd >= 0 && ::fstat(m_fd, &info) == 0) {
            m_device = quint64(info.st_dev);
            m_inode = quint64(info.st_ino);
            // Held through the hidden name it may pass under when it is put
            // in place (removeStaleTemporaries()).
            lockForWriting(m_fd);
            return true;
        }
        const int error = errno;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        // Only a file system (or a kernel) without unnamed files is worth a
        // named try: the rest fails the same way for both.
        if (!LinuxExtras::lacksUnnamed(error)) {
            closeDescriptors();
            return fail(Failure::Open, systemError(error));
        }
    }
#endif
    // O_EXCL refuses any entry of the name, a planted link included; the
    // random part makes a clash unlikely, the loop makes it harmless.
    for (int tries = 0; tries < 100; ++tries) {
        const QByteArray name =
                QFile::encodeName(temporaryFileName(m_settings.tag, randomDigits()));
        m_fd = ::openat(m_directory, name.constData(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno == EEXIST)
            continue;
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
            const int error = errno;
            if (m_fd >= 0)
                ::unlinkat(m_directory, name.constData(), 0);
            closeDescriptors();
            return fail(Failure::Open, systemError(error));
        }
        m_fileName = name;
        m_device = quint64(info.st_dev);
        m_inode = quint64(info.st_ino);
        // A crash leaves the name behind; the lock tells a live one.
        lockForWriting(m_fd);
        return true;
    }
    closeDescriptors();
    return fail(Failure::Open, systemError(EEXIST));
}

bool FileWriter::openDevice()
{
    // A file written in place is a QFile named as the call named it, as
    // before; the others have no name of the caller's, and a QFile would only
    // ask their status again and seek twice.
    if (m_settings.mode == Mode::Truncate || m_settings.mode == Mode::Resume) {
        m_file = std::make_unique<QFile>(m_settings.path);
        if (!m_file->open(m_fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            const QString error = m_file->errorString();
            m_file.reset();
            return fail(Failure::Open, error);
        }
    }
    // A file just made is at its start already.
    if ((m_file || m_resumeFrom > 0) && !seekTo(m_resumeFrom))
        return failWithErrno();
    makeSink();
    return true;
}

bool FileWriter::seekTo(qint64 offset)
{
    if (m_file)
        return m_file->seek(offset);
    return ::lseek(m_fd, off_t(offset), SEEK_SET) == off_t(offset);
}

void FileWriter::makeSink()
{
    if (m_file)
        m_sink = std::make_unique<DeviceSink>(m_file.get());
    else
        m_sink = std::make_unique<DescriptorSink>(m_fd);
}

bool FileWriter::truncate(qint64 size)
{
    if (m_file && !m_file->flush())
        return false;
    return ::ftruncate(m_fd, off_t(size)) == 0 && seekTo(size);
}

bool FileWriter::digestRange(QCryptographicHash &hash, qint64 from, qint64 to) const
{
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    if (m_file)
        m_file->flush();
    for (qint64 offset = from; offset < to;) {
        const ssize_t got =
                ::pread(m_fd, buffer.data(), size_t(qMin<qint64>(buffer.size(), to - offset)),
                        off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        hash.addData(QByteArray::fromRawData(buffer.constData(), int(got)));
        offset += got;
    }
    return true;
}

QByteArray FileWriter::readValidator() const
{
    return readStoredValidator(m_fd, m_directory, m_startName, m_inode, m_settings.tag);
}

FileWriter::Stored FileWriter::storedAt(const QString &path, const QString &tag)
{
    Stored stored;
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const QByteArray directoryPath = QFile::encodeName(slash > 0            ? path.left(slash)
                                                               : slash == 0 ? QStringLiteral("/")
                                                                            : QStringLiteral("."));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    const int directory = ::open(directoryPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return stored;
    // Read only, without blocking and never through a link: what is there is
    // only looked at.
    const int fd =
            ::openat(directory, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info = {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        stored.exists = true;
        stored.modified = QDateTime::fromSecsSinceEpoch(qint64(info.st_mtime), Qt::UTC);
        const QByteArray value =
                readStoredValidator(fd, directory, name, quint64(info.st_ino), tag);
        // A condition names a version, never ranges.
        stored.validator = isValidator(value) ? value : QByteArray();
    }
    if (fd >= 0)
        ::close(fd);
    ::close(directory);
    return stored;
}

bool FileWriter::setModificationTime(const QDateTime &time)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(time.toSecsSinceEpoch()), 0}};
    return ::futimens(m_fd, times) == 0 || failWithErrno(Failure::Write);
}

bool FileWriter::storeValidator(const QByteArray &validator)
{
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    if (attributesAllowed && !m_validatorInFile) {
        const QByteArray attribute = "user." + m_settings.tag.toLatin1() + ".validator";
        const int stored = validator.isEmpty()
                ? LinuxExtras::removeAttribute(m_fd, attribute)
                : LinuxExtras::writeAttribute(m_fd, attribute, validator);
        if (stored == 0)
            return true;
        if (!isUnsupported(errno))
            return failWithErrno(Failure::Write);
    }
#endif
    m_validatorInFile = true;
    const long nameMax = ::fpathconf(m_directory, _PC_NAME_MAX);
    const QByteArray name = QFile::encodeName(
            validatorFileName(QFile::decodeName(m_startName), m_settings.tag, nameMax));
    if (validator.isEmpty()) {
        removeValidatorFile();
        return true;
    }
    const int fd = ::openat(m_directory, name.constData(),
                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return failWithErrno(Failure::Write);
    struct stat info = {};
    QString problem =
            ::fstat(fd, &info) == 0 ? resumeProblem(info, ::geteuid()) : systemError(errno);
    // Written over the old line, then cut to it: whatever a crash leaves, the
    // first line is a whole one.
    const QByteArray line = QByteArray::number(m_inode) + ' ' + validator + '\n';
    if (problem.isEmpty()
        && (::pwrite(fd, line.constData(), size_t(line.size()), 0) != ssize_t(line.size())
            || ::ftruncate(fd, off_t(line.size())) != 0 || (m_settings.sync && ::fsync(fd) != 0)))
        problem = systemError(errno);
    ::close(fd);
    return problem.isEmpty() || fail(Failure::Write, problem);
}

void FileWriter::removeValidatorFile()
{
    if (!m_validatorInFile || m_directory < 0)
        return;
    const long nameMax = ::fpathconf(m_directory, _PC_NAME_MAX);
    const QByteArray name = QFile::encodeName(
            validatorFileName(QFile::decodeName(m_startName), m_settings.tag, nameMax));
    ::unlinkat(m_directory, name.constData(), 0);
}

bool FileWriter::prepareCommit()
{
    if (m_file && !m_file->flush()) {
        fail(Failure::Write, m_file->errorString());
        return false;
    }
    m_file.reset();
    m_sink.reset();
    const bool places = m_settings.mode == Mode::Replace || m_settings.mode == Mode::ResumeReplace;
    if (!places) {
        // Written in place: only the bytes are left to sync.
        if (m_settings.sync && m_settings.mode == Mode::Resume) {
            if (::fsync(m_fd) != 0)
                return failWithErrno(Failure::Write);
            m_synced = true;
        }
        return false;
    }
    FileCommit::Setup setup;
    setup.directory = m_directory;
    setup.directoryPath = m_directoryPath;
    setup.file = m_fd;
    setup.name = m_fileName;
    setup.device = m_device;
    setup.inode = m_inode;
    setup.target = m_name;
    setup.overwrite = m_settings.overwrite;
    setup.sync = m_settings.sync;
    setup.tag = m_settings.tag;
    if (m_settings.mode == Mode::ResumeReplace && m_settings.persistent) {
        if (m_validatorInFile) {
            const long nameMax = ::fpathconf(m_directory, _PC_NAME_MAX);
            setup.validatorFile = QFile::encodeName(
                    validatorFileName(QFile::decodeName(m_startName), m_settings.tag, nameMax));
        } else {
            setup.validatorAttribute = "user." + m_settings.tag.toLatin1() + ".validator";
        }
    }
    m_commit = FileCommit(setup);
    return true;
}

void FileWriter::releaseIfPlaced()
{
    if (m_commit.isPlaced() && m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool FileWriter::isStillNamed(const QByteArray &name) const
{
    struct stat info = {};
    return m_directory >= 0 && !name.isEmpty()
            && ::fstatat(m_directory, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && quint64(info.st_dev) == m_device && quint64(info.st_ino) == m_inode;
}

// Only the file opened here: something else may have taken its name since.
void FileWriter::removeFile()
{
    if (m_settings.mode == Mode::Truncate) {
        struct stat info = {};
        const QByteArray path = QFile::encodeName(m_settings.path);
        if (::stat(path.constData(), &info) == 0 && quint64(info.st_dev) == m_device
            && quint64(info.st_ino) == m_inode)
            ::unlink(path.constData());
        return;
    }
    const QByteArray name = m_settings.mode == Mode::Resume ? m_name : m_fileName;
    if (isStillNamed(name))
        ::unlinkat(m_directory, name.constData(), 0);
    if (m_settings.mode == Mode::Resume || m_settings.persistent)
        removeValidatorFile();
}

void FileWriter::closeDescriptors()
{
    m_file.reset();
    m_sink.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_directory >= 0 && !m_heldDirectory)
        ::close(m_directory);
    m_heldDirectory.reset();
    m_fd = -1;
    m_directory = -1;
}

QStringList FileWriter::removeStaleTemporaries(const QString &directory, const QString &tag,
                                               const QDateTime &before)
{
    QStringList removed;
    // The name temporaryFileName() gives, whatever its ten digits.
    static const QRegularExpression digits(QStringLiteral("^[0-9a-f]{10}$"));
    const int digitsAt = int(temporaryFileName(tag, QString()).indexOf(QLatin1String(".part")));
    const auto isTemporary = [&](const QString &name) {
        const QString candidate = name.mid(digitsAt, 10);
        return digits.match(candidate).hasMatch() && name == temporaryFileName(tag, candidate);
    };
    const QByteArray path =
            QFile::encodeName(directory.isEmpty() ? QStringLiteral(".") : directory);
    const int dir = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return removed;
    const int listing = ::dup(dir);
    DIR *const entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        ::close(dir);
        return removed;
    }
    const qint64 limit = before.toSecsSinceEpoch();
    while (const dirent *entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (!isTemporary(QFile::decodeName(name)))
            continue;
        // Without blocking and never through a link, as a partial file is opened.
        const int fd =
                ::openat(dir, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info = {};
        struct stat named = {};
        // The lock is the dead one's to give: while it is held here, no
        // writer can take the file, and the name is checked to be the same
        // file before it goes.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
            && info.st_nlink == 1 && qint64(info.st_mtime) < limit && lockForWriting(fd)
            && ::fstatat(dir, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == info.st_dev && named.st_ino == info.st_ino
            && ::unlinkat(dir, name.constData(), 0) == 0)
            removed << QFile::decodeName(name);
        ::close(fd);
    }
    ::closedir(entries);
    ::close(dir);
    removed.sort();
    return removed;
}

} // namespace NetworkOperationInternal
