// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// The name taken from a URL becomes a file name inside the save directory:
// it must never be empty and never hold a slash, whatever the URL.
//
// Not asserted: a NUL (from %00) and the names . and .., which come back as
// the path decodes them.

#include <networkdownloads.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const NetworkDownloads downloads;
    const QString url =
            QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString name = downloads.getNameByUrl(url);
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        std::fprintf(stderr, "fuzz_namebyurl: %s gives the name %s\n", url.toUtf8().constData(),
                     name.toUtf8().constData());
        std::abort();
    }
    return 0;
}
