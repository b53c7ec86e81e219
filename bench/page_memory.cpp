// page_memory: the peak memory of one page's analysis, for the per-road
// figures of the memory budget (qLT/converter/qLTDumpPagesMemory.cpp).
// Usage: page_memory PAGE_FILE
// Runs the page worker once on the page, with the book-wide values a book of
// this page alone would have (its own size, its own middle band), and prints
// the road it took and the high-water mark of resident memory during the
// worker less the resident memory before it, per page pixel: in all, and
// beside the decoded image (what pageRoadBytes estimates). The high-water
// mark is reset through /proc/self/clear_refs before the worker runs.
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesLoad.h"
#include "converter/qLTDumpPagesWorker.h"
#include "kit/qLTImageCreate.h"
#include "kit/qLTImageUtil.h"

namespace {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

bool resetHighWaterMark() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_memory PAGE_FILE\n");
        return 2;
    }
    // As qvt's main sets them.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    const std::string path = argv[1];
    qLTPageImagePtr image = loadImage(nullptr, path);
    if (!image)
        return 1;
    const long long pixels = static_cast<long long>(image->width) * image->height;
    const long long imageBytes = pixels * image->channels;
    std::vector<double> profile;
    qLTImageRowProfile(image.get(), image->width / 32, (30 * image->width) / 32, profile);
    typical_width = image->width;
    typical_height = image->height;
    middleHint = qLT::find_middle_space(profile);
    image.reset();
    profile = std::vector<double>();
    malloc_trim(0);

    const long before = statusKb("VmRSS:");
    if (!resetHighWaterMark()) {
        std::fprintf(stderr, "page_memory: /proc/self/clear_refs cannot be written\n");
        return 1;
    }
    threadArg slot;
    slot.path = path;
    threadFunc(&slot);
    const long peak = statusKb("VmHWM:");
    const char* road = slot.tiltCorrection != 0.0               ? "tilted"
                       : slot.page && slot.page->middleRow != 0 ? "two tiers"
                       : slot.page && !slot.page->chars.empty() ? "straight"
                                                                : "no cells";
    const double delta = static_cast<double>(peak - before) * 1024.0;
    std::printf("%s: %lld pixels, %d channel(s), road %s, peak %.0f MiB, %.2f bytes/pixel, "
                "%.2f bytes/pixel beside the image\n",
                path.c_str(), pixels, imageBytes / pixels > 0 ? int(imageBytes / pixels) : 0, road,
                delta / (1 << 20), delta / static_cast<double>(pixels),
                (delta - static_cast<double>(imageBytes)) / static_cast<double>(pixels));
    return 0;
}
