// qLTImage.cpp: raster construction, table rebuild and erase (qLTImage.h).
//
//   (file-local) PixelValues, calcRows   table rows from pixel rows, several at a time
//
// Method: calc makes one pass over the pixels with a running sum per row, four
// rows and four columns at a time (qLTImageRows.h). The tile operations
// (qLTImageTile.h) live in qLTImageTile.cpp and qLTRecog.cpp.
#include "kit/qLTImage.h"

#include "kit/qLTImageRows.h"
#include "platform/qLTPlatformImage.h"

namespace qLT {

qLTImage::qLTImage(int w, int h) : width(w), height(h), stride(w + 1) {
    const std::size_t n = static_cast<std::size_t>(h + 2) * static_cast<std::size_t>(stride);
    integral.reset(new double[n]);
    pixels.reset(new float[n]);
    qLTAdviseLargePages(integral.get(), n * sizeof(double));
    qLTAdviseLargePages(pixels.get(), n * sizeof(float));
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

namespace {

// The stored pixels of N rows, widened to double.
template <int N> struct PixelValues {
    const float* px[N];

    void four(int k, int x, double (&v)[4]) const {
        for (int i = 0; i < 4; ++i)
            v[i] = static_cast<double>(px[k][x + i]);
    }
    double one(int k, int x) const { return static_cast<double>(px[k][x]); }
};

// Table rows y+1 .. y+N from pixel rows y .. y+N-1.
template <int N> void calcRows(qLTImage& img, int y) {
    const std::ptrdiff_t s = img.stride;
    PixelValues<N> values;
    double* out[N + 1];
    out[0] = img.integral.get() + y * s;
    for (int k = 0; k < N; ++k) {
        values.px[k] = img.pixels.get() + (y + k) * s;
        out[k + 1] = img.integral.get() + (y + k + 1) * s;
        out[k + 1][0] = 0.0;
    }
    double sums[N] = {};
    addTableRows<N>(out, 0, img.width, sums, values);
}

} // namespace

void qLTImage::calc() {
    int r = 0;
    for (; r + 4 <= height; r += 4)
        calcRows<4>(*this, r);
    for (; r < height; ++r)
        calcRows<1>(*this, r);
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
