// Book conversion: sampling, the worker pool, console lines, records.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <utility>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesRecord.h"
#include "pagefixture.h"
#include "pagegen.h"
#include "testsupport.h"

using qvttest::blankPng;
using qvttest::parseDataFile;
using qvttest::RunOptions;
using qvttest::runQvt;
using qvttest::RunResult;
using qvttest::TempDir;

namespace {

// A directory book of blank pages named p00.png, p01.png, ...
std::string blankBook(const TempDir& t, int pages) {
    const std::string dir = t.file("book");
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < pages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%02d.png", i);
        qvttest::writeFile(dir + name, blankPng(64, 96));
    }
    return dir;
}

std::string zipData(const std::string& archive) {
    for (const qvttest::ZipEntry& e : qvttest::readZip(archive))
        if (e.name == "d.qvd")
            return e.data;
    ADD_FAILURE() << "no d.qvd in " << archive;
    return "";
}

std::string summary(const std::string& book, int text, int illustration, std::size_t size) {
    return book + " " + std::to_string(text) + " text page(s), " + std::to_string(illustration) +
           " illustlation page(s), d.qvd size is " + std::to_string(size) + " bytes\n";
}

// Runs qLTDumpPages in this process with a given core count, capturing stdout.
std::string convertInProcess(int cores, const qLT::Book& book) {
    const int savedCores = processorCount;
    const int savedVerbose = verbose;
    processorCount = cores;
    verbose = 1;
    testing::internal::CaptureStdout();
    qLT::qLTDumpPages(book.name.c_str(), book.isArchive ? book.name.c_str() : nullptr, book.pages,
                      book.outputPath);
    processorCount = savedCores;
    verbose = savedVerbose;
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(Pipeline, ProgressCounterOnlyOnATerminal) {
    TempDir t;
    const std::string book = blankBook(t, 3);
    RunOptions tty;
    tty.terminal = true;
    const RunResult onTty = runQvt({book}, tty);
    ASSERT_EQ(onTty.status, 0) << onTty.err;
    const std::size_t size = qvttest::readFile(book + "/d.qvd").size();
    EXPECT_EQ(onTty.out,
              book + " 1/3\r" + book + " 2/3\r" + book + " 3/3\r" + summary(book, 0, 3, size));
    const RunResult piped = runQvt({book});
    EXPECT_EQ(piped.out, summary(book, 0, 3, size));
    // -v replaces the counter by the page lines, also on a terminal.
    const RunResult verboseTty = runQvt({"-v", book}, tty);
    EXPECT_EQ(verboseTty.out, "processing \"" + book +
                                  "\"\np00.png an illustration or picture\n"
                                  "p01.png an illustration or picture\n"
                                  "p02.png an illustration or picture\n" +
                                  summary(book, 0, 3, size));
}

TEST(Pipeline, PageThatDoesNotLoadGetsAnEmptyRecord) {
    TempDir t;
    const std::string book = blankBook(t, 2);
    qvttest::writeFile(book + "/p01.png", "not a png");
    const RunResult r = runQvt({"-v", book});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("image is not build\n"), std::string::npos);
    EXPECT_NE(r.out.find("p01.png an illustration or picture\n"), std::string::npos);
    const qvttest::Qvd qvd = parseDataFile(qvttest::readFile(book + "/d.qvd"));
    ASSERT_EQ(qvd.pages.size(), 2u);
    EXPECT_EQ(qvd.pageCount, 2);
    const qvttest::QvdPage& bad = qvd.pages[1];
    EXPECT_EQ(bad.name, "p01.png");
    EXPECT_EQ(bad.imageWidth, 0);
    EXPECT_EQ(bad.imageHeight, 0);
    EXPECT_EQ(bad.textTop, 0);
    EXPECT_EQ(bad.textBottom, 0);
    EXPECT_EQ(bad.charPitch, 0.0);
    EXPECT_EQ(bad.tiltCorrection, 0.0);
    EXPECT_FALSE(bad.hasCells);
    EXPECT_EQ(qvd.pages[0].imageWidth, 64);
    EXPECT_EQ(qvd.pages[0].imageHeight, 96);
}

