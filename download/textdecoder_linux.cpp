// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "textdecoder_p.h"

#include <sys/mman.h>

namespace NetworkOperationInternal {

// Filling a long text spent most of its time faulting in one 4 KiB page after
// another; huge pages cut those faults 512-fold. Only buffers large enough to
// be a mapping of their own (glibc maps blocks of 32 MiB and more) are marked,
// only whole huge pages inside them, and pages never written still take no
// memory. A hint: where it is refused nothing changes.
void preferHugePages(QString &text)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr hugePage = 2 * 1024 * 1024;
    constexpr qint64 ownMapping = 32 * 1024 * 1024;
    const qint64 bytes = qint64(text.capacity()) * qint64(sizeof(QChar));
    if (bytes < ownMapping)
        return;
    auto *const begin = reinterpret_cast<char *>(text.data());
    const auto address = reinterpret_cast<quintptr>(begin);
    char *const first = begin + (hugePage - address % hugePage) % hugePage;
    char *const last = begin + (quintptr(bytes) - (address + quintptr(bytes)) % hugePage);
    if (last > first)
        madvise(first, size_t(last - first), MADV_HUGEPAGE);
#else
    Q_UNUSED(text)
#endif
}

} // namespace NetworkOperationInternal
