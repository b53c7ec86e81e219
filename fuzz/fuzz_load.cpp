// Fuzz target: a page file of arbitrary bytes, loaded and made into rasters
// as a page worker would: a band raster, a full raster and, for images small
// enough to keep the run fast, the page turned by a small slope. The first
// byte names the file (bit 0: .png or .jpg) and picks the slope (bits 1-7).
#include <string>

#include "converter/qLTDumpPagesLoad.h"
#include "fuzzsupport.h"
#include "kit/qLTImageCreate.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return silenceStdout();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const std::string dir = scratchDir("fuzz-load");
    const std::string path = dir + ((data[0] & 1) ? "/page.png" : "/page.jpg");
    writeBytes(path, data + 1, size - 1);
    const qLTPageImagePtr image = loadImage(nullptr, path);
    if (!image)
        return 0;
    // Each result is released at once.
    qLTImageCreateWithNSImageClearRange(image.get(), image->height / 2, image->height / 4);
    qLTImageCreateWithNSImage(image.get());
    if (static_cast<long>(image->width) * image->height <= (1L << 20)) {
        const double slope = ((data[0] >> 1) - 64) / 1000.0;
        qLTTiltImage(image.get(), slope, 200);
    }
    return 0;
}
