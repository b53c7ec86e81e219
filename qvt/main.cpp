// main.cpp: the qvt command line.
//
// Arguments are read left to right: an option changes a setting for the books
// after it, every other argument is a book, listed and converted at once.
// Options match whole, ignoring ASCII case. The valued options take the next
// argument as their value; as the last argument they are taken as a book.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesBook.h"

namespace {

bool sameOption(const char* arg, const char* option) {
    for (; *arg && *option; ++arg, ++option) {
        char a = *arg;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != *option)
            return false;
    }
    return *arg == *option;
}

bool isValuedOption(const char* arg) {
    static const char* const valued[] = {"-j", "-p", "-jq", "-pc", "-b"};
    for (const char* option : valued)
        if (sameOption(arg, option))
            return true;
    return false;
}

int systemProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Every page makes several rasters of tens of megabytes on ten threads at
    // once: keep freed blocks in the heap for the next raster instead of handing
    // them back to the kernel and faulting fresh pages in each time.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    processorCount = systemProcessorCount();
    if (argc < 2) {
        std::printf("qvt 1.01 beta8 2011-03-11 (cpu core count is %d)\n"
                    "Usage: qvt [-v] <archive_name|directory_name>...\n",
                    processorCount);
        return 0;
    }
    bool allWritten = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (sameOption(arg, "-nocomp"))
            continue;
        if (sameOption(arg, "-v")) {
            verbose = 1;
            continue;
        }
        if (isValuedOption(arg) && i + 1 < argc) {
            ++i;
            continue;
        }
        const qLT::Book book = qLT::listBook(arg);
        if (!qLT::qLTDumpPages(book.name.c_str(), book.isArchive ? book.name.c_str() : nullptr,
                               book.pages, book.outputPath, book.isArchive ? &book.index : nullptr))
            allWritten = false;
    }
    return allWritten ? 0 : 1;
}
