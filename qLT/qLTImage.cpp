// qLTImage.cpp: raster construction, table rebuild and erase.
//
//   qLTImage::qLTImage    allocate, zero table row 0 and column 0
//   qLTImage::calc        one pass over the pixels with a running row sum
//   qLTImage::erase       clear a box of pixels inside the raster
//
// The tile operations of this header live in qLTImageTile.cpp and qLTRecog.cpp.
#include "qLTImage.h"

namespace qLT {

qLTImage::qLTImage(int w, int h) : width(w), height(h), stride(w + 1) {
    const std::size_t n = static_cast<std::size_t>(h + 2) * static_cast<std::size_t>(stride);
    integral.reset(new double[n]);
    pixels.reset(new float[n]);
    for (int c = 0; c < stride; ++c)
        integral[c] = 0.0;
    for (int r = 0; r <= h + 1; ++r)
        integral[static_cast<std::size_t>(r) * stride] = 0.0;
    // The spare column and rows are never meant to be read; zero them anyway so
    // that operations on rasters of one or two pixels read defined values.
    const std::size_t top = static_cast<std::size_t>(h + 1) * static_cast<std::size_t>(stride);
    for (std::size_t i = top; i < n; ++i)
        integral[i] = 0.0;
    for (std::size_t i = static_cast<std::size_t>(h) * stride; i < n; ++i)
        pixels[i] = 0.0f;
    for (int r = 0; r < h; ++r)
        pixels[static_cast<std::size_t>(r) * stride + w] = 0.0f;
}

qLTImage::~qLTImage() = default;

void qLTImage::calc() {
    for (int r = 0; r < height; ++r) {
        const float* row = pixels.get() + static_cast<std::ptrdiff_t>(r) * stride;
        const double* below = integral.get() + static_cast<std::ptrdiff_t>(r) * stride;
        double* out = integral.get() + static_cast<std::ptrdiff_t>(r + 1) * stride;
        out[0] = 0.0;
        double s = 0.0;
        for (int c = 0; c < width; ++c) {
            s = s + static_cast<double>(row[c]);
            out[c + 1] = below[c + 1] + s;
        }
    }
}

void qLTImage::erase(int x, int y, int w, int h) {
    if (x < 0 || y < 0 || x + w > width || y + h > height)
        return;
    for (int r = y; r < y + h; ++r) {
        float* row = pixels.get() + static_cast<std::ptrdiff_t>(r) * stride;
        for (int c = x; c < x + w; ++c)
            row[c] = 0.0f;
    }
}

} // namespace qLT
