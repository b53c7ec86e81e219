// qLTPageRows.h: small raster reads shared by the line cutting, the cells of a
// line and the reading-order stream.
//
//   qLT::isStrictlyInside   a tile lies strictly inside its raster
//   qLT::rowMaximum         largest pixel of one row over a column range
//   qLT::pixelAt            one pixel, 0 outside the raster
//   qLT::probeTile          a cell's box without its bottom and top rows
//   qLT::unite, joinArea    the rectangle holding two; an area widened rectangle by rectangle
//
// The layout grows lines past the raster's edges and then reads the rows and
// columns they cover; whatever lies outside the raster counts as blank here, so
// no read leaves the pixel array.
#pragma once

#include <cmath>

#include "kit/qLTImage.h"
#include "page/qLTPage.h"

namespace qLT {

// True when x >= 0, y >= 0, x + width < W and y + height < H.
inline bool isStrictlyInside(const qLTTile& t) {
    return t.x >= 0 && t.y >= 0 && t.x + t.width < t.image->width &&
           t.y + t.height < t.image->height;
}

// Largest of 0 and the pixels of raster row `row` in columns from .. to-1, in
// single precision. Rows and columns outside the raster count as blank.
inline float rowMaximum(const qLTImage& image, int row, int from, int to) {
    if (row < 0 || row >= image.height)
        return 0.0f;
    if (from < 0)
        from = 0;
    if (to > image.width)
        to = image.width;
    const float* px = image.pixels.get() + static_cast<std::ptrdiff_t>(row) * image.stride;
    float m = 0.0f;
    for (int c = from; c < to; ++c)
        if (px[c] > m)
            m = px[c];
    return m;
}

// Pixel (x, y), or 0 when it lies outside the raster.
inline float pixelAt(const qLTImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return 0.0f;
    return image.pixel(x, y);
}

// The probe tile of a cell: its box without its bottom row and its top row.
inline qLTTile probeTile(const qLTImage& image, const qLTChar& c) {
    return qLTTile(image, c.x, c.y + 1, c.width, c.height - 2);
}

// The smallest rectangle holding both: left = min(x), bottom = min(y), right =
// max(x + width), top = max(y + height), in single precision.
inline qLTRect unite(const qLTRect& a, const qLTRect& b) {
    const float left = std::fmin(a.x, b.x);
    const float bottom = std::fmin(a.y, b.y);
    const float right = std::fmax(a.x + a.width, b.x + b.width);
    const float top = std::fmax(a.y + a.height, b.y + b.height);
    return qLTRect{left, bottom, right - left, top - bottom};
}

// Widens area by the rectangle r; while any is false the area holds no
// rectangle yet and r becomes it.
inline void joinArea(qLTRect& area, bool& any, const qLTRect& r) {
    area = any ? unite(area, r) : r;
    any = true;
}

} // namespace qLT
