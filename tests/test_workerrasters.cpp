// The page worker's rasters: however many analyses a page goes through, the
// worker holds one raster of it at a time, the one it leaves belongs to the
// page object in its slot, and a raster that finds no memory leaves nothing
// behind. A sample page whose measuring finds no memory is left unmeasured.
//
// This program replaces the global operator new and delete to watch the blocks
// of one size: the summed-area table of a raster of the page's size (the
// largest block a raster allocates, learnt from a raster made here), or the
// grey rendering of a colour page. It counts them and can refuse the n-th.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesLoad.h"
#include "converter/qLTDumpPagesWorker.h"
#include "kit/qLTImage.h"
#include "pagegen.h"
#include "testsupport.h"

namespace {

struct BlockWatch {
    std::mutex lock;
    bool learning = false;
    std::size_t largest = 0; // largest block asked for while learning
    std::size_t size = 0;    // the size watched; 0: none
    int refuseAt = 0;        // the request of that size to refuse (1 = the first); 0: none
    int asked = 0;           // requests of that size
    void* live[8] = {};
    int count = 0; // live blocks of that size
    int peak = 0;
    int made = 0;
};

// Nothing to destroy at exit, so the deletes that run after it still find it.
static_assert(std::is_trivially_destructible<BlockWatch>::value, "BlockWatch outlives main");

BlockWatch& watch() {
    static BlockWatch w;
    return w;
}

void* allocate(std::size_t n) {
    BlockWatch& w = watch();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.learning && n > w.largest)
        w.largest = n;
    const bool watched = w.size != 0 && n == w.size;
    if (watched && ++w.asked == w.refuseAt)
        return nullptr;
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr || !watched)
        return p;
    ++w.made;
    for (void*& slot : w.live)
        if (slot == nullptr) {
            slot = p;
            break;
        }
    if (++w.count > w.peak)
        w.peak = w.count;
    return p;
}

void release(void* p) {
    if (p == nullptr)
        return;
    BlockWatch& w = watch();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        for (void*& slot : w.live)
            if (slot == p) {
                slot = nullptr;
                --w.count;
            }
    }
    std::free(p);
}

// The largest block a raster of this size allocates: its summed-area table.
std::size_t rasterTableBytes(int width, int height) {
    {
        std::lock_guard<std::mutex> guard(watch().lock);
        watch().learning = true;
        watch().largest = 0;
    }
    { qLT::qLTImage probe(width, height); }
    std::lock_guard<std::mutex> guard(watch().lock);
    watch().learning = false;
    return watch().largest;
}

// Watches blocks of this size from now on (0: none), refusing the refuseAt-th.
void startWatching(std::size_t size, int refuseAt = 0) {
    BlockWatch& w = watch();
    std::lock_guard<std::mutex> guard(w.lock);
    w.size = size;
    w.refuseAt = refuseAt;
    for (void*& slot : w.live)
        slot = nullptr;
    w.asked = w.count = w.peak = w.made = 0;
}

struct Counts {
    int live, peak, made;
};

Counts counts() {
    BlockWatch& w = watch();
    std::lock_guard<std::mutex> guard(w.lock);
    return Counts{w.count, w.peak, w.made};
}

// One rendered page written as a JPEG file, with the book-wide values that
// take it down its road.
struct PageFile {
    std::string path;
    int width = 0;
    int height = 0;
    int middleHint = 0; // the middle of its blank band when it has two tiers
};

PageFile writePage(const qvttest::TempDir& dir, const std::string& name, double tilt,
                   bool twoTiers) {
    pagegen::PageSpec spec;
    spec.seed = 3;
    spec.tilt = tilt;
    spec.twoTiers = twoTiers;
    const pagegen::Page rendered = pagegen::renderPage(spec);
    PageFile f;
    if (rendered.width == 0)
        return f; // no font
    f.path = dir.file(name);
    qvttest::writeFile(f.path, pagegen::encodePage(rendered, pagegen::Encoding::GreyJpeg));
    f.width = rendered.width;
    f.height = rendered.height;
    f.middleHint = twoTiers ? (rendered.truth.middleTop + rendered.truth.middleBottom) / 2 : 0;
    return f;
}

// Runs the worker on the page with its raster tables watched; refuseAt as for
// startWatching.
void runWatched(const PageFile& f, threadArg& slot, int refuseAt = 0) {
    typical_width = f.width;
    typical_height = f.height;
    middleHint = f.middleHint;
    slot.path = f.path;
    startWatching(rasterTableBytes(f.width, f.height), refuseAt);
    threadFunc(&slot);
    middleHint = 0;
}

} // namespace

