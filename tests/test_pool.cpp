// The worker pool: how many workers, jobs taken as workers come free, results
// taken in job order, the distance the workers may run ahead, the gate.
// Its own label, so that it also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesPool.h"

namespace {

// A guard against a pool that never lets a job through: waits that should end
// at once fail the test after this long instead of hanging it.
constexpr auto kStuck = std::chrono::seconds(60);

// Counts events and lets a thread wait until there are enough.
class Counter {
  public:
    void add() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++n_;
        }
        changed_.notify_all();
    }
    // False when n is not reached before kStuck.
    bool waitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kStuck, [&] { return n_ >= n; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int n_ = 0;
};

} // namespace

TEST(Pool, WorkerCountFollowsTheCoreCount) {
    const int saved = processorCount;
    const struct {
        int cores;
        int workers;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 10}, {8, 10}, {64, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE("cores " + std::to_string(c.cores));
        processorCount = c.cores;
        EXPECT_EQ(qLT::workerCount(), c.workers);
    }
    processorCount = saved;
}

TEST(Pool, ResultsAreTakenInJobOrderAfterTheirJob) {
    // However the workers finish, take(i) comes in order, once, after work(i),
    // and no job starts while `ahead` jobs before it wait to be taken.
    const struct {
        int jobs, workers, ahead;
    } cases[] = {{0, 4, 4},   {1, 10, 60}, {7, 1, 3},    {25, 10, 60},
                 {25, 10, 1}, {40, 3, 2},  {100, 10, 7}, {12, 16, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.jobs) + " jobs, " + std::to_string(c.workers) +
                     " workers, ahead " + std::to_string(c.ahead));
        std::vector<std::atomic<int>> worked(static_cast<std::size_t>(c.jobs));
        std::atomic<int> taken{0};
        std::atomic<int> tooFarAhead{0};
        std::vector<int> order;
        std::vector<int> takenUnworked;
        qLT::runOrdered(
            c.jobs, c.workers, c.ahead,
            [&](int i) {
                if (i >= taken.load() + c.ahead)
                    ++tooFarAhead;
                // Later jobs tend to finish first.
                std::this_thread::yield();
                ++worked[static_cast<std::size_t>(i)];
            },
            [&](int i) {
                if (worked[static_cast<std::size_t>(i)].load() != 1)
                    takenUnworked.push_back(i);
                order.push_back(i);
                taken = i + 1;
            });
        std::vector<int> expected;
        for (int i = 0; i < c.jobs; ++i)
            expected.push_back(i);
        EXPECT_EQ(order, expected);
        EXPECT_TRUE(takenUnworked.empty());
        EXPECT_EQ(tooFarAhead.load(), 0);
        for (int i = 0; i < c.jobs; ++i)
            EXPECT_EQ(worked[static_cast<std::size_t>(i)].load(), 1) << "job " << i;
    }
}

TEST(Pool, FreeWorkersGoOnPastASlowJob) {
    // Job 0 ends only once jobs 1 to 30 are done: the other nine workers must
    // take them while job 0 runs, three rounds past a batch of ten, with job
    // 0's result not yet taken.
    constexpr int kJobs = 40;
    constexpr int kPast = 30;
    Counter done;
    std::atomic<bool> slowJobSawThem{false};
    std::vector<int> order;
    qLT::runOrdered(
        kJobs, 10, 60,
        [&](int i) {
            if (i == 0)
                slowJobSawThem = done.waitFor(kPast);
            else
                done.add();
        },
        [&](int i) { order.push_back(i); });
    EXPECT_TRUE(slowJobSawThem.load());
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kJobs));
    EXPECT_EQ(order.front(), 0);
    EXPECT_EQ(order.back(), kJobs - 1);
}

TEST(Pool, TenWorkersRunAtOnce) {
    // Ten jobs that each wait for all ten to have started.
    Counter started;
    std::atomic<int> metAll{0};
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    qLT::runOrdered(
        10, 10, 10,
        [&](int) {
            {
                std::lock_guard<std::mutex> lock(idsMutex);
                ids.insert(std::this_thread::get_id());
            }
            started.add();
            if (started.waitFor(10))
                ++metAll;
        },
        [](int) {});
    EXPECT_EQ(metAll.load(), 10);
    EXPECT_EQ(ids.size(), 10u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(Pool, OneWorkerRunsEachJobRightBeforeItsResult) {
    std::vector<std::string> events;
    std::set<std::thread::id> ids;
    qLT::runOrdered(
        4, 1, 60,
        [&](int i) {
            ids.insert(std::this_thread::get_id());
            events.push_back("work " + std::to_string(i));
        },
        [&](int i) { events.push_back("take " + std::to_string(i)); });
    EXPECT_EQ(events, (std::vector<std::string>{"work 0", "take 0", "work 1", "take 1", "work 2",
                                                "take 2", "work 3", "take 3"}));
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(*ids.begin(), std::this_thread::get_id());
}

TEST(Pool, AnErrorWhileTakingStopsThePool) {
    // take(5) throws: the pool ends its workers and passes the error on; no
    // result after it is taken and no job runs past the distance ahead.
    std::atomic<int> worked{0};
    std::vector<int> takenJobs;
    bool thrown = false;
    try {
        qLT::runOrdered(
            100, 10, 8, [&](int) { ++worked; },
            [&](int i) {
                if (i == 5)
                    throw std::runtime_error("take failed");
                takenJobs.push_back(i);
            });
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(takenJobs, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_GE(worked.load(), 6);
    EXPECT_LE(worked.load(), 5 + 8);
}

TEST(Pool, GateLetsWaitersThroughOnceOpen) {
    qLT::Gate gate;
    int value = 0;
    Counter through;
    std::vector<std::thread> waiters;
    std::atomic<int> seen{0};
    for (int t = 0; t < 4; ++t)
        waiters.emplace_back([&] {
            gate.wait();
            seen += value; // written before open(): visible here
            through.add();
        });
    value = 7;
    gate.open();
    EXPECT_TRUE(through.waitFor(4));
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(seen.load(), 4 * 7);
    gate.wait(); // an open gate lets a late waiter through at once
}
