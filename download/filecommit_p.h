// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_FILECOMMIT_P_H
#define NETWORKOPERATION_FILECOMMIT_P_H

#include <QByteArray>
#include <QString>

QT_BEGIN_NAMESPACE
class QSaveFile;
QT_END_NAMESPACE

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
 *
 * The portable engine has no step of its own for the data or the directory:
 * place() commits the QSaveFile, whose commit syncs, or renames a partial
 * file (through a QSaveFile copy when it replaces a file or sync is on).
 */
class FileCommit
{
public:
    enum class Failure { None, Write, Exists };

    struct Setup
    {
        // The POSIX engine's descriptors, and what the name must still lead to.
        int directory = -1;
        int file = -1;
        quint64 device = 0;
        quint64 inode = 0;
        // The directory as the call named it (ending in '/', or empty), and
        // the portable engine's QSaveFile of a replacement, the writer's (null
        // for a partial file).
        QString directoryPath;
        QSaveFile *saveFile = nullptr;
        QByteArray name; // the file's name in the directory; empty while it has none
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

    bool isPlaced() const { return m_placed; }
    Failure failure() const { return m_failure; }
    QString errorString() const { return m_error; }
    // The name the file has in the directory now (empty: none).
    QByteArray name() const { return m_setup.name; }
    // The directory, as the call named it: files of one directory share its sync.
    QString directoryPath() const { return m_setup.directoryPath; }

private:
    bool fail(Failure failure, const QString &error);
#ifdef NETWORKOPERATION_FILE_ENGINE_PORTABLE
    bool copyInPlace(const QString &from, const QString &to);
#else
    bool failWithErrno();
    bool isStillNamed() const;
    // replaces: a file had the target's name when the commit began.
    bool putInPlace(bool replaces);
    bool link(const QByteArray &name);
    bool rename(const QByteArray &to);
#endif

    Setup m_setup;
    bool m_placed = false;
    Failure m_failure = Failure::None;
    QString m_error;
};

} // namespace NetworkOperationInternal

#endif
