// Fuzz target: a page file of arbitrary bytes, named .jpg or .png by the first
// byte, loaded and turned into a raster as a page worker would.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qLTDumpPagesLoad.h"
#include "qLTImageCreate.h"

// The loading messages would flood the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const std::string dir = [] {
        char templ[] = "/tmp/qvt-fuzz-load-XXXXXX";
        return std::string(mkdtemp(templ));
    }();
    const std::string path = dir + ((data[0] & 1) ? "/page.png" : "/page.jpg");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    qLTPageImage* image = loadImage(nullptr, path);
    if (image) {
        qLT::qLTImage* raster = qLTImageCreateWithNSImageClearRange(image, image->height / 2, 0);
        delete raster;
        qLTDeleteImage(image);
    }
    return 0;
}
