// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_FILEWRITER_P_H
#define NETWORKOPERATION_FILEWRITER_P_H

#include "bodysink_p.h"
#include "directoryhandles_p.h"
#include "filecommit_p.h"
#include "segmentplan_p.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QFile;
class QLockFile;
class QSaveFile;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

/*
 * The file that a file download writes, from its opening to what the end of
 * the call makes of it. Four ways:
 * - Truncate: the target itself, truncated first (or, without overwrite,
 *   created exclusively);
 * - Resume: the target itself, continued after what it holds;
 * - Replace: a private temporary file in the target's directory (unnamed
 *   where the file system allows, else a hidden ".TAG-XXXXXXXXXX.part",
 *   0600 either way) that takes the target's place only once whole;
 * - ResumeReplace: a partial file that takes the target's place once whole
 *   and is kept on any failure to be continued: under the stable hidden name
 *   partialFileName() (persistent), or unnamed for as long as its owner keeps
 *   the writer between calls (not persistent).
 * What is continued in place (Resume, and a persistent partial file) must be
 * a regular file of the effective user's with a single link, reached without
 * a symbolic link, and is locked (an open file description lock) for the
 * whole call, so that a second writer, in this process or another, fails at
 * once and changes nothing. Its validator is kept with it, in the extended
 * attribute "user.TAG.validator", or where the file system has no extended
 * attributes in validatorFileName() beside it, which names the file's inode
 * so that it never passes for another file's.
 *
 * That is the POSIX engine's way (filewriter_unix.cpp, with the Linux
 * extras where the kernel has them). The portable engine
 * (filewriter_portable.cpp, on Qt alone) keeps the modes and the names but
 * works through the names: a replacement is written through a QSaveFile, the
 * one writer is a QLockFile beside the file (lockFileName()), the validator
 * is always in the file beside it, and there are neither unnamed files nor
 * owner and mode rules. docs/library.md has the table of what each engine
 * guarantees. What to keep or remove at the end, and when, is one code for
 * both (filewriter.cpp).
 *
 * In the POSIX engine, everything after the opening goes through the
 * descriptors, the directory's included, never through the names again.
 */
class FileWriter final : public BodySink
{
public:
    enum class Mode { Truncate, Resume, Replace, ResumeReplace };
    enum class Failure { None, Open, Busy, Exists, Write };
    // What the end of the call makes of the file.
    enum class End {
        Kept, // as it is: a success, or a failure that keeps what arrived
        Removed, // a failure after which nothing written in place may stay
        Dropped, // bytes that are whole and wrong: a kept part goes too
    };

    struct Settings
    {
        QString path; // as the call built it: saveDir + "/" + fileName
        Mode mode = Mode::Truncate;
        bool sync = true;
        bool overwrite = true;
        bool persistent = true;
        QString tag;
        // The validator is kept with a file written whole too, for a later
        // conditional request.
        bool keepsValidator = false;
        // The name may change before the commit (retarget()): the target is
        // not looked at when the file opens, and the commit decides.
        bool renamable = false;

        bool operator==(const Settings &other) const
        {
            return path == other.path && mode == other.mode && sync == other.sync
                    && overwrite == other.overwrite && persistent == other.persistent
                    && tag == other.tag && keepsValidator == other.keepsValidator
                    && renamable == other.renamable;
        }
    };

    // What a regular file at a path holds for a conditional request: the
    // validator stored with it (see the class) and its modification time.
    struct Stored
    {
        bool exists = false;
        QByteArray validator;
        QDateTime modified;
    };
    static Stored storedAt(const QString &path, const QString &tag);

    explicit FileWriter(const Settings &settings);
    ~FileWriter() override;
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Where open() takes the target's directory from, when it is held for
    // several writers (a queue's); else each writer opens its own.
    void useDirectories(std::shared_ptr<DirectoryHandles> directories)
    {
        m_directories = std::move(directories);
    }
    // Opens or creates what the body goes into. False, with failure() and
    // errorString(), when it cannot: nothing is then created or changed.
    bool open();
    const Settings &settings() const { return m_settings; }
    Failure failure() const { return m_failure; }

    // The file written in place (Truncate, Resume), as the call named it;
    // valid until close(). The POSIX engine writes the files of the other
    // modes through their descriptors (null here), the portable engine a
    // replacement through a QSaveFile (null too).
    QFile *file() const { return m_file.get(); }
    // The bytes a resumed file holds, and the validator of them (empty when
    // unknown, or when what is stored is no valid validator).
    qint64 resumeFrom() const { return m_resumeFrom; }
    QByteArray validator() const { return m_validator; }
    // What a partial file written over several connections holds: the
    // ranges in, stored where its validator is (see RangeRecord), read when
    // it is opened and kept with each storeRecord(). resumeFrom() is then
    // where its first gap begins, and validator() the record's. A stored
    // record that cannot be read, or that names another size than the
    // file's, makes open() start the file afresh: nothing of it can be
    // trusted.
    const std::optional<RangeRecord> &record() const { return m_record; }

