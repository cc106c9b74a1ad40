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

#endif // NETOPGET_SAVENAME_H
