// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filetarget_p.h"

#include "outcome_p.h"

#include <QFileInfo>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace NetworkOperationInternal {

namespace {

#ifdef Q_OS_UNIX
// The permission bits that a new file gets from the umask. Reading the umask
// means setting it, which races with other threads; Linux tells it instead.
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return 0666 & ~mode_t(mask);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}
#endif

} // namespace

FileTarget::FileTarget(const QString &path, Mode mode)
    : m_path(path)
    , m_mode(mode)
{ }

FileTarget::~FileTarget() = default;

bool FileTarget::open()
{
    // The system would end the name at a NUL and write a file other than the one named.
    if (m_path.contains(QChar::Null))
        return false;
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile())
        return false;
    if (!(m_mode == Mode::Replace ? openTemporary() : openInPlace()))
        return false;
    m_sink = std::make_unique<DeviceSink>(m_file.get());
    return true;
}

bool FileTarget::openInPlace()
{
    m_file = std::make_unique<QFile>(m_path);
    const bool resume = m_mode == Mode::Resume;
#ifdef Q_OS_UNIX
    // Something else may take the file's place after the check: opening
    // without blocking and checking what was opened keeps that harmless.
    const int fd =
            ::open(QFile::encodeName(m_path).constData(),
                   O_WRONLY | O_CREAT | (resume ? 0 : O_TRUNC) | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    if (!m_file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return false;
#else
    if (!m_file->open(resume ? QIODevice::ReadWrite : QIODevice::WriteOnly))
        return false;
#endif
    if (resume) {
        m_resumeFrom = m_file->size();
        return m_file->seek(m_resumeFrom);
    }
    return true;
}

bool FileTarget::openTemporary()
{
    // In the target's directory, so that the rename stays on one file system.
    const int slash = int(m_path.lastIndexOf(QLatin1Char('/')));
    const QString directory = slash < 0 ? QStringLiteral(".") : m_path.left(slash);
    // Created exclusively and readable by the owner only, however the old file
    // is shared: nobody reads the new bytes before they are complete.
    auto temporary = std::make_unique<QTemporaryFile>(
            directory + QStringLiteral("/.networkoperation-XXXXXX.part"));
    if (!temporary->open())
        return false;
    m_file = std::move(temporary);
    return true;
}

bool FileTarget::commit()
{
    if (m_mode != Mode::Replace)
        return true;
    auto *const temporary = static_cast<QTemporaryFile *>(m_file.get());
    if (!temporary->flush()) {
        m_error = temporary->errorString();
        return false;
    }
#ifdef Q_OS_UNIX
    // The bits of the file it replaces, when that is a regular file (never those
    // of a link's target), else those a new file would get.
    struct stat old = {};
    const QByteArray target = QFile::encodeName(m_path);
    const mode_t mode = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)
            ? (old.st_mode & 0777)
            : newFileMode();
    const int fd = int(temporary->handle());
    // Written through before it takes the old file's name: a crash must not
    // leave an empty file where a whole one was.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0
        || ::rename(QFile::encodeName(temporary->fileName()).constData(), target.constData())
                != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    temporary->setAutoRemove(false);
    m_committed = true;
    return true;
#else
    QFile::remove(m_path);
    if (!temporary->rename(m_path)) {
        m_error = temporary->errorString();
        return false;
    }
    temporary->setAutoRemove(false);
    m_committed = true;
    return true;
#endif
}

void FileTarget::finish(const Outcome &outcome)
{
    if (!m_file)
        return;
    m_file->close();
    switch (m_mode) {
    case Mode::Truncate:
        // A file opened from a descriptor has no name of its own to remove.
        if (outcome.removesFile)
            QFile::remove(m_path);
        break;
    case Mode::Resume:
        // What arrived is what the next call goes on from.
        break;
    case Mode::Replace:
        if (!m_committed)
            static_cast<QTemporaryFile *>(m_file.get())->remove();
        break;
    }
}

} // namespace NetworkOperationInternal
