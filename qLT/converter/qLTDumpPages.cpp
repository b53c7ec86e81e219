// qLTDumpPages.cpp: converting one book into its data file.
//
//   (file-local) checkLimits     page count and page names within the 16-bit fields
//   (file-local) drawSample, measureSample, takeSample
//                                typical page size and middle band from 20 drawn pages
//   (file-local) runPage, shrinkFinishedPage, PageWriter, printPageLine
//                                pages on the worker pool, page lines, paragraph hand-over
//   (file-local) runBook         the sample and the pages on one pool (qLTDumpPagesPool.h)
//
// qLT::qLTDumpPages frames a book: the processing line, the sample and the
// pages, the scrambling, the write and the summary line. The data file is
// built in memory (qLTDumpPagesRecord.h) and written once the last page record
// is in (qLTDumpPagesWrite.h). The console keeps one order whatever order the
// workers finish in: the sample's loading messages once per draw, in draw
// order; then for each page in list order its loading messages and its line.
// A drawn page is decoded once: its worker takes the sample's image of it and
// prints that load's messages as its own.
#include "converter/qLTDumpPages.h"

#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesLoad.h"
#include "converter/qLTDumpPagesMemory.h"
#include "converter/qLTDumpPagesPool.h"
#include "converter/qLTDumpPagesRecord.h"
#include "converter/qLTDumpPagesWorker.h"
#include "converter/qLTDumpPagesWrite.h"
#include "kit/qLTImageCreate.h"
#include "kit/qLTImageUtil.h"

int verbose = 0;
int processorCount = 4;
int typical_width = 0;
int typical_height = 0;
int middleHint = 0;

namespace {

constexpr int kSampleDraws = 20;
// How far the pool runs ahead of the page being written: the sample's pages
// and four rounds of the workers' pages.
constexpr int kJobsAhead = kSampleDraws + 4 * qLT::kMaxWorkers;

} // namespace

