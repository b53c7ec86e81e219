// qLTDumpPages.cpp: converting one book into its data file.
//
//   qLT::qLTDumpPages   frame: processing line, sampling, pages, scramble, write, summary
//   checkLimits         page count and page names within the 16-bit fields
//   samplePages         typical page size and middle band from 20 drawn pages
//   runPages            pages on ten worker threads, page lines, paragraph hand-over
//
// The data file is built in memory (qLTDumpPagesRecord.h) and written once the
// last page record is in (qLTDumpPagesWrite.h).
#include "converter/qLTDumpPages.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>

#include "converter/qLTDumpPagesLoad.h"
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
constexpr int kMaxWorkers = 10;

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

// One draw of the sampling pass: the page it names and what was measured.
struct SampleDraw {
    pthread_t thread;
    const char* archive;
    const std::string* path;
    bool loaded;
    int width;
    int height;
    int middle;
};

void* measureSample(void* arg) {
    SampleDraw* d = static_cast<SampleDraw*>(arg);
    const qLTPageImagePtr image = loadImage(d->archive, *d->path);
    d->loaded = image != nullptr;
    if (!d->loaded)
        return nullptr;
    d->width = image->width;
    d->height = image->height;
    std::vector<double> profile;
    qLTImageRowProfile(image.get(), d->width / 32, (30 * d->width) / 32, profile);
    d->middle = find_middle_space(profile);
    return nullptr;
}

// Runs fn on every element of jobs, up to kMaxWorkers at a time on their own
// threads when the machine has more than three cores, else one after another.
// A thread that cannot be started runs its job on the calling thread.
template <class Job> void runInBatches(std::vector<Job>& jobs, void* (*fn)(void*)) {
    const std::size_t batch = processorCount > 3 ? kMaxWorkers : 1;
    for (std::size_t base = 0; base < jobs.size(); base += batch) {
        const std::size_t k = std::min(batch, jobs.size() - base);
        bool started[kMaxWorkers] = {};
        for (std::size_t j = 0; j < k; ++j) {
            Job& job = jobs[base + j];
            started[j] = batch > 1 && pthread_create(&job.thread, nullptr, fn, &job) == 0;
            if (!started[j])
                fn(&job);
        }
        for (std::size_t j = 0; j < k; ++j)
            if (started[j])
                pthread_join(jobs[base + j].thread, nullptr);
    }
}

// Measures 20 pages drawn with repetition: the typical page size and the row of
// the blank band between two tiers. The draws are made first, in order; the
// drawn pages are then measured on worker threads and recorded in draw order.
// With no sample loaded the size stays unknown (0) and the size check is not
// applied.
void samplePages(const char* archive, const std::vector<std::string>& pages) {
    std::vector<SampleDraw> draws(kSampleDraws);
    for (SampleDraw& d : draws) {
        d = SampleDraw{};
        d.archive = archive;
        d.path = &pages[sampler()() % pages.size()];
    }
    runInBatches(draws, measureSample);
    std::vector<int> widths, heights, middles;
    for (const SampleDraw& d : draws) {
        if (!d.loaded)
            continue;
        widths.push_back(d.width);
        heights.push_back(d.height);
        middles.push_back(d.middle);
    }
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

// Runs the pages on up to ten worker threads (one after another on machines
// with three cores or fewer) and, in list order, prints each page's line, joins
// it to the page before by the paragraph hand-over, appends its record and
// deletes its page object. A slot is refilled with the page ten places further
// on as soon as its page is written, so no more than ten workers and ten page
// objects exist at a time, and a slow page holds up only the pages behind it.
void runPages(const char* bookName, const char* archive, const std::vector<std::string>& pages,
              std::vector<char>& buffer, PageCounts& counts) {
    const int cImages = static_cast<int>(pages.size());
    const int window = processorCount > 3 ? kMaxWorkers : 1;
    threadArg slots[kMaxWorkers];
    bool started[kMaxWorkers] = {};
    auto start = [&](int index) {
        threadArg& slot = slots[index % window];
        slot.archive = archive ? archive : "";
        slot.path = pages[static_cast<std::size_t>(index)];
        bool& threaded = started[index % window];
        threaded = window > 1 && pthread_create(&slot.thread, nullptr, threadFunc, &slot) == 0;
        if (!threaded)
            threadFunc(&slot);
    };
    for (int i = 0; i < std::min(window, cImages); ++i)
        start(i);
    bool previousOpen = false;
    for (int i = 0; i < cImages; ++i) {
        threadArg& slot = slots[i % window];
        if (started[i % window])
            pthread_join(slot.thread, nullptr);
        // A page whose image did not load is written as an empty page.
        std::unique_ptr<qLTPage> page =
            slot.page ? std::move(slot.page) : std::make_unique<qLTPage>();
        printPageLine(bookName, *page, slot.path, i + 1, cImages);
        const bool textPage = !page->chars.empty();
        if (textPage && page->startsParagraph && previousOpen)
            page->addCrlfToTop();
        if (appendPageRecord(buffer, *page, slot.tiltCorrection, slot.path))
            ++counts.text;
        else
            ++counts.illustration;
        previousOpen = textPage && page->lastLineOpen;
        page.reset(); // before the slot's next page is analysed
        if (i + window < cImages)
            start(i + window);
    }
}

} // namespace

bool qLTDumpPages(const char* bookName, const char* archive, const std::vector<std::string>& pages,
                  const std::string& outputPath) {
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
    samplePages(archive, pages);
    std::vector<char> buffer;
    appendHeader(buffer);
    PageCounts counts;
    runPages(bookName, archive, pages, buffer, counts);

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
