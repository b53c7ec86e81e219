// qLTImageTile.cpp: clamping, cropping and growing a tile (qLTImageTile.h).
//
//   (file-local) Stretch, fitted, Span, shrink, growDown, growUp, growRows
//
// Every operation fits the tile first and then measures whole raster lines
// over the stretch of the fitted tile: a column sum over its sum range rows
// y+1 .. y+height (one sumInRect), a row sum over columns x+1 .. x+width, a
// column maximum over its pixel rows y .. y+height-1, a row maximum over its
// pixel columns x .. x+width-1 (each pixel read once). A line is inked when its
// measure is strictly above the threshold, sums compared in double and maxima
// in single precision. Crops scan inward from each side to the first inked
// line; extends step outward while the tested line is inked. Column maxima
// are made four neighbouring columns a pass in the scan's direction
// (ColumnMaxima), each the same value as alone. The running edges are locals,
// written to the tile only at the end, so no measure of a call sees an edge
// moved by that call. After fit every measured line lies inside a raster of at
// least 2 x 2 pixels.
#include "kit/qLTImageTile.h"

namespace qLT {

namespace {

// The fitted tile whose stretch every measure of one operation uses.
struct Stretch {
    const qLTImage& img;
    int x, y, w, h;

    double columnSum(int c) const { return img.sumInRect(c - 1, c, y, y + h); }
    double rowSum(int r) const { return img.sumInRect(x, x + w, r - 1, r); }

