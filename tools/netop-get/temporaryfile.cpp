// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "temporaryfile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QLatin1String temporaryPrefix(".netop-get-");
const QLatin1String temporarySuffix(".part");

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

QString TemporaryFile::create(const QString &directory)
{
    discard();
    m_directoryFd =
            ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_directoryFd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return QStringLiteral("no such directory");
        if (error == ENOTDIR)
            return QStringLiteral("not a directory");
        return systemError(error);
    }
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
            discard();
            return systemError(error);
        }
        struct stat info = {};
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::unlinkat(m_directoryFd, QFile::encodeName(name).constData(), 0);
            ::close(fd);
            discard();
            return systemError(error);
        }
        m_fd = fd;
        m_name = name;
        m_deviceId = info.st_dev;
        m_inode = info.st_ino;
        return QString();
    }
    discard();
    return systemError(EEXIST);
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

QString TemporaryFile::commit(const QString &targetName)
{
    if (m_fd < 0)
        return systemError(EBADF);
    if (m_file && !m_file->flush()) {
        QString error = m_file->errorString();
        discard();
        return error;
    }
    if (!isStillNamed()) {
        discard();
        return QStringLiteral("the temporary file was replaced while the body was written");
    }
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
                != 0) {
        const int error = errno;
        discard();
        return systemError(error);
    }
    m_name.clear();
    // The new file is in place whatever this says: a directory that cannot
    // be synced is no reason to report a failure.
    ::fsync(m_directoryFd);
    discard();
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
    delete m_file;
    m_file = nullptr;
    // Only the file created here: the writer may have removed it, and
    // something else may have taken the name since.
    if (isStillNamed())
        ::unlinkat(m_directoryFd, QFile::encodeName(m_name).constData(), 0);
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_directoryFd >= 0)
        ::close(m_directoryFd);
    m_fd = -1;
    m_directoryFd = -1;
    m_name.clear();
}
