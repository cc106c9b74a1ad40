// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_DIRECTORYHANDLES_P_H
#define NETWORKOPERATION_DIRECTORYHANDLES_P_H

#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

/*
 * The directories a queue's file downloads write into, each opened once and
 * held for the files after it, in whichever thread they are written (the
 * POSIX engine; the portable engine reaches its files by name and holds
 * nothing).
 *
 * A held directory serves a file only while its path still leads to it: each
 * open() looks the path up again (one stat, where opening and closing it took
 * two calls and a descriptor), and a directory renamed, replaced or removed
 * meanwhile is let go and the path opened afresh, or the error that opening
 * it gives. So a file lands where its path named a directory when its writer
 * opened, as it does without a queue; the check and the commit are as far
 * apart as the opening and the commit are there.
 *
 * A few directories are held at once, the latest used; one let go stays
 * open for as long as a writer still has it.
 */
class DirectoryHandles
{
#ifndef NETWORKOPERATION_FILE_ENGINE_PORTABLE
public:
    struct Handle
    {
        Handle(int fd, quint64 device, quint64 inode)
            : fd(fd)
            , device(device)
            , inode(inode)
        { }
        ~Handle();
        Handle(const Handle &) = delete;
        Handle &operator=(const Handle &) = delete;

        const int fd;
        const quint64 device;
        const quint64 inode;
    };

    // How many directories are held at once.
    static constexpr int mostHeld = 8;

    // The directory path names (empty: the current one), opened for reading
    // as a directory; null with errno set when it cannot be opened. Any
    // thread.
    std::shared_ptr<const Handle> open(const QString &path);

private:
    struct Entry
    {
        QString path;
        std::shared_ptr<const Handle> handle;
    };

    std::vector<Entry>::iterator find(const QString &path);

    QMutex m_lock;
    std::vector<Entry> m_entries; // the latest used last
#endif
};

} // namespace NetworkOperationInternal

#endif
