// qLTPageRows.h: small raster reads and rectangle helpers shared by the page
// analysis.
//
//   qLT::clippedRowMaximum   row maximum with rows and columns outside the raster blank
//   qLT::pixelAt             one pixel, 0 outside the raster
//   qLT::probeTile           a cell's box without its bottom and top rows
//   qLT::rectOf              a cell, furigana box or tile as a single-precision rectangle
//   qLT::meets               two boxes overlap or touch (closed intervals)
//   qLT::unite, joinArea     the rectangle holding two; an area widened rectangle by rectangle
//   kGlyphInk, kBlockInk, kStripTopRow   levels and a bound several phases share
//
// The layout grows lines past the raster's edges and then reads the rows and
// columns they cover; whatever lies outside the raster counts as blank here, so
// no read leaves the pixel array. The strictly-inside test of a tile and the
// unchecked row maximum are the kit's (qLTImageTile.h, qLTImage.h).
#pragma once

#include <cmath>

#include "kit/qLTImage.h"
#include "page/qLTPage.h"

namespace qLT {

// Shared by several phases (the kit's ink levels are in qLTImage.h):
//   kGlyphInk      sum threshold of a crop onto the ink of a glyph or a line
//   kBlockInk      sum threshold of a crop onto a text block or the margin picture
//   kStripTopRow   a column strip's top row: rows 0 .. 9999 hold every page row
constexpr double kGlyphInk = 0.025;
constexpr double kBlockInk = 0.75;
constexpr int kStripTopRow = 9999;

// rowMaximum (qLTImage.h) of raster row `row` over columns from .. to-1, the
// range clipped to the raster first: rows and columns outside it count as blank.
inline float clippedRowMaximum(const qLTImage& image, int row, int from, int to) {
    if (row < 0 || row >= image.height)
        return 0.0f;
    if (from < 0)
        from = 0;
    if (to > image.width)
        to = image.width;
    return rowMaximum(image, row, from, to);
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

// The x, y, width and height of a cell, furigana box or tile as floats.
template <class Box> qLTRect rectOf(const Box& b) {
    return {static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.width),
            static_cast<float>(b.height)};
}

// Two boxes of one type meet when they overlap or touch: closed intervals,
// compared in the type of their fields (int for tiles, float for rectangles).
template <class Box> bool meets(const Box& a, const Box& b) {
    return a.x <= b.x + b.width && a.y <= b.y + b.height && b.x <= a.x + a.width &&
           b.y <= a.y + a.height;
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
