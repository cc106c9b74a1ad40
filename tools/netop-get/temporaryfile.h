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
// directory's. Where the file system allows, it has no name at all until
// commit() (O_TMPFILE): nothing is left behind even after SIGKILL. Elsewhere
// it is a hidden ".netop-get-XXXXXXXXXX.part".
//
// A partial file (openPartial(), for --continue) instead has a stable name
// next to the target and outlives the process on failure, with the validator
// of what it holds kept in an extended attribute.
//
// commit() puts it in place: the old target's permission bits if that is a
// regular file (never those of a link's target; set-id bits are dropped),
// else those the umask leaves of 0666; when run as root over another user's
// file, that user and group as well; then fsync, rename over the target and
// fsync of the directory. Until then, and on destruction without a commit,
// a temporary file is removed and a partial one kept.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Creates the file in directory. Empty on success, else the system's
    // reason ("no such directory", "not a directory", "Permission denied" ...).
    // Without unnamed set, the file is named even where it could be unnamed.
    QString create(const QString &directory, bool unnamed = true);

    // Opens the partial file name in directory, creating it if there is none.
    // Refused unless it is a regular file of this user's with no other link,
    // so that nothing is written through a link planted there.
    QString openPartial(const QString &directory, const QString &name);

    // The hidden name in the directory; empty while the file has none.
    QString fileName() const { return m_name; }
    bool isPartial() const { return m_partial; }
    int descriptor() const { return m_fd; }
    // The bytes it holds now.
    qint64 size() const;
    // Shortens it to bytes, dropping what a failed attempt wrote.
    bool truncate(qint64 bytes);
    // A device on the descriptor, for writing the body; owned by this object.
    QFile *device();

    // The ETag or Last-Modified of what a partial file holds; empty when
    // unknown. Setting is best effort: a file system without user extended
    // attributes keeps none.
    QByteArray validator() const;
    void setValidator(const QByteArray &validator);

    // Flushes and closes device(), so that what follows may run in another
    // thread (the device is a QObject of this one). Empty on success, else
    // why the last bytes could not be written.
    QString closeDevice();
    // Puts the file in place under targetName, in the same directory. Empty
    // on success, else the system's reason; a temporary file is then
    // removed, a partial one kept.
    QString commit(const QString &targetName);
    // Closes the file; removes it unless it is a partial one.
    void discard();
    // Closes and removes the file, a partial one too, if it is still the one
    // opened here.
    void remove();

    // The name of the partial file for target, for a file system whose names
    // hold at most nameMax bytes: ".NAME.netop-get.part", or for a name too
    // long for that ".netop-get-<SHA-1 of NAME>.part".
    static QString partialName(const QString &target, long nameMax);

private:
    QString openDirectory(const QString &directory);
    // Whether the name still leads to the file created here.
    bool isStillNamed() const;
    // Gives an unnamed file a fresh hidden name.
    QString link();
    void close();

    int m_directoryFd = -1;
    int m_fd = -1;
    QString m_name;
    bool m_partial = false;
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
