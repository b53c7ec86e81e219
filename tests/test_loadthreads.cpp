// Page loading and raster creation on ten threads at once, from one archive.
// Its own label, so that it also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "converter/qLTDumpPagesLoad.h"
#include "kit/qLTImageCreate.h"
#include "loadsupport.h"
#include "testsupport.h"

namespace {

// Builds a zip of ten differing pages, loads each page once on the main thread to get reference
// rasters, then has ten threads load the same pages again while standard output is captured.
// Rasters are compared inside the threads, but the results are judged after the joins, together
// with the captured message lines. The constant is both the thread count and the page count, which
// lets one index serve pages and expected.
constexpr int kThreads = 10;
constexpr int kRounds = 3;

struct Page {
    std::string name;
    std::string bytes;
};

// Size, seed, format and the letter case of the extension vary with i, so a thread handed another
// page's data gives a different raster. Page 9, for example, is p9.JPEG at 330 x 393.
std::vector<Page> bookPages() {
    using qvttest::pagePixels;
    std::vector<Page> pages;
    for (int i = 0; i < kThreads; ++i) {
        const int w = 240 + 10 * i, h = 330 + 7 * i;
        const unsigned seed = 100u + static_cast<unsigned>(i);
        switch (i % 4) {
        case 0:
            pages.push_back({"p" + std::to_string(i) + ".jpg",
                             qvttest::encodeJpeg(w, h, 1, pagePixels(w, h, 1, seed))});
            break;
        case 1:
            pages.push_back({"p" + std::to_string(i) + ".JPEG",
                             qvttest::encodeJpeg(w, h, 3, pagePixels(w, h, 3, seed))});
            break;
        case 2:
            pages.push_back({"p" + std::to_string(i) + ".png",
                             qvttest::encodePng(w, h, 4, pagePixels(w, h, 4, seed))});
            break;
        default:
            pages.push_back({"p" + std::to_string(i) + ".Png",
                             qvttest::encodePng(w, h, 2, pagePixels(w, h, 2, seed), 8, true)});
            break;
        }
    }
    return pages;
}

struct Rasters {
    std::unique_ptr<qLT::qLTImage> whole;
    std::unique_ptr<qLT::qLTImage> band;
};

// Loads the page and makes its whole raster and a band raster; empty on failure.
Rasters loadAndCreate(const char* archive, const std::string& entry) {
    Rasters r;
    const qLTPageImagePtr image = loadImage(archive, entry);
    if (!image)
        return r;
    r.whole = qLTImageCreateWithNSImage(image.get());
    // The range is taken from the page's own height: page 0, 330 high, passes 310 and 15.
    r.band = qLTImageCreateWithNSImageClearRange(image.get(), image->height - 20, 15);
    return r;
}

} // namespace

TEST(LoadThreads, TenThreadsLoadOneArchive) {
    qvttest::TempDir dir;
    const std::vector<Page> pages = bookPages();
    std::vector<qvttest::ZipEntry> entries;
    for (const Page& p : pages)
        entries.push_back({p.name, p.bytes});
    const std::string archive = dir.file("book.zip");
    qvttest::makeZip(archive, entries);

    // Filled before the first thread starts and only read afterwards, so the threads share it
    // without a lock.
    std::vector<Rasters> expected;
    for (const Page& p : pages) {
        SCOPED_TRACE(p.name);
        expected.push_back(loadAndCreate(archive.c_str(), p.name));
        ASSERT_TRUE(expected.back().whole) << p.name;
    }

    // Each thread loads its own page and a missing one, kRounds times.
    std::vector<std::string> failures(kThreads);
    // Capture starts after the reference loads, so the counts below cover the threads' output
    // alone.
    qvttest::StdoutCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop changes it while threads run; each thread
            // writes to its own failures[t].
            for (int round = 0; round < kRounds; ++round) {
                // Within a round the threads take ten different pages; thread 9 takes pages 9, 0
                // and 1.
                const int page = (t + round) % kThreads;
                Rasters r = loadAndCreate(archive.c_str(), pages[page].name);
                if (!r.whole) {
                    failures[t] += pages[page].name + " did not load; ";
                    continue;
                }
                const auto whole = qvttest::sameRaster(*r.whole, *expected[page].whole);
                const auto band = qvttest::sameRaster(*r.band, *expected[page].band);
                if (!whole || !band)
                    failures[t] += pages[page].name + ": " + whole.message() + band.message();
                if (loadImage(archive.c_str(), "missing.jpg") != nullptr)
                    failures[t] += "missing.jpg loaded; ";
            }
        });
    for (std::thread& th : threads)
        th.join();
    // Read after the joins, when no thread can still be printing.
    const std::string out = capture.text();

    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
    // Every message arrives whole, however the threads interleave.
    std::istringstream lines(out);
    int notFound = 0, notBuilt = 0, other = 0;
    for (std::string line; std::getline(lines, line);)
        (line == "file note found" ? notFound : line == "image is not build" ? notBuilt : other)++;
    EXPECT_EQ(notFound, kThreads * kRounds);
    EXPECT_EQ(notBuilt, kThreads * kRounds);
    EXPECT_EQ(other, 0);
    // Each sizeof includes the literal's terminating zero, hence the 2: 17 + 20 - 2 = 35 bytes a
    // pair, 30 pairs, 1,050 bytes. A lost newline would show here.
    EXPECT_EQ(out.size(), static_cast<std::size_t>(kThreads * kRounds) *
                              (sizeof "file note found\n" + sizeof "image is not build\n" - 2));
}
