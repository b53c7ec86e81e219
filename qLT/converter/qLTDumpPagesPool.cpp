// qLTDumpPagesPool.cpp: the worker pool that runs a book's sample and pages.
//
// See qLTDumpPagesPool.h for the index and the method. One mutex guards the
// pool's counters: the next job to take, the jobs done, and how many results
// have been taken; workers wait on one condition (a job may be started) and
// the calling thread on another (the job it needs is done).
#include "converter/qLTDumpPagesPool.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "converter/qLTDumpPages.h"

namespace qLT {

int workerCount() {
    return processorCount > 3 ? kMaxWorkers : 1;
}

void Gate::open() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

void Gate::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
}

namespace {

struct Pool {
    Pool(int jobs, int ahead, const std::function<void(int)>& work)
        : jobs(jobs), ahead(ahead < 1 ? 1 : ahead), work(work),
          done(static_cast<std::size_t>(jobs), 0) {}

    const int jobs;
    const int ahead;
    const std::function<void(int)>& work;
    std::mutex mutex;
    std::condition_variable startable; // a job may be taken, or the pool stops
    std::condition_variable finished;  // a job is done
    int next = 0;                      // the lowest job not yet taken
    int taken = 0;                     // results taken up so far
    bool stop = false;
    std::vector<char> done;

    bool mayStart() const { return stop || (next < jobs && next < taken + ahead); }

    void runWorker() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            startable.wait(lock, [this] { return mayStart() || next >= jobs; });
            if (stop || next >= jobs)
                return;
            const int i = next++;
            lock.unlock();
            work(i);
            lock.lock();
            done[static_cast<std::size_t>(i)] = 1;
            finished.notify_all();
        }
    }

    void waitFor(int i) {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return done[static_cast<std::size_t>(i)] != 0; });
    }

    void markTaken(int i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken = i + 1;
        }
        startable.notify_all();
    }

    void halt() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        startable.notify_all();
    }
};

} // namespace

void runOrdered(int jobs, int workers, int ahead, const std::function<void(int)>& work,
                const std::function<void(int)>& take) {
    if (jobs <= 0)
        return;
    Pool pool(jobs, ahead, work);
    std::vector<std::thread> threads;
    const int wanted = workers < jobs ? workers : jobs;
    for (int t = 0; wanted > 1 && t < wanted; ++t) {
        try {
            threads.emplace_back([&pool] { pool.runWorker(); });
        } catch (const std::system_error&) {
            break; // go on with the workers that started
        }
    }
    if (threads.empty()) {
        for (int i = 0; i < jobs; ++i) {
            work(i);
            take(i);
        }
        return;
    }
    try {
        for (int i = 0; i < jobs; ++i) {
            pool.waitFor(i);
            take(i);
            pool.markTaken(i);
        }
    } catch (...) {
        pool.halt();
        for (std::thread& t : threads)
            t.join();
        throw;
    }
    for (std::thread& t : threads)
        t.join();
}

} // namespace qLT