TEST(Pipeline, RecordsInListOrderAcrossBatches) {
    TempDir t;
    const std::string book = blankBook(t, 25);
    const RunResult r = runQvt({book});
    ASSERT_EQ(r.status, 0);
    const qvttest::Qvd qvd = parseDataFile(qvttest::readFile(book + "/d.qvd"));
    ASSERT_EQ(qvd.pages.size(), 25u);
    EXPECT_EQ(qvd.pageCount, 25);
    for (int i = 0; i < 25; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%02d.png", i);
        EXPECT_EQ(qvd.pages[static_cast<std::size_t>(i)].name, name);
    }
}

TEST(Pipeline, ThreadedAndSequentialRunsWriteTheSameFile) {
    TempDir t;
    const std::string book = blankBook(t, 12);
    qvttest::writeFile(book + "/p05.png", "broken");
    const qLT::Book listed = qLT::listBook(book);
    const std::string sequential = convertInProcess(2, listed);
    const std::string seqFile = qvttest::readFile(book + "/d.qvd");
    const std::string threaded = convertInProcess(8, listed);
    EXPECT_EQ(qvttest::readFile(book + "/d.qvd"), seqFile);
    // One after another, a page's loading message comes right before its own line.
    EXPECT_NE(sequential.find("p04.png an illustration or picture\nimage is not build\n"
                              "p05.png an illustration or picture\n"),
              std::string::npos)
        << sequential;
    EXPECT_NE(threaded.find("p05.png an illustration or picture\n"), std::string::npos);
}

TEST(Pipeline, SameBookTwiceGivesTheSameBytes) {
    TempDir t;
    const std::string book = blankBook(t, 5);
    ASSERT_EQ(runQvt({book}).status, 0);
    const std::string first = qvttest::readFile(book + "/d.qvd");
    ASSERT_EQ(runQvt({book}).status, 0);
    EXPECT_EQ(qvttest::readFile(book + "/d.qvd"), first);
}

namespace {

pagegen::BookPage textPage(uint64_t seed) {
    pagegen::BookPage p;
    p.spec.seed = seed;
    p.spec.pageNumber = static_cast<int>(seed);
    return p;
}

bool startsWithHandOverCrlf(const qvttest::QvdPage& p) {
    if (p.cells.empty())
        return false;
    const qLT::qLTChar& c = p.cells[0];
    const int pitch = static_cast<int>(p.charPitch);
    return c.kind == qLT::kindCrlf && c.x == 0 && c.y == 0 && c.width == pitch && c.height == pitch;
}

} // namespace

TEST(RenderedBook, TextAndIllustrationPagesWithVerboseLines) {
    TempDir t;
    const std::string book = t.file("book.zip");
    std::vector<pagegen::BookPage> pages = {textPage(1), textPage(2), textPage(3)};
    pagegen::BookPage picture;
    picture.spec.illustration = true;
    picture.spec.seed = 4;
    pages.insert(pages.begin() + 1, picture);
    ASSERT_EQ(pagegen::writeBook(book, pages, true, false).size(), pages.size());
    const RunResult r = runQvt({"-v", book});
    ASSERT_EQ(r.status, 0) << r.err;
    const qvttest::Qvd qvd = parseDataFile(zipData(book));
    ASSERT_EQ(qvd.pages.size(), 4u);
    EXPECT_EQ(qvd.pageCount, 4);
    std::string expect = "processing \"" + book + "\"\n";
    int text = 0;
    for (const qvttest::QvdPage& p : qvd.pages) {
        if (!p.hasCells) {
            expect += p.name + " an illustration or picture\n";
            continue;
        }
        ++text;
        int pictures = 0;
        for (const qLT::qLTChar& c : p.cells)
            pictures += c.kind == qLT::kindPicture;
        const int n = static_cast<int>(p.cells.size()) - (startsWithHandOverCrlf(p) ? 1 : 0);
        expect += p.name + " " + std::to_string(n - pictures) + " characters, " +
                  std::to_string(pictures) + " images\n";
    }
    EXPECT_EQ(text, 3);
    EXPECT_FALSE(qvd.pages[1].hasCells);
    EXPECT_EQ(qvd.pages[1].name, "p002.jpg");
    expect += summary(book, 3, 1, zipData(book).size());
    EXPECT_EQ(r.out, expect);
}

