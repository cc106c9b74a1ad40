// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Preloaded by bench/run.sh into a client that has no switch of its own to
// stop syncing, so that its rows can be read beside peers that never sync.
// Each call succeeds without writing anything back.

#define NOSYNC_EXPORT extern "C" __attribute__((visibility("default")))

NOSYNC_EXPORT int fsync(int)
{
    return 0;
}

NOSYNC_EXPORT int fdatasync(int)
{
    return 0;
}

NOSYNC_EXPORT int syncfs(int)
{
    return 0;
}
