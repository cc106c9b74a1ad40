// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filetarget.h"

#include "outcome.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace NetworkOperationInternal {

FileTarget::FileTarget(const QString &path)
    : m_path(path)
    , m_file(path)
    , m_sink(&m_file)
{ }

bool FileTarget::open()
{
    // The system would end the name at a NUL and write a file other than the one named.
    if (m_path.contains(QChar::Null))
        return false;
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile())
        return false;
#ifdef Q_OS_UNIX
    // Something else may take the file's place after the check: opening
    // without blocking and checking what was opened keeps that harmless.
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    return m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
#else
    return m_file.open(QIODevice::WriteOnly);
#endif
}

void FileTarget::finish(const Outcome &outcome)
{
    m_file.close();
    // A file opened from a descriptor has no name of its own to remove.
    if (outcome.removesFile)
        QFile::remove(m_path);
}

} // namespace NetworkOperationInternal
