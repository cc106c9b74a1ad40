// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filecommit_p.h"

#include "filerules_p.h"
#include "filerules_unix_p.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef NETWORKOPERATION_LINUX_EXTRAS
#include "fileengine_linux_p.h"
#endif

namespace NetworkOperationInternal {

namespace {

// umask() can only be read by setting it, which a thread creating a file
// meanwhile would see: it is set and set back once, when the library is
// loaded, before the host has started a thread.
mode_t umaskAtLoad()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

const mode_t loadedUmask = umaskAtLoad();

// Where Linux shows the umask, it is read as it is now, so that a file
// follows a umask the host set later, as open() would; elsewhere it is the
// one the process had when the library was loaded.
mode_t processUmask()
{
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    if (const int mask = LinuxExtras::readUmask(); mask >= 0)
        return mode_t(mask);
#endif
    return loadedUmask;
}

} // namespace

FileCommit::FileCommit(const Setup &setup)
    : m_setup(setup)
{ }

bool FileCommit::fail(Failure failure, const QString &error)
{
    m_failure = failure;
    m_error = error;
    return false;
}

bool FileCommit::failWithErrno()
{
    const int error = errno;
    return fail(error == EEXIST ? Failure::Exists : Failure::Write,
                QString::fromLocal8Bit(std::strerror(error)));
}

bool FileCommit::syncData()
{
    if (m_failure != Failure::None)
        return false;
    if (!m_setup.sync)
        return true;
    return ::fsync(m_setup.file) == 0 || failWithErrno();
}

bool FileCommit::isStillNamed() const
{
    struct stat info = {};
    return ::fstatat(m_setup.directory, m_setup.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && quint64(info.st_dev) == m_setup.device && quint64(info.st_ino) == m_setup.inode;
}

// Gives the unnamed file a name; only the Linux extras make unnamed files.
bool FileCommit::link(const QByteArray &name)
{
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    return LinuxExtras::linkUnnamed(m_setup.file, m_setup.directory, name);
#else
    Q_UNUSED(name)
    errno = ENOTSUP;
    return false;
#endif
}

// Renames the file to `to`, never over a file there unless it may overwrite.
bool FileCommit::rename(const QByteArray &to)
{
    if (m_setup.overwrite)
        return ::renameat(m_setup.directory, m_setup.name.constData(), m_setup.directory,
                          to.constData())
                == 0;
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    if (const int renamed = LinuxExtras::renameNoReplace(m_setup.directory, m_setup.name, to);
        renamed >= 0)
        return renamed == 1;
#endif
    // A file system without renameat2(): a second link, which never replaces
    // anything, then the first name goes.
    if (::linkat(m_setup.directory, m_setup.name.constData(), m_setup.directory, to.constData(), 0)
        != 0)
        return false;
    ::unlinkat(m_setup.directory, m_setup.name.constData(), 0);
    return true;
}

bool FileCommit::place()
{
    if (m_failure != Failure::None)
        return false;
    if (m_placed)
        return true;
    if (!m_setup.name.isEmpty() && !isStillNamed())
        return fail(Failure::Write,
                    QStringLiteral("The temporary file was replaced while the body was written"));

    struct stat old = {};
    const bool hasOld =
            ::fstatat(m_setup.directory, m_setup.target.constData(), &old, AT_SYMLINK_NOFOLLOW)
            == 0;
    if (hasOld && !m_setup.overwrite) {
        errno = EEXIST;
        return failWithErrno();
    }
    struct stat directory = {};
    if (::fstat(m_setup.directory, &directory) != 0)
        return failWithErrno();
    const mode_t umask = processUmask();
    Replacement replacement =
            replacementFor(hasOld ? &old : nullptr, directory, ::geteuid(), umask);
    if (replacement.inherits) {
        struct stat own = {};
        if (::fstat(m_setup.file, &own) != 0)
            return failWithErrno();
        // Inherited whole or not at all: a mode meant for another owner or
        // group is no mode for this one.
        if ((own.st_uid != replacement.owner || own.st_gid != replacement.group)
            && ::fchown(m_setup.file, replacement.owner, replacement.group) != 0)
            replacement = replacementFor(nullptr, directory, ::geteuid(), umask);
    }
    if (::fchmod(m_setup.file, replacement.mode) != 0)
        return failWithErrno();

    if (!putInPlace(hasOld)) {
        const int error = errno;
        // A partial file that stays is as private as before.
        ::fchmod(m_setup.file, 0600);
        errno = error;
        return failWithErrno();
    }
    m_setup.name = m_setup.target;
    m_placed = true;

    // What the file holds is whole now: no validator goes with it.
#ifdef NETWORKOPERATION_LINUX_EXTRAS
    if (!m_setup.validatorAttribute.isEmpty())
        LinuxExtras::removeAttribute(m_setup.file, m_setup.validatorAttribute);
#endif
    if (!m_setup.validatorFile.isEmpty())
        ::unlinkat(m_setup.directory, m_setup.validatorFile.constData(), 0);
    return true;
}

bool FileCommit::putInPlace(bool replaces)
{
    if (!m_setup.name.isEmpty())
        return rename(m_setup.target);
    if (!m_setup.overwrite)
        return link(m_setup.target);
    // With nothing to replace, the link alone names the file: no crash can
    // leave it under another name.
    if (!replaces) {
        if (link(m_setup.target))
            return true;
        if (errno != EEXIST)
            return false;
    }
    // No link replaces a name: the file passes through a hidden one, which
    // a crash between the link and the rename leaves behind, whole.
    for (int tries = 0; tries < 100; ++tries) {
        const QByteArray hidden = QFile::encodeName(temporaryFileName(m_setup.tag, randomDigits()));
        if (!link(hidden)) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        m_setup.name = hidden;
        if (rename(m_setup.target))
            return true;
        const int error = errno;
        ::unlinkat(m_setup.directory, hidden.constData(), 0);
        m_setup.name.clear();
        errno = error;
        return false;
    }
    errno = EEXIST;
    return false;
}

bool FileCommit::syncDirectory()
{
    if (m_failure != Failure::None)
        return false;
    // The file is in place whatever this says: a directory that cannot be
    // synced is no reason to report a failure.
    if (m_placed && m_setup.sync)
        ::fsync(m_setup.directory);
    return true;
}

} // namespace NetworkOperationInternal
