// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "temporaryfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const QLatin1String temporaryPrefix(".netop-get-");
const QLatin1String temporarySuffix(".part");
// Where a partial file keeps the ETag or Last-Modified of what it holds.
const char validatorAttribute[] = "user.netop-get.validator";

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString randomDigits()
{
    QString digits;
    for (int i = 0; i < 10; ++i)
        digits += QLatin1Char("0123456789abcdef"[QRandomGenerator::system()->bounded(16)]);
    return digits;
}

} // namespace

namespace FileMode {

mode_t processUmask()
{
    // Linux shows it since 4.7; umask() itself can only be read by setting it,
    // which a thread creating a file meanwhile would see.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

mode_t replacementMode(const struct stat *old, mode_t umask)
{
    if (old && S_ISREG(old->st_mode))
        return old->st_mode & 0777;
    return 0666 & ~umask & 0777;
}

} // namespace FileMode

TemporaryFile::~TemporaryFile()
{
    discard();
}

QString TemporaryFile::openDirectory(const QString &directory)
{
    discard();
    m_directoryFd =
            ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_directoryFd >= 0)
        return QString();
    const int error = errno;
    if (error == ENOENT)
        return QStringLiteral("no such directory");
    if (error == ENOTDIR)
        return QStringLiteral("not a directory");
    return systemError(error);
}

QString TemporaryFile::create(const QString &directory, bool unnamed)
{
    if (QString problem = openDirectory(directory); !problem.isEmpty())
        return problem;
    struct stat info = {};
#ifdef O_TMPFILE
    if (unnamed) {
        const int fd = ::openat(m_directoryFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 && ::fstat(fd, &info) == 0) {
            m_fd = fd;
            m_deviceId = info.st_dev;
            m_inode = info.st_ino;
            return QString();
        }
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        // Only a file system (or a kernel) without unnamed files is worth a
        // named try: the rest fails the same way for both.
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL && error != ENOENT) {
            close();
            return systemError(error);
        }
    }
#else
    Q_UNUSED(unnamed)
#endif
    // O_EXCL refuses any entry of the name, a planted link included; the
    // random part makes a clash unlikely, the loop makes it harmless.
    for (int tries = 0; tries < 100; ++tries) {
        const QString name = temporaryPrefix + randomDigits() + temporarySuffix;
        const int fd = ::openat(m_directoryFd, QFile::encodeName(name).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            const int error = errno;
            close();
            return systemError(error);
        }
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::unlinkat(m_directoryFd, QFile::encodeName(name).constData(), 0);
            ::close(fd);
            close();
            return systemError(error);
        }
        m_fd = fd;
        m_name = name;
        m_deviceId = info.st_dev;
        m_inode = info.st_ino;
        return QString();
    }
    close();
    return systemError(EEXIST);
}

