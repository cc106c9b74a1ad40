// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_TEMPORARYFILE_H
#define NETOPGET_TEMPORARYFILE_H

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

class QFile;

// The file a download is written to until it takes the target's place. It is
// created by this process, exclusively and without following a link, with
// mode 0600, so nobody else can have it open or read the body while it
// arrives; everything after the creation goes through its descriptor and the
// directory's, except the writer that is given only its name.
//
// commit() puts it in place: the old target's permission bits if that is a
// regular file (never those of a link's target; set-id bits are dropped),
// else those the umask leaves of 0666; when run as root over another user's
// file, that user and group as well; then fsync, rename over the target and
// fsync of the directory. Until then, and on destruction without a commit,
// the file is removed.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Creates the file in directory. Empty on success, else the system's
    // reason ("no such directory", "not a directory", "Permission denied" ...).
    QString create(const QString &directory);

    // The hidden name in the directory (".netop-get-XXXXXXXXXX.part").
    QString fileName() const { return m_name; }
    int descriptor() const { return m_fd; }
    // A device on the descriptor, for writing the body; owned by this object.
    QFile *device();

    // Puts the file in place under targetName, in the same directory. Empty
    // on success, else the system's reason; the file is then removed.
    QString commit(const QString &targetName);
    // Removes the file, if it is still the one created here, and closes it.
    void discard();

private:
    // Whether the name still leads to the file created here.
    bool isStillNamed() const;

    int m_directoryFd = -1;
    int m_fd = -1;
    QString m_name;
    dev_t m_deviceId = 0;
    ino_t m_inode = 0;
    QFile *m_file = nullptr;
};

namespace FileMode {

// The process's umask, read without changing it for the other threads.
mode_t processUmask();

// The mode a new file takes in place of old (from lstat; nullptr when there
// is none), as commit() sets it.
mode_t replacementMode(const struct stat *old, mode_t umask);

} // namespace FileMode

#endif // NETOPGET_TEMPORARYFILE_H
