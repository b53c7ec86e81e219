// main.cpp: the qvt command line.
//
// Arguments are read left to right: an option changes a setting for the books
// after it, every other argument is a book, listed and converted at once.
// Options match whole, ignoring ASCII case. The valued options take the next
// argument as their value; as the last argument they are taken as a book.
// The exit status is 1 when a book could not be read or its data file could
// not be written whole, 0 otherwise; an interrupt ends qvt by its signal.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesInterrupt.h"
#include "platform/qLTPlatformText.h"

namespace {

bool isValuedOption(const char* arg) {
    static const char* const valued[] = {"-j", "-p", "-jq", "-pc", "-b"};
    for (const char* option : valued)
        if (qLTSameIgnoringCase(arg, option))
            return true;
    return false;
}

int systemProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// Lists and converts one book argument. False when it could not be read, its
// data file was not written, or a page was kept from it by the system. A book
// that runs out of memory outside a page's analysis (its listing, its data
// file's buffer) is not written and the next book goes on.
bool convertBook(const char* arg) {
    try {
        const qLT::Book book = qLT::listBook(arg);
        const bool converted =
            qLT::qLTDumpPages(book.name.c_str(), book.isArchive ? book.name.c_str() : nullptr,
                              book.pages, book.outputPath, book.isArchive ? &book.index : nullptr);
        return converted && !book.refused;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "qvt: error: not enough memory to convert \"%s\"; no d.qvd written\n",
                     arg);
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Every page makes several rasters of tens of megabytes on ten threads at
    // once: keep freed blocks in the heap for the next raster instead of handing
    // them back to the kernel and faulting fresh pages in each time.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    processorCount = systemProcessorCount();
    installInterruptHandlers();
    if (argc < 2) {
        std::printf("qvt 1.01 beta8 2011-03-11 (cpu core count is %d)\n"
                    "Usage: qvt [-v] <archive_name|directory_name>...\n",
                    processorCount);
        return 0;
    }
    bool allDone = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (qLTSameIgnoringCase(arg, "-nocomp"))
            continue;
        if (qLTSameIgnoringCase(arg, "-v")) {
            verbose = 1;
            continue;
        }
        if (isValuedOption(arg) && i + 1 < argc) {
            ++i;
            continue;
        }
        if (!convertBook(arg))
            allDone = false;
    }
    return allDone ? 0 : 1;
}
