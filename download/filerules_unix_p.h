// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_FILERULES_UNIX_P_H
#define NETWORKOPERATION_FILERULES_UNIX_P_H

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

// The owner and mode rules of the POSIX engine, which depend on nothing but
// their arguments, as those of filerules_p.h.

// Why a file may not be continued or written in place, or an empty text.
// Only a regular file of the effective user's with a single link is: a
// second link or another user's file could be one planted to have the
// download write where it should not.
QString resumeProblem(const struct stat &file, uid_t effectiveUser);

// What a new file gets when it takes the place of another.
struct Replacement
{
    bool inherits = false; // owner, group and permission bits of the old file
    mode_t mode = 0; // permission bits, never set-id or sticky ones
    uid_t owner = 0; // when it inherits
    gid_t group = 0;
};

// old is what lstat() saw at the target (nullptr for nothing), directory the
// directory's own status. The old file's owner, group and mode are kept only
// when it is a regular file of the effective user's, or, for root, of the
// owner of a directory that nobody else may write: otherwise someone may
// have planted it to have their mode (and, for root, their ownership) given
// to the new file. Else the file gets the umask's mode and the caller's owner.
Replacement replacementFor(const struct stat *old, const struct stat &directory,
                           uid_t effectiveUser, mode_t umask);

} // namespace NetworkOperationInternal

#endif
