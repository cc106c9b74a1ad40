// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_FILECOMMIT_P_H
#define NETWORKOPERATION_FILECOMMIT_P_H

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

/*
 * Puts a finished file in place, in three steps that a caller may also run
 * for several files at once (sync them all, place them all, then sync each
 * directory once):
 * - syncData(): the file's bytes (and its validator) reach the disk while
 *   the file is still unnamed or private (0600), so that no crash leaves a
 *   readable half file anywhere;
 * - place(): the owner and mode it is to have (replacementFor()), then the
 *   link or rename that gives it the target's name;
 * - syncDirectory(): the new name reaches the disk.
 * Each step does nothing when sync is off or there is nothing to do, and
 * none touches a QObject, so they may run in any thread. The descriptors are
 * the writer's and stay open.
 */
class FileCommit
{
public:
    enum class Failure { None, Write, Exists };

    struct Setup
    {
        int directory = -1;
        int file = -1;
        QByteArray name; // the file's name in the directory; empty while it has none
        dev_t device = 0; // what the name must still lead to
        ino_t inode = 0;
        QByteArray target;
        bool overwrite = true; // false: a file at the target is kept, never replaced
        bool sync = true;
        QByteArray validatorAttribute; // removed from the file before it is placed
        QByteArray validatorFile; // likewise, beside it
        QString tag; // for the hidden name an unnamed file passes through
    };

    FileCommit() = default;
    explicit FileCommit(const Setup &setup);

    bool syncData();
    bool place();
    bool syncDirectory();
    // All three in order.
    bool run() { return syncData() && place() && syncDirectory(); }

    // The device and inode of the directory, which tell whose syncs may be shared.
    dev_t directoryDevice() const { return m_directoryDevice; }
    ino_t directoryInode() const { return m_directoryInode; }

    bool isPlaced() const { return m_placed; }
    Failure failure() const { return m_failure; }
    QString errorString() const { return m_error; }
    // The name the file has in the directory now (empty: none).
    QByteArray name() const { return m_setup.name; }

private:
    bool fail(Failure failure, const QString &error);
    bool failWithErrno();
    bool isStillNamed() const;
    // replaces: a file had the target's name when the commit began.
    bool putInPlace(bool replaces);
    bool link(const QByteArray &name);
    bool rename(const QByteArray &to);

    Setup m_setup;
    dev_t m_directoryDevice = 0;
    ino_t m_directoryInode = 0;
    bool m_placed = false;
    Failure m_failure = Failure::None;
    QString m_error;
};

} // namespace NetworkOperationInternal

#endif
