// qLTDumpPagesPool.h: the worker pool that runs a book's sample and pages.
//
//   qLT::kMaxWorkers     the most workers a book runs on
//   qLT::workerCount     how many workers this machine gets (the one place that decides)
//   qLT::Gate            a signal given once, waited for by many
//   qLT::runOrdered      jobs on a pool of workers, their results taken in job order
//
// Method: the jobs are numbered; each worker takes the lowest number not yet
// taken as soon as it is free, and the calling thread takes the results up in
// number order, each as soon as its job is done, while the workers go on with
// later jobs. A job is not started more than a set distance ahead of the
// oldest result not yet taken, so finished work cannot pile up without bound.
// With one worker nothing runs on a thread of its own: each job runs on the
// calling thread right before its result is taken.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace qLT {

constexpr int kMaxWorkers = 10;

// kMaxWorkers when processorCount is above 3, else 1.
int workerCount();

// A one-time signal: open() once, wait() by any number of threads.
class Gate {
  public:
    // Lets every waiter through, now and later.
    void open();
    // Returns once open() has been called; what the opener wrote before it is
    // visible after.
    void wait();

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// runOrdered
//   in:  jobs      the number of jobs, numbered 0 .. jobs - 1
//        workers   how many threads run them (1 or less: the calling thread)
//        ahead     a job is started only when fewer than this many jobs before
//                  it wait to have their results taken (at least 1)
//        work      runs job i; called on a worker thread
//        take      takes up job i's result; called on the calling thread, in
//                  job order, each once work(i) has returned
//   1. Returns when every result has been taken. A worker thread that cannot
//      be started is done without; with none started, every job runs on the
//      calling thread.
//   2. An exception from take stops the workers after their current jobs and
//      is passed on once they have ended; work must not throw.
void runOrdered(int jobs, int workers, int ahead, const std::function<void(int)>& work,
                const std::function<void(int)>& take);

} // namespace qLT
