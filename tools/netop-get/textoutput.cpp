// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "textoutput.h"

#include <cerrno>

namespace {

// Must run right after the failed call, before anything else changes errno.
WriteResult failure()
{
    return errno == EPIPE ? WriteResult::BrokenPipe : WriteResult::Failed;
}

} // namespace

WriteResult writeAll(const QByteArray &bytes, FILE *stream)
{
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size()))
        return failure();
    // Buffered bytes may reach the descriptor only here, so a closed pipe can first show now.
    return std::fflush(stream) == 0 ? WriteResult::Written : failure();
}
