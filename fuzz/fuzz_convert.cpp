// Fuzz target: a one-page directory book whose page holds arbitrary bytes,
// converted whole (sampling, analysis, data file).
#include <string>

#include "converter/qLTDumpPages.h"
#include "converter/qLTDumpPagesBook.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return silenceStdout();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const std::string dir = scratchDir("fuzz-convert");
    unlink((dir + "/p.jpg").c_str());
    unlink((dir + "/p.png").c_str());
    const std::string page = dir + ((data[0] & 1) ? "/p.png" : "/p.jpg");
    writeBytes(page, data + 1, size - 1);
    processorCount = 1;
    const qLT::Book book = qLT::listBook(dir);
    qLT::qLTDumpPages(book.name.c_str(), nullptr, book.pages, book.outputPath);
    return 0;
}
