// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_FILETARGET_P_H
#define NETWORKOPERATION_FILETARGET_P_H

#include "bodysink_p.h"

#include <QFile>
#include <QString>

#include <memory>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

struct Outcome;

// The file that a file download writes, from its opening to what the outcome
// of the call makes of it. Written in place (truncated first, or continued
// when resuming), or into a temporary file beside it that replaces it only
// once the download has succeeded.
class FileTarget
{
public:
    enum class Mode { Truncate, Resume, Replace };

    FileTarget(const QString &path, Mode mode);
    ~FileTarget();
    FileTarget(const FileTarget &) = delete;
    FileTarget &operator=(const FileTarget &) = delete;

    // Opens the file to write. Anything but a regular file at the path (a
    // FIFO, a device, a socket, a directory) is refused without being opened:
    // a FIFO would block until a reader came, a device would be written to.
    // Nothing is created when it fails.
    bool open();

    QFile *file() const { return m_file.get(); }
    BodySink *sink() { return m_sink.get(); }
    // The size of the file that a resumed download continues; 0 for none.
    qint64 resumeFrom() const { return m_resumeFrom; }

    // After a successful download: puts a replacement in place. False, with
    // the reason in errorString, when that fails; the old file then stays.
    bool commit();
    QString errorString() const { return m_error; }

    // Closes the file, and removes it when the outcome says so; a temporary
    // file that was not committed always goes, and a resumed file always stays.
    void finish(const Outcome &outcome);

private:
    bool openInPlace();
    bool openTemporary();

    QString m_path;
    Mode m_mode;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<DeviceSink> m_sink;
    qint64 m_resumeFrom = 0;
    bool m_committed = false;
    QString m_error;
};

} // namespace NetworkOperationInternal

#endif
