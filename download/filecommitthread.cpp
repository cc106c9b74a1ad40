// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "filecommitthread_p.h"

#include "filecommit_p.h"

#include <QSemaphore>
#include <QString>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace NetworkOperationInternal {

namespace {

struct Job
{
    FileCommit *commit;
    std::function<void()> placed;
    std::function<void()> done;
};

struct Queue
{
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Job> jobs;
    bool started = false;
};

Queue &queue()
{
    // Never destroyed: the thread may still wait on it while the process exits.
    static Queue *const instance = new Queue;
    return *instance;
}

// How many of a batch's files are synced at once.
constexpr size_t concurrentSyncs = 8;

QThreadPool &syncHelpers()
{
    // Never destroyed, as the queue.
    static QThreadPool *const pool = [] {
        auto *const helpers = new QThreadPool;
        helpers->setMaxThreadCount(int(concurrentSyncs) - 1);
        return helpers;
    }();
    return *pool;
}

// The data of a batch's files synced side by side: syncs that wait together
// share the file system's journal commits, where one after another each
// waits for a commit of its own.
std::vector<char> syncData(const std::vector<Job> &batch)
{
    std::vector<char> ok(batch.size());
    std::atomic<size_t> next {0};
    const auto work = [&batch, &ok, &next] {
        for (size_t i = next++; i < batch.size(); i = next++)
            ok[i] = batch[i].commit->syncData() ? 1 : 0;
    };
    const int helpers = int(std::min(batch.size(), concurrentSyncs)) - 1;
    QSemaphore helped;
    for (int i = 0; i < helpers; ++i) {
        syncHelpers().start([&work, &helped] {
            work();
            helped.release();
        });
    }
    work();
    helped.acquire(helpers);
    return ok;
}

void runBatch(std::vector<Job> &batch)
{
    const std::vector<char> ok = syncData(batch);
    // One commit for each directory among them: its sync, once every name
    // of the batch is in, makes all of them durable.
    std::vector<QString> directories;
    std::vector<FileCommit *> syncs;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (!ok[i] || !batch[i].commit->place())
            continue;
        if (batch[i].placed)
            batch[i].placed();
        const QString directory = batch[i].commit->directoryPath();
        if (std::find(directories.cbegin(), directories.cend(), directory) == directories.cend()) {
            directories.push_back(directory);
            syncs.push_back(batch[i].commit);
        }
    }
    for (FileCommit *const commit : syncs)
        commit->syncDirectory();
    for (Job &job : batch)
        job.done();
}

void serve()
{
    Queue &q = queue();
    for (;;) {
        std::vector<Job> batch;
        {
            std::unique_lock<std::mutex> locker(q.lock);
            q.ready.wait(locker, [&q] { return !q.jobs.empty(); });
            batch.assign(std::make_move_iterator(q.jobs.begin()),
                         std::make_move_iterator(q.jobs.end()));
            q.jobs.clear();
        }
        runBatch(batch);
    }
}

} // namespace

void FileCommitThread::submit(FileCommit *commit, std::function<void()> placed,
                              std::function<void()> done)
{
    Queue &q = queue();
    bool wake = false;
    {
        const std::lock_guard<std::mutex> locker(q.lock);
        if (!q.started) {
            q.started = true;
            std::thread(serve).detach();
        }
        // A thread at work takes this one with its next batch, unwoken.
        wake = q.jobs.empty();
        q.jobs.push_back({commit, std::move(placed), std::move(done)});
    }
    if (wake)
        q.ready.notify_one();
}

} // namespace NetworkOperationInternal
