// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filerules_unix_p.h"

namespace NetworkOperationInternal {

// Judges from status fields alone, with no system call, whether a file may be continued and what a
// replacement inherits; the first failed check gives the reason.
QString resumeProblem(const struct stat &file, uid_t effectiveUser)
{
    if (!S_ISREG(file.st_mode))
        return QStringLiteral("Not a regular file");
    if (file.st_nlink != 1)
        return QStringLiteral("Has more than one link");
    if (file.st_uid != effectiveUser)
        return QStringLiteral("Belongs to another user");
    return QString();
}

Replacement replacementFor(const struct stat *old, const struct stat &directory,
                           uid_t effectiveUser, mode_t umask)
{
    Replacement replacement;
    // A umask of 022 gives 0644; every early return below keeps this mode.
    replacement.mode = 0666 & ~umask & 0777;
    if (!old || !S_ISREG(old->st_mode))
        return replacement;
    const bool own = old->st_uid == effectiveUser;
    const bool closedDirectory = (directory.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    // Root replacing user 1000's file in that user's directory inherits at directory mode 0755,
    // but not at 0775.
    if (!own && !(effectiveUser == 0 && old->st_uid == directory.st_uid && closedDirectory))
        return replacement;
    replacement.inherits = true;
    // The mask drops set-id and sticky bits: 04755 becomes 0755.
    replacement.mode = old->st_mode & 0777;
    replacement.owner = old->st_uid;
    replacement.group = old->st_gid;
    return replacement;
}

} // namespace NetworkOperationInternal
