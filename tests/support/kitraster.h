// kitraster.h: small rasters for the kit's tests.
//
//   blankRaster   a raster of paper (every pixel and pad 0.0), table built
//   fillBox       sets a box of pixels (call calc() after the last one)
//   pixelAt       writes one pixel
#pragma once

#include <memory>

#include "kit/qLTImage.h"

namespace qvttest {

inline std::unique_ptr<qLT::qLTImage> blankRaster(int w, int h) {
    auto img = std::make_unique<qLT::qLTImage>(w, h);
    const int n = (h + 2) * img->stride;
    for (int i = 0; i < n; ++i) {
        img->pixels[i] = 0.0f;
        img->integral[i] = 0.0;
    }
    return img;
}

inline void fillBox(qLT::qLTImage& img, int x, int y, int w, int h, float v) {
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c)
            img.pixels[r * img.stride + c] = v;
}

inline void pixelAt(qLT::qLTImage& img, int x, int y, float v) {
    img.pixels[y * img.stride + x] = v;
}

} // namespace qvttest