    qint64 pieceSize() const override;
    bool write(const char *data, qint64 size) override;
    bool finish() override;
    bool restart() override;
    bool truncate(qint64 size) override;
    bool setValidator(const QByteArray &validator) override;
    // Gives the file the modification time, once its bytes are written.
    bool setModificationTime(const QDateTime &time);
    bool digestKept(QCryptographicHash &hash, qint64 size) const override;
    QString errorString() const override;
    // A file that takes its name only once whole (Replace, ResumeReplace)
    // may be written at offsets; allocate() gives it the disk for its size
    // where the file system allows (else only the size). storeRecord()
    // puts the record on disk with a persistent partial file, after the
    // bytes it names are synced (with the sync setting).
    bool canWriteAt() const override;
    bool allocate(qint64 size) override;
    bool writeAt(qint64 offset, const char *data, qint64 size) override;
    bool storeRecord(const QByteArray &record) override;
    bool digestRange(QCryptographicHash &hash, qint64 from, qint64 to) const override;
    // Not a replacement that the portable engine writes through a QSaveFile.
    bool canReadBack() const override;
    bool keepsRanges() const override { return true; }

    // After a successful transfer: flushes and closes the device, in this
    // thread. True when commit() has steps to run, false when the file is
    // done (written in place) or the flush failed (failure() says so).
    bool prepareCommit();
    FileCommit &commit() { return m_commit; }
    // Once commit() has put the file in place: closes it, in the commit's
    // thread, so that it is let go as soon as it is done.
    void releaseIfPlaced();
    // Takes what commit() ended with.
    bool takeCommitResult();

    // Closes the file and keeps or removes it as end says, for the mode.
    // keepOpen holds a partial file that is not persistent open for a next
    // call (see isWorthKeeping()).
    void close(End end, bool keepOpen = false);
    // A partial file that is not persistent, not placed and not empty: worth
    // keeping open for the owner's next call.
    bool isWorthKeeping() const;
    // Makes a writer kept open by close() the one of a new call with these
    // settings; false when they are other ones.
    bool reuse(const Settings &settings);
    // Puts the file in place under another name in the same directory, for
    // a renamable file that replaces its target (Replace, ResumeReplace)
    // before prepareCommit(); a partial file and its validator keep the
    // name the target had when the file was opened. False, changing
    // nothing, for any other file or a name with a directory part.
    bool retarget(const QString &name);
    // The persistent partial file that keeps what arrived, as the call named
    // its directory; empty when none is kept.
    QString keptPartialPath() const { return m_keptPath; }

    // Removes the temporary files of tag in directory that no writer holds,
    // of the effective user's and last changed before before: see
    // NetworkDownloads::removeStaleTemporaryFiles(). Returns their names.
    static QStringList removeStaleTemporaries(const QString &directory, const QString &tag,
                                              const QDateTime &before);

    // For tests: whether unnamed files and extended attributes may be used
    // where the system has them (the POSIX engine's Linux extras).
    static void allowUnnamedFiles(bool allow);
    static void allowExtendedAttributes(bool allow);

private:
    bool fail(Failure failure, const QString &error);
    bool adoptRecord();
    bool keepsRecordOnDisk() const;
    // The engine's part, in filewriter_unix.cpp or filewriter_portable.cpp.
    bool refusesTarget();
    bool openTarget();
    bool openDevice();
    // Where the next body byte goes, and what it goes through.
    bool seekTo(qint64 offset);
    void makeSink();
    bool isOpen() const;
    qint64 fileSize() const;
    void syncKept();
    // The bytes written reach the disk; false when they cannot.
    bool syncData();
    bool allocateFile(qint64 size);
    // What is stored with the file: a validator, what looks like a record,
    // or nothing.
    QByteArray readValidator() const;
    bool storeValidator(const QByteArray &validator);
    void removeValidatorFile();
    bool isStillNamed(const QByteArray &name) const;
    void removeFile();
    void closeDescriptors();
#ifdef NETWORKOPERATION_FILE_ENGINE_PORTABLE
    bool lock(const QByteArray &name);
    bool openPortable(const QByteArray &name, bool continued);
#else
    bool failWithErrno(Failure failure = Failure::Open);
    bool openDirectory();
    bool openContinued(int directory, const QByteArray &name, uint mode);
    bool createTemporary();
#endif

    Settings m_settings;
    std::shared_ptr<DirectoryHandles> m_directories;
    QString m_directoryPath; // as given, for the names the caller sees
    QByteArray m_name; // the target's name in its directory
    // The target's name when the file was opened, which a partial file and
    // its validator are named after.
    QByteArray m_startName;
    QByteArray m_fileName; // the file's own name in the directory; empty: unnamed
#ifdef NETWORKOPERATION_FILE_ENGINE_PORTABLE
    std::unique_ptr<QSaveFile> m_saveFile; // a replacement's
    std::unique_ptr<QLockFile> m_lock; // of what is continued in place
    bool m_open = false;
#else
    int m_directory = -1;
    // m_directory's owner when it came from m_directories: not closed here.
    std::shared_ptr<const DirectoryHandles::Handle> m_heldDirectory;
    int m_fd = -1;
    quint64 m_device = 0;
    quint64 m_inode = 0;
#endif
    bool m_validatorInFile = false; // kept beside the file, not in an attribute
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<BodySink> m_sink;
    qint64 m_resumeFrom = 0;
    QByteArray m_validator;
    std::optional<RangeRecord> m_record;
    FileCommit m_commit;
    bool m_placed = false;
    bool m_synced = false;
    QString m_keptPath;
    Failure m_failure = Failure::None;
    QString m_error;
};

} // namespace NetworkOperationInternal

#endif
