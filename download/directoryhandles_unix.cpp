// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "directoryhandles_p.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NetworkOperationInternal {

DirectoryHandles::Handle::~Handle()
{
    ::close(fd);
}

// m_lock guards the list alone and is not held during stat() and open(), so a slow file system
// does not block other threads here. What find() gave may be out of date afterwards.
std::shared_ptr<const DirectoryHandles::Handle> DirectoryHandles::open(const QString &path)
{
    const QByteArray encoded = path.isEmpty() ? QByteArray(".") : QFile::encodeName(path);
    std::shared_ptr<const Handle> held;
    {
        const QMutexLocker lock(&m_lock);
        const auto entry = find(path);
        if (entry != m_entries.end())
            held = entry->handle;
    }
    if (held) {
        // Followed as open() follows it, links included. A descriptor held
        // keeps its directory's inode from being reused, so the same numbers
        // are the same directory.
        struct stat named = {};
        if (::stat(encoded.constData(), &named) != 0)
            return nullptr;
        if (quint64(named.st_dev) == held->device && quint64(named.st_ino) == held->inode) {
            const QMutexLocker lock(&m_lock);
            // Looked up anew, as the list may have changed meanwhile. The rotation moves the entry
            // to the end: A, B, C with B used becomes A, C, B.
            const auto entry = find(path);
            if (entry != m_entries.end() && entry->handle == held)
                std::rotate(entry, entry + 1, m_entries.end());
            return held;
        }
    }

    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0) {
        // close() may overwrite the errno that the caller is to read.
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    auto handle =
            std::make_shared<const Handle>(fd, quint64(opened.st_dev), quint64(opened.st_ino));
    const QMutexLocker lock(&m_lock);
    // An entry for the same path goes first, be it stale or just added by another thread, so that
    // a path is listed once and replacing it pushes no other out.
    if (const auto entry = find(path); entry != m_entries.end())
        m_entries.erase(entry);
    if (int(m_entries.size()) >= mostHeld)
        m_entries.erase(m_entries.begin());
    m_entries.push_back({path, handle});
    return handle;
}

// Call with m_lock held, and use the iterator only until the lock is released or the list changes.
std::vector<DirectoryHandles::Entry>::iterator DirectoryHandles::find(const QString &path)
{
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&path](const Entry &entry) { return entry.path == path; });
}

} // namespace NetworkOperationInternal