QString TemporaryFile::openPartial(const QString &directory, const QString &name)
{
    if (QString problem = openDirectory(directory); !problem.isEmpty())
        return problem;
    // Without blocking: a FIFO planted under the name must not hang the tool.
    const int fd = ::openat(m_directoryFd, QFile::encodeName(name).constData(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        close();
        return error == ELOOP ? QStringLiteral("%1 is a symbolic link").arg(name)
                              : systemError(error);
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || info.st_nlink != 1) {
        ::close(fd);
        close();
        return QStringLiteral("%1 is not a regular file of this user's with a single link")
                .arg(name);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_name = name;
    m_partial = true;
    m_deviceId = info.st_dev;
    m_inode = info.st_ino;
    return QString();
}

qint64 TemporaryFile::size() const
{
    struct stat info = {};
    return m_fd >= 0 && ::fstat(m_fd, &info) == 0 ? qint64(info.st_size) : 0;
}

bool TemporaryFile::truncate(qint64 bytes)
{
    if (m_file)
        m_file->flush();
    return m_fd >= 0 && ::ftruncate(m_fd, off_t(bytes)) == 0 && (!m_file || m_file->seek(bytes));
}

QFile *TemporaryFile::device()
{
    if (!m_file && m_fd >= 0) {
        m_file = new QFile;
        if (!m_file->open(m_fd, QIODevice::ReadWrite, QFileDevice::DontCloseHandle)) {
            delete m_file;
            m_file = nullptr;
        }
    }
    return m_file;
}

QByteArray TemporaryFile::validator() const
{
    if (m_fd < 0)
        return QByteArray();
    QByteArray value(1024, Qt::Uninitialized);
    const ssize_t length =
            ::fgetxattr(m_fd, validatorAttribute, value.data(), size_t(value.size()));
    return length > 0 ? value.left(int(length)) : QByteArray();
}

void TemporaryFile::setValidator(const QByteArray &validator)
{
    if (m_fd < 0)
        return;
    if (validator.isEmpty() || validator.size() > 1024)
        ::fremovexattr(m_fd, validatorAttribute);
    else
        ::fsetxattr(m_fd, validatorAttribute, validator.constData(), size_t(validator.size()), 0);
}

QString TemporaryFile::link()
{
#ifdef Q_OS_LINUX
    // linkat(AT_EMPTY_PATH) would need CAP_DAC_READ_SEARCH; the descriptor's
    // entry in /proc gives any user the same.
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(m_fd);
    for (int tries = 0; tries < 100; ++tries) {
        const QString name = temporaryPrefix + randomDigits() + temporarySuffix;
        if (::linkat(AT_FDCWD, source.constData(), m_directoryFd,
                     QFile::encodeName(name).constData(), AT_SYMLINK_FOLLOW)
            == 0) {
            m_name = name;
            return QString();
        }
        if (errno != EEXIST)
            return systemError(errno);
    }
    return systemError(EEXIST);
#else
    return systemError(ENOTSUP);
#endif
}

QString TemporaryFile::closeDevice()
{
    QString error;
    if (m_file && !m_file->flush())
        error = m_file->errorString();
    delete m_file;
    m_file = nullptr;
    return error;
}

QString TemporaryFile::commit(const QString &targetName)
{
    if (m_fd < 0)
        return systemError(EBADF);
    const auto fail = [this](const QString &error) {
        // A partial file that is still whole may yet be put in place by the next run.
        if (m_partial)
            close();
        else
            discard();
        return error;
    };
    if (m_file && !m_file->flush())
        return fail(m_file->errorString());
    if (m_name.isEmpty()) {
        if (QString error = link(); !error.isEmpty())
            return fail(error);
    }
    if (!isStillNamed())
        return fail(QStringLiteral("the temporary file was replaced while the body was written"));
    if (m_partial)
        ::fremovexattr(m_fd, validatorAttribute);
    const QByteArray target = QFile::encodeName(targetName);
    struct stat old = {};
    const bool hasOld =
            ::fstatat(m_directoryFd, target.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (hasOld && S_ISREG(old.st_mode) && ::geteuid() == 0
        && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Best effort: root on a file system that squashes root cannot, and
        // the file is still better saved than not.
        [[maybe_unused]] const int chowned = ::fchown(m_fd, old.st_uid, old.st_gid);
    }
    const mode_t mode =
            FileMode::replacementMode(hasOld ? &old : nullptr, FileMode::processUmask());
    if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0
        || ::renameat(m_directoryFd, QFile::encodeName(m_name).constData(), m_directoryFd,
                      target.constData())
                != 0)
        return fail(systemError(errno));
    m_name.clear();
    // The new file is in place whatever this says: a directory that cannot
    // be synced is no reason to report a failure.
    ::fsync(m_directoryFd);
    close();
    return QString();
}

bool TemporaryFile::isStillNamed() const
{
    struct stat info = {};
    return m_fd >= 0 && !m_name.isEmpty()
            && ::fstatat(m_directoryFd, QFile::encodeName(m_name).constData(), &info,
                         AT_SYMLINK_NOFOLLOW)
            == 0
            && info.st_dev == m_deviceId && info.st_ino == m_inode;
}

void TemporaryFile::discard()
{
    if (m_partial) {
        // What arrived is for the next run to go on from; on disk before we go.
        if (m_file)
            m_file->flush();
        if (m_fd >= 0)
            ::fsync(m_fd);
        close();
        return;
    }
    remove();
}

void TemporaryFile::remove()
{
    delete m_file;
    m_file = nullptr;
    // Only the file created here: the writer may have removed it, and
    // something else may have taken the name since.
    if (isStillNamed())
        ::unlinkat(m_directoryFd, QFile::encodeName(m_name).constData(), 0);
    close();
}

void TemporaryFile::close()
{
    delete m_file;
    m_file = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_directoryFd >= 0)
        ::close(m_directoryFd);
    m_fd = -1;
    m_directoryFd = -1;
    m_name.clear();
    m_partial = false;
}

QString TemporaryFile::partialName(const QString &target, long nameMax)
{
    QString name = QLatin1Char('.') + target + QLatin1String(".netop-get.part");
    if (nameMax <= 0 || QFile::encodeName(name).size() <= nameMax)
        return name;
    return temporaryPrefix
            + QString::fromLatin1(
                    QCryptographicHash::hash(QFile::encodeName(target), QCryptographicHash::Sha1)
                            .toHex())
            + temporarySuffix;
}
