// Fuzz target: a one-page directory book whose page holds arbitrary bytes,
// converted whole (sampling, analysis, data file).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qLTDumpPages.h"

// The loading messages would flood the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const std::string dir = [] {
        char templ[] = "/tmp/qvt-fuzz-convert-XXXXXX";
        return std::string(mkdtemp(templ));
    }();
    unlink((dir + "/p.jpg").c_str());
    unlink((dir + "/p.png").c_str());
    const std::string page = dir + ((data[0] & 1) ? "/p.png" : "/p.jpg");
    FILE* f = std::fopen(page.c_str(), "wb");
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    processorCount = 1;
    const qLT::Book book = qLT::listBook(dir);
    qLT::qLTDumpPages(book.name.c_str(), nullptr, book.pages, book.outputPath);
    return 0;
}
