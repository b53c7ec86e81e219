// qLTRecog.cpp: cutting a tile across its rows (qLTTile's findGap, chop,
// chop2 and calc_wavelength, qLTImageTile.h), and the lowest-cell check
// (getCharacterAt, qLTRecog.h).
//
//   (file-local) rowSum, rightSideMark, flatMark
//
// The tile operations work only on a tile strictly inside its raster (x >= 0,
// y >= 0, x + width < W, y + height < H) and otherwise leave every output as it
// was. Rows are tile-relative (row r is raster row y + r). Row sums are one
// sumInRect each, computed when the scan reaches the row, so nothing is stored
// per row; row maxima read each pixel of the row once. The lowest-cell check
// lays tiles on the w x w cell at the low end of a text line: a nearly blank
// row a third of the way up with a compact blob below it on the right is a
// right-side mark; otherwise a box grown from the cell's bottom centre that is
// wide, low and much flatter once its left quarter is cut off is a flat mark.
#include <algorithm>
#include <cmath>

#include "kit/qLTImageUtil.h"
#include "kit/qLTRecog.h"

namespace qLT {

namespace {

// findGap's maximum before any row is tried, above every pixel.
constexpr float kNoGap = 99999.0f;
// chop2 cuts at a gap whose maximum is at most this without moving the walk's
// phase (double precision).
constexpr double kPhaseKept = 0.0125;

// Ink of tile row i over the tile's sum range, columns x+1 .. x+width.
double rowSum(const qLTTile& t, int i) {
    return t.image->sumInRect(t.x, t.x + t.width, t.y + i - 1, t.y + i);
}

} // namespace

// Inputs: c, the start row; rad, the radius. Outputs: row, the first tried row
// of smallest row maximum among c, c-1, c+1, c-2, c+2, ... c±rad; m, that
// maximum (single precision).
//  1. Rows outside 1 .. height-1 are skipped; when none is tried, row = c and
//     m = kNoGap (99999).
//  2. Not strictly inside: row and m are left unchanged.
void qLTTile::findGap(int c, int rad, int& row, float& m) const {
    if (!isStrictlyInside(*this))
        return;
    row = c;
    m = kNoGap;
    for (int d = 0; d <= rad; ++d) {
        // Past this distance both rows lie outside the tile.
        if (c - d < 1 && c + d > height - 1)
            break;
        const int tries[2] = {c - d, c + d};
        for (int k = 0; k < (d == 0 ? 1 : 2); ++k) {
            const int r = tries[k];
            if (r < 1 || r > height - 1)
                continue;
            const float M = rowMaximum(*image, y + r, x, x + width);
            if (m > M) {
                row = r;
                m = M;
            }
        }
        // No row maximum is below 0: nothing can replace a blank row.
        if (m == 0.0f)
            break;
    }
}

// Inputs: t, the blank threshold of the per-row mean ink (row sum / width);
// s, the start row and the skip length. Output: cuts, tile-relative rows.
//  1. A blank stretch after ink cuts at its first row, or at its second when
//     that is blank too and the first lies below height-2; the next inked row
//     moves the cut to the midpoint (row + cut) / 2 and skips the scan to row
//     (int)(row + 0.5 s) + 1.
//  2. No cuts when width < 1 or s > height; not strictly inside: cuts unchanged.
//  3. Needs s >= 0 (the system passes 8).
void qLTTile::chop(std::vector<int>& cuts, double t, double s) const {
    if (!isStrictlyInside(*this))
        return;
    cuts.clear();
    if (width < 1 || s > height)
        return;
    const double f = 1.0 / width;
    auto blank = [&](int i) { return rowSum(*this, i) * f < t; };
    bool inked = false;
    for (int i = static_cast<int>(s); i < height; ++i) {
        const bool isBlank = blank(i);
        if (isBlank && inked) {
            int cut = i;
            if (i < height - 2 && blank(i + 1)) {
                cut = i + 1;
                i = i + 1;
            }
            cuts.push_back(cut);
            inked = false;
        } else if (!isBlank && !inked) {
            if (!cuts.empty()) {
                cuts.back() = (i + cuts.back()) / 2;
                i = static_cast<int>(i + 0.5 * s);
            }
            inked = true;
        }
    }
}

// Inputs: start, the first row; p, the pitch (> 0.5). Output: cuts, one gap
// row per step; result, the mean row maximum of the cut rows (0 when none).
//  1. Each step looks for the gap nearest round(pos) within half a pitch. A gap
//     whose maximum is below kClearRowMaximum (0.5) is cut; the walk goes on
//     from it by p, keeping its fractional phase only when the maximum is at
//     most kPhaseKept (0.0125, in double).
//     Without a gap the walk advances by half a pitch plus half the phase.
//  2. Not strictly inside: result 0 and cuts unchanged.
float qLTTile::chop2(std::vector<int>& cuts, int start, double p) const {
    if (!isStrictlyInside(*this))
        return 0.0f;
    cuts.clear();
    double pos = start;
    float total = 0.0f;
    int n = 0;
    const int rad = static_cast<int>(0.5 * p);
    while (pos < height) {
        const int c = static_cast<int>(std::roundf(static_cast<float>(pos)));
        double frac = pos - c;
        int row = c;
        float m = kNoGap;
        findGap(c, rad, row, m);
        if (m < kClearRowMaximum) {
            if (static_cast<double>(m) > kPhaseKept)
                frac = 0.0;
            cuts.push_back(row);
            total = total + m;
            ++n;
            pos = (row + p) + frac;
        } else {
            pos = pos + (0.5 * p + 0.5 * frac);
        }
    }
    if (n > 0)
        total = total / static_cast<float>(n);
    return total;
}

// Output: the dominant period of the tile's row sums (not divided by the
// width), with the tile width as the period hint; 0.0 when not strictly inside.
//  1. The row sums go into a buffer reused by every call on this thread.
double qLTTile::calc_wavelength() const {
    if (!isStrictlyInside(*this))
        return 0.0;
    // An empty profile and a negative hint both give 0.0.
    if (height <= 0 || width < 0)
        return 0.0;
    thread_local std::vector<double> profile;
    profile.resize(static_cast<std::size_t>(height));
    for (int i = 0; i < height; ++i)
        profile[static_cast<std::size_t>(i)] = rowSum(*this, i);
    return qLT::calc_wavelength(profile, 0, height, width);
}

namespace {

// Right-side mark of the w x w cell at (x, y): a gap row between w/8 and w/2
// (exclusive) with maximum below 0.125, under which the ink's box lies in the
// right part of the cell and is at least w/8 square. gapRow is 0 when none.
bool rightSideMark(const qLTImage& image, int x, int y, int w, int& gapRow) {
    const qLTTile cell(image, x, y, w, w);
    gapRow = 0;
    float m = 0.0f;
    cell.findGap(w / 3, (w / 3) / 2, gapRow, m);
    if (!(w / 8 < gapRow && gapRow < w / 2 && m < 0.125f))
        return false;
    qLTTile below(image, x, y, w, gapRow);
    below.crop(kTraceInk);
    return below.x >= x + w / 2 && below.x + below.width >= x + (10 * w) / 16 &&
           below.width >= w / 8 && below.height >= w / 8;
}

// Flat mark of the cell: the ink box grown from two columns at the cell's
// bottom centre is at least half a cell wide, w/8 to w/2 high, starts in the
// cell's left third with ink in its lower-left corner, and becomes more than
// 1.5 times flatter without its left quarter. height is the box's height.
bool flatMark(const qLTImage& image, int x, int y, int w, int& height) {
    qLTTile k(image, x + w / 2 - 1, y, 2, w / 4);
    k.extend_vertical(0.125, w);
    k.extend_horizontal(0.125f, 0.125f, w);
    k.extend_vertical(0.125, w);
    k.crop(kTraceInk);
    const int cw = k.width;
    const int ch = k.height;
    if (!(cw >= 0.5 * w && w / 8 <= ch && ch < w / 2 && k.x < x + w / 3))
        return false;
    const float corner =
        std::max({image.pixel(k.x + 1, k.y + 1), image.pixel(k.x, k.y + 1), image.pixel(k.x, k.y)});
    if (!(corner > kInkedPixel))
        return false;
    k.x = k.x + cw / 4;
    k.width = (3 * cw) / 4;
    k.crop(kTraceInk);
    const float narrowed = static_cast<float>(k.width) / static_cast<float>(k.height);
    const float whole = static_cast<float>(cw) / static_cast<float>(ch);
    height = ch;
    return static_cast<double>(narrowed) > 1.5 * static_cast<double>(whole);
}

} // namespace

// Inputs: the raster; the cell's lower-left pixel (x, y) and size w (the pitch
// truncated). In/out: next, the row where the next cell starts.
// Result: markRightSide (4; next = the row above its gap row), markFlat (2;
// next = y + the mark box's height + 2) or markNone (0; next unchanged).
//  1. markNone when y < 0 or y + w reaches the raster's top row; a cell at
//     y = 0 is never a flat mark.
int getCharacterAt(const qLTImage& image, int x, int y, int w, int& next) {
    if (y < 0 || y + w >= image.height)
        return markNone;
    int gapRow = 0;
    if (rightSideMark(image, x, y, w, gapRow)) {
        next = y + gapRow + 1;
        return markRightSide;
    }
    if (y == 0)
        return markNone;
    int height = 0;
    if (!flatMark(image, x, y, w, height))
        return markNone;
    next = y + height + 2;
    return markFlat;
}

} // namespace qLT