void* operator new(std::size_t n) {
    if (void* p = allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

// Each road of the worker: the rasters it makes (the furigana re-pass takes the
// analysed raster back instead of making one), never two alive at once, and
// the last one left with the slot's page object until that is deleted.
TEST(WorkerRasters, OneRasterOfThePageAtATime) {
    const struct Case {
        const char* name;
        double tilt;
        bool twoTiers;
        int rastersMade; // first analysis, tilt re-run, upper and lower tier
    } cases[] = {
        {"upright, one tier", 0.0, false, 1},
        {"tilted, one tier", 0.012, false, 2},
        {"upright, two tiers", 0.0, true, 3},
        {"tilted, two tiers", 0.012, true, 4},
    };
    qvttest::TempDir t;
    int files = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageFile f = writePage(t, "p" + std::to_string(files++) + ".jpg", c.tilt, c.twoTiers);
        ASSERT_GT(f.width, 0) << "no font";
        threadArg slot;
        runWatched(f, slot);
        const Counts done = counts();

        ASSERT_TRUE(slot.page);
        EXPECT_TRUE(slot.page->secondPass); // the furigana re-pass or the tiers ran
        EXPECT_EQ(slot.page->middleRow, f.middleHint);
        EXPECT_EQ(slot.tiltCorrection != 0.0, c.tilt != 0.0) << slot.tiltCorrection;
        EXPECT_FALSE(slot.page->chars.empty());
        EXPECT_EQ(done.made, c.rastersMade);
        EXPECT_EQ(done.peak, 1);
        EXPECT_EQ(done.live, 1);
        EXPECT_TRUE(slot.page->image);
        slot.page.reset();
        EXPECT_EQ(counts().live, 0);
    }
    startWatching(0);
}

// A raster that finds no memory, at each point of the longest road (first
// analysis, tilt re-run, upper tier, lower tier): the page is left as a page
// that did not load, without page object or tilt correction, with its error
// line, and no raster of it is left alive.
TEST(WorkerRasters, NoMemoryForARasterLeavesNoPageAndNoRaster) {
    qvttest::TempDir t;
    const PageFile f = writePage(t, "p.jpg", 0.012, true);
    ASSERT_GT(f.width, 0) << "no font";
    for (int refuse = 1; refuse <= 4; ++refuse) {
        SCOPED_TRACE("raster " + std::to_string(refuse) + " refused");
        threadArg slot;
        testing::internal::CaptureStderr();
        runWatched(f, slot, refuse);
        const std::string err = testing::internal::GetCapturedStderr();
        const Counts done = counts();
        EXPECT_FALSE(slot.page);
        EXPECT_EQ(slot.tiltCorrection, 0.0);
        EXPECT_EQ(done.made, refuse - 1);
        EXPECT_EQ(done.peak, refuse > 1 ? 1 : 0);
        EXPECT_EQ(done.live, 0);
        EXPECT_EQ(err, "qvt: error: not enough memory to analyse page \"" + f.path +
                           "\"; written without cells\n");
    }
    startWatching(0);
}

// The sample measures a colour page on its grey rendering; when that finds no
// memory the book goes on as for a sample that did not load: the page is
// analysed without a typical size, an error line names it, and the result says
// that running again may do better. One worker, so the sample's rendering is
// the first one asked for.
TEST(WorkerRasters, NoMemoryToMeasureASamplePageLeavesItUnmeasured) {
    qvttest::TempDir t;
    pagegen::PageSpec spec;
    spec.seed = 5;
    const pagegen::Page rendered = pagegen::renderPage(spec);
    ASSERT_GT(rendered.width, 0) << "no font";
    const std::string dir = t.file("book");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string page = dir + "/p1.jpg";
    qvttest::writeFile(page, pagegen::encodePage(rendered, pagegen::Encoding::ColourJpeg));
    ASSERT_EQ(loadImage(nullptr, page)->channels, 3);

    const int savedCores = processorCount;
    processorCount = 2;
    const std::size_t renderingBytes =
        static_cast<std::size_t>(rendered.width) * static_cast<std::size_t>(rendered.height);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    startWatching(renderingBytes, 1);
    bool complete = true;
    bool threw = false;
    try {
        complete = qLT::qLTDumpPages(dir.c_str(), nullptr, {page}, dir + "/d.qvd");
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    startWatching(0);
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    processorCount = savedCores;

    EXPECT_FALSE(threw) << "no memory for the sample's measuring ended the book";
    EXPECT_FALSE(complete);
    EXPECT_EQ(err,
              "qvt: error: not enough memory to measure page \"" + page + "\" for the sample\n");
    EXPECT_EQ(typical_width, 0);
    const qvttest::Qvd qvd = qvttest::parseDataFile(qvttest::readFile(dir + "/d.qvd"));
    ASSERT_EQ(qvd.pages.size(), 1u);
    EXPECT_TRUE(qvd.pages[0].hasCells);
}
