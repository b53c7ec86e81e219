// qLTImage.h: the page raster with its summed-area table.
//
//   qLT::labelInfo      bounding box of one 8-connected ink component
//   qLT::qLTImage       ink-density raster (float pixels, double summed-area table)
//     qLTImage()          allocates both arrays, zeroes table row 0 and column 0
//     calc()              rebuilds the table from the pixels
//     erase()             clears a box of pixels (the table is left for calc)
//     sumInRect()         ink of a rectangle from four table entries
//     pixel()             one stored pixel
//   qLT::rowMaximum       largest pixel of one row over a column range (no bounds check)
//   qLT::columnMaximum    largest pixel of one column over a row range (no bounds check)
//   qLT::ColumnMaxima     columnMaximum of the columns a walk asks for, four columns a pass
//   kTraceInk, kGapInk, kPaperInk, kInkedPixel, kClearRowMaximum
//                         ink levels shared by the kit and the page analysis
//
// Rectangles of a raster and their operations: qLTImageTile.h.
//
// Coordinates: x grows to the right, y grows upward, row 0 is the bottom row.
// Pixel (x, y) is stored at y * stride + x; table entry (r, c) at r * stride + c
// holds the ink of rows 0 .. r-1 and columns 0 .. c-1.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace qLT {

// Ink levels that several phases compare with, each as a sum, a mean or a
// sum scaled by a width or a pitch, as the caller says; the exact values are
// the arithmetic (double, and float for the two pixel levels).
//   kTraceInk          2^-7: a trace of ink (crops onto a low-end mark, the
//                      rows of a line tile, the lines grown before cutting)
//   kGapInk            2^-9: blank rows between cells, between two tiers and
//                      beside a wide line's side strips
//   kPaperInk          2^-10: blank columns of the text band, blank rows at its
//                      edges
//   kInkedPixel        a pixel above it is ink (labels, mark corners)
//   kClearRowMaximum   a row whose maximum is below it is clear enough to cut at
constexpr double kTraceInk = 0.0078125;
constexpr double kGapInk = 0.001953125;
constexpr double kPaperInk = 0.0009765625;
constexpr float kInkedPixel = 0.25f;
constexpr float kClearRowMaximum = 0.5f;

struct labelInfo {
    int minX;
    int minY;
    int maxX;
    int maxY;
};

class qLTImage {
  public:
    int width;
    int height;
    int stride;
    std::unique_ptr<double[]> integral;
    std::unique_ptr<float[]> pixels;
    double marginWhiteRatio = 0.0;
    float whiteLevel = 0.0f;
    float blackLevel = 0.0f;
    std::vector<labelInfo> labels;

    // Allocates (height + 2) x (width + 1) entries for both arrays and zeroes
    // row 0 and column 0 of the table; pixels and the rest are the creator's.
    qLTImage(int width, int height);
    ~qLTImage();
    qLTImage(const qLTImage&) = delete;
    qLTImage& operator=(const qLTImage&) = delete;

    // Rebuilds table rows 1 .. height from the stored pixels.
    void calc();
    // Clears pixels of columns x .. x+w-1, rows y .. y+h-1 when the box lies in
    // the raster (it may touch the right and top edges); the table is not touched.
    void erase(int x, int y, int w, int h);

    // Ink of columns x0+1 .. x1 and rows y0+1 .. y1. No bounds checks: the caller
    // keeps -1 <= x0 <= x1 <= width-1 and -1 <= y0 <= y1 <= height-1.
    double sumInRect(int x0, int x1, int y0, int y1) const {
        const double* t = integral.get();
        const std::ptrdiff_t s = stride;
        const std::ptrdiff_t r0 = (y0 + 1) * s;
        const std::ptrdiff_t r1 = (y1 + 1) * s;
        return ((t[r0 + x0 + 1] + t[r1 + x1 + 1]) - t[r0 + x1 + 1]) - t[r1 + x0 + 1];
    }

    float pixel(int x, int y) const { return pixels[static_cast<std::ptrdiff_t>(y) * stride + x]; }
};

// The largest of 0.0 and the pixels of raster row `row` in columns from ..
// to-1, in single precision (0.0 when from >= to).
//  1. No bounds check: the caller keeps the row and columns inside the raster.
inline float rowMaximum(const qLTImage& image, int row, int from, int to) {
    const float* px = image.pixels.get() + static_cast<std::ptrdiff_t>(row) * image.stride;
    float m = 0.0f;
    for (int c = from; c < to; ++c)
        if (px[c] > m)
            m = px[c];
    return m;
}

// The largest of 0.0 and the pixels of raster column `column` in rows from ..
// to-1, in single precision (0.0 when from >= to).
//  1. No bounds check, as for rowMaximum.
inline float columnMaximum(const qLTImage& image, int column, int from, int to) {
    const float* px =
        image.pixels.get() + static_cast<std::ptrdiff_t>(from) * image.stride + column;
    float m = 0.0f;
    for (int r = from; r < to; ++r, px += image.stride)
        if (*px > m)
            m = *px;
    return m;
}

// columnMaximum over rows from .. to-1 of the columns a walk asks for, each
// made together with its three neighbours in the walk's direction (step +1:
// right, -1: left) in one pass over the rows: four lanes, each comparing as
// columnMaximum does (maxps keeps its second operand unless the first is
// greater), so every value is columnMaximum's.
//  1. No bounds check on rows, as for columnMaximum; columns are those of the
//     raster (0 .. width-1). A block that would leave the raster is moved in
//     and may read the spare column (width), whose lane is not used.
class ColumnMaxima {
  public:
    ColumnMaxima(const qLTImage& image, int from, int to, int step)
        : image_(image), from_(from), to_(to), step_(step) {}

    float operator()(int column) {
        if (column < first_ || column >= first_ + count_)
            load(column);
        return m_[column - first_];
    }

  private:
    void load(int column) {
        if (image_.width < 3) { // four lanes would pass the spare column
            first_ = column;
            count_ = 1;
            m_[0] = columnMaximum(image_, column, from_, to_);
            return;
        }
        int first = step_ > 0 ? column : column - 3;
        first = first < 0 ? 0 : (first > image_.width - 3 ? image_.width - 3 : first);
        const std::ptrdiff_t s = image_.stride;
        const float* px = image_.pixels.get() + static_cast<std::ptrdiff_t>(from_) * s + first;
        __m128 m = _mm_setzero_ps();
        for (int r = from_; r < to_; ++r, px += s)
            m = _mm_max_ps(_mm_loadu_ps(px), m);
        _mm_storeu_ps(m_, m);
        first_ = first;
        count_ = 4;
    }

    const qLTImage& image_;
    const int from_;
    const int to_;
    const int step_;
    int first_ = 0;
    int count_ = 0;
    float m_[4] = {};
};

} // namespace qLT
