// synthraster.cpp: hand-painted rasters (see synthraster.h).
#include "synthraster.h"

#include <algorithm>

namespace qvttest {

// Makes paper rasters and paints clipped boxes on them, rebuilding the table after each change so
// that it matches the pixels.
std::unique_ptr<qLT::qLTImage> newRaster(int width, int height) {
    auto image = std::make_unique<qLT::qLTImage>(width, height);
    // Spare cells are cleared too: 8 x 4 fills 6 * 9 = 54 values.
    const std::size_t n =
        static_cast<std::size_t>(height + 2) * static_cast<std::size_t>(width + 1);
    std::fill(image->pixels.get(), image->pixels.get() + n, 0.0f);
    image->calc();
    return image;
}

void paint(qLT::qLTImage& image, int x, int y, int w, int h, float v) {
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + w, image.width);
    const int y1 = std::min(y + h, image.height);
    // A box wholly outside runs neither loop.
    for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; ++c)
            image.pixels[static_cast<std::size_t>(r) * image.stride + c] = v;
    image.calc();
}

} // namespace qvttest
