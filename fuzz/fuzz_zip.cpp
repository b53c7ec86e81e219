// Fuzz target: arbitrary bytes as a book archive: listed, and each listed page
// (at most eight) loaded from it.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qLTDumpPages.h"
#include "qLTDumpPagesLoad.h"

// The loading messages would flood the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char templ[] = "/tmp/qvt-fuzz-zip-XXXXXX";
        return std::string(mkdtemp(templ)) + "/book.zip";
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::vector<std::string> pages;
    if (!listFilesInZipFile(path.c_str(), pages))
        return 0;
    for (std::size_t i = 0; i < pages.size() && i < 8; ++i)
        qLTDeleteImage(loadImage(path.c_str(), pages[i]));
    return 0;
}
