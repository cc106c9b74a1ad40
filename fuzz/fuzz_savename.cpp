// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// netop-get saves under fileNameFromUrl() and prints through printable(),
// whatever the server's URL holds. The name must be a plain, single file name
// with nothing a terminal acts on, and the printed form of any text must hold
// no such character either.

#include "cleantext.h"
#include "savename.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool hasHiddenControl(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return isHiddenControl(c.unicode()); });
}

[[noreturn]] void fail(const char *what, const QString &input, const QString &output)
{
    std::fprintf(stderr, "fuzz_savename: %s: %s gives %s\n", what, input.toUtf8().constData(),
                 output.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text =
            QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString name = fileNameFromUrl(text);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        fail("not a file name", text, name);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\t'))
        || hasHiddenControl(name))
        fail("a separator or control character in the name", text, name);
    // Latin-1 as well, so that every single byte value reaches printable().
    const QString bytes =
            QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<int>(size));
    for (const QString &raw : {text, bytes}) {
        if (hasHiddenControl(printable(raw)))
            fail("a control character printed", raw, printable(raw));
    }
    return 0;
}
