// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_FILECOMMITTHREAD_P_H
#define NETWORKOPERATION_FILECOMMITTHREAD_P_H

#include <functional>

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

class FileCommit;

/*
 * The one thread of the process that puts the tasks' files in place while
 * syncs are on, so that a slow disk holds up no transfer. It takes every file
 * that is ready when it wakes: the bytes of each are synced, side by side
 * in a few helper threads, then each is linked or renamed into place, then
 * each directory among them is synced once. done runs in that thread once
 * the file's commit has run; it must only hand the result on (post it,
 * release a semaphore).
 */
namespace FileCommitThread {

// commit must stay valid until done has run; placed (may be empty) runs in
// the thread right after the file took its name.
void submit(FileCommit *commit, std::function<void()> placed, std::function<void()> done);

} // namespace FileCommitThread

} // namespace NetworkOperationInternal

#endif
