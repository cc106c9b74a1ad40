// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_FILEENGINE_LINUX_P_H
#define NETWORKOPERATION_FILEENGINE_LINUX_P_H

#include <QByteArray>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal::LinuxExtras {

// What the POSIX engine uses where Linux has it, in a build with the Linux
// extras (NETWORKOPERATION_LINUX_EXTRAS): each is an enhancement of a POSIX
// way that the engine takes where the call is missing or refused. Each sets
// errno as the system call does.

// An unnamed file in the directory (O_TMPFILE), 0600; -1 on failure.
int openUnnamed(int directory);
// Whether error says that the file system (or kernel) has no unnamed files.
bool lacksUnnamed(int error);
// Gives the unnamed file fd the name in directory; never replaces an entry.
bool linkUnnamed(int fd, int directory, const QByteArray &name);

// An open file description lock on the whole of fd: 1 taken, 0 held by
// another, -1 where the kernel has none (errno EINVAL).
int lockDescription(int fd);

// A rename that never replaces: 1 done, 0 refused, -1 where the file system
// has none (errno EINVAL or ENOSYS).
int renameNoReplace(int directory, const QByteArray &from, const QByteArray &to);

// The extended attribute name of fd: its length, or -1 (errno ENOTSUP or
// EOPNOTSUPP: the file system has none).
long readAttribute(int fd, const QByteArray &name, char *value, long size);
int writeAttribute(int fd, const QByteArray &name, const QByteArray &value);
// 0 also when there was none.
int removeAttribute(int fd, const QByteArray &name);

// Gives fd size bytes of the disk (fallocate): 0 done, -1 with errno,
// EOPNOTSUPP where the file system allocates nothing up front.
int allocate(int fd, qint64 size);

// The process's umask as /proc/self/status shows it (Linux 4.7 and later),
// without changing it; -1 where it does not.
int readUmask();

} // namespace NetworkOperationInternal::LinuxExtras

#endif