TEST(RenderedBook, PageOfAnotherSizeBecomesAnIllustration) {
    TempDir t;
    const std::string dir = t.file("book");
    std::vector<pagegen::BookPage> pages = {textPage(1), textPage(2), textPage(3)};
    pages[1].spec.width = 900;
    pages[1].spec.height = 1350;
    ASSERT_EQ(pagegen::writeBook(dir, pages, false, false).size(), 3u);
    ASSERT_EQ(runQvt({dir}).status, 0);
    const qvttest::Qvd qvd = parseDataFile(qvttest::readFile(dir + "/d.qvd"));
    ASSERT_EQ(qvd.pages.size(), 3u);
    const qvttest::QvdPage& odd = qvd.pages[1];
    EXPECT_FALSE(odd.hasCells);
    EXPECT_EQ(odd.charPitch, 0.0);
    EXPECT_EQ(odd.imageWidth, 900);
    EXPECT_EQ(odd.imageHeight, 1350);
    EXPECT_GT(odd.textTop, 0);
    EXPECT_TRUE(qvd.pages[0].hasCells);
    EXPECT_TRUE(qvd.pages[2].hasCells);
    EXPECT_GT(qvd.pages[0].charPitch, 0.0);
}

TEST(RenderedBook, SizeCheckAllowsAnEighthOfTheTypicalSize) {
    // The allowed difference is the typical size divided by 8 in integers, and
    // only a larger difference fails: 1007 / 8 is 125 as 1000 / 8 is.
    struct Case {
        int typicalW, typicalH, w, h;
        bool kept;
    } cases[] = {
        {1000, 1800, 875, 1800, true},  {1000, 1800, 874, 1800, false},
        {1000, 1800, 1125, 1800, true}, {1000, 1800, 1126, 1800, false},
        {1007, 1800, 882, 1800, true},  {1007, 1800, 881, 1800, false},
        {1007, 1800, 1132, 1800, true}, {1007, 1800, 1133, 1800, false},
        {1000, 1800, 1000, 1575, true}, {1000, 1800, 1000, 1574, false},
    };
    TempDir t;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << " x " << c.h << " against " << c.typicalW << " x " << c.typicalH);
        const std::string dir = t.file("book" + std::to_string(n++));
        pagegen::BookPage p = textPage(1);
        p.spec.width = c.w;
        p.spec.height = c.h;
        ASSERT_EQ(pagegen::writeBook(dir, {p}, false, false).size(), 1u);
        const auto page = qvttest::workerPage(dir + "/p001.jpg", c.typicalW, c.typicalH);
        ASSERT_TRUE(page);
        ASSERT_TRUE(page->image);
        EXPECT_EQ(page->image->width, c.w);
        EXPECT_EQ(page->image->height, c.h);
        EXPECT_EQ(!page->chars.empty(), c.kept)
            << c.w << " x " << c.h << " against " << c.typicalW << " x " << c.typicalH;
        EXPECT_EQ(page->charPitch > 0.0, c.kept) << c.w << " x " << c.h;
    }
}

// Seeds of text pages whose analysis ends with the last line open, and of text
// pages whose analysis starts a paragraph without ending open.
void findHandOverSeeds(const TempDir& t, uint64_t& open, uint64_t& start) {
    open = 0;
    start = 0;
    for (uint64_t seed = 1; seed <= 40 && (open == 0 || start == 0); ++seed) {
        const std::string dir = t.file("probe" + std::to_string(seed));
        if (pagegen::writeBook(dir, {textPage(seed)}, false, false).size() != 1)
            continue;
        const auto page = qvttest::workerPage(dir + "/p001.jpg", 1200, 1800);
        if (!page || page->chars.empty())
            continue;
        if (page->lastLineOpen && open == 0)
            open = seed;
        else if (!page->lastLineOpen && page->startsParagraph && start == 0)
            start = seed;
    }
}