namespace qLT {

namespace {

// Refuses books whose page count or page names do not fit the 16-bit fields.
bool checkLimits(const char* bookName, const std::vector<std::string>& pages) {
    if (pages.size() > static_cast<std::size_t>(kMaxPages)) {
        std::fprintf(stderr,
                     "qvt: error: \"%s\" has %zu pages; a data file holds at most %d. No d.qvd "
                     "written.\n",
                     bookName, pages.size(), kMaxPages);
        return false;
    }
    for (const std::string& entry : pages) {
        if (pageName(entry).size() > kMaxNameBytes) {
            std::fprintf(stderr,
                         "qvt: error: \"%s\" has a page name of %zu bytes; a data file holds at "
                         "most %zu. No d.qvd written.\n",
                         bookName, pageName(entry).size(), kMaxNameBytes);
            return false;
        }
    }
    return true;
}

struct PageCounts {
    int text = 0;
    int illustration = 0;
};

// The sampling pass's generator: deterministic, never reseeded, so a run draws
// the same pages each time and a second book carries on where the first ended.
std::minstd_rand& sampler() {
    static std::minstd_rand generator;
    return generator;
}

int upperMedian(std::vector<int>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// What the workers of one book share: where its pages are, its memory budget,
// and the gate behind which the sample's values wait.
struct BookRun {
    const char* archive;
    const ArchiveIndex* index;
    const std::vector<std::string>& pages;
    MemoryBudget memory;
    Gate sampled;
};

// One distinct page of the sample and what was measured on it.
struct SamplePage {
    std::size_t page;
    std::string messages;
    bool loaded = false;
    int width = 0;
    int height = 0;
    int middle = 0;
};

// The sampling pass's draws, in draw order, and the distinct pages they name,
// in the order of their first draw; draws[i] is measured by pages[ofDraw[i]],
// and book page p by pages[ofPage[p]] when ofPage[p] is not kNotDrawn.
constexpr std::size_t kNotDrawn = static_cast<std::size_t>(-1);

struct Sample {
    std::vector<SamplePage> pages;
    std::vector<std::size_t> ofDraw;
    std::vector<std::size_t> ofPage;
};

// Makes the 20 draws of the sampling pass (with repetition) from the
// process-wide generator.
Sample drawSample(std::size_t pageCount) {
    Sample s;
    s.ofPage.assign(pageCount, kNotDrawn);
    for (int d = 0; d < kSampleDraws; ++d) {
        const std::size_t page = sampler()() % pageCount;
        if (s.ofPage[page] == kNotDrawn) {
            s.ofPage[page] = s.pages.size();
            s.pages.push_back(SamplePage{page, std::string()});
        }
        s.ofDraw.push_back(s.ofPage[page]);
    }
    return s;
}

// Loads and measures one sample page: its size and the row of its middle band;
// then offers its image to its page. A page that loads but finds no memory to
// be measured counts as not loaded, and its page loads it again.
void measureSample(BookRun& run, SamplePage& s, std::size_t j, KeptImages& kept) {
    qLTPageImagePtr image = loadImage(run.archive, run.pages[s.page], run.index, &s.messages);
    s.loaded = image != nullptr;
    if (!s.loaded) {
        kept.offer(j, nullptr);
        return;
    }
    // Counted once decoded, without waiting: pages may be waiting for the sample.
    PageMemory memory(&run.memory, -1);
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height);
    memory.loaded(pixels * static_cast<std::uint64_t>(image->channels));
    if (image->channels > 1)
        memory.hold(pixels); // the grey rendering the row profile reads
    s.width = image->width;
    s.height = image->height;
    try {
        std::vector<double> profile;
        qLTImageRowProfile(image.get(), s.width / 32, (30 * s.width) / 32, profile);
        s.middle = find_middle_space(profile);
    } catch (const std::bad_alloc&) {
        // As a page whose analysis finds no memory: the sample goes without it.
        s.loaded = false;
        countSystemFailure();
        std::fprintf(stderr,
                     "qvt: error: not enough memory to measure page \"%s\" for the sample\n",
                     run.pages[s.page].c_str());
        kept.offer(j, nullptr); // its page waits for the offer
        return;
    }
    kept.offer(j, std::move(image)); // before memory gives the image's bytes back
}

// Sets the book's typical page size and middle band from the sample, one entry
// per loaded draw (a page drawn twice counts twice), and prints each draw's
// loading messages in draw order. With no sample loaded the size stays
// unknown (0) and the size check is not applied.
void takeSample(const Sample& sample) {
    std::vector<int> widths, heights, middles;
    for (const std::size_t j : sample.ofDraw) {
        const SamplePage& s = sample.pages[j];
        std::fputs(s.messages.c_str(), stdout);
        if (!s.loaded)
            continue;
        widths.push_back(s.width);
        heights.push_back(s.height);
        middles.push_back(s.middle);
    }
    std::fflush(stdout);
    typical_width = widths.empty() ? 0 : upperMedian(widths);
    typical_height = heights.empty() ? 0 : upperMedian(heights);
    middleHint = middles.size() > 4 ? upperMedian(middles) : 0;
}

// The per-page console line: with -v the page's line, else on a terminal the
// progress counter.
void printPageLine(const char* bookName, const qLTPage& page, const std::string& entry, int number,
                   int count) {
    const int n = static_cast<int>(page.chars.size());
    const std::string name = pageName(entry);
    if (verbose) {
        if (n > 0 && page.middleRow != 0)
            std::printf("%s %d characters, %d images (middle0=%d)\n", name.c_str(),
                        n - page.pictureCount, page.pictureCount, page.middleRow);
        else if (n > 0)
            std::printf("%s %d characters, %d images\n", name.c_str(), n - page.pictureCount,
                        page.pictureCount);
        else
            std::printf("%s an illustration or picture\n", name.c_str());
    } else if (isatty(1)) {
        std::printf("%s %d/%d%c", bookName, number, count, 13);
    }
    std::fflush(stdout);
}

// One page on its way through the pool: the worker's slot and the loading
// messages kept for its turn.
struct PageJob {
    threadArg slot;
    std::string messages;
};

// A finished page keeps what its line and record need: the raster's size, not
// its pixels and table, so that pages waiting for their turn take little.
void shrinkFinishedPage(qLTPage* page) {
    if (page == nullptr || page->image == nullptr)
        return;
    page->image->pixels.reset();
    page->image->integral.reset();
    std::vector<labelInfo>().swap(page->image->labels);
}

// Analyses one page on a worker: with the sample's image of it when the
// sample kept one (and that load's messages), else once the memory budget has
// room to load it.
void runPage(BookRun& run, const Sample& sample, KeptImages& kept, PageJob& job, int number) {
    PageMemory memory(&run.memory, number);
    job.messages.clear();
    threadArg& slot = job.slot;
    const std::size_t j = sample.ofPage[static_cast<std::size_t>(number)];
    if (j != kNotDrawn)
        slot.image = kept.take(j, memory);
    if (slot.image)
        job.messages = sample.pages[j].messages;
    else
        memory.admitLoad();
    slot.archive = run.archive ? run.archive : "";
    slot.path = run.pages[static_cast<std::size_t>(number)];
    slot.index = run.index;
    slot.messages = &job.messages;
    slot.sampled = &run.sampled;
    slot.memory = &memory;
    threadFunc(&slot);
    slot.memory = nullptr;
    shrinkFinishedPage(slot.page.get());
}

// Writes one finished page in its turn: its loading messages and its line, the
// paragraph hand-over from the page before, its record; then deletes it.
struct PageWriter {
    const char* bookName;
    int cImages;
    std::vector<char>& buffer;
    PageCounts& counts;
    bool previousOpen = false;

