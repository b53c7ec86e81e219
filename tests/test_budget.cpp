// The memory budget: the limits read from the machine (on directory trees made
// to look like /proc and /sys), the margin, the per-road estimates, and the
// admission of pages on many threads. Its own label, so that it also runs
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "converter/qLTDumpPagesMemory.h"
#include "converter/qLTDumpPagesPool.h"
#include "testsupport.h"

using qLT::MemoryBudget;
using qLT::PageMemory;
using qLT::PageRoad;
using qvttest::TempDir;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr auto kStuck = std::chrono::seconds(60);

void makeDirs(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// Writes each file (path relative to root) with its text, making its folders.
void writeTree(const std::string& root,
               const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& f : files) {
        const std::string path = root + "/" + f.first;
        makeDirs(path.substr(0, path.rfind('/')));
        qvttest::writeFile(path, f.second);
    }
}

const char* kV1Mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
const char* kV2Mounts = "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
const char* kV1NoLimit = "9223372036854771712\n";

// Waits (yielding) until pred holds; false when it does not within kStuck.
bool eventually(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + kStuck;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(Budget, MachineLimitsFromCgroupFilesAndMeminfo) {
    const struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::uint64_t cgroupLimit;
        std::uint64_t memAvailable;
    } cases[] = {
        {"cgroup v1: the group has none, its parent 8 GiB",
         {{"proc/self/cgroup", "5:cpu:/\n4:memory:/jobs/qvt\n0::/\n"},
          {"proc/self/mountinfo", kV1Mounts},
          {"sys/fs/cgroup/memory/jobs/qvt/memory.limit_in_bytes", kV1NoLimit},
          {"sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "8589934592\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", kV1NoLimit}},
         8 * kGiB,
         0},
        {"cgroup v1: memory mounted with another controller, the group's own limit",
         {{"proc/self/cgroup", "3:cpu,memory:/a\n"},
          {"proc/self/mountinfo",
           "40 36 0:36 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup rw,cpu,memory\n"},
          {"sys/fs/cgroup/cpu,memory/a/memory.limit_in_bytes", "1073741824\n"},
          {"sys/fs/cgroup/cpu,memory/memory.limit_in_bytes", "4294967296\n"}},
         1 * kGiB,
         0},
        {"cgroup v2: max in the group, 4 GiB above it",
         {{"proc/self/cgroup", "0::/user.slice/job\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {"sys/fs/cgroup/user.slice/job/memory.max", "max\n"},
          {"sys/fs/cgroup/user.slice/memory.max", "4294967296\n"}},
         4 * kGiB,
         0},
        {"cgroup v2: the group's limit is the smaller",
         {{"proc/self/cgroup", "0::/a/b/\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {"sys/fs/cgroup/a/b/memory.max", "536870912\n"},
          {"sys/fs/cgroup/a/memory.max", "1073741824\n"}},
         512 * kMiB,
         0},
        {"cgroup v2 in a container: the mount's root is the group",
         {{"proc/self/cgroup", "0::/docker/abc\n"},
          {"proc/self/mountinfo",
           "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/memory.max", "2147483648\n"}},
         2 * kGiB,
         0},
        {"cgroup v2: a group beside the mount's root, not below it",
         {{"proc/self/cgroup", "0::/docker/abcdef\n"},
          {"proc/self/mountinfo",
           "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/docker/abcdef/memory.max", "3221225472\n"},
          {"sys/fs/cgroup/memory.max", "max\n"}},
         3 * kGiB,
         0},
        {"both hierarchies: v1 memory 2 GiB, v2 without a memory controller",
         {{"proc/self/cgroup", "4:memory:/x\n0::/x\n"},
          {"proc/self/mountinfo",
           std::string(kV1Mounts) +
               "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", "2147483648\n"}},
         2 * kGiB,
         0},
        {"limit files that do not parse, and a cgroup not mounted",
         {{"proc/self/cgroup", "4:memory:/x\n0::/y\n"},
          {"proc/self/mountinfo", kV2Mounts},
          {"sys/fs/cgroup/y/memory.max", "lots\n"},
          {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", "1024\n"}},
         0,
         0},
        {"no cgroup files; MemAvailable in kB",
         {{"proc/meminfo", "MemTotal:       24000000 kB\nMemFree:        20000000 kB\n"
                           "MemAvailable:   22000000 kB\nBuffers:            1000 kB\n"}},
         0,
         22000000ull * 1024},
        {"nothing there", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        writeTree(root.path(), c.files);
        const qLT::MachineMemory m = qLT::readMachineMemory(root.path());
        EXPECT_EQ(m.cgroupLimit, c.cgroupLimit);
        EXPECT_EQ(m.memAvailable, c.memAvailable);
    }
}

TEST(Budget, TheSmallerLimitLessAMargin) {
    const struct {
        std::uint64_t cgroup, available, budget;
    } cases[] = {
        // an eighth and 256 MiB off the smaller of the two
        {8 * kGiB, 22 * kGiB, 8 * kGiB - kGiB - 256 * kMiB},
        {0, 16 * kGiB, 16 * kGiB - 2 * kGiB - 256 * kMiB},
        {32 * kGiB, 16 * kGiB, 16 * kGiB - 2 * kGiB - 256 * kMiB},
        {1 * kGiB, 0, kGiB - 128 * kMiB - 256 * kMiB},
        // a small machine keeps five eighths
        {512 * kMiB, 0, 512 * kMiB - 64 * kMiB - 128 * kMiB},
        // neither known
        {0, 0, qLT::kUnknownMachineBytes - qLT::kUnknownMachineBytes / 8 - qLT::kMarginBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cgroup) + " / " + std::to_string(c.available));
        EXPECT_EQ(qLT::memoryBudget({c.cgroup, c.available}), c.budget);
    }
}

TEST(Budget, RoadEstimatesCoverTheMeasuredPeaks) {
    // bench/page_memory measured, beside the decoded image, 12.1 bytes per pixel
    // straight (16.2 on a picture page), 17.1 tilted and 12.1 in two tiers, one
    // more on colour pages; the estimates may not fall below those.
    const std::uint64_t px = 8000ull * 12000ull;
    const struct {
        PageRoad road;
        int channels;
        double measured;
    } cases[] = {{PageRoad::straight, 1, 16.2},
                 {PageRoad::tilted, 1, 17.1},
                 {PageRoad::twoTiers, 1, 16.2},
                 {PageRoad::straight, 3, 17.2},
                 {PageRoad::tilted, 3, 18.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.road) * 10 + c.channels);
        const std::uint64_t bytes = qLT::pageRoadBytes(8000, 12000, c.channels, c.road);
        EXPECT_GE(static_cast<double>(bytes), c.measured * static_cast<double>(px));
        EXPECT_LE(bytes, qLT::pagePeakBytes(8000, 12000, c.channels));
    }
    EXPECT_EQ(qLT::pageRoadBytes(0, 100, 1, PageRoad::tilted), 0u);
}

TEST(Budget, PagesThatFitRunTogether) {
    MemoryBudget budget(100);
    PageMemory a(&budget, 0);
    a.admitRun(40);
    PageMemory b(&budget, 1);
    b.admitRun(60); // 40 + 60 fit: neither waits
    EXPECT_EQ(budget.inUse(), 100u);
    EXPECT_EQ(budget.mostRunning(), 2);
}

TEST(Budget, AdmissionWaitsForRoom) {
    // Each row: what runs first, what the second page asks, and what the first
    // does to let it in. The second page waits until then.
    const struct Case {
        const char* name;
        std::uint64_t first;
        std::uint64_t second;
        bool lowerFirst; // lower the first to 30 instead of ending it
    } cases[] = {
        {"no room until the first ends", 70, 50, false},
        {"a page larger than the budget runs alone, the next waits", 150, 10, false},
        {"room made by lowering the first to its road's bytes", 80, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryBudget budget(100);
        auto first = std::make_unique<PageMemory>(&budget, 0);
        first->admitRun(c.first); // nothing runs: admitted whatever its size
        std::atomic<bool> admitted{false};
        std::thread second([&] {
            PageMemory m(&budget, 1);
            m.admitRun(c.second);
            admitted = true;
        });
        ASSERT_TRUE(eventually([&] { return budget.waitingPages() == 1; }));
        EXPECT_FALSE(admitted.load());
        if (c.lowerFirst)
            first->lowerTo(30);
        else
            first.reset();
        second.join();
        EXPECT_TRUE(admitted.load());
        EXPECT_EQ(budget.mostRunning(), c.lowerFirst ? 2 : 1);
        first.reset();
        EXPECT_EQ(budget.inUse(), 0u);
    }
}

TEST(Budget, WaitingPagesGoInPageOrder) {
    // Page 1 waits for room; page 2 would fit but waits behind it, and so does
    // the load of page 3: no page goes ahead of a lower one that waits.
    MemoryBudget budget(100);
    budget.sawImage(5);
    auto running = std::make_unique<PageMemory>(&budget, 0);
    running->admitRun(50);
    std::atomic<int> order{0};
    std::atomic<int> at1{0}, at2{0}, at3{0};
    std::thread p1([&] {
        PageMemory m(&budget, 1);
        m.admitRun(95); // once it runs, neither page 2 nor 3 fits beside it
        at1 = ++order;
    });
    ASSERT_TRUE(eventually([&] { return budget.waitingPages() == 1; }));
    std::thread p2([&] {
        PageMemory m(&budget, 2);
        m.admitRun(10);
        at2 = ++order;
    });
    std::thread p3([&] {
        PageMemory m(&budget, 3);
        m.admitLoad();
        at3 = ++order;
    });
    ASSERT_TRUE(eventually([&] { return budget.waitingPages() == 3; }));
    EXPECT_EQ(order.load(), 0);
    running.reset();
    p1.join();
    p2.join();
    p3.join();
    EXPECT_EQ(at1.load(), 1);
    EXPECT_GT(at2.load(), 1);
    EXPECT_GT(at3.load(), 1);
    EXPECT_EQ(budget.inUse(), 0u);
}

TEST(Budget, LoadsKeepRoomForTheLargestImageSeen) {
    MemoryBudget budget(100);
    PageMemory sample(&budget, -1);
    sample.loaded(30); // a sample page: counted, never waits
    PageMemory first(&budget, 0);
    first.admitLoad(); // room for 30 more: 60
    first.loaded(30);
    first.admitRun(30); // 90
    std::atomic<bool> loading{false};
    std::thread second([&] {
        PageMemory m(&budget, 1);
        m.admitLoad(); // 90 + 30 do not fit
        loading = true;
        m.loaded(30);
    });
    ASSERT_TRUE(eventually([&] { return budget.waitingPages() == 1; }));
    EXPECT_FALSE(loading.load());
    first.lowerTo(0); // 60: room for the load
    second.join();
    EXPECT_TRUE(loading.load());
    EXPECT_EQ(budget.largestImage(), 30u);
}

TEST(Budget, ALoadIsNotKeptOutByTheImageOfAPageWaitingBehindIt) {
    // Page 2 got to its load before page 1 (workers race), holds its image and
    // waits to run beside page 0. Page 1's load then waits in front of it. Once
    // page 0 ends, what is counted is only page 2's image, which page 2 gives
    // back only after page 1 has gone ahead: page 1 must load, and page 2 run.
    // The budget and the pages are on the heap and left there if they stay
    // stuck, so that the test fails instead of hanging.
    auto* budget = new MemoryBudget(100);
    budget->sawImage(60);
    auto running = std::make_unique<PageMemory>(budget, 0);
    running->admitRun(30);
    std::atomic<bool> ran2{false}, loaded1{false};
    std::thread p2([budget, &ran2] {
        PageMemory m(budget, 2);
        m.admitLoad(); // 30 + 60 fit
        m.loaded(60);
        m.admitRun(50); // 90 + 50 do not, and page 0 runs
        ran2 = true;
    });
    ASSERT_TRUE(eventually([&] { return budget->waitingPages() == 1; }));
    std::thread p1([budget, &loaded1] {
        PageMemory m(budget, 1);
        m.admitLoad(); // 90 + 60 do not fit
        loaded1 = true;
    });
    ASSERT_TRUE(eventually([&] { return budget->waitingPages() == 2; }));
    running.reset(); // 60 counted: page 2's image alone
    const bool through = eventually([&] { return loaded1.load() && ran2.load(); });
    if (!through) {
        p1.detach();
        p2.detach();
        FAIL() << "page 1 loaded: " << loaded1.load() << ", page 2 ran: " << ran2.load();
    }
    p1.join();
    p2.join();
    EXPECT_EQ(budget->inUse(), 0u);
    delete budget;
}

TEST(Budget, AnImageLargerThanTheBudgetLoadsWhenNothingIsCounted) {
    // Nothing but kept bytes (a sample's image for a page still to come) counts
    // as nothing here: the page they wait for may come after this load. They
    // count beside the others all the same.
    for (const std::uint64_t kept : {std::uint64_t{0}, std::uint64_t{30}}) {
        SCOPED_TRACE(std::to_string(kept) + " bytes kept");
        MemoryBudget budget(100);
        budget.sawImage(150);
        budget.keep(kept);
        auto held = std::make_unique<PageMemory>(&budget, -1);
        held->loaded(10);
        EXPECT_EQ(budget.inUse(), kept + 10);
        std::atomic<bool> loading{false};
        std::thread t([&] {
            PageMemory m(&budget, 0);
            m.admitLoad();
            loading = true;
        });
        ASSERT_TRUE(eventually([&] { return budget.waitingPages() == 1; }));
        EXPECT_FALSE(loading.load());
        held.reset();
        const bool loaded = eventually([&] { return loading.load(); });
        EXPECT_TRUE(loaded);
        if (!loaded)
            budget.giveBackKept(kept); // lets the load go, so that the test ends
        t.join();
        budget.giveBackKept(kept);
        EXPECT_EQ(budget.inUse(), 0u);
    }
}

TEST(Budget, TenHugePagesInEightGigabytesRunOneAtATime) {
    // Ten 16384 x 16384 grey pages on ten workers under the budget of an 8 GiB
    // cgroup: the sample has seen their size; each page loads when there is
    // room for its image, runs with its estimated peak, and lowers it to the
    // straight road's. Two pages never run at once, and what is counted never
    // passes the budget.
    const int side = 16384;
    const std::uint64_t image = std::uint64_t{side} * side;
    MemoryBudget budget(qLT::memoryBudget({8 * kGiB, 22 * kGiB}));
    ASSERT_GT(2 * (image + qLT::pagePeakBytes(side, side, 1)), budget.budget());
    budget.sawImage(image);
    std::atomic<int> done{0};
    qLT::runOrdered(
        10, 10, 10,
        [&](int i) {
            PageMemory m(&budget, i);
            m.admitLoad();
            m.loaded(image);
            m.admitRun(qLT::pagePeakBytes(side, side, 1));
            m.lowerTo(qLT::pageRoadBytes(side, side, 1, PageRoad::straight));
            ++done;
        },
        [](int) {});
    EXPECT_EQ(done.load(), 10);
    EXPECT_EQ(budget.mostRunning(), 1);
    EXPECT_LE(budget.mostInUse(), budget.budget());
    EXPECT_EQ(budget.inUse(), 0u);
}

namespace {

qLTPageImagePtr imageOf(int width, int height) {
    qLTPageImagePtr image = qLTNewImage(width, height, 1);
    std::fill(image->pixels.get(), image->pixels.get() + width * height, 200);
    return image;
}

} // namespace

TEST(KeptImages, SampleImagesGoToTheirPagesWithinASixteenthOfTheBudget) {
    // Budget 1600: 100 bytes may be kept. Sample pages 0 and 1 (40 and 50
    // bytes) are kept; page 2 (20 more) would pass 100 and is not; page 3 did
    // not load. Each page takes its own image once, and its bytes move from the
    // kept ones to the page's memory.
    MemoryBudget budget(1600);
    qLT::KeptImages kept(budget, 4);
    const uint8_t* first = nullptr;
    {
        qLTPageImagePtr image = imageOf(8, 5);
        first = image->pixels.get();
        kept.offer(0, std::move(image));
    }
    kept.offer(1, imageOf(10, 5));
    kept.offer(2, imageOf(4, 5));
    kept.offer(3, nullptr);
    EXPECT_EQ(kept.keptBytes(), 90u);
    EXPECT_EQ(budget.inUse(), 90u);
    {
        PageMemory page(&budget, 0);
        const qLTPageImagePtr image = kept.take(0, page);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels.get(), first);
        EXPECT_EQ(kept.keptBytes(), 50u);
        EXPECT_EQ(budget.inUse(), 90u); // now the page's
        EXPECT_FALSE(kept.take(0, page));
    }
    EXPECT_EQ(budget.inUse(), 50u);
    for (std::size_t j : {2u, 3u}) {
        SCOPED_TRACE("sample page " + std::to_string(j));
        PageMemory page(&budget, static_cast<int>(j));
        EXPECT_FALSE(kept.take(j, page));
        EXPECT_EQ(budget.inUse(), 50u);
    }
}

TEST(KeptImages, ATakeWaitsForItsSamplePage) {
    // The page asks before its sample page is measured: it gets the image,
    // which it can only have once the sample offered it.
    MemoryBudget budget(1600);
    std::atomic<bool> offered{false};
    std::atomic<bool> offeredFirst{false};
    std::atomic<bool> taken{false};
    {
        qLT::KeptImages kept(budget, 2);
        kept.offer(1, imageOf(6, 5));
        std::thread page([&] {
            PageMemory m(&budget, 0);
            taken = kept.take(0, m) != nullptr;
            offeredFirst = offered.load();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the page asks first
        offered = true;
        kept.offer(0, imageOf(2, 5));
        page.join();
        EXPECT_TRUE(taken.load());
        EXPECT_TRUE(offeredFirst.load());
        EXPECT_EQ(budget.inUse(), 30u); // sample page 1's image, which no page took
    }
    EXPECT_EQ(budget.inUse(), 0u);
}
