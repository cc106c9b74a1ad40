// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filecommit_p.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace NetworkOperationInternal {

FileCommit::FileCommit(const Setup &setup)
    : m_setup(setup)
{ }

bool FileCommit::fail(Failure failure, const QString &error)
{
    m_failure = failure;
    m_error = error;
    return false;
}

// QSaveFile's commit syncs the file before it renames it over the target.
bool FileCommit::syncData()
{
    return m_failure == Failure::None;
}

// Copied through a QSaveFile, which replaces the target whole and synced, and
// gives it the mode of a new file: Qt has no rename that replaces a file, nor
// a sync of one it keeps open, and the partial file is private.
bool FileCommit::copyInPlace(const QString &from, const QString &to)
{
    QFile source(from);
    QSaveFile copy(to);
    copy.setDirectWriteFallback(false);
    if (!source.open(QIODevice::ReadOnly))
        return fail(Failure::Write, source.errorString());
    if (!copy.open(QIODevice::WriteOnly))
        return fail(Failure::Write, copy.errorString());
    while (!source.atEnd()) {
        const QByteArray bytes = source.read(256 * 1024);
        if (bytes.isEmpty() || copy.write(bytes) != bytes.size()) {
            copy.cancelWriting();
            return fail(Failure::Write,
                        bytes.isEmpty() ? source.errorString() : copy.errorString());
        }
    }
    if (!copy.commit())
        return fail(Failure::Write, copy.errorString());
    // The copy is the file: it keeps the time the writer gave it.
    const QDateTime modified = source.fileTime(QFileDevice::FileModificationTime);
    source.close();
    QFile placed(to);
    if (modified.isValid() && placed.open(QIODevice::Append))
        placed.setFileTime(modified, QFileDevice::FileModificationTime);
    QFile::remove(from);
    return true;
}

bool FileCommit::place()
{
    if (m_failure != Failure::None)
        return false;
    if (m_placed)
        return true;
    const QString target = m_setup.directoryPath + QFile::decodeName(m_setup.target);
    const bool link = QFileInfo(target).isSymLink();
    // Checked, then placed: a file that appears in between is replaced.
    if ((link || QFileInfo::exists(target)) && !m_setup.overwrite)
        return fail(Failure::Exists, QStringLiteral("File exists"));
    // A QSaveFile would write where the link leads: the link itself goes.
    if (link) {
        if (!QFile::remove(target))
            return fail(Failure::Write, QStringLiteral("The link cannot be removed"));
    }
    if (m_setup.saveFile) {
        if (!m_setup.saveFile->commit())
            return fail(Failure::Write, m_setup.saveFile->errorString());
    } else {
        const QString partial = m_setup.directoryPath + QFile::decodeName(m_setup.name);
        if (!copyInPlace(partial, target))
            return false;
    }
    m_setup.name = m_setup.target;
    m_placed = true;
    // What the file holds is whole now: no validator goes with it.
    if (!m_setup.validatorFile.isEmpty())
        QFile::remove(m_setup.directoryPath + QFile::decodeName(m_setup.validatorFile));
    return true;
}

// The system's to do: Qt has no sync of a directory.
bool FileCommit::syncDirectory()
{
    return m_failure == Failure::None;
}

} // namespace NetworkOperationInternal