TEST(RenderedBook, ParagraphHandOver) {
    // Pages 1 and 4 end with their last line open and pages 2 and 5 start a
    // paragraph, so pages 2 and 5 get a line end in front. Page 3 is an
    // illustration, so page 4 gets none.
    TempDir t;
    uint64_t open = 0, start = 0;
    findHandOverSeeds(t, open, start);
    ASSERT_NE(open, 0u);
    ASSERT_NE(start, 0u);
    const std::string dir = t.file("book");
    pagegen::BookPage picture;
    picture.spec.illustration = true;
    picture.spec.seed = 9;
    pagegen::BookPage openAndStart = textPage(open);
    std::vector<pagegen::BookPage> pages = {textPage(open), textPage(start), picture, openAndStart,
                                            textPage(start)};
    ASSERT_EQ(pagegen::writeBook(dir, pages, false, false).size(), pages.size());
    ASSERT_EQ(runQvt({dir}).status, 0);
    const qvttest::Qvd qvd = parseDataFile(qvttest::readFile(dir + "/d.qvd"));
    ASSERT_EQ(qvd.pages.size(), pages.size());
    const qLT::Book listed = qLT::listBook(dir);
    bool previousOpen = false;
    int handOvers = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(qvd.pages[i].name);
        const auto page = qvttest::workerPage(listed.pages[i], 1200, 1800);
        ASSERT_TRUE(page);
        const bool text = !page->chars.empty();
        const bool due = text && page->startsParagraph && previousOpen;
        EXPECT_EQ(startsWithHandOverCrlf(qvd.pages[i]), due) << qvd.pages[i].name;
        EXPECT_EQ(qvd.pages[i].cells.size(), page->chars.size() + (due ? 1 : 0));
        handOvers += due;
        previousOpen = text && page->lastLineOpen;
    }
    EXPECT_EQ(handOvers, 2);
    EXPECT_TRUE(startsWithHandOverCrlf(qvd.pages[1]));
    EXPECT_FALSE(startsWithHandOverCrlf(qvd.pages[3]));
    EXPECT_TRUE(startsWithHandOverCrlf(qvd.pages[4]));
}

TEST(RenderedBook, SamplingCarriesOnFromBookToBook) {
    // Two page sizes in one book: which one is typical depends on the 20 draws,
    // and the draws of a book converted after another book are other draws.
    TempDir t;
    const std::string first = t.file("first");
    const std::string second = t.file("second");
    std::vector<pagegen::BookPage> pages = {textPage(1), textPage(2)};
    pages[1].spec.width = 900;
    pages[1].spec.height = 1350;
    ASSERT_EQ(pagegen::writeBook(first, pages, false, false).size(), 2u);
    ASSERT_EQ(pagegen::writeBook(second, pages, false, false).size(), 2u);
    ASSERT_EQ(runQvt({second}).status, 0);
    const std::string alone = qvttest::readFile(second + "/d.qvd");
    ASSERT_EQ(runQvt({second}).status, 0);
    EXPECT_EQ(qvttest::readFile(second + "/d.qvd"), alone);
    std::vector<std::string> seen = {alone};
    // Converting one, two or three other books first moves the draws on.
    bool differs = false;
    for (int before = 1; before <= 3 && !differs; ++before) {
        std::vector<std::string> args(static_cast<std::size_t>(before), first);
        args.push_back(second);
        ASSERT_EQ(runQvt(args).status, 0);
        differs = qvttest::readFile(second + "/d.qvd") != alone;
    }
    EXPECT_TRUE(differs);
}

namespace {

// The pages the sampling pass draws in a fresh process: its generator is
// std::minstd_rand as constructed, never reseeded, one draw modulo the page
// count each.
std::vector<std::size_t> freshDraws(std::size_t pageCount) {
    std::minstd_rand g;
    std::vector<std::size_t> draws;
    for (int d = 0; d < 20; ++d)
        draws.push_back(g() % pageCount);
    return draws;
}

// A directory book of blank pages p00.png ..., the listed ones broken (they do
// not decode). The first pages are larger, so that later pages, and the broken
// ones among them, finish first on a machine with workers.
std::string bookWithBrokenPages(const TempDir& t, int pages, const std::vector<int>& broken) {
    const std::string dir = t.file("broken");
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < pages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%02d.png", i);
        const bool bad = std::find(broken.begin(), broken.end(), i) != broken.end();
        qvttest::writeFile(dir + name, bad     ? "not a png"
                                       : i < 6 ? blankPng(900, 1300)
                                               : blankPng());
    }
    return dir;
}

} // namespace

TEST(Pipeline, ConsoleOrderIsTheSameOnEveryRun) {
    // Each draw of the sample prints its page's loading messages, in draw
    // order, before any page's output; then each page prints its loading
    // messages right before its own line (or counter), never before the lines
    // of the pages before it, however the workers finish.
    constexpr int kPages = 30;
    const std::vector<int> broken = {3, 9, 10, 11, 27};
    TempDir t;
    const std::string book = bookWithBrokenPages(t, kPages, broken);
    auto isBroken = [&](std::size_t i) {
        return std::find(broken.begin(), broken.end(), static_cast<int>(i)) != broken.end();
    };
    const std::string bad = "image is not build\n";
    std::string sample;
    for (const std::size_t d : freshDraws(kPages))
        sample += isBroken(d) ? bad : "";
    ASSERT_NE(sample, "") << "no draw names a broken page; choose others";
    std::string lines, counters;
    for (int i = 0; i < kPages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%02d.png", i);
        const std::string messages = isBroken(static_cast<std::size_t>(i)) ? bad : "";
        lines += messages + name + " an illustration or picture\n";
        counters +=
            messages + book + " " + std::to_string(i + 1) + "/" + std::to_string(kPages) + "\r";
    }
    RunOptions tty;
    tty.terminal = true;
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const bool progress = run == 5;
        const RunResult r = progress ? runQvt({book}, tty) : runQvt({"-v", book});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::size_t size = qvttest::readFile(book + "/d.qvd").size();
        const std::string tail = summary(book, 0, kPages, size);
        EXPECT_EQ(r.out, progress ? sample + counters + tail
                                  : "processing \"" + book + "\"\n" + sample + lines + tail);
    }
}

