// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_SAVENAME_H
#define NETOPGET_SAVENAME_H

#include <QMutex>
#include <QString>

#include <optional>

// The name a URL is saved under: the last segment of its path, decoded, with
// the characters that isHiddenControl() names, tab, "/" and bytes that are
// not UTF-8 kept percent-encoded ("a%0Ab", as wget saves them), so that no name
// holds a newline, an escape or a bidi override. A path that ends in "/" (or
// in "." or "..", or that is empty) names a directory listing: "index.html".
QString fileNameFromUrl(const QString &url);

// Why name cannot be created in directory, or empty when it can: longer than
// the file system allows there, or not representable in the system's encoding
// of file names. Asked before the request, so that no byte is fetched in vain.
QString nameProblem(const QString &directory, const QString &name);
// The same, for a directory whose longest name is known (-1: none told).
QString nameProblem(long maximumNameLength, const QString &name);

// What a run needs to know of a directory it saves into, looked at once for
// all of its files (those of a list share one) rather than for each: whether
// it is a directory, and the longest name it takes. Any thread.
class SaveDirectory
{
public:
    explicit SaveDirectory(const QString &path)
        : m_path(path)
    { }

    // Why no file can be saved there ("no such directory", "not a
    // directory"); empty when it is a directory.
    QString problem();
    QString nameProblem(const QString &name);

private:
    const QString m_path;
    QMutex m_lock;
    std::optional<QString> m_problem;
    std::optional<long> m_maximumNameLength;
};

// The name a Content-Disposition field offers ("attachment; filename=..."),
// made as safe as fileNameFromUrl() makes a URL's: filename* (RFC 6266, in
// UTF-8 or ISO-8859-1) before filename, only what follows the last "/" or "\",
// the same characters percent-encoded. Empty when the field offers none that
// can be used (none at all, ".", "..", an empty one).
QString fileNameFromDisposition(const QByteArray &field);

// The name a server chose in a Content-Disposition field, made a name to save
// under without the user having typed it: what fileNameFromDisposition()
// takes, refused (empty) when it would need escaping (a control, bidi or
// invisible character, a tab, bytes that are not UTF-8), each leading "."
// made "_" (no hidden file, none of the tool's ".NAME.netop-get.part" and
// ".netop-get-DIGITS.part"), and "_" put before a reserved device name of
// Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension).
// Empty when the field offers no name.
QString serverFileName(const QByteArray &field);

// Whether the partial file that -c keeps for name in directory is there: the
// library's ".NAME.TAG.part", or for a name too long for that ".TAG-SHA1.part".
bool partialFileExists(const QString &directory, const QString &name, const QString &tag);
// That partial file's path (as directory names it), when there is one; else empty.
QString partialFilePath(const QString &directory, const QString &name, const QString &tag);

#endif // NETOPGET_SAVENAME_H
