// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "fileengine_linux_p.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace NetworkOperationInternal::LinuxExtras {

// Thin wrappers over Linux calls for unnamed files, locks, attributes and the like. They keep no
// state: each works on the caller's descriptors and answers through its return value and errno, so
// errno must be read before the next system call. A file from openUnnamed() has no directory entry
// until linkUnnamed() gives it one, and it vanishes if its last descriptor closes first.
int openUnnamed(int directory)
{
    return ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

bool lacksUnnamed(int error)
{
    // A kernel that doesn't know O_TMPFILE sees a directory opened for writing, hence EISDIR.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// linkat() with AT_EMPTY_PATH needs a capability that few processes have; the
// descriptor's entry in /proc gives any user the same.
bool linkUnnamed(int fd, int directory, const QByteArray &name)
{
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, source.constData(), directory, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // The name is taken, so the second way would fail too; errno stays EEXIST, on which
    // FileCommit::putInPlace() tries another hidden name.
    if (errno == EEXIST)
        return false;
    return ::linkat(fd, "", directory, name.constData(), AT_EMPTY_PATH) == 0;
}

int lockDescription(int fd)
{
    // The zeros count: l_len 0 reaches to the end of the file however it grows, and F_OFD_SETLK
    // demands l_pid 0.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return 1;
    return errno == EINVAL ? -1 : 0;
}

int renameNoReplace(int directory, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(directory, from.constData(), directory, to.constData(), RENAME_NOREPLACE) == 0)
        return 1;
    return errno == EINVAL || errno == ENOSYS ? -1 : 0;
}

long readAttribute(int fd, const QByteArray &name, char *value, long size)
{
    return long(::fgetxattr(fd, name.constData(), value, size_t(size)));
}

int writeAttribute(int fd, const QByteArray &name, const QByteArray &value)
{
    return ::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0);
}

int removeAttribute(int fd, const QByteArray &name)
{
    return ::fremovexattr(fd, name.constData()) == 0 || errno == ENODATA ? 0 : -1;
}

// The file has no size: it is read as it comes, with plain reads.
int allocate(int fd, qint64 size)
{
    return ::fallocate(fd, 0, 0, off_t(size));
}

int readUmask()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    QByteArray status;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        status.append(buffer, int(got));
    }
    ::close(fd);
    const int start = int(status.indexOf("\nUmask:"));
    if (start < 0)
        return -1;
    const int end = int(status.indexOf('\n', start + 1));
    bool ok = false;
    // The 7 is the length of "\nUmask:". From "\nUmask:\t0022\n" the slice is "\t0022", which
    // trimmed and read as octal gives 18.
    const uint mask =
            status.mid(start + 7, end < 0 ? -1 : end - start - 7).trimmed().toUInt(&ok, 8);
    return ok ? int(mask & 0777) : -1;
}

} // namespace NetworkOperationInternal::LinuxExtras