namespace {

// True when out is head, then "image is not build\n" any number of times (the
// sample's messages, which depend on where the process's draws stand), then
// rest.
bool sampleThenRest(const std::string& out, const std::string& head, const std::string& rest) {
    if (out.compare(0, head.size(), head) != 0 || out.size() < head.size() + rest.size() ||
        out.compare(out.size() - rest.size(), rest.size(), rest) != 0)
        return false;
    const std::string middle = out.substr(head.size(), out.size() - head.size() - rest.size());
    const std::string bad = "image is not build\n";
    for (std::size_t at = 0; at < middle.size(); at += bad.size())
        if (middle.compare(at, bad.size(), bad) != 0)
            return false;
    return middle.size() % bad.size() == 0;
}

} // namespace

TEST(Pipeline, OneWorkerAndTenPrintThePagesAlike) {
    // In this process the core count decides: one worker on two cores, ten on
    // eight. The pages' part of the console is the same.
    constexpr int kPages = 14;
    const std::vector<int> broken = {2, 7, 8, 13};
    TempDir t;
    const std::string book = bookWithBrokenPages(t, kPages, broken);
    std::string pagesPart;
    for (int i = 0; i < kPages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%02d.png", i);
        if (std::find(broken.begin(), broken.end(), i) != broken.end())
            pagesPart += "image is not build\n";
        pagesPart += std::string(name) + " an illustration or picture\n";
    }
    const qLT::Book listed = qLT::listBook(book);
    const std::string head = "processing \"" + book + "\"\n";
    for (int cores : {2, 8}) {
        SCOPED_TRACE("cores " + std::to_string(cores));
        const std::string out = convertInProcess(cores, listed);
        const std::size_t size = qvttest::readFile(book + "/d.qvd").size();
        EXPECT_TRUE(sampleThenRest(out, head, pagesPart + summary(book, 0, kPages, size))) << out;
    }
}

TEST(Pipeline, EachDrawnPageIsLoadedOnceBySampling) {
    // Pages that are folders named as pages: each attempt to load one says so
    // on standard error, and prints "image is not build" on standard output.
    // The sample loads each distinct drawn page once, the page phase each page
    // once, while the standard output still has the message once per draw.
    for (int pages : {1, 5, 40}) {
        SCOPED_TRACE(std::to_string(pages) + " pages");
        TempDir t;
        const std::string dir = t.file("folders");
        mkdir(dir.c_str(), 0755);
        std::vector<std::string> paths;
        for (int i = 0; i < pages; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/p%02d.jpg", i);
            paths.push_back(dir + name);
            mkdir(paths.back().c_str(), 0755);
        }
        const std::vector<std::size_t> draws = freshDraws(static_cast<std::size_t>(pages));
        const RunResult r = runQvt({dir});
        ASSERT_EQ(r.status, 0) << r.err;
        for (int i = 0; i < pages; ++i) {
            const bool drawn = std::find(draws.begin(), draws.end(), i) != draws.end();
            std::size_t loads = 0;
            for (std::size_t at = r.err.find("\"" + paths[i] + "\""); at != std::string::npos;
                 at = r.err.find("\"" + paths[i] + "\"", at + 1))
                ++loads;
            EXPECT_EQ(loads, drawn ? 2u : 1u) << paths[i] << "\n" << r.err;
        }
        std::size_t messages = 0;
        for (std::size_t at = r.out.find("image is not build\n"); at != std::string::npos;
             at = r.out.find("image is not build\n", at + 1))
            ++messages;
        EXPECT_EQ(messages, 20u + static_cast<std::size_t>(pages));
    }
}
