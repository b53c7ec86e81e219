// Fuzz target: arbitrary bytes as a book archive: listed, each listed page (at
// most eight) loaded from it, and a data file written into it as for a
// converted book (libzip reads the archive whole and writes it anew).
#include <string>
#include <vector>

#include "converter/qLTDumpPagesBook.h"
#include "converter/qLTDumpPagesLoad.h"
#include "converter/qLTDumpPagesWrite.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return silenceStdout();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = scratchDir("fuzz-zip") + "/book.zip";
    writeBytes(path, data, size);
    std::vector<std::string> pages;
    if (!listFilesInZipFile(path.c_str(), pages))
        return 0;
    for (std::size_t i = 0; i < pages.size() && i < 8; ++i)
        loadImage(path.c_str(), pages[i]); // released at once
    static const char record[] = "\x01\x01 fuzz data file";
    std::string error;
    writeToZipFile(path.c_str(), "d.qvd", record, sizeof record - 1, &error);
    return 0;
}
