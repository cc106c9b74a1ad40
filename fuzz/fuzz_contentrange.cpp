// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Reads the input as a Content-Range field. Resuming a download goes by what
// the parser accepts: an accepted range never lies outside its total, and
// the check of a resume appends only a range that starts where the file ends
// and ends at its total.

#include "contentrange_p.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_contentrange: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray field(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const auto range = NetworkOperationInternal::parseContentRange(field);
    if (!range)
        return 0;
    using NetworkOperationInternal::ContentRange;
    if (range->satisfied) {
        if (range->first < 0 || range->last < range->first)
            fail("a range that ends before it begins");
        if (range->total != ContentRange::unknown && range->last >= range->total)
            fail("a range outside its total");
    } else if (range->total < 0) {
        fail("an unsatisfied range without a total");
    }
    using NetworkOperationInternal::ResumedReply;
    using NetworkOperationInternal::ResumeVerdict;
    ResumedReply reply;
    reply.from = range->satisfied ? range->first : 1;
    reply.status = range->satisfied ? 206 : 416;
    reply.contentRange = field;
    const ResumeVerdict verdict = NetworkOperationInternal::checkResume(reply);
    if (verdict.kind == ResumeVerdict::Append
        && (range->first != reply.from || verdict.length != range->last - range->first + 1
            || (range->total != ContentRange::unknown && range->last + 1 != range->total)))
        fail("a range appended that does not continue the file up to its total");
    return 0;
}
