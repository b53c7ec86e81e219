// qLTImage.h: the page raster with its summed-area table.
//
//   qLT::labelInfo      bounding box of one 8-connected ink component
//   qLT::qLTImage       ink-density raster (float pixels, double summed-area table)
//     qLTImage()          allocates both arrays, zeroes table row 0 and column 0
//     calc()              rebuilds the table from the pixels
//     erase()             clears a box of pixels (the table is left for calc)
//     sumInRect()         ink of a rectangle from four table entries
//     pixel()             one stored pixel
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

namespace qLT {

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

} // namespace qLT
