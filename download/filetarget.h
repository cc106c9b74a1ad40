// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_FILETARGET_H
#define NETWORKOPERATION_FILETARGET_H

#include "bodysink.h"

#include <QFile>
#include <QString>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

struct Outcome;

// The file that a file download writes, from its opening to what the outcome
// of the call makes of it.
class FileTarget
{
public:
    explicit FileTarget(const QString &path);
    FileTarget(const FileTarget &) = delete;
    FileTarget &operator=(const FileTarget &) = delete;

    // Opens the path for writing, truncating a regular file. Anything else at
    // the path (a FIFO, a device, a socket, a directory) is refused without
    // being opened: a FIFO would block until a reader came, a device would be
    // written to. Nothing is created when it fails.
    bool open();

    QFile *file() { return &m_file; }
    BodySink *sink() { return &m_sink; }

    // Closes the file and removes it when the outcome says so.
    void finish(const Outcome &outcome);

private:
    QString m_path;
    QFile m_file;
    DeviceSink m_sink;
};

} // namespace NetworkOperationInternal

#endif