    void write(PageJob& job, int number) {
        threadArg& slot = job.slot;
        // A page whose image did not load is written as an empty page.
        std::unique_ptr<qLTPage> page =
            slot.page ? std::move(slot.page) : std::make_unique<qLTPage>();
        std::fputs(job.messages.c_str(), stdout);
        printPageLine(bookName, *page, slot.path, number + 1, cImages);
        const bool textPage = !page->chars.empty();
        if (textPage && page->startsParagraph && previousOpen)
            page->addCrlfToTop();
        if (appendPageRecord(buffer, *page, slot.tiltCorrection, slot.path))
            ++counts.text;
        else
            ++counts.illustration;
        previousOpen = textPage && page->lastLineOpen;
        page.reset();
    }
};

// Opens the gate when the sample's values are set, or when setting them
// throws, so that no worker waits for ever (the pool joins its workers
// before it passes the exception on).
struct GateGuard {
    Gate& gate;
    ~GateGuard() { gate.open(); }
};

// Runs the sampling pass and the pages on one pool of workers: first the
// distinct pages of the sample, then the book's pages. A page's worker loads
// it and makes its first analysis without waiting for the sample; the values
// the sample gives (typical size, middle band) are set, and the sample's
// messages printed, as soon as its last page is measured, before any page's
// output. Pages are written in list order as each one's turn comes.
void runBook(BookRun& run, const char* bookName, std::vector<char>& buffer, PageCounts& counts) {
    Sample sample = drawSample(run.pages.size());
    const int samples = static_cast<int>(sample.pages.size());
    const int cImages = static_cast<int>(run.pages.size());
    std::vector<PageJob> jobs(static_cast<std::size_t>(kJobsAhead));
    PageWriter writer{bookName, cImages, buffer, counts};
    KeptImages kept(run.memory, sample.pages.size());
    auto job = [&](int i) -> PageJob& {
        return jobs[static_cast<std::size_t>((i - samples) % kJobsAhead)];
    };
    runOrdered(
        samples + cImages, workerCount(), kJobsAhead,
        [&](int i) {
            const std::size_t j = static_cast<std::size_t>(i);
            if (i < samples)
                measureSample(run, sample.pages[j], j, kept);
            else
                runPage(run, sample, kept, job(i), i - samples);
        },
        [&](int i) {
            if (i == samples - 1) {
                const GateGuard opens{run.sampled};
                takeSample(sample);
            } else if (i >= samples) {
                writer.write(job(i), i - samples);
            }
        });
}

} // namespace

bool qLTDumpPages(const char* bookName, const char* archive, const std::vector<std::string>& pages,
                  const std::string& outputPath, const ArchiveIndex* index) {
    const int cImages = static_cast<int>(pages.size());
    if (verbose) {
        std::printf("processing \"%s\"\n", bookName);
        std::fflush(stdout);
    }
    if (cImages == 0)
        return true;
    if (!checkLimits(bookName, pages))
        return false;

    const unsigned long failedLoads = systemLoadFailures();
    ArchiveIndex ownIndex;
    if (archive != nullptr && index == nullptr) {
        std::vector<std::string> listed;
        listFilesInZipFile(archive, listed, &ownIndex);
        index = &ownIndex;
    }
    BookRun run{archive, index, pages, MemoryBudget(memoryBudget(readMachineMemory(""))), {}};
    std::vector<char> buffer;
    appendHeader(buffer);
    PageCounts counts;
    runBook(run, bookName, buffer, counts);

    setPageCount(buffer, cImages);
    scrambleBuffer(buffer, xorKey());

    std::string error;
    const bool written =
        archive ? writeToZipFile(archive, "d.qvd", buffer.data(), buffer.size(), &error)
                : writeDirectoryFile(outputPath, buffer.data(), buffer.size(), &error);
    if (!written)
        std::fprintf(stderr, "qvt: error: could not write d.qvd of \"%s\": %s\n", bookName,
                     error.c_str());
    std::printf("%s %d text page(s), %d illustlation page(s), d.qvd size is %d bytes\n", bookName,
                counts.text, counts.illustration, static_cast<int>(buffer.size()));
    std::fflush(stdout);
    // A page that the system kept from loading makes the data file incomplete:
    // the status tells the user to run again.
    return written && systemLoadFailures() == failedLoads;
}

} // namespace qLT
