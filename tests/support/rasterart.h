// rasterart.h: small synthetic rasters for unit tests.
//
//   makeRaster      a W x H raster with pixel (x, y) = f(x, y), table built
//   rasterFromArt   a raster drawn as text rows, top row first
//   fillBox         (kitraster.h) sets a box of pixels to one ink value
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/qLTImage.h"
#include "kitraster.h"

namespace qvttest {

// Pixel (x, y) = f(x, y). The unused column x = W of every row is set to 1.0
// so that a reader straying into it shows up.
template <class F> std::unique_ptr<qLT::qLTImage> makeRaster(int w, int h, F f) {
    auto img = std::make_unique<qLT::qLTImage>(w, h);
    for (int y = 0; y < h + 2; ++y)
        for (int x = 0; x <= w; ++x)
            img->pixels[static_cast<std::size_t>(y) * img->stride + x] =
                (x < w && y < h) ? f(x, y) : 1.0f;
    img->calc();
    img->marginWhiteRatio = 1.0;
    return img;
}

// Rows given top row first; '#' is ink 1.0, '+' is 0.5, '-' is exactly 0.25,
// anything else paper. All rows must have the same length.
std::unique_ptr<qLT::qLTImage> rasterFromArt(const std::vector<std::string>& rows);

} // namespace qvttest