    // The column maxima of a walk over the columns (step: its direction).
    ColumnMaxima columnWalk(int step) const { return ColumnMaxima(img, y, y + h, step); }
    float rowMax(int r) const { return rowMaximum(img, r, x, x + w); }
};

Stretch fitted(qLTTile& t) {
    t.fit();
    return Stretch{*t.image, t.x, t.y, t.width, t.height};
}

// Crop scans over lines begin .. begin+count-1: low = the first inked line (or
// begin+count), high = the last inked line above low (or low, or begin+count-1
// when no line is inked).
struct Span {
    int low, high;
};

template <class Inked> Span shrink(int begin, int count, Inked inked) {
    int l = begin;
    while (l < begin + count && !inked(l))
        ++l;
    int r = begin + count - 1;
    while (r > l && !inked(r))
        --r;
    return Span{l, r};
}

// Extend steps: from start, while the tested line is inked, move one line down
// (stopping at 0) or up (stopping at bound); at most n steps.
template <class Inked> int growDown(int start, int n, Inked inked) {
    int e = start;
    for (int s = 0; s < n && e > 0 && inked(e); ++s)
        --e;
    return e;
}

template <class Inked> int growUp(int start, int bound, int n, Inked inked) {
    int e = start;
    for (int s = 0; s < n && e < bound && inked(e); ++s)
        ++e;
    return e;
}

// Both vertical extends: down from the fitted bottom row, up from the row just
// above the fitted tile (row H-1 is never tested).
template <class Inked> void growRows(qLTTile& t, const Stretch& s, int n, Inked inked) {
    const int b = growDown(s.y, n, inked);
    const int p = growUp(s.y + s.h, t.image->height - 1, n, inked);
    t.y = b;
    t.height = p - b;
}

} // namespace

// Clamps the tile: 1 <= x, x + width <= W-1, 1 <= y, y + height <= H-1 on a
// raster of at least 2 x 2; width and height end at 0 or more.
//  1. A tile wholly right of the raster ends at x = W-1 with width 0, one
//     wholly left of it at x = 1 with width 0; rows likewise.
void qLTTile::fit() {
    const int W = image->width;
    const int H = image->height;
    int right = x + width;
    int top = y + height;
    if (x <= 0)
        x = 1;
    else if (x > W - 1)
        x = W - 1;
    if (y <= 0)
        y = 1;
    else if (y > H - 1)
        y = H - 1;
    right = right <= 0 ? 1 : (right < W - 1 ? right : W - 1);
    top = top <= 0 ? 1 : (top < H - 1 ? top : H - 1);
    width = right - x > 0 ? right - x : 0;
    height = top - y > 0 ? top - y : 0;
}

// Input: t, the column and row sum threshold (inked: sum > t).
// Output: x and x+width the first and last inked column of the fitted tile, y
// and y+height the first and last inked row.
//  1. Columns are summed over the fitted rows, rows over the fitted columns.
//  2. No inked column: x = x0+w0, width -1; no inked row: y = y0+h0, height -1.
void qLTTile::crop(double t) {
    const Stretch s = fitted(*this);
    const Span cols = shrink(s.x, s.w, [&](int c) { return s.columnSum(c) > t; });
    const Span rows = shrink(s.y, s.h, [&](int q) { return s.rowSum(q) > t; });
    x = cols.low;
    width = cols.high - cols.low;
    y = rows.low;
    height = rows.high - rows.low;
}

// The column half of crop; y and height stay fitted.
void qLTTile::crop_horizontal(double t) {
    const Stretch s = fitted(*this);
    const Span cols = shrink(s.x, s.w, [&](int c) { return s.columnSum(c) > t; });
    x = cols.low;
    width = cols.high - cols.low;
}

// The row half of crop; x and width stay fitted.
void qLTTile::crop_vertical(double t) {
    const Stretch s = fitted(*this);
    const Span rows = shrink(s.y, s.h, [&](int q) { return s.rowSum(q) > t; });
    y = rows.low;
    height = rows.high - rows.low;
}

// Input: t, the column maximum threshold (single precision).
// Output: left and right edges on the first and last inked column.
//  1. The right scan starts at column x0+w0, one beyond the tile, and runs down
//     to x0+1, bounded by the fitted left edge and not by the new one.
//  2. No inked column: x = x0+w0, width = -w0. Ink in column x0+w0 alone: x =
//     x0+w0, width 0.
void qLTTile::crop_horizontal2(float t) {
    const Stretch s = fitted(*this);
    ColumnMaxima rightward = s.columnWalk(1);
    int l = s.x;
    while (l < s.x + s.w && !(rightward(l) > t))
        ++l;
    ColumnMaxima leftward = s.columnWalk(-1);
    int r = s.x + s.w;
    while (r > s.x && !(leftward(r) > t))
        --r;
    x = l;
    width = r - l;
}

// Input: t, the row maximum threshold (single precision).
// Output: bottom and top edges on the first and last inked row; x and width
// stay fitted. No inked row: y = y0+h0, height -1.
void qLTTile::crop_vertical_2(float t) {
    const Stretch s = fitted(*this);
    const Span rows = shrink(s.y, s.h, [&](int q) { return s.rowMax(q) > t; });
    y = rows.low;
    height = rows.high - rows.low;
}

// Input: t, the row sum threshold; n, the most rows added on each side.
// Output: y and y+height on the first blank row found below and above.
//  1. Down: tests the tile's own bottom row first; on ink adds the row below.
//     Up: tests the row just above the tile first and adds it on ink.
//  2. Row 0 and row H-1 are never tested: y stops at 0, y+height at H-1.
void qLTTile::extend_vertical(double t, int n) {
    const Stretch s = fitted(*this);
    growRows(*this, s, n, [&](int q) { return s.rowSum(q) > t; });
}

// extend_vertical measured by row maxima against a single-precision t.
void qLTTile::extend_vertical_2(float t, int n) {
    const Stretch s = fitted(*this);
    growRows(*this, s, n, [&](int q) { return s.rowMax(q) > t; });
}

// Input: tl and tr, the column maximum thresholds of the left and right side;
// n, the most columns added on each side.
// Output: x on the first blank column found leftward; the last column
// x+width-1 on the first blank column found rightward.
//  1. Both sides test the tile's own edge column first and on ink add the
//     next column out untested, so on the right the tile ends one column
//     further out than extend_horizontal_2 on the same ink.
//  2. x stops at 0 without testing column 0; the last column stops at W-1
//     without testing it.
void qLTTile::extend_horizontal(float tl, float tr, int n) {
    const Stretch s = fitted(*this);
    ColumnMaxima leftward = s.columnWalk(-1);
    ColumnMaxima rightward = s.columnWalk(1);
    const int l = growDown(s.x, n, [&](int c) { return leftward(c) > tl; });
    const int r =
        growUp(s.x + s.w - 1, image->width - 1, n, [&](int c) { return rightward(c) > tr; });
    x = l;
    width = r - l + 1;
}

// Input: tl and tr, column sum thresholds widened to double; n as above.
// Output: x and x+width on the first blank column found on each side.
//  1. The right side tests the column just right of the tile first; column
//     W-1 is tested and may be added (x+width = W).
void qLTTile::extend_horizontal_2(float tl, float tr, int n) {
    const Stretch s = fitted(*this);
    const double left = tl;
    const double right = tr;
    const int l = growDown(s.x, n, [&](int c) { return s.columnSum(c) > left; });
    const int r = growUp(s.x + s.w - 1, image->width - 1, n,
                         [&](int c) { return s.columnSum(c + 1) > right; });
    x = l;
    width = r - l + 1;
}

// Moves the left edge one column toward the lighter side, by column maxima
// over the fitted rows: left when column x-1 is strictly lighter than both x
// and x+1, else right when x+1 is lighter than x. The right edge stays.
//  1. Nothing beyond fit unless 1 < x < W-1, width > 0 and column x has ink.
void qLTTile::adjust_furigana_left() {
    const Stretch s = fitted(*this);
    if (s.x <= 1 || s.x >= image->width - 1 || s.w <= 0)
        return;
    ColumnMaxima columns = s.columnWalk(1);
    const float a = columns(s.x - 1); // the three columns in one pass
    const float e = columns(s.x);
    if (!(e > 0.0f))
        return;
    const float c = columns(s.x + 1);
    if (e > a && c > a) {
        x = s.x - 1;
        width = s.w + 1;
    } else if (e > c) {
        x = s.x + 1;
        width = s.w - 1;
    }
}

} // namespace qLT
