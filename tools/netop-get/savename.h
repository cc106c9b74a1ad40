// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_SAVENAME_H
#define NETOPGET_SAVENAME_H

#include <QString>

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

// The name a Content-Disposition field offers ("attachment; filename=..."),
// made as safe as fileNameFromUrl() makes a URL's: filename* (RFC 6266, in
// UTF-8 or ISO-8859-1) before filename, only what follows the last "/" or "\",
// the same characters percent-encoded. Empty when the field offers none that
// can be used (none at all, ".", "..", an empty one).
QString fileNameFromDisposition(const QByteArray &field);

// Whether the partial file that -c keeps for name in directory is there: the
// library's ".NAME.TAG.part", or for a name too long for that ".TAG-SHA1.part".
bool partialFileExists(const QString &directory, const QString &name, const QString &tag);

#endif // NETOPGET_SAVENAME_H
